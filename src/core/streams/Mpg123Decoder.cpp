#include "streams/Mpg123Decoder.h"

#include <mpg123.h>

#include <cstdint>

namespace tolmira {
namespace {

constexpr int kBytesPerSample = 2;
// mpg123_read fills what it is given unless the stream ends; a run of empty
// reads all the same is taken as the end rather than waited out.
constexpr int kEmptyReadsAtMost = 64;

struct THandleDelete {
  void operator()(mpg123_handle* handle) const {
    mpg123_close(handle);
    mpg123_delete(handle);
  }
};
using THandle = std::unique_ptr<mpg123_handle, THandleDelete>;

// A handle that prints nothing, leaves out the encoder's delay and padding
// where the file tells them, and gives little-endian samples.
THandle NewHandle() {
  int error = MPG123_OK;
  THandle handle(mpg123_new(nullptr, &error));
  if (!handle) return nullptr;
  mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_FORCE_ENDIAN,
               0);
  mpg123_param(handle.get(), MPG123_REMOVE_FLAGS, MPG123_BIG_ENDIAN, 0);
  return handle;
}

// 16-bit samples at every rate MPEG audio has.
void AcceptEveryRate(mpg123_handle* handle) {
  mpg123_format_none(handle);
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  for (size_t i = 0; i < count; ++i)
    mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
}

// Opened with the format of the file's first frame; later frames of another
// rate or channel count (files joined together) are converted to it.
THandle OpenAt(const std::string& path, long rate, int channels) {
  THandle handle = NewHandle();
  if (!handle) return nullptr;
  mpg123_format_none(handle.get());
  mpg123_format(handle.get(), rate, channels == 1 ? MPG123_MONO : MPG123_STEREO,
                MPG123_ENC_SIGNED_16);
  if (mpg123_open(handle.get(), path.c_str()) != MPG123_OK) return nullptr;
  return handle;
}

class TMpegStream final : public TDecodedStream {
 public:
  TMpegStream(THandle handle, long rate, int channels)
      : handle_(std::move(handle)), rate_(rate), channels_(channels) {}

  int Channels() const override { return channels_; }
  int BitsPerSample() const override { return 8 * kBytesPerSample; }
  int SampleRate() const override { return static_cast<int>(rate_); }
  // Only a whole decode tells: a header's count can be missing or wrong, and
  // joined or cut files differ from it.
  int64_t Length() const override { return 0; }
  int64_t GetPosition() const override { return frame_ * FrameSize(); }

  bool SetPosition(int64_t position) override {
    if (position < 0) return false;
    const off_t reached =
        mpg123_seek(handle_.get(), static_cast<off_t>(position / FrameSize()), SEEK_SET);
    if (reached < 0) return false;
    frame_ = reached;
    ended_ = false;
    return true;
  }

  int GetData(void* buffer, int count) override {
    if (count < 0 || ended_) return -1;
    const size_t wanted = static_cast<size_t>(count / FrameSize() * FrameSize());
    if (wanted == 0) return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    int emptyReads = 0;
    while (done < wanted) {
      size_t got = 0;
      const int result = mpg123_read(handle_.get(), out + done, wanted - done, &got);
      done += got;
      const bool going = result == MPG123_OK || result == MPG123_NEW_FORMAT;
      emptyReads = got == 0 ? emptyReads + 1 : 0;
      if (!going || emptyReads > kEmptyReadsAtMost) {
        ended_ = true;
        break;
      }
    }
    frame_ += static_cast<int64_t>(done) / FrameSize();
    return done == 0 ? -1 : static_cast<int>(done);
  }

 private:
  int FrameSize() const { return channels_ * kBytesPerSample; }

  THandle handle_;
  const long rate_;
  const int channels_;
  int64_t frame_ = 0;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<TDecodedStream> OpenMpegAudio(const std::string& path) {
  long rate = 0;
  int channels = 0;
  {
    THandle probe = NewHandle();
    if (!probe) return nullptr;
    AcceptEveryRate(probe.get());
    int encoding = 0;
    if (mpg123_open(probe.get(), path.c_str()) != MPG123_OK ||
        mpg123_getformat(probe.get(), &rate, &channels, &encoding) != MPG123_OK)
      return nullptr;
  }
  if (rate <= 0 || (channels != 1 && channels != 2)) return nullptr;
  THandle handle = OpenAt(path, rate, channels);
  if (!handle) return nullptr;
  return std::make_unique<TMpegStream>(std::move(handle), rate, channels);
}

}  // namespace tolmira
