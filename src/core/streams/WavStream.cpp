#include "streams/WavStream.h"

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>

#include "streams/DecodedFormats.h"
#include "streams/LittleEndian.h"
#include "streams/RiffReader.h"

namespace tolmira {
namespace {

constexpr int64_t kHeaderSize = 44;
constexpr int64_t kRiffSizeOffset = 4;
constexpr int64_t kDataSizeOffset = 40;
constexpr uint32_t kRiffSizeOverData = 36;  // header bytes after the RIFF size field
constexpr uint16_t kFmtChunkSize = 16;
// A "smpl" chunk: 36 bytes, then 24 for each loop.
constexpr uint32_t kSamplerChunkHeader = 36;
constexpr uint32_t kSamplerLoopSize = 24;
constexpr uint32_t kSamplerChunkMax = 8 + kSamplerChunkHeader + kSamplerLoopSize + 1;
// Middle C, where a file says nothing of its note.
constexpr uint32_t kDefaultUnityNote = 60;
// The RIFF size must still fit its 32 bits, with the sampler chunk after the data.
constexpr int64_t kMaxDataSize =
    std::numeric_limits<uint32_t>::max() - kRiffSizeOverData - kSamplerChunkMax;

// Samples of a width that is no whole number of bytes are stored in whole bytes.
uint16_t BlockAlign(const tWAVEFORMATEX& f) {
  return static_cast<uint16_t>(((f.wBitsPerSample + 7) / 8) * f.nChannels);
}

// Records that would leave later arithmetic without a frame or a rate.
bool IsPlausible(const tWAVEFORMATEX& f) {
  return f.nChannels != 0 && f.wBitsPerSample != 0 && f.nBlockAlign != 0 && f.nSamplesPerSec != 0;
}

void PutId(uint8_t* p, const char (&id)[5]) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(id[i]);
}

void MakeHeader(const tWAVEFORMATEX& f, uint8_t (&h)[kHeaderSize]) {
  const uint16_t align = BlockAlign(f);
  PutId(h + 0, "RIFF");
  PutU32(h + kRiffSizeOffset, kRiffSizeOverData);
  PutId(h + 8, "WAVE");
  PutId(h + 12, "fmt ");
  PutU32(h + 16, kFmtChunkSize);
  PutU16(h + 20, WAVE_FORMAT_PCM);
  PutU16(h + 22, f.nChannels);
  PutU32(h + 24, f.nSamplesPerSec);
  PutU32(h + 28, align * f.nSamplesPerSec);
  PutU16(h + 32, align);
  PutU16(h + 34, f.wBitsPerSample);
  PutId(h + 36, "data");
  PutU32(h + kDataSizeOffset, 0);
}

class TWavStreamClass final : public TAudioStreamClass {
 public:
  explicit TWavStreamClass(const TDecoder* decoder) : decoder_(decoder) {}
  std::string_view Name() const override { return "TWavStreamB"; }
  std::unique_ptr<TAudioStream> Create(const std::string& fileName,
                                       const tWAVEFORMATEX* format) const override {
    return std::make_unique<TWavStreamB>(fileName, format, decoder_);
  }

 private:
  const TDecoder* decoder_;
};

}  // namespace

TWavStreamB::TWavStreamB(const std::string& fileName, const tWAVEFORMATEX* format,
                         const TDecoder* decoder) {
  reading_ = format == nullptr;
  if (reading_)
    // Raises ECoreError (File) when the file cannot be opened at all.
    OpenForReading(std::make_shared<TFileByteSource>(
                       std::make_unique<TFileStream>(fileName, TFileMode::OpenRead)),
                   fileName, decoder);
  else
    CreateWavFile(fileName, *format);
}

TWavStreamB::TWavStreamB(std::shared_ptr<TByteSource> source, std::string_view name,
                         const TDecoder* decoder) {
  reading_ = true;
  OpenForReading(std::move(source), name, decoder);
}

TWavStreamB::~TWavStreamB() = default;

void TWavStreamB::OpenForReading(std::shared_ptr<TByteSource> source, std::string_view name,
                                 const TDecoder* decoder) {
  source_ = std::move(source);
  valid_ = source_ && (OpenWavFile() || (decoder != nullptr && OpenDecoded(name, *decoder)));
  if (!valid_) source_.reset();
  if (valid_) Describe();
}

