/*
 * Owns at most one open stream and passes reads, writes and queries to it. Opening picks the
 * stream class; from then on the stream's own format governs how bytes are counted and converted.
 * The float variant sits on top of the raw byte calls: it moves frames through a bounded scratch
 * buffer, pass by pass, and converts between the stored samples and floats. Nothing is read or
 * written until a file has been opened.
 */
#include "audio/Audio.h"

#include <algorithm>

#include "audio/PcmSamples.h"
#include "streams/FileNames.h"
#include "streams/Formats.h"

namespace tolmira {

TAudio::TAudio() : TAudio(FormatList()) {}
// Only a reference is kept, so the registry must outlive this object.
TAudio::TAudio(const TFormatList& registry) : registry_(registry) {}
TAudio::~TAudio() { Close(); }

bool TAudio::IsSupported(std::string_view extension) const {
  return registry_.IsRegistered(extension);
}

// Creating with a null format means reading. A stream that does not find its file valid is
// destroyed here, and the caller gets null.
std::unique_ptr<TAudioStream> TAudio::Probe(const TAudioStreamClass& streamClass,
                                            const std::string& fileName) const {
  auto stream = streamClass.Create(fileName, nullptr);
  if (stream && stream->IsValid()) return stream;
  return nullptr;
}

void TAudio::Open(const std::string& fileName, const tWAVEFORMATEX* format) {
  // Releases the previous stream before anything else, so an Open that finds no class leaves the
  // object closed rather than on the old file.
  Close();
  const std::string extension = ExtensionOf(fileName);
  const TAudioStreamClass* registered =
      extension.empty() ? nullptr : registry_.FindFormat(extension);

  // Creating never probes: the extension alone chooses the class, and an unregistered one leaves
  // no stream. The new stream is kept without a validity check, which is left to the caller.
  if (format) {
    if (registered) stream_ = registered->Create(fileName, format);
    return;
  }
  // The probe stream that recognises the file is kept for use.
  if (registered) {
    // A registered extension is final: if its class rejects the file, no other class is tried.
    stream_ = Probe(*registered, fileName);
    return;
  }
  std::vector<const TAudioStreamClass*> tried;
  for (int i = 0; i < registry_.FormatCount() && !stream_; ++i) {
    const TAudioStreamClass* candidate = registry_.FormatAt(i);
    // A class that the registry returns at several indices is probed only once.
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
  // A positive frame size implies an open stream, so the pointer is not null here. A negative data
  // size counts as 0 and a partial frame is dropped: 4002 bytes in frames of 4 give 1000.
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
  // Receives the stream's fourth value, which this interface does not pass on.
  int scratch = 0;
  if (stream_) stream_->AdjustFormat(channels, samplesPerSec, bitsPerSample, scratch);
}

namespace {

// Scratch bytes per pass: bounded, so a format with a huge frame cannot make
// a read or write allocate without limit.
constexpr int kScratchBytes = 1 << 16;

// The sample layout that the float conversion can handle, or none.
struct TFrameLayout {
  int SampleBytes = 0;
  int Channels = 0;
  int FrameSize = 0;
};

TFrameLayout LayoutOf(const tWAVEFORMATEX* format) {
  if (!format) return {};
  TFrameLayout layout{format->SampleBytes(), format->nChannels, format->FrameSize()};
  // An all-zero layout marks a format the conversion does not take; Read and Write test FrameSize
  // for 0 and return 0 frames.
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
  for (int i = 0; i < values; ++i) FloatToPcm16Bytes(in[i], out + 2 * i);
  return in + values;
}

// Stereo gives two floats per frame, any other channel count one. Four channels of 0.5, 0.5, 0 and
// 0 give the single value 0.25. The returned pointer is just past the last float written, where
// the next pass goes on.
float* FramesToFloats(const uint8_t* in, int frames, const TFrameLayout& layout, float* out) {
  if (layout.SampleBytes == 2 && layout.Channels <= 2)
    return Pcm16ToFloats(in, frames * layout.Channels, out);
  for (int f = 0; f < frames; ++f, in += layout.FrameSize) {
    if (layout.Channels == 2) {
      *out++ = PcmBytesToFloat(in, layout.SampleBytes);
      *out++ = PcmBytesToFloat(in + layout.SampleBytes, layout.SampleBytes);
    } else {
      // One value per frame: the mean of the channels (the sample itself for mono).
      float sum = 0;
      for (int c = 0; c < layout.Channels; ++c)
        sum += PcmBytesToFloat(in + c * layout.SampleBytes, layout.SampleBytes);
      *out++ = sum / static_cast<float>(layout.Channels);
    }
  }
  return out;
}

// The counterpart of FramesToFloats, but not its inverse beyond two channels: the one value of a
// frame goes to every channel, so differences between channels that were averaged on reading do
// not come back.
const float* FloatsToFrames(const float* in, int frames, const TFrameLayout& layout, uint8_t* out) {
  if (layout.SampleBytes == 2 && layout.Channels <= 2)
    return FloatsToPcm16(in, frames * layout.Channels, out);
  for (int f = 0; f < frames; ++f, out += layout.FrameSize) {
    if (layout.Channels == 2) {
      FloatToPcmBytes(*in++, out, layout.SampleBytes);
      FloatToPcmBytes(*in++, out + layout.SampleBytes, layout.SampleBytes);
    } else {
      const float value = *in++;
      for (int c = 0; c < layout.Channels; ++c)
        FloatToPcmBytes(value, out + c * layout.SampleBytes, layout.SampleBytes);
    }
  }
  return in;
}

}  // namespace

int TAudio32::Read(void* buffer, int frames) {
  const TFrameLayout layout = LayoutOf(Format());
  if (layout.FrameSize == 0 || frames <= 0) return 0;
  // For 16-bit stereo this is 65536 / 4 = 16384 frames, so 40000 frames take passes of 16384,
  // 16384 and 7232. A frame larger than the scratch limit still moves, one per pass.
  const int perPass = std::max(1, kScratchBytes / layout.FrameSize);
  scratch_.resize(static_cast<size_t>(std::min(perPass, frames)) *
                  static_cast<size_t>(layout.FrameSize));
  auto* out = static_cast<float*>(buffer);
  int done = 0;
  while (done < frames) {
    const int want = std::min(perPass, frames - done);
    // The qualified name calls the raw byte read; an unqualified call would be dispatched back to
    // this override and recurse.
    const int bytes = TAudio::Read(scratch_.data(), want * layout.FrameSize);
    // A trailing partial frame is dropped.
    const int got = bytes / layout.FrameSize;
    out = FramesToFloats(scratch_.data(), got, layout, out);
    done += got;
    // A short pass ends the read, so a source that has run out cannot keep the loop going.
    if (got < want) break;
  }
  return done;
}

// Returns the frames the stream took, which may be fewer than asked.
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
    // Bytes accepted are turned back into whole frames. A short write leaves the loop, so the
    // input pointer, already moved past the whole pass, is not used again.
    const int got = TAudio::Write(scratch_.data(), want * layout.FrameSize) / layout.FrameSize;
    done += got;
    if (got < want) break;
  }
  return done;
}

}  // namespace tolmira
