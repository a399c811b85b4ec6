/*
 * Shared helpers for conversions that write files: they make safe names, find files already in the
 * way, and write bytes or a voice's sound. Both writers fill a staged file under a temporary path
 * and commit it to the real one only once all of it has been written.
 */
#include "convert/InstrumentFiles.h"

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "audio/Audio.h"
#include "streams/FileStream.h"
#include "streams/StagedFile.h"
#include "streams/WaveFormat.h"

namespace tolmira {

namespace {

// Plain ASCII ranges, so the answer does not depend on the locale; each byte of a multi-byte
// character is refused and becomes its own "_".
bool IsKept(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

std::vector<uint8_t> LittleEndianBytes(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> bytes(2 * samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    // Low byte first on any machine: -2 is 0xFFFE and is stored as FE, FF.
    const auto v = static_cast<uint16_t>(samples[i]);
    bytes[2 * i] = static_cast<uint8_t>(v);
    bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
  }
  return bytes;
}

}  // namespace

void TInstrumentResult::Fail(std::string error, TInstrumentProblem problem) {
  // An empty error changes nothing, so a check's answer can be passed in directly; a later
  // non-empty one replaces the earlier.
  if (error.empty()) return;
  Error = std::move(error);
  Problem = problem;
}

std::string SafeFileName(std::string_view text) {
  std::string name;
  for (char c : text) name += IsKept(c) ? c : '_';
  while (!name.empty() && name.back() == '_') name.pop_back();
  // Done after trailing "_" are stripped, so the one put here stays: "." becomes "_", while "***"
  // is stripped to nothing and becomes "voice".
  if (!name.empty() && name.front() == '.') name.front() = '_';
  return name.empty() ? "voice" : name;
}

std::string ExistingFileRefusal(const std::vector<std::string>& paths, bool replace) {
  if (replace) return {};
  for (const std::string& path : paths)
    if (PathTaken(path)) return path + " already exists";
  return {};
}

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, bool replace) {
  TStagedFile staged(path);
  {
    errno = 0;
    std::ofstream out(staged.Path(), std::ios::binary | std::ios::trunc);
    if (!out.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size())) ||
        !out.flush())
      ThrowCannotWrite(path);
  }
  // The inner block has closed the stream by now, so the commit never meets a file still open for
  // writing.
  staged.Commit(replace);
}

void WriteVoiceWav(const std::string& path, const std::vector<int16_t>& samples, uint32_t rate,
                   const TSamplerInfo& info, bool replace) {
  TStagedFile staged(path);
  {
    const tWAVEFORMATEX format = MakePcmFormat(1, rate, 16);
    TAudio wav;
    wav.Open(staged.Path(), &format);
    const std::vector<uint8_t> bytes = LittleEndianBytes(samples);
    errno = 0;
    // Empty samples skip Write and still give a file. The byte count, twice the number of samples,
    // must fit in an int.
    if (!wav.IsWritable() ||
        (!bytes.empty() &&
         wav.Write(bytes.data(), static_cast<int>(bytes.size())) != static_cast<int>(bytes.size())))
      ThrowCannotWrite(path);
    wav.SetSamplerInfo(info);
    // Asked again because the sampler information is added after the samples, and its call's
    // outcome is not otherwise looked at.
    if (!wav.IsWritable()) ThrowCannotWrite(path);
  }
  staged.Commit(replace);
}

}  // namespace tolmira