bool TWavStreamB::OpenWavFile() {
  const TRiffWaveInfo info = ExamineRiffWave(*source_);
  // A RIFF file the decoder reads instead (a float or an extensible one, as
  // sox writes 24-bit files) keeps its loop and note all the same.
  if (info.Ok) {
    sampler_ = info.Sampler;
    cutShort_ = info.CutShort;
  }
  if (!info.Ok || info.Format.wFormatTag != WAVE_FORMAT_PCM || !IsPlausible(info.Format))
    return false;
  format_ = info.Format;
  dataOffset_ = info.DataOffset;
  dataSize_ = info.DataSize;
  return true;
}

bool TWavStreamB::OpenDecoded(std::string_view name, const TDecoder& decoder) {
  std::unique_ptr<TDecodedStream> decoded = decoder.Open(source_, name);
  if (!decoded) return false;
  const int channels = decoded->Channels();
  const int bits = decoded->BitsPerSample();
  const int rate = decoded->SampleRate();
  const int align = channels * (bits / 8);
  if (channels <= 0 || bits <= 0 || bits % 8 != 0 || rate <= 0 || align <= 0 ||
      align > std::numeric_limits<uint16_t>::max())
    return false;
  format_ = MakePcmFormat(static_cast<uint16_t>(channels), static_cast<uint32_t>(rate),
                          static_cast<uint16_t>(bits));
  dataOffset_ = 0;
  dataSize_ = std::max<int64_t>(decoded->Length(), 0);
  decoded_ = std::move(decoded);
  return true;
}

TSamplerInfo TWavStreamB::SamplerInfo() const {
  if (decoded_) {
    const TSamplerInfo info = decoded_->SamplerInfo();
    if (info != TSamplerInfo{}) return info;
  }
  return sampler_;
}

bool TWavStreamB::Damaged() const { return cutShort_ || (decoded_ && decoded_->Damaged()); }

void TWavStreamB::CreateWavFile(const std::string& fileName, const tWAVEFORMATEX& format) {
  writable_ =
      format.wFormatTag == WAVE_FORMAT_PCM && BlockAlign(format) != 0 && format.nSamplesPerSec != 0;
  if (!writable_) return;
  format_ = format;
  file_ = std::make_unique<TFileStream>(fileName, TFileMode::Create);
  uint8_t header[kHeaderSize];
  MakeHeader(format_, header);
  // A header that does not reach the disk leaves no file to write into.
  if (file_->Write(header, kHeaderSize) != kHeaderSize) writable_ = false;
  position_ = file_->Position();
  Describe();
}

void TWavStreamB::Describe() {
  description_ = "Wave file\r\rChannels: " + std::to_string(format_.nChannels) +
                 "\rBits/Sample: " + std::to_string(format_.wBitsPerSample) +
                 "\rSampling Frequency: " + std::to_string(format_.nSamplesPerSec);
}

int TWavStreamB::Read(void* buffer, int count) {
  if (decoded_) return ReadDecoded(buffer, count);
  if (!source_ || count <= 0) return 0;
  // Bytes past the data chunk belong to other chunks and are never delivered.
  const int64_t rest = std::max<int64_t>(dataSize_ - position_, 0);
  const int wanted = static_cast<int>(std::min<int64_t>(count, rest));
  if (wanted == 0) return 0;
  const int n = std::max(source_->ReadAt(dataOffset_ + position_, buffer, wanted), 0);
  position_ += n;
  return n;
}

int TWavStreamB::ReadDecoded(void* buffer, int count) {
  if (count <= 0) return 0;
  if (decoded_->GetPosition() != position_) decoded_->SetPosition(position_);
  const int n = decoded_->GetData(buffer, count);
  position_ = decoded_->GetPosition();
  return std::max(n, 0);
}

