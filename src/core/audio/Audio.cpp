#include "audio/Audio.h"

#include <algorithm>
#include <cmath>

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
  std::string extension = ExtractFileExt(fileName);
  if (!extension.empty()) extension.erase(0, 1);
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
int TAudio::ItemCount() const { return stream_ ? stream_->ItemCount() : 0; }
int TAudio::ItemIndex() const { return stream_ ? stream_->ItemIndex() : 0; }

void TAudio::SelectItem(int index) {
  if (stream_) stream_->SelectItem(index);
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

// Bytes that hold one sample; widths that are not whole bytes round up.
int SampleBytes(const tWAVEFORMATEX& format) { return (format.wBitsPerSample + 7) / 8; }

float SampleToFloat(const uint8_t* p, int bytes) {
  switch (bytes) {
    case 1:
      return static_cast<float>(p[0] - 128) / 128.0f;
    case 2:
      return static_cast<float>(static_cast<int16_t>(p[0] | (p[1] << 8))) / 32768.0f;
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
      auto v = static_cast<uint16_t>(ScaleToInteger(x, 32767.0, -32768, 32767));
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      return;
    }
    default: {
      int64_t highest = bytes == 3 ? 8388607 : 2147483647;
      auto v = static_cast<uint32_t>(
          ScaleToInteger(x, static_cast<double>(highest), -highest - 1, highest));
      for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
      return;
    }
  }
}

}  // namespace

int TAudio32::Read(void* buffer, int frames) {
  const tWAVEFORMATEX* format = Format();
  if (!format || frames <= 0) return 0;
  const int sampleBytes = SampleBytes(*format);
  const int channels = format->nChannels;
  const int frameSize = sampleBytes * channels;
  if (sampleBytes < 1 || sampleBytes > 4 || frameSize == 0) return 0;

  scratch_.resize(static_cast<size_t>(frames) * static_cast<size_t>(frameSize));
  const int got = TAudio::Read(scratch_.data(), frames * frameSize) / frameSize;
  auto* out = static_cast<float*>(buffer);
  const uint8_t* in = scratch_.data();
  for (int f = 0; f < got; ++f, in += frameSize) {
    if (channels == 2) {
      *out++ = SampleToFloat(in, sampleBytes);
      *out++ = SampleToFloat(in + sampleBytes, sampleBytes);
    } else {
      // One value per frame: the mean of the channels (the sample itself for mono).
      float sum = 0;
      for (int c = 0; c < channels; ++c) sum += SampleToFloat(in + c * sampleBytes, sampleBytes);
      *out++ = sum / static_cast<float>(channels);
    }
  }
  return got;
}

int TAudio32::Write(const void* buffer, int frames) {
  const tWAVEFORMATEX* format = Format();
  if (!format || frames <= 0) return 0;
  const int sampleBytes = SampleBytes(*format);
  const int channels = format->nChannels;
  const int frameSize = sampleBytes * channels;
  if (sampleBytes < 1 || sampleBytes > 4 || frameSize == 0) return 0;

  scratch_.resize(static_cast<size_t>(frames) * static_cast<size_t>(frameSize));
  const auto* in = static_cast<const float*>(buffer);
  uint8_t* out = scratch_.data();
  for (int f = 0; f < frames; ++f) {
    if (channels == 2) {
      FloatToSample(*in++, out, sampleBytes);
      FloatToSample(*in++, out + sampleBytes, sampleBytes);
    } else {
      const float value = *in++;
      for (int c = 0; c < channels; ++c) FloatToSample(value, out + c * sampleBytes, sampleBytes);
    }
    out += frameSize;
  }
  return TAudio::Write(scratch_.data(), frames * frameSize) / frameSize;
}

}  // namespace tolmira
