#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "streams/SamplerInfo.h"

namespace tolmira {

// Why a conversion of an instrument wrote nothing, where the user can
// change it: replace the files, or lower the voices' rate.
enum class TInstrumentProblem { ipNone, ipFileExists, ipTooLargeForMemory, ipOther };

// What a conversion of an instrument did: the files it wrote, in order,
// what the user should know of them, and why it stopped when it did.
struct TInstrumentResult {
  std::vector<std::string> Written;
  std::vector<std::string> Warnings;
  // What a conversion on the way told of a file it did not write, each for
  // an information box before the result is shown.
  std::vector<std::string> Notices;
  std::string Error;
  TInstrumentProblem Problem = TInstrumentProblem::ipNone;
  bool Ok() const { return Error.empty(); }
  // Sets Error, and Problem when there is one.
  void Fail(std::string error, TInstrumentProblem problem = TInstrumentProblem::ipOther);
};

// A file name made of text (a voice's name): letters, digits, ".", "-" and
// "_" kept, anything else "_", no leading dot, so the name never leaves its
// folder or hides; "voice" when nothing is left.
std::string SafeFileName(std::string_view text);

// Why the files cannot be written: the first that exists when replace is
// false; empty when all may be.
std::string ExistingFileRefusal(const std::vector<std::string>& paths, bool replace);

// A whole file put in place at path, complete or not at all. Raises
// ECoreError (File).
void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, bool replace);
// A mono 16-bit WAV file of these samples with their loop and root note.
void WriteVoiceWav(const std::string& path, const std::vector<int16_t>& samples, uint32_t rate,
                   const TSamplerInfo& info, bool replace);

}  // namespace tolmira