int TWavStreamB::Write(const void* buffer, int count) {
  if (reading_ || !writable_ || !file_ || count <= 0) return 0;
  const int wanted = static_cast<int>(std::min<int64_t>(count, kMaxDataSize - written_));
  // Samples always follow those written before, wherever Seek has put the
  // position, so the header can never be overwritten.
  file_->Seek(kHeaderSize + written_);
  const int n = wanted > 0 ? file_->Write(buffer, wanted) : 0;
  written_ += n;
  // A file whose header cannot follow its data is written no further, and
  // the data its header does not count is not reported as written.
  if (n > 0 && !WriteSizes()) {
    writable_ = false;
    return 0;
  }
  position_ = kHeaderSize + written_;
  file_->Seek(position_);
  return n;
}

std::vector<uint8_t> TWavStreamB::SamplerChunk() const {
  if (!sampler_.RootNote && !sampler_.Loop) return {};
  const std::optional<TSampleLoop>& loop = sampler_.Loop;
  const uint32_t loops = loop && loop->Length() > 0 ? 1 : 0;
  const uint32_t size = kSamplerChunkHeader + kSamplerLoopSize * loops;
  // A data chunk of odd size is followed by its pad byte.
  const size_t pad = written_ % 2;
  std::vector<uint8_t> chunk(pad + 8 + size, 0);
  uint8_t* p = chunk.data() + pad;
  PutId(p, "smpl");
  PutU32(p + 4, size);
  p += 8;
  PutU32(p + 8,
         static_cast<uint32_t>(1000000000ull / std::max<uint32_t>(format_.nSamplesPerSec, 1)));
  PutU32(p + 12, sampler_.RootNote.value_or(kDefaultUnityNote));
  PutU32(p + 28, loops);
  if (loops != 0) {
    // The chunk keeps the loop's last frame.
    PutU32(p + kSamplerChunkHeader + 8, loop->Start);
    PutU32(p + kSamplerChunkHeader + 12, loop->End - 1);
  }
  return chunk;
}

bool TWavStreamB::WriteSizes() {
  const std::vector<uint8_t> tail = SamplerChunk();
  if (!tail.empty()) {
    file_->Seek(kHeaderSize + written_);
    if (file_->Write(tail.data(), static_cast<int>(tail.size())) != static_cast<int>(tail.size()))
      return false;
  }
  // Nothing of an earlier, longer chunk may stay behind the file's end.
  const int64_t fileSize = kHeaderSize + written_ + static_cast<int64_t>(tail.size());
  if (file_->Size() > fileSize && !file_->SetSize(fileSize)) return false;
  uint8_t size[4];
  PutU32(size, static_cast<uint32_t>(kRiffSizeOverData + written_ + tail.size()));
  file_->Seek(kRiffSizeOffset);
  if (file_->Write(size, 4) != 4) return false;
  PutU32(size, static_cast<uint32_t>(written_));
  file_->Seek(kDataSizeOffset);
  return file_->Write(size, 4) == 4;
}

void TWavStreamB::SetSamplerInfo(const TSamplerInfo& info) {
  if (reading_ || !writable_ || !file_) return;
  sampler_ = info;
  if (!WriteSizes()) writable_ = false;
  file_->Seek(kHeaderSize + written_);
}

void TWavStreamB::AdjustFormat(int& channels, int& /*samplesPerSec*/, int& bitsPerSample,
                               int& fourth) const {
  if (channels > 2) channels = 2;
  bitsPerSample = bitsPerSample < 12 ? 8 : 16;
  fourth = 0;
}

const TAudioStreamClass& TWavStreamB::Class(const TDecoder* decoder) {
  static std::mutex mutex;
  static std::map<const TDecoder*, std::unique_ptr<TWavStreamClass>> classes;
  std::lock_guard<std::mutex> lock(mutex);
  auto& streamClass = classes[decoder];
  if (!streamClass) streamClass = std::make_unique<TWavStreamClass>(decoder);
  return *streamClass;
}

void RegisterWavFormats(TFormatList& list, const TDecoder* decoder) {
  const TAudioStreamClass& streamClass = TWavStreamB::Class(decoder);
  list.RegisterFormat("wav", "Wave files", streamClass, 1);
  if (decoder == nullptr) return;
  for (const TDecodedFormat& format : DecodedFormats())
    for (const TExtension& e : format.Extensions)
      list.RegisterFormat(e.Extension, std::string(e.Description), streamClass, 0);
}

}  // namespace tolmira
