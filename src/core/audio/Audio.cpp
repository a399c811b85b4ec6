#include "audio/Audio.h"

#include <algorithm>
#include <cmath>

#include "audio/PcmSamples.h"
#include "streams/FileNames.h"
#include "streams/Formats.h"

namespace tolmira {

TAudio::TAudio() : TAudio(FormatList()) {}
TAudio::TAudio(const TFormatList& registry) : registry_(registry) {}
TAudio::~TAudio() { Close(); }

bool TAudio::IsSupported(std::string_view extension) const {
  return registry_.IsRegistered(extension);
}

std::unique_ptr<TAudioStream> TAudio::Probe(const TAudioStreamClass& streamClass,
                                            const std::string& fileName) const {
  auto stream = streamClass.Create(fileName, nullptr);
  if (stream && stream->IsValid()) return stream;
  return nullptr;
}

void TAudio::Open(const std::string& fileName, const tWAVEFORMATEX* format) {
  Close();
  const std::string extension = ExtensionOf(fileName);
  const TAudioStreamClass* registered =
      extension.empty() ? nullptr : registry_.FindFormat(extension);

  if (format) {
    if (registered) stream_ = registered->Create(fileName, format);
    return;
  }
  // The probe stream that recognises the file is kept for use.
  if (registered) {
    stream_ = Probe(*registered, fileName);
    return;
  }
  std::vector<const TAudioStreamClass*> tried;
  for (int i = 0; i < registry_.FormatCount() && !stream_; ++i) {
    const TAudioStreamClass* candidate = registry_.FormatAt(i);
    if (std::find(tried.begin(), tried.end(), candidate) != tried.end()) continue;
    tried.push_back(candidate);
    stream_ = Probe(*candidate, fileName);
  }
}

void TAudio::Close() { stream_.reset(); }

bool TAudio::IsValid() const { return stream_ && stream_->IsValid(); }
bool TAudio::IsWritable() const { return stream_ && stream_->IsWritable(); }
const tWAVEFORMATEX* TAudio::Format() const { return stream_ ? stream_->Format() : nullptr; }
std::string TAudio::Description() const { return stream_ ? stream_->Description() : std::string(); }

int64_t TAudio::FrameCount() const {
  const tWAVEFORMATEX* format = Format();
  const int frameSize = format ? format->FrameSize() : 0;
  return frameSize > 0 ? std::max<int64_t>(stream_->DataSize(), 0) / frameSize : 0;
}

int TAudio::ItemCount() const { return stream_ ? stream_->ItemCount() : 0; }
int TAudio::ItemIndex() const { return stream_ ? stream_->ItemIndex() : 0; }

void TAudio::SelectItem(int index) {
  if (stream_) stream_->SelectItem(index);
}

TSamplerInfo TAudio::SamplerInfo() const {
  return stream_ ? stream_->SamplerInfo() : TSamplerInfo{};
}

bool TAudio::IsDamaged() const { return stream_ && stream_->Damaged(); }

void TAudio::SetSamplerInfo(const TSamplerInfo& info) {
  if (stream_) stream_->SetSamplerInfo(info);
}

int TAudio::Read(void* buffer, int count) { return stream_ ? stream_->Read(buffer, count) : 0; }

int TAudio::Write(const void* buffer, int count) {
  return stream_ ? stream_->Write(buffer, count) : 0;
}

void TAudio::AdjustFormat(int& channels, int& samplesPerSec, int& bitsPerSample) {
  int scratch = 0;
  if (stream_) stream_->AdjustFormat(channels, samplesPerSec, bitsPerSample, scratch);
}

namespace {

// Scratch bytes per pass: bounded, so a format with a huge frame cannot make
// a read or write allocate without limit.
constexpr int kScratchBytes = 1 << 16;

float Pcm16BytesToFloat(const uint8_t* p) {
  return Pcm16ToFloat(static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))));
}

float SampleToFloat(const uint8_t* p, int bytes) {
  switch (bytes) {
    case 1:
      return static_cast<float>(p[0] - 128) / 128.0f;
    case 2:
      return Pcm16BytesToFloat(p);
    case 3: {
      int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 |
                                       static_cast<uint32_t>(p[1]) << 16 |
                                       static_cast<uint32_t>(p[2]) << 24);
      return static_cast<float>(v / 256) / 8388608.0f;
    }
    default: {
      int32_t v = static_cast<int32_t>(p[0] | static_cast<uint32_t>(p[1]) << 8 |
                                       static_cast<uint32_t>(p[2]) << 16 |
                                       static_cast<uint32_t>(p[3]) << 24);
      return static_cast<float>(static_cast<double>(v) / 2147483648.0);
    }
  }
}

// Scales, rounds halves to even and clamps to the sample's range.
int64_t ScaleToInteger(float x, double scale, int64_t lowest, int64_t highest) {
  double v = std::nearbyint(static_cast<double>(x) * scale);
  if (!(v >= static_cast<double>(lowest))) return lowest;  // also NaN
  if (v > static_cast<double>(highest)) return highest;
  return static_cast<int64_t>(v);
}

