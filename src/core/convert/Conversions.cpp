/*
 * Turns sounds into FZ voices and FZ voices into WAV files, and decides which conversions a
 * selected file allows and what the output is called. Both converters choose the name first, stop
 * on a refusal, then open the source and write to a staged file that is committed under the final
 * name as the last step. Refusals come back in TConversion, while failed writes leave through
 * ThrowCannotWrite. The Wav to FZ path also folds stereo to mono, resamples where asked, fits the
 * loop to the new length and checks the sampler's memory.
 */
#include "convert/Conversions.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "audio/Audio.h"
#include "audio/Resampler.h"
#include "audio/dsp.h"
#include "streams/FZStream.h"
#include "streams/FZVoiceName.h"
#include "streams/FileNames.h"
#include "streams/FileStream.h"
#include "streams/Formats.h"
#include "streams/StagedFile.h"
#include "voice/VoiceSamples.h"

namespace tolmira {

namespace {

// Floats per pass of Wav -> FZ: the memory stays the same whatever the
// length, and the passes are few enough that their system calls (a read, the
// samples and the voice's header written) do not weigh.
constexpr int kFloatBufferLength = 65536;
constexpr int kByteBufferLength = 8192;

// Compares the files themselves, so two spellings of a path or a link to the source count as the
// same; an error counts as different.
bool IsSameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec);
}

// Why a destination could not be opened, as the program has always put it.
constexpr char kDestinationNotOpened[] = "Ouch!";

TConversion& Refuse(TConversion& conversion, TConvertResult result, std::string why) {
  conversion.Result = result;
  conversion.Refusal = std::move(why);
  return conversion;
}

// True means the existing file may be overwritten. Ask without a Question falls back to keeping
// it, the choice that loses nothing.
bool ReplaceExisting(const std::string& path, const TOverwritePolicy& overwrite) {
  switch (overwrite.When) {
    case TOverwritePolicy::TWhen::Replace:
      return true;
    case TOverwritePolicy::TWhen::Keep:
      return false;
    case TOverwritePolicy::TWhen::Ask:
      break;
  }
  if (!overwrite.Question) return false;
  return overwrite.Question("The file " + path + " already exists, do you want to replace it?") ==
         TReplaceAnswer::Replace;
}

// Nothing is read or written for a target that may not be replaced.
bool Refused(const TOutputName& output, TConversion& conversion) {
  if (output.Refusal.empty()) return false;
  Refuse(conversion, TConvertResult::DestinationRefused, output.Refusal);
  return true;
}

std::string ReadErrorText(const std::string& source) { return "Can not read  " + source; }

void CheckWritten(int written, int wanted, const std::string& path) {
  if (written >= wanted) return;
  ThrowCannotWrite(path);
}

// Returns the number of values written so that the caller can total the voice's length. Nothing to
// write is no error: the resampler may hold back a whole pass. errno is cleared so that an old
// value is not taken for this write's failure.
int WriteMono(TAudio32& destination, const float* samples, int count, const std::string& path) {
  if (count <= 0) return 0;
  errno = 0;
  CheckWritten(destination.Write(samples, count), count, path);
  return count;
}

int WriteMono(TAudio32& destination, const std::vector<float>& samples, const std::string& path) {
  return WriteMono(destination, samples.data(), static_cast<int>(samples.size()), path);
}

}  // namespace

TConvertEnabling ConvertEnabling(const std::string& selectedFile) {
  TConvertEnabling enabling;
  if (selectedFile.empty()) return enabling;
  const std::string lower = LowerAscii(selectedFile);
  enabling.WavToFZ = IsSoundExtension(ExtensionOf(selectedFile));
  // A path such as a.fzv.bak counts here, but not for FZToSfz, which goes by the extension alone.
  enabling.FZToWav = lower.find(".fzv") != std::string::npos;
  const std::string ext = LowerAscii(ExtensionOf(selectedFile));
  enabling.FZToSfz = ext == "fzv" || ext == "fzb" || ext == "fzf";
  enabling.SfzToFZ = ext == "sfz";
  return enabling;
}

TOutputName ChooseOutputName(const std::string& source, const std::string& ext,
                             const TOverwritePolicy& overwrite) {
  TOutputName output{ChangeFileExt(source, ext), false, {}};
  if (!PathTaken(output.Path)) return output;
  // Tested before the policy, so not even Replace can overwrite the source.
  if (IsSameFile(source, output.Path)) {
    output.Refusal = output.Path + " is the file being converted";
    return output;
  }
  if (ReplaceExisting(output.Path, overwrite)) {
    output.ReplaceExisting = true;
    if (IsWriteProtected(output.Path)) output.Refusal = WriteProtectedText(output.Path);
    return output;
  }
  for (unsigned long n = 0;; ++n) {
    // For song.wav and .fzv this tries song0.fzv, song1.fzv and so on.
    output.Path = ChangeFileExt(source, std::to_string(n) + ext);
    if (!PathTaken(output.Path)) return output;
  }
}

