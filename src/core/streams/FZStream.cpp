#include "streams/FZStream.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "streams/FZVoiceName.h"
#include "streams/FileNames.h"
#include "streams/LittleEndian.h"

namespace tolmira {

namespace {

// Fields of the 192-byte voice parameter block.
constexpr size_t kSampleCountField = 0x04;
constexpr size_t kStartField = 0x08;
constexpr size_t kEndField = 0x0C;
// Eight loop starts from 0x14, then eight loop ends from 0x34, that a voice
// without a loop keeps at its end, as a loop of length 0; the sustain loop
// number picks the one the voice sustains.
constexpr size_t kSustainLoopField = 0x12;
constexpr size_t kEndPointFields = 0x14;
constexpr int kEndPointCount = 16;
constexpr size_t kLoopCount = 8;
constexpr size_t kLoopStartFields = 0x14;
constexpr size_t kLoopEndFields = 0x34;
constexpr size_t kOriginalKeyField = 0xB0;
constexpr size_t kRateCodeField = 0xB1;
constexpr size_t kNameField = 0xB2;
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

void Fill(uint8_t* block, size_t offset, size_t count, uint8_t value) {
  std::fill_n(block + offset, count, value);
}

// The sustained loop of a voice whose sound is [start, end) of the sample
// area, counted from start; none when it has length 0 or leaves the sound.
std::optional<TSampleLoop> SustainLoopOf(const uint8_t* block, int64_t start, int64_t end) {
  const size_t i = block[kSustainLoopField];
  if (i >= kLoopCount) return std::nullopt;
  const int64_t loopStart = GetU32(block + kLoopStartFields + 4 * i);
  const int64_t loopEnd = GetU32(block + kLoopEndFields + 4 * i);
  if (loopStart < start || loopEnd <= loopStart || loopEnd > end) return std::nullopt;
  return TSampleLoop{static_cast<uint32_t>(loopStart - start),
                     static_cast<uint32_t>(loopEnd - start)};
}

TSamplerInfo SamplerInfoOf(const uint8_t* block, int64_t start, int64_t end) {
  TSamplerInfo info;
  info.Loop = SustainLoopOf(block, start, end);
  if (block[kOriginalKeyField] <= kHighestNote) info.RootNote = block[kOriginalKeyField];
  info.Name = fz::StoredFZName(block + kNameField);
  return info;
}

// The voice parameters a new voice starts with; only the rate code and the
// name depend on the caller, the other values are what the sampler expects.
std::array<uint8_t, fz::kVoiceParameterSize> NewVoiceBlock(uint8_t rateCode,
                                                           const std::string& fileName) {
  std::array<uint8_t, fz::kVoiceParameterSize> b{};
  uint8_t* p = b.data();
  PutU16(p + 0x10, 471);
  for (size_t i = 0; i < 8; ++i) PutU16(p + 0x64 + 2 * i, 100);
  p[0x76] = 0x7F;
  p[0x77] = 0x7F;
  p[0x79] = 7;
  p[0x7A] = 0x7F;
  Fill(p, 0x7B, 7, 0xC0);
  p[0x82] = 0xFF;
  p[0x8B] = 7;
  p[0x8C] = 0x7F;
  Fill(p, 0x8D, 7, 0x90);
  p[0x94] = 0xFF;
  p[0xA0] = 90;
  p[0xAE] = 96;
  p[0xAF] = 36;
  p[kOriginalKeyField] = kDefaultOriginalKey;
  p[kRateCodeField] = rateCode;
  fz::PutFZName(p + kNameField, fz::FZNameOfFile(fileName));
  return b;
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
  TVoiceBlock block;
  file_->Seek(blockOffset);
  if (file_->Read(block.data(), static_cast<int>(block.size())) != static_cast<int>(block.size()))
    return item;

  const int64_t start = GetU32(block.data() + kStartField);
  const int64_t end = GetU32(block.data() + kEndField);
  item.Format = VoiceFormat(RateFromCode(block[kRateCodeField]));
  item.DataOffset = sampleAreaStart + 2 * start;
  item.DataSize = 2 * (end - start);
  item.Info = SamplerInfoOf(block.data(), start, end);
  // End below start stays negative (an unreadable item); a range that runs
  // past the end of the file is cut to the samples that are there.
  if (item.DataSize > 0)
    item.DataSize = std::min(item.DataSize, SampleBytesInFile(fileSize, item.DataOffset));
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
  voiceBlock_ = NewVoiceBlock(RateCodeFor(format.nSamplesPerSec), fileName);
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
  uint8_t* p = voiceBlock_.data();
  PutU32(p + kSampleCountField, samples);
  // Every end lies one past the last sample, as in the sampler's own dumps,
  // so the voice sounds (and reads back) every sample.
  PutU32(p + kEndField, samples);
  for (int i = 0; i < kEndPointCount; ++i) PutU32(p + kEndPointFields + 4 * i, samples);
  // A loop that reaches past the samples written so far waits for them.
  const std::optional<TSampleLoop>& loop = info_.Loop;
  if (loop && loop->Length() > 0 && loop->End <= samples) {
    p[kSustainLoopField] = 0;
    PutU32(p + kLoopStartFields, loop->Start);
    PutU32(p + kLoopEndFields, loop->End);
  }

  const auto blocks = static_cast<uint16_t>(
      std::min(kMaxBlockCount, (samplesWritten + kSamplesPerBlock - 1) / kSamplesPerBlock));
  header_.SetBlockCount(blocks);
  // No samples, no blocks: both counts stay 0.
  if (blocks == 0) header_.BlockCountPlus1 = 0;
  uint8_t headerBytes[fz::kHeaderSize];
  header_.ToBytes(headerBytes);
  return WriteAt(0, voiceBlock_.data(), voiceBlock_.size()) &&
         WriteAt(fz::kHeaderOffset, headerBytes, sizeof headerBytes);
}

void TFZStream::SetSamplerInfo(const TSamplerInfo& info) {
  if (reading_ || !writable_) return;
  info_ = info;
  uint8_t* p = voiceBlock_.data();
  p[kOriginalKeyField] =
      info.RootNote && *info.RootNote <= kHighestNote ? *info.RootNote : kDefaultOriginalKey;
  if (!info.Name.empty()) fz::PutFZName(p + kNameField, info.Name);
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
