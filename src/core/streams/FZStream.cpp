#include "streams/FZStream.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "streams/FZVoiceName.h"
#include "streams/FileNames.h"
#include "streams/LittleEndian.h"

namespace tolmira {

namespace {

// The note a new voice plays its samples at, unless told another.
constexpr uint8_t kDefaultOriginalKey = 72;
constexpr uint8_t kHighestNote = 127;

// The rate codes of the voice block index the rates.
constexpr const uint32_t (&kRateByCode)[3] = kVoiceRates;

// A voice dump as the writer makes it: one voice block, then the samples.
constexpr int64_t kVoiceFileSampleStart = fz::kBlockSize;
constexpr int64_t kSamplesPerBlock = fz::kBlockSize / 2;
// The header keeps the block count and one more in 16 bits each; a longer
// voice keeps all its samples and the count stops at the largest it can hold.
constexpr int64_t kMaxBlockCount = 0xFFFE;

uint32_t RateFromCode(uint8_t code) {
  return code < std::size(kRateByCode) ? kRateByCode[code] : 0;
}

uint8_t RateCodeFor(uint32_t samplesPerSec) {
  if (samplesPerSec > 27000) return 0;
  if (samplesPerSec > 13500) return 1;
  return 2;
}

tWAVEFORMATEX VoiceFormat(uint32_t samplesPerSec) { return MakePcmFormat(1, samplesPerSec, 16); }

// Bytes of whole samples that the file holds from offset on.
int64_t SampleBytesInFile(int64_t fileSize, int64_t offset) {
  if (offset >= fileSize) return 0;
  return (fileSize - offset) & ~int64_t{1};
}

// The sustained loop of a voice whose sound is [start, end) of the sample
// area, counted from start; none when it has length 0 or leaves the sound.
std::optional<TSampleLoop> SustainLoopOf(const fz::TVoiceParameters& voice, int64_t start,
                                         int64_t end) {
  const size_t i = voice.SustainLoopNumber();
  if (i >= fz::TVoiceParameters::kLoopCount) return std::nullopt;
  const int64_t loopStart = voice.LoopStart(i);
  const int64_t loopEnd = voice.LoopEnd(i);
  if (loopStart < start || loopEnd <= loopStart || loopEnd > end) return std::nullopt;
  return TSampleLoop{static_cast<uint32_t>(loopStart - start),
                     static_cast<uint32_t>(loopEnd - start)};
}

TSamplerInfo SamplerInfoOf(const fz::TVoiceParameters& voice, int64_t start, int64_t end) {
  TSamplerInfo info;
  info.Loop = SustainLoopOf(voice, start, end);
  if (voice.OriginalKey() <= kHighestNote) info.RootNote = voice.OriginalKey();
  const fz::TNameField name = voice.NameField();
  info.Name = fz::StoredFZName(name.data());
  return info;
}

fz::TNameField NameField(std::string_view text) {
  fz::TNameField field;
  fz::PutFZName(field.data(), text);
  return field;
}

class TFZStreamClass final : public TAudioStreamClass {
 public:
  std::string_view Name() const override { return "TFZStream"; }
  std::unique_ptr<TAudioStream> Create(const std::string& fileName,
                                       const tWAVEFORMATEX* format) const override {
    return std::make_unique<TFZStream>(fileName, format);
  }
};

}  // namespace

TFZStream::TFZStream(const std::string& fileName, const tWAVEFORMATEX* format) {
  reading_ = format == nullptr;
  file_ =
      std::make_unique<TFileStream>(fileName, reading_ ? TFileMode::OpenRead : TFileMode::Create);
  if (reading_)
    OpenForReading();
  else
    CreateVoiceFile(fileName, *format);
}

const TAudioStreamClass& TFZStream::Class() {
  static const TFZStreamClass streamClass;
  return streamClass;
}

void TFZStream::OpenForReading() {
  uint8_t bytes[fz::kHeaderSize];
  file_->Seek(fz::kHeaderOffset);
  if (file_->Read(bytes, sizeof bytes) != static_cast<int>(sizeof bytes)) return;
  const fz::TFZHeader header = fz::TFZHeader::FromBytes(bytes);
  if (!header.IsAudioDump()) return;
  // The item table has room for 64 voices; a file that declares more is refused
  // rather than shown in part.
  if (header.VoiceCount > fz::kMaxVoices) return;

  valid_ = true;
  itemCount_ = header.VoiceCount;
  const int64_t voiceBlocks = (itemCount_ + 3) / 4;
  const int64_t voiceArea = int64_t{header.BankCount} * fz::kBlockSize;
  const int64_t sampleAreaStart = voiceArea + voiceBlocks * fz::kBlockSize;
  const int64_t fileSize = file_->Size();
  for (int i = 0; i < itemCount_; ++i) {
    const int64_t blockOffset = voiceArea + (i / 4) * fz::kBlockSize + (i % 4) * fz::kVoiceSlotSize;
    items_[static_cast<size_t>(i)] = ReadItem(blockOffset, sampleAreaStart, fileSize);
  }
  SelectItem(0);
  BuildDescription(header);
}

TFZStream::TItem TFZStream::ReadItem(int64_t blockOffset, int64_t sampleAreaStart,
                                     int64_t fileSize) {
  // A voice whose parameters are missing from the file is an empty item.
  TItem item{VoiceFormat(0), sampleAreaStart, 0, {}};
  uint8_t bytes[fz::kVoiceParameterSize];
  file_->Seek(blockOffset);
  if (file_->Read(bytes, sizeof bytes) != static_cast<int>(sizeof bytes)) return item;

  const fz::TVoiceParameters voice = fz::TVoiceParameters::FromBytes(bytes);
  const int64_t start = voice.GenStart();
  const int64_t end = voice.GenEnd();
  item.Format = VoiceFormat(RateFromCode(voice.RateCode()));
  item.DataOffset = sampleAreaStart + 2 * start;
  item.DataSize = 2 * (end - start);
  // End below start stays negative (an unreadable item); a range that runs
  // past the end of the file is cut to the samples that are there, and so is
  // what a loop may cover.
  if (item.DataSize > 0)
    item.DataSize = std::min(item.DataSize, SampleBytesInFile(fileSize, item.DataOffset));
  item.Info = SamplerInfoOf(voice, start, start + std::max<int64_t>(item.DataSize, 0) / 2);
  return item;
}

void TFZStream::BuildDescription(const fz::TFZHeader& header) {
  const std::string banks = std::to_string(header.BankCount);
  const std::string voices = std::to_string(header.VoiceCount);
  switch (header.Kind) {
    case fz::dkFull:
      description_ = "Casio FZ Full Dump file\r\rNumber of banks: " + banks +
                     "\rNumber of voices in bank: " + voices;
      break;
    case fz::dkVoice:
      description_ = "Casio FZ Voice Dump file\r\rChannels: " + std::to_string(format_.nChannels) +
                     "\rBits/Sample: " + std::to_string(format_.wBitsPerSample) +
                     "\rSampling Frequency: " + std::to_string(format_.nSamplesPerSec);
      break;
    case fz::dkBank:
      description_ = "Casio FZ Bank Dump file\r\rNumber of voices in bank: " + voices;
      break;
    default:
      break;
  }
}

void TFZStream::SelectItem(int index) {
  if (index < 0 || index >= itemCount_) return;
  const TItem& item = items_[static_cast<size_t>(index)];
  itemIndex_ = index;
  position_ = 0;
  dataSize_ = item.DataSize;
  dataOffset_ = item.DataOffset;
  format_ = item.Format;
  info_ = item.Info;
  readCount_ = 0;
}

int TFZStream::Read(void* buffer, int count) {
  const int64_t rest = dataSize_ - readCount_;
  if (count > rest) {
    if (rest <= 0) return 0;
    count = static_cast<int>(rest);
    // What the file cannot deliver of the rest reads as silence.
    std::memset(buffer, 0, static_cast<size_t>(count));
  }
  if (count <= 0) return 0;
  const int n = TAudioStream::Read(buffer, count);
  readCount_ += n;
  return n;
}

void TFZStream::CreateVoiceFile(const std::string& fileName, const tWAVEFORMATEX& format) {
  // The file exists (empty) even when its format is refused.
  if (format.wFormatTag != WAVE_FORMAT_PCM || format.wBitsPerSample != 16 || format.nChannels != 1)
    return;
  format_ = format;
  dataOffset_ = kVoiceFileSampleStart;
  voice_ = fz::TVoiceParameters::New(RateCodeFor(format.nSamplesPerSec));
  voice_.SetNameField(NameField(fz::FZNameOfFile(fileName)));
  header_ = fz::TFZHeader::Make(fz::dkVoice, 0, 1, 0);
  // A file whose voice block or header did not reach the disk takes no samples.
  writable_ = UpdateVoiceFile(0);
  file_->Seek(kVoiceFileSampleStart);
}

bool TFZStream::WriteAt(int64_t offset, const uint8_t* bytes, size_t size) {
  file_->Seek(offset);
  return file_->Write(bytes, static_cast<int>(size)) == static_cast<int>(size);
}

bool TFZStream::UpdateVoiceFile(int64_t samplesWritten) {
  const auto samples = static_cast<uint32_t>(samplesWritten);
  // Every end lies one past the last sample, as in the sampler's own dumps,
  // so the voice sounds (and reads back) every sample.
  voice_.SetSampleCount(samples);
  // A loop that reaches past the samples written so far waits for them.
  const std::optional<TSampleLoop>& loop = info_.Loop;
  if (loop && loop->Length() > 0 && loop->End <= samples)
    voice_.SetSustainLoop(loop->Start, loop->End);

  const auto blocks = static_cast<uint16_t>(
      std::min(kMaxBlockCount, (samplesWritten + kSamplesPerBlock - 1) / kSamplesPerBlock));
  header_.SetBlockCount(blocks);
  // No samples, no blocks: both counts stay 0.
  if (blocks == 0) header_.BlockCountPlus1 = 0;
  uint8_t headerBytes[fz::kHeaderSize];
  header_.ToBytes(headerBytes);
  return WriteAt(0, voice_.Bytes().data(), voice_.Bytes().size()) &&
         WriteAt(fz::kHeaderOffset, headerBytes, sizeof headerBytes);
}

void TFZStream::SetSamplerInfo(const TSamplerInfo& info) {
  if (reading_ || !writable_) return;
  info_ = info;
  voice_.SetOriginalKey(info.RootNote && *info.RootNote <= kHighestNote ? *info.RootNote
                                                                        : kDefaultOriginalKey);
  if (!info.Name.empty()) voice_.SetNameField(NameField(info.Name));
  const int64_t position = file_->Position();
  writable_ = UpdateVoiceFile(position_ / 2);
  file_->Seek(position);
}

int TFZStream::Write(const void* buffer, int count) {
  if (reading_ || !writable_ || count < 0) return 0;
  const int64_t start = file_->Position();
  const int n = count > 0 ? file_->Write(buffer, count) : 0;
  const int64_t end = start + n;

  // The count comes from what reached the file, so a short write is described
  // as it is.
  if (!UpdateVoiceFile((end - kVoiceFileSampleStart) / 2)) {
    writable_ = false;
    return 0;
  }
  const int64_t size = file_->Size();
  if (size % fz::kBlockSize != 0)
    file_->SetSize((size / fz::kBlockSize + 1) * fz::kBlockSize);  // reads back as zeros
  file_->Seek(end);
  position_ = end - kVoiceFileSampleStart;
  return n;
}

void TFZStream::AdjustFormat(int& channels, int& samplesPerSec, int& bitsPerSample,
                             int& fourth) const {
  samplesPerSec = static_cast<int>(VoiceRateFor(static_cast<uint32_t>(std::max(samplesPerSec, 0))));
  bitsPerSample = 16;
  channels = 1;
  fourth = 0;
}

uint32_t VoiceRateFor(uint32_t samplesPerSec) { return RateFromCode(RateCodeFor(samplesPerSec)); }

void RegisterFZFormats(TFormatList& list) {
  list.RegisterFormat("fzv", "Casio FZ Voice Dump files", TFZStream::Class(), 1);
  list.RegisterFormat("fzb", "Casio FZ Bank Dump files", TFZStream::Class(), 0);
  list.RegisterFormat("fzf", "Casio FZ Full Dump files", TFZStream::Class(), 0);
}

}  // namespace tolmira
