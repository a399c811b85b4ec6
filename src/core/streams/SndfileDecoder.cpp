/*
 * Decodes sounds through libsndfile into 16-bit little-endian PCM. OpenWithSndfile wraps the byte
 * source in callbacks, lets libsndfile examine it and hands both to a stream object. That stream
 * reads integer data as shorts and other data as floats that it clips itself, and it counts frames
 * to report its position and an early end. Without libsndfile in the build, opening gives nullptr.
 */
#include "streams/SndfileDecoder.h"

#if defined(TOLMIRA_HAVE_SNDFILE)

#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "streams/LittleEndian.h"

namespace tolmira {
namespace {

constexpr int kBitsPerSample = 16;
constexpr int kBytesPerSample = kBitsPerSample / 8;
// More channels than this would not fit a 16-bit block alignment.
constexpr int kMaxChannels = std::numeric_limits<uint16_t>::max() / kBytesPerSample;
// Shared among the channels: a stereo pass holds 4096 frames.
constexpr int kSamplesPerPass = 8192;

// libsndfile hands out floats that may overshoot full scale (float WAV);
// its own conversion to short silences float files and wraps overshoots,
// so these samples are scaled and clipped here.
int16_t ToPcm16(float sample) {
  // NaN fails both range tests below and has no integer value to round to.
  if (std::isnan(sample)) return 0;
  const float scaled = sample * 32768.0f;
  // 1.0 scales to 32768, one above the largest short, so it is clipped to 32767; 0.5 gives 16384.
  if (scaled >= 32767.0f) return std::numeric_limits<int16_t>::max();
  if (scaled <= -32768.0f) return std::numeric_limits<int16_t>::min();
  return static_cast<int16_t>(std::lrint(scaled));
}

// Integer samples come as shorts straight from libsndfile (the top 16 bits
// of wider ones, as ffmpeg takes them); the others through floats.
bool IsFloatData(int format) {
  // The mask leaves the sample encoding and drops the container and byte order.
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
      return true;
    default:
      return false;
  }
}

// libsndfile's virtual file on a byte source.
struct TVirtualFile {
  // Shared, so the source lives at least as long as the decoder reading from it.
  std::shared_ptr<TByteSource> Source;
  sf_count_t Position = 0;

