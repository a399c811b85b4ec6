// Feeds any text to the settings reader and writer as a settings file. A write
// of a plain value must read back, and must not change another key.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/MyIniFiles.h"

namespace {

// One settings file per process, in memory-backed storage when there is some
// (every write syncs); its folder goes when the process ends.
class TSettingsFolder {
 public:
  TSettingsFolder() {
    std::error_code ec;
    folder_ = std::filesystem::is_directory("/dev/shm", ec)
                  ? std::filesystem::path("/dev/shm")
                  : std::filesystem::temp_directory_path();
    folder_ /= "tolmira-fuzz-ini-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder_);
    file_ = (folder_ / "fuzz.ini").string();
  }
  ~TSettingsFolder() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  const std::string& File() const { return file_; }

 private:
  std::filesystem::path folder_;
  std::string file_;
};

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolmira;
  static const TSettingsFolder folder;
  const std::string& ini = folder.File();
  std::FILE* file = std::fopen(ini.c_str(), "wb");
  Require(file != nullptr);
  Require(std::fwrite(data, 1, size, file) == size);
  Require(std::fclose(file) == 0);

  const std::string out = ReadProfileString(kMidiSection, kMidiOutKey, "none", ini);
  Require(out.size() <= kProfileValueLimit);
  ReadMidiDevices(ini);
  ReadProfileInteger("Other", "Key", 5, 0, 0, ini);

  Require(WriteProfileString(kMidiSection, kMidiInKey, "42", ini));
  Require(ReadProfileString(kMidiSection, kMidiInKey, "", ini) == "42");
  Require(ReadMidiDevices(ini).In == 42);
  Require(ReadProfileString(kMidiSection, kMidiOutKey, "none", ini) == out);

  Require(WriteProfileInteger("New Section", "Key", -7, ini));
  Require(ReadProfileInteger("New Section", "Key", 0, 0, 0, ini) == -7);
  Require(ReadProfileString(kMidiSection, kMidiInKey, "", ini) == "42");

  // Names and a value taken from the input: whatever they are, no harm.
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string name = text.substr(0, 12);
  WriteProfileString(name, name, text.substr(size / 2, 40), ini);
  ReadProfileString(name, name, "", ini);
  return 0;
}
