#include "streams/SndfileDecoder.h"

#if defined(TOLMIRA_HAVE_SNDFILE)

#include <sndfile.h>

#include <algorithm>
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
constexpr int kSamplesPerPass = 8192;

// libsndfile hands out floats that may overshoot full scale (Vorbis, MPEG,
// float WAV); its own conversion to short silences float files and wraps
// overshoots, so the samples are scaled and clipped here.
int16_t ToPcm16(float sample) {
  if (std::isnan(sample)) return 0;
  const float scaled = sample * 32768.0f;
  if (scaled >= 32767.0f) return std::numeric_limits<int16_t>::max();
  if (scaled <= -32768.0f) return std::numeric_limits<int16_t>::min();
  return static_cast<int16_t>(std::lrint(scaled));
}

class TSndfileStream final : public TDecodedStream {
 public:
  TSndfileStream(SNDFILE* file, const SF_INFO& info)
      : file_(file),
        info_(info),
        framesPerPass_(std::max(1, kSamplesPerPass / info.channels)),
        samples_(static_cast<size_t>(framesPerPass_) * static_cast<size_t>(info.channels)) {
    // Integer data arrives as floats in -1.0 to 1.0, which ToPcm16 expects.
    sf_command(file_, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  }
  ~TSndfileStream() override { sf_close(file_); }
  TSndfileStream(const TSndfileStream&) = delete;
  TSndfileStream& operator=(const TSndfileStream&) = delete;

  int Channels() const override { return info_.channels; }
  int BitsPerSample() const override { return kBitsPerSample; }
  int SampleRate() const override { return info_.samplerate; }

  int64_t Length() const override {
    const int64_t frames = info_.frames;
    // libsndfile says SF_COUNT_MAX when it does not know the length.
    if (frames <= 0 || frames > std::numeric_limits<int64_t>::max() / FrameSize()) return 0;
    return frames * FrameSize();
  }

  int64_t GetPosition() const override { return frame_ * FrameSize(); }

  bool SetPosition(int64_t position) override {
    if (position < 0) return false;
    const sf_count_t reached = sf_seek(file_, position / FrameSize(), SEEK_SET);
    if (reached < 0) return false;
    frame_ = reached;
    return true;
  }

  int GetData(void* buffer, int count) override {
    if (count < 0) return -1;
    const int64_t wanted = count / FrameSize();
    if (wanted == 0) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < wanted) {
      const sf_count_t ask = std::min<int64_t>(framesPerPass_, wanted - done);
      const sf_count_t got = sf_readf_float(file_, samples_.data(), ask);
      if (got <= 0) break;
      const int64_t sampleCount = got * info_.channels;
      for (int64_t i = 0; i < sampleCount; ++i, out += kBytesPerSample)
        PutU16(out, static_cast<uint16_t>(ToPcm16(samples_[static_cast<size_t>(i)])));
      done += got;
      if (got < ask) break;
    }
    frame_ += done;
    return done == 0 ? -1 : static_cast<int>(done * FrameSize());
  }

 private:
  int FrameSize() const { return info_.channels * kBytesPerSample; }

  SNDFILE* file_;
  SF_INFO info_;
  int framesPerPass_;
  std::vector<float> samples_;
  int64_t frame_ = 0;
};

}  // namespace

std::unique_ptr<TDecodedStream> OpenWithSndfile(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return nullptr;
  if (info.channels <= 0 || info.channels > kMaxChannels || info.samplerate <= 0) {
    sf_close(file);
    return nullptr;
  }
  return std::make_unique<TSndfileStream>(file, info);
}

}  // namespace tolmira

#else

namespace tolmira {

std::unique_ptr<TDecodedStream> OpenWithSndfile(const std::string&) { return nullptr; }

}  // namespace tolmira

#endif  // TOLMIRA_HAVE_SNDFILE