  static sf_count_t Length(void* self) { return Of(self).Source->Size(); }
  static sf_count_t Seek(sf_count_t offset, int whence, void* self) {
    TVirtualFile& file = Of(self);
    const sf_count_t base = whence == SEEK_CUR   ? file.Position
                            : whence == SEEK_END ? file.Source->Size()
                                                 : 0;
    // Refuses a target before the start: from position 20, an offset of -21 fails. A target past
    // the end is accepted.
    if (offset < -base) return -1;
    file.Position = base + offset;
    return file.Position;
  }
  static sf_count_t Read(void* buffer, sf_count_t count, void* self) {
    TVirtualFile& file = Of(self);
    // ReadAt counts in int, so a larger request is cut to 1 GiB and answered with fewer bytes.
    const int asked = static_cast<int>(std::min<sf_count_t>(count, 1 << 30));
    const int got = file.Source->ReadAt(file.Position, buffer, asked);
    // A failed read leaves the position alone and is reported as 0 bytes.
    file.Position += std::max(got, 0);
    return std::max(got, 0);
  }
  // The sound is opened for reading only; the table still needs an entry here.
  static sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
  static sf_count_t Tell(void* self) { return Of(self).Position; }
  static TVirtualFile& Of(void* self) { return *static_cast<TVirtualFile*>(self); }
};

// The entries must keep the order of libsndfile's struct: length, seek, read, write, tell.
SF_VIRTUAL_IO kVirtualIo = {TVirtualFile::Length, TVirtualFile::Seek, TVirtualFile::Read,
                            TVirtualFile::Write, TVirtualFile::Tell};

class TSndfileStream final : public TDecodedStream {
 public:
  // Takes ownership of both the file and the open sound. The channel count must be positive, as it
  // divides here.
  TSndfileStream(std::unique_ptr<TVirtualFile> file, SNDFILE* sound, const SF_INFO& info,
                 const TSoundFacts& facts)
      : file_(std::move(file)),
        sound_(sound),
        info_(info),
        facts_(facts),
        floats_(IsFloatData(info.format)),
        framesPerPass_(std::max(1, kSamplesPerPass / info.channels)) {
    if (floats_) {
      samples_.resize(static_cast<size_t>(framesPerPass_) * static_cast<size_t>(info.channels));
      // Integer data arrives as floats in -1.0 to 1.0, which ToPcm16 expects.
      sf_command(sound_, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    }
  }
  // Runs before the members are destroyed, so the virtual file is still there while libsndfile
  // closes.
  ~TSndfileStream() override { sf_close(sound_); }
  TSndfileStream(const TSndfileStream&) = delete;
  TSndfileStream& operator=(const TSndfileStream&) = delete;

  int Channels() const override { return info_.channels; }
  int BitsPerSample() const override { return kBitsPerSample; }
  int SampleRate() const override { return info_.samplerate; }

  int64_t Length() const override {
    // libsndfile says SF_COUNT_MAX when it does not know the length.
    if (!LengthKnown() || info_.frames > std::numeric_limits<int64_t>::max() / FrameSize())
      return 0;
    // Bytes, not frames; the division above keeps this product from overflowing.
    return info_.frames * FrameSize();
  }

  int64_t GetPosition() const override { return frame_ * FrameSize(); }

  bool SetPosition(int64_t position) override {
    if (position < 0) return false;
    // Rounds down to a whole frame: in stereo, byte 7 goes to frame 1, which GetPosition then
    // reports as 4.
    const sf_count_t reached = sf_seek(sound_, position / FrameSize(), SEEK_SET);
    if (reached < 0) return false;
    frame_ = reached;
    return true;
  }

  int GetData(void* buffer, int count) override {
    if (count < 0) return -1;
    // Only whole frames are delivered: 10 bytes of stereo become 2 frames, 8 bytes. A request
    // below one frame gets 0, so that -1 can stand for the end.
    const int64_t wanted = count / FrameSize();
    if (wanted == 0) return 0;
    const int64_t done = floats_ ? ReadFloats(static_cast<uint8_t*>(buffer), wanted)
                                 : ReadShorts(static_cast<int16_t*>(buffer), wanted);
    frame_ += done;
    // Must follow the update of frame_, which NoteEnd compares with the declared length.
    if (done < wanted) NoteEnd();
    return done == 0 ? -1 : static_cast<int>(done * FrameSize());
  }

  bool Damaged() const override { return facts_.CutShort || damaged_; }
  TSamplerInfo SamplerInfo() const override { return facts_.Sampler; }

 private:
  int FrameSize() const { return info_.channels * kBytesPerSample; }
  bool LengthKnown() const { return info_.frames > 0 && info_.frames != SF_COUNT_MAX; }

  int64_t ReadShorts(int16_t* out, int64_t wanted) {
    const sf_count_t got = sf_readf_short(sound_, out, wanted);
    const int64_t done = std::max<sf_count_t>(got, 0);
    // libsndfile gives shorts in the machine's byte order; a big-endian machine rewrites them in
    // place as little-endian.
    if constexpr (std::endian::native == std::endian::big) {
      auto* bytes = reinterpret_cast<uint8_t*>(out);
      for (int64_t i = 0; i < done * info_.channels; ++i)
        PutU16(bytes + 2 * i, static_cast<uint16_t>(out[i]));
    }
    return done;
  }

  int64_t ReadFloats(uint8_t* out, int64_t wanted) {
    int64_t done = 0;
    while (done < wanted) {
      // The last pass asks only for what is left, so out is not overrun.
      const sf_count_t ask = std::min<int64_t>(framesPerPass_, wanted - done);
      const sf_count_t got = sf_readf_float(sound_, samples_.data(), ask);
      if (got <= 0) break;
      const int64_t sampleCount = got * info_.channels;
      for (int64_t i = 0; i < sampleCount; ++i, out += kBytesPerSample)
        PutU16(out, static_cast<uint16_t>(ToPcm16(samples_[static_cast<size_t>(i)])));
      done += got;
      // Fewer frames than asked are taken as the end; what came is kept.
      if (got < ask) break;
    }
    return done;
  }

  // The end came early when the file declared more, or libsndfile met an error.
  void NoteEnd() {
    if (sf_error(sound_) != SF_ERR_NO_ERROR) damaged_ = true;
    // Seeking moves frame_ too, so this holds for a read begun anywhere in the sound.
    if (LengthKnown() && frame_ < info_.frames) damaged_ = true;
  }

  // libsndfile holds a raw pointer to this object; moving the unique_ptr leaves its address
  // unchanged.
  std::unique_ptr<TVirtualFile> file_;
  SNDFILE* sound_;
  SF_INFO info_;
  TSoundFacts facts_;
  bool floats_;
  int framesPerPass_;
  std::vector<float> samples_;
  int64_t frame_ = 0;
  // Stays set once found, also after a seek back.
  bool damaged_ = false;
};

}  // namespace

std::unique_ptr<TDecodedStream> OpenWithSndfile(std::shared_ptr<TByteSource> source,
                                                const TSoundFacts& facts) {
  if (!source) return nullptr;
  auto file = std::make_unique<TVirtualFile>();
  file->Source = std::move(source);
  // libsndfile expects a zeroed record when opening for reading and fills it in.
  SF_INFO info{};
  SNDFILE* sound = sf_open_virtual(&kVirtualIo, SFM_READ, &info, file.get());
  if (sound == nullptr) return nullptr;
  // Later code divides by the channel count and the frame size, so bad values must stop here. The
  // limit is 32767 channels.
  if (info.channels <= 0 || info.channels > kMaxChannels || info.samplerate <= 0) {
    sf_close(sound);
    return nullptr;
  }
  return std::make_unique<TSndfileStream>(std::move(file), sound, info, facts);
}

}  // namespace tolmira

#else

namespace tolmira {

// The same answer as for a sound libsndfile refuses, so callers need no case for this build.
std::unique_ptr<TDecodedStream> OpenWithSndfile(std::shared_ptr<TByteSource>, const TSoundFacts&) {
  return nullptr;
}

}  // namespace tolmira

#endif  // TOLMIRA_HAVE_SNDFILE