void FloatToSample(float x, uint8_t* p, int bytes) {
  switch (bytes) {
    case 1:
      p[0] = static_cast<uint8_t>(ScaleToInteger(x, 128.0, -128, 127) + 128);
      return;
    case 2: {
      auto v = static_cast<uint16_t>(FloatToPcm16(x));
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      return;
    }
    default: {
      // The scale of reading, 2^23 or 2^31, clamped one below it at the top.
      const int64_t scale = bytes == 3 ? 8388608 : 2147483648;
      auto v =
          static_cast<uint32_t>(ScaleToInteger(x, static_cast<double>(scale), -scale, scale - 1));
      for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
      return;
    }
  }
}

// The sample layout that the float conversion can handle, or none.
struct TFrameLayout {
  int SampleBytes = 0;
  int Channels = 0;
  int FrameSize = 0;
};

TFrameLayout LayoutOf(const tWAVEFORMATEX* format) {
  if (!format) return {};
  TFrameLayout layout{format->SampleBytes(), format->nChannels, format->FrameSize()};
  if (layout.SampleBytes < 1 || layout.SampleBytes > 4 || layout.FrameSize <= 0) return {};
  return layout;
}

// 16-bit samples, one or two channels: the common case, in plain loops that
// the compiler can vectorise.
float* Pcm16ToFloats(const uint8_t* in, int values, float* out) {
  for (int i = 0; i < values; ++i) out[i] = Pcm16BytesToFloat(in + 2 * i);
  return out + values;
}

const float* FloatsToPcm16(const float* in, int values, uint8_t* out) {
  for (int i = 0; i < values; ++i) {
    const auto v = static_cast<uint16_t>(FloatToPcm16(in[i]));
    out[2 * i] = static_cast<uint8_t>(v);
    out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
  }
  return in + values;
}

float* FramesToFloats(const uint8_t* in, int frames, const TFrameLayout& layout, float* out) {
  if (layout.SampleBytes == 2 && layout.Channels <= 2)
    return Pcm16ToFloats(in, frames * layout.Channels, out);
  for (int f = 0; f < frames; ++f, in += layout.FrameSize) {
    if (layout.Channels == 2) {
      *out++ = SampleToFloat(in, layout.SampleBytes);
      *out++ = SampleToFloat(in + layout.SampleBytes, layout.SampleBytes);
    } else {
      // One value per frame: the mean of the channels (the sample itself for mono).
      float sum = 0;
      for (int c = 0; c < layout.Channels; ++c)
        sum += SampleToFloat(in + c * layout.SampleBytes, layout.SampleBytes);
      *out++ = sum / static_cast<float>(layout.Channels);
    }
  }
  return out;
}

const float* FloatsToFrames(const float* in, int frames, const TFrameLayout& layout, uint8_t* out) {
  if (layout.SampleBytes == 2 && layout.Channels <= 2)
    return FloatsToPcm16(in, frames * layout.Channels, out);
  for (int f = 0; f < frames; ++f, out += layout.FrameSize) {
    if (layout.Channels == 2) {
      FloatToSample(*in++, out, layout.SampleBytes);
      FloatToSample(*in++, out + layout.SampleBytes, layout.SampleBytes);
    } else {
      const float value = *in++;
      for (int c = 0; c < layout.Channels; ++c)
        FloatToSample(value, out + c * layout.SampleBytes, layout.SampleBytes);
    }
  }
  return in;
}

}  // namespace

int TAudio32::Read(void* buffer, int frames) {
  const TFrameLayout layout = LayoutOf(Format());
  if (layout.FrameSize == 0 || frames <= 0) return 0;
  const int perPass = std::max(1, kScratchBytes / layout.FrameSize);
  scratch_.resize(static_cast<size_t>(std::min(perPass, frames)) *
                  static_cast<size_t>(layout.FrameSize));
  auto* out = static_cast<float*>(buffer);
  int done = 0;
  while (done < frames) {
    const int want = std::min(perPass, frames - done);
    const int bytes = TAudio::Read(scratch_.data(), want * layout.FrameSize);
    // A trailing partial frame is dropped.
    const int got = bytes / layout.FrameSize;
    out = FramesToFloats(scratch_.data(), got, layout, out);
    done += got;
    if (got < want) break;
  }
  return done;
}

int TAudio32::Write(const void* buffer, int frames) {
  const TFrameLayout layout = LayoutOf(Format());
  if (layout.FrameSize == 0 || frames <= 0) return 0;
  const int perPass = std::max(1, kScratchBytes / layout.FrameSize);
  scratch_.resize(static_cast<size_t>(std::min(perPass, frames)) *
                  static_cast<size_t>(layout.FrameSize));
  const auto* in = static_cast<const float*>(buffer);
  int done = 0;
  while (done < frames) {
    const int want = std::min(perPass, frames - done);
    in = FloatsToFrames(in, want, layout, scratch_.data());
    const int got = TAudio::Write(scratch_.data(), want * layout.FrameSize) / layout.FrameSize;
    done += got;
    if (got < want) break;
  }
  return done;
}

}  // namespace tolmira