TConversion ConvertWavToFZ(const std::string& source, const TOverwritePolicy& overwrite,
                           const TWavToFZOptions& options) {
  TOutputName output = ChooseOutputName(source, ".fzv", overwrite);
  TConversion conversion;
  conversion.OutputName = output.Path;
  if (Refused(output, conversion)) return conversion;

  TAudio32 input;
  input.Open(source, nullptr);
  if (!input.IsValid())
    return Refuse(conversion, TConvertResult::SourceUnreadable, ReadErrorText(source));
  const tWAVEFORMATEX& from = *input.Format();
  const uint32_t voiceRate = options.Rate != 0 ? options.Rate : VoiceRateFor(from.nSamplesPerSec);
  tWAVEFORMATEX proposed = MakePcmFormat(1, voiceRate, 16);
  proposed.wFormatTag = from.wFormatTag;
  const bool resampled = options.Resample && voiceRate != from.nSamplesPerSec;
  std::optional<TResampler> resampler;
  // The default of one channel is right here, because stereo is folded to mono before resampling.
  if (resampled) resampler.emplace(from.nSamplesPerSec, voiceRate);
  // A sound whose length is known is refused before anything is written.
  if (const int64_t frames = input.FrameCount(); frames > 0) {
    const uint64_t foreseen = resampled
                                  ? FramesAtRate(uint64_t(frames), from.nSamplesPerSec, voiceRate)
                                  : uint64_t(frames);
    const TMemoryCheck memory =
        CheckSamplerMemory(ExtractFileName(source), WaveBlocksFor(foreseen), options.Memory);
    if (!memory.Fits())
      return Refuse(conversion, TConvertResult::TooLargeForMemory, memory.Refusal);
  }

  // From here on everything goes to the staged path; a return or an exception before Commit leaves
  // the output name untouched.
  TStagedFile staged(output.Path);
  TAudio32 destination;
  destination.Open(staged.Path(), &proposed);
  if (!destination.IsWritable())
    return Refuse(conversion, TConvertResult::DestinationRefused, kDestinationNotOpened);

  std::vector<float> frames(kFloatBufferLength), mono(kFloatBufferLength);
  const bool stereo = from.nChannels == 2;
  // Read counts frames, so stereo asks for 32768 of them to fill the 65536 floats, and mono then
  // needs half its buffer.
  const int request = stereo ? kFloatBufferLength / 2 : kFloatBufferLength;
  uint64_t sourceFrames = 0, voiceFrames = 0;
  for (int n = input.Read(frames.data(), request); n > 0; n = input.Read(frames.data(), request)) {
    sourceFrames += static_cast<uint64_t>(n);
    const float* values = frames.data();
    if (stereo) {
      Interpolate(frames.data(), mono.data(), n, 0.5f);
      values = mono.data();
    }
    voiceFrames += static_cast<uint64_t>(
        resampler ? WriteMono(destination, resampler->Process(values, static_cast<size_t>(n)),
                              output.Path)
                  : WriteMono(destination, values, n, output.Path));
  }
  // The filter still holds the sound's tail. It has to be written before voiceFrames is used for
  // the loop and the memory check.
  if (resampler)
    voiceFrames += static_cast<uint64_t>(WriteMono(destination, resampler->Flush(), output.Path));

  if (input.IsDamaged()) conversion.Damage = DamagedFileText(source);
  TSamplerInfo info = input.SamplerInfo();
  // Looked at before info.Loop is replaced by what LoopAtRate returns.
  if (info.Loop && info.LoopBothWays) conversion.Warnings.push_back(LoopBothWaysText(source));
  // Without resampling both rates are the source's, as the samples went over one for one even if
  // the voice is given another rate.
  info.Loop = LoopAtRate(info.Loop, sourceFrames, from.nSamplesPerSec,
                         resampled ? voiceRate : from.nSamplesPerSec, voiceFrames);
  info.Name = fz::FZNameOfFile(source);
  errno = 0;
  destination.SetSamplerInfo(info);
  if (!destination.IsWritable()) ThrowCannotWrite(output.Path);
  // Closed before Commit, so that the file is complete when it takes its final name.
  destination.Close();

  // Checked again with the frames really written: the source may have given no length, or another
  // one than it held. A refusal here still comes before Commit.
  const TMemoryCheck memory =
      CheckSamplerMemory(ExtractFileName(source), WaveBlocksFor(voiceFrames), options.Memory);
  if (!memory.Fits()) return Refuse(conversion, TConvertResult::TooLargeForMemory, memory.Refusal);
  if (!memory.Warning.empty()) conversion.Warnings.push_back(memory.Warning);
  staged.Commit(output.ReplaceExisting);
  return conversion;
}

// namedAs changes the output's name and folder, not what is read.
TConversion ConvertFZToWav(const std::string& source, const TOverwritePolicy& overwrite,
                           const std::string& namedAs) {
  TOutputName output = ChooseOutputName(namedAs.empty() ? source : namedAs, ".wav", overwrite);
  TConversion conversion;
  conversion.OutputName = output.Path;
  if (Refused(output, conversion)) return conversion;

  TAudio input;
  input.Open(source, nullptr);
  if (!input.IsValid())
    return Refuse(conversion, TConvertResult::SourceUnreadable, ReadErrorText(source));
  TStagedFile staged(output.Path);
  TAudio destination;
  // The destination takes the input's own format, which is what lets the bytes go over unchanged.
  destination.Open(staged.Path(), input.Format());
  if (!destination.IsWritable())
    return Refuse(conversion, TConvertResult::DestinationRefused, kDestinationNotOpened);

  std::vector<uint8_t> buffer(kByteBufferLength);
  for (int n = input.Read(buffer.data(), kByteBufferLength); n > 0;
       n = input.Read(buffer.data(), kByteBufferLength)) {
    errno = 0;
    CheckWritten(destination.Write(buffer.data(), n), n, output.Path);
  }
  destination.SetSamplerInfo(input.SamplerInfo());
  if (!destination.IsWritable()) ThrowCannotWrite(output.Path);
  destination.Close();
  staged.Commit(output.ReplaceExisting);
  return conversion;
}

}  // namespace tolmira
