#include "convert/Conversions.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/MessageBoxes.h"
#include "audio/Audio.h"
#include "audio/Resampler.h"
#include "audio/dsp.h"
#include "streams/FZStream.h"
#include "streams/FileNames.h"
#include "streams/FileStream.h"
#include "streams/StagedFile.h"

namespace tolmira {

namespace {

constexpr int kFloatBufferLength = 8192;
constexpr int kByteBufferLength = 8192;

bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

bool IsSameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec);
}

// Nothing is read or written for a target that may not be replaced.
bool Refused(const TOutputName& output, TConversion& conversion) {
  if (output.Refusal.empty()) return false;
  ShowInfo(output.Refusal);
  conversion.Result = TConvertResult::DestinationRefused;
  return true;
}

std::string ReadErrorText(const std::string& source) { return "Can not read  " + source; }

void CheckWritten(int written, int wanted, const std::string& path) {
  if (written >= wanted) return;
  // A stream may refuse without a failing system call to name the reason.
  throw EFileError(FileErrorText("Cannot write file", path, errno != 0 ? errno : EIO));
}

void WriteMono(TAudio32& destination, const std::vector<float>& samples, const std::string& path) {
  if (samples.empty()) return;
  const int count = static_cast<int>(samples.size());
  errno = 0;
  CheckWritten(destination.Write(samples.data(), count), count, path);
}

// The loop at the new rate: its start, and the frame after its end, land
// where the resampled sound has them.
TSampleLoop ScaledLoop(const TSampleLoop& loop, uint32_t from, uint32_t to) {
  const auto scaled = [&](uint64_t frame) {
    return static_cast<uint32_t>((frame * to + from / 2) / from);
  };
  const uint32_t start = scaled(loop.Start);
  const uint32_t end = std::max(start + 1, scaled(uint64_t{loop.End} + 1));
  return {start, end - 1};
}

}  // namespace

TConvertEnabling ConvertEnabling(const std::string& selectedFile) {
  TConvertEnabling enabling;
  if (selectedFile.empty()) return enabling;
  const std::string lower = LowerAscii(selectedFile);
  enabling.WavToFZ = lower.find(".wav") != std::string::npos;
  enabling.FZToWav = lower.find(".fzv") != std::string::npos;
  return enabling;
}

TOutputName ChooseOutputName(const std::string& source, const std::string& ext) {
  TOutputName output{ChangeFileExt(source, ext), false, {}};
  if (!Exists(output.Path)) return output;
  if (IsSameFile(source, output.Path)) {
    output.Refusal = output.Path + " is the file being converted";
    return output;
  }
  const std::string question =
      "The file " + output.Path + " already exists, do you want to replace it?";
  if (AskQuestion(question, false) != kIdNo) {
    output.ReplaceExisting = true;
    if (IsWriteProtected(output.Path)) output.Refusal = WriteProtectedText(output.Path);
    return output;
  }
  for (unsigned long n = 0;; ++n) {
    output.Path = ChangeFileExt(source, std::to_string(n) + ext);
    if (!Exists(output.Path)) return output;
  }
}

TConversion ConvertWavToFZ(const std::string& source, const TWavToFZOptions& options) {
  TOutputName output = ChooseOutputName(source, ".fzv");
  TConversion conversion;
  conversion.OutputName = output.Path;
  if (Refused(output, conversion)) return conversion;

  TAudio32 input;
  input.Open(source, nullptr);
  if (!input.IsValid()) {
    ShowInfo(ReadErrorText(source));
    conversion.Result = TConvertResult::SourceUnreadable;
    return conversion;
  }
  const tWAVEFORMATEX& from = *input.Format();
  const uint32_t voiceRate = options.Rate != 0 ? options.Rate : VoiceRateFor(from.nSamplesPerSec);
  tWAVEFORMATEX proposed = MakePcmFormat(1, voiceRate, 16);
  proposed.wFormatTag = from.wFormatTag;
  std::optional<TResampler> resampler;
  if (options.Resample && voiceRate != from.nSamplesPerSec)
    resampler.emplace(from.nSamplesPerSec, voiceRate);

  TStagedFile staged(output.Path);
  TAudio32 destination;
  destination.Open(staged.Path(), &proposed);
  if (!destination.IsWritable()) {
    ShowInfo("Ouch!");
    conversion.Result = TConvertResult::DestinationRefused;
    return conversion;
  }

  if (const std::optional<TSampleLoop> loop = input.Loop())
    destination.SetLoop(resampler ? ScaledLoop(*loop, from.nSamplesPerSec, voiceRate) : *loop);

  std::vector<float> frames(kFloatBufferLength), mono(kFloatBufferLength);
  const bool stereo = from.nChannels == 2;
  const int request = stereo ? kFloatBufferLength / 2 : kFloatBufferLength;
  for (int n = input.Read(frames.data(), request); n > 0; n = input.Read(frames.data(), request)) {
    const float* values = frames.data();
    if (stereo) {
      Interpolate(frames.data(), mono.data(), n, 0.5f);
      values = mono.data();
    }
    if (resampler) {
      WriteMono(destination, resampler->Process(values, static_cast<size_t>(n)), output.Path);
    } else {
      errno = 0;
      CheckWritten(destination.Write(values, n), n, output.Path);
    }
  }
  if (resampler) WriteMono(destination, resampler->Flush(), output.Path);
  destination.Close();
  staged.Commit(output.ReplaceExisting);
  return conversion;
}

TConversion ConvertFZToWav(const std::string& source) {
  TOutputName output = ChooseOutputName(source, ".wav");
  TConversion conversion;
  conversion.OutputName = output.Path;
  if (Refused(output, conversion)) return conversion;

  TAudio input;
  input.Open(source, nullptr);
  if (!input.IsValid()) {
    ShowInfo(ReadErrorText(source));
    conversion.Result = TConvertResult::SourceUnreadable;
    return conversion;
  }
  TStagedFile staged(output.Path);
  TAudio destination;
  destination.Open(staged.Path(), input.Format());
  if (!destination.IsWritable()) {
    ShowInfo("Ouch!");
    conversion.Result = TConvertResult::DestinationRefused;
    return conversion;
  }

  std::vector<uint8_t> buffer(kByteBufferLength);
  for (int n = input.Read(buffer.data(), kByteBufferLength); n > 0;
       n = input.Read(buffer.data(), kByteBufferLength)) {
    errno = 0;
    CheckWritten(destination.Write(buffer.data(), n), n, output.Path);
  }
  destination.Close();
  staged.Commit(output.ReplaceExisting);
  return conversion;
}

}  // namespace tolmira
