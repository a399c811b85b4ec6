// Feeds any text to the settings reader and writer as a settings file. A write
// of a plain value must read back, and must not change another key.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "TempDir.h"
#include "settings/MyIniFiles.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolmira;
  // Every write syncs: memory-backed storage keeps that cheap.
  static const testsupport::TempDir folder("fuzz-ini", testsupport::TempDir::Storage::Memory);
  static const std::string ini = (folder.Path() / "fuzz.ini").string();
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
