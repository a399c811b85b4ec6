# The fuzz targets' sources, for their own binaries and for the unit tests,
# which replay every corpus.
set(FUZZ_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/fuzz_decoder.cpp ${CMAKE_CURRENT_LIST_DIR}/fuzz_dump_contents.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fuzz_disk_image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fuzz_fz_reader.cpp ${CMAKE_CURRENT_LIST_DIR}/fuzz_hfe_image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fuzz_ini.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fuzz_riff.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fuzz_sfz.cpp ${CMAKE_CURRENT_LIST_DIR}/fuzz_sysex.cpp)
