#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "voice/SamplerMemory.h"

namespace tolmira {

// Which conversions the Convert menu offers for the selected file (empty when
// no file is selected): Wav -> FZ for every sound the registry reads (any
// letter case), FZ -> Wav where ".fzv" is anywhere in the path, as users of
// the menu know it, in any letter case.
struct TConvertEnabling {
  bool WavToFZ = false;
  bool FZToWav = false;
  // Instruments: any FZ dump to SFZ, an .sfz file to a bank.
  bool FZToSfz = false;
  bool SfzToFZ = false;
};
TConvertEnabling ConvertEnabling(const std::string& selectedFile);

// What becomes of an output file that exists already: Replace it, or Keep it
// and take the first free numbered name instead.
enum class TReplaceAnswer { Replace, Keep };
// Asked with the question's text, which names the file.
using TReplaceQuestion = std::function<TReplaceAnswer(const std::string& question)>;

// Whether an existing output file is replaced: always, never, or as the
// question answers (never without one).
struct TOverwritePolicy {
  enum class TWhen { Ask, Replace, Keep };
  TWhen When = TWhen::Keep;
  TReplaceQuestion Question;

  static TOverwritePolicy Asking(TReplaceQuestion question) {
    return {TWhen::Ask, std::move(question)};
  }
  static TOverwritePolicy Replacing() { return {TWhen::Replace, {}}; }
  static TOverwritePolicy Keeping() { return {TWhen::Keep, {}}; }
};

// The output name beside source with extension ext (".fzv" or ".wav"). An
// existing file is replaced or kept as overwrite says; a kept one gives the
// first free name of source with "0" + ext, "1" + ext, ... The source itself
// and a write-protected file are never replaced: Refusal then says why.
struct TOutputName {
  std::string Path;
  bool ReplaceExisting = false;
  std::string Refusal;
};
TOutputName ChooseOutputName(const std::string& source, const std::string& ext,
                             const TOverwritePolicy& overwrite);

// Done: the file was written. Otherwise nothing was: a source that cannot be
// read, an output that may not be replaced or cannot be made, a voice larger
// than the sampler's memory.
enum class TConvertResult { Done, SourceUnreadable, DestinationRefused, TooLargeForMemory };
struct TConversion {
  TConvertResult Result = TConvertResult::Done;
  std::string OutputName;
  // What the user should know of a file that was written (it may not fit
  // every sampler).
  std::vector<std::string> Warnings;
  // Why no file was written, in words for the user.
  std::string Refusal;
  // The source is damaged: the voice holds what could be read of it.
  std::string Damage;
};

// How a sound becomes a voice. The voice's rate is Rate (36000, 18000 or
// 9000), or without one the FZ rate for the source's (see VoiceRateFor).
// With Resample the samples are converted to the voice's rate, so the voice
// plays at the source's pitch and length; without it they stay as they are.
// A voice larger than Memory holds is refused.
struct TWavToFZOptions {
  bool Resample = true;
  uint32_t Rate = 0;
  TSamplerMemory Memory = TSamplerMemory::sm2M;
};

// Any readable audio file to a mono 16-bit FZ voice dump. ECoreError (File) is
// raised when a file cannot be opened, created or written.
TConversion ConvertWavToFZ(const std::string& source, const TOverwritePolicy& overwrite,
                           const TWavToFZOptions& options = {});
// The first voice of an FZ dump to a WAV file, byte for byte; named as if
// the dump were at namedAs when that is given (a copy of a disk image's file
// converts beside the image).
TConversion ConvertFZToWav(const std::string& source, const TOverwritePolicy& overwrite,
                           const std::string& namedAs = {});

}  // namespace tolmira
