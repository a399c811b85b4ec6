/*
 * Decodes an Ogg Vorbis file to interleaved 16-bit PCM. OpenOggVorbis hands out a stream only
 * after Open has accepted the first link's format and CountLinks has found how many links share
 * it. That count limits the length and tells GetData where to stop. Positions are in bytes outside
 * and in frames inside, and SetPosition and GetData keep frame_ in step with the library.
 */
#include "streams/VorbisDecoder.h"

#include <vorbis/vorbisfile.h>

#include <cstdint>
#include <limits>

namespace tolmira {
namespace {

constexpr int kBytesPerSample = 2;
// More channels than this would not fit a 16-bit block alignment.
constexpr int kMaxChannels = std::numeric_limits<uint16_t>::max() / kBytesPerSample;
// ov_read's arguments: little-endian, 16-bit, signed.
constexpr int kLittleEndian = 0;
constexpr int kSigned = 1;

class TVorbisStream final : public TDecodedStream {
 public:
  TVorbisStream() = default;
  ~TVorbisStream() override {
    // ov_clear is for state that ov_fopen has set up; this also covers a file opened but then
    // refused for its format.
    if (open_) ov_clear(&file_);
  }
  TVorbisStream(const TVorbisStream&) = delete;
  TVorbisStream& operator=(const TVorbisStream&) = delete;

  // libvorbisfile's state points into itself: it is opened where it stays.
  bool Open(const std::string& path) {
    open_ = ov_fopen(path.c_str(), &file_) == 0;
    if (!open_) return false;
    const vorbis_info* first = ov_info(&file_, 0);
    if (!first || first->channels <= 0 || first->channels > kMaxChannels || first->rate <= 0 ||
        first->rate > std::numeric_limits<int>::max())
      return false;
    channels_ = first->channels;
    rate_ = first->rate;
    CountLinks();
    return true;
  }

 private:
  // Streams joined one after another play on while they have the first
  // one's format.
  void CountLinks() {
    const long links = ov_streams(&file_);
    int64_t frames = 0;
    for (links_ = 0; links_ < links; ++links_) {
      const vorbis_info* info = ov_info(&file_, links_);
      if (!info || info->channels != channels_ || info->rate != rate_) break;
      const ogg_int64_t total = ov_pcm_total(&file_, links_);
      // One unknown total makes the sum -1 for good, and Length() then reports 0; the links are
      // still counted, so they play.
      frames = total < 0 || frames < 0 ? -1 : frames + total;
    }
    frames_ = frames;
  }

 public:
  int Channels() const override { return channels_; }
  int BitsPerSample() const override { return 8 * kBytesPerSample; }
  int SampleRate() const override { return static_cast<int>(rate_); }
  int64_t Length() const override { return frames_ > 0 ? frames_ * FrameSize() : 0; }
  int64_t GetPosition() const override { return frame_ * FrameSize(); }

  bool SetPosition(int64_t position) override {
    // Rounds down to a whole frame: in stereo a frame is 4 bytes, so position 10 becomes frame 2,
    // byte 8.
    if (position < 0 || ov_pcm_seek(&file_, position / FrameSize()) != 0) return false;
    frame_ = position / FrameSize();
    ended_ = false;
    return true;
  }

  int GetData(void* buffer, int count) override {
    if (count < 0 || ended_) return -1;
    // Only whole frames are delivered; a count smaller than one frame gives 0, which is not the
    // end.
    const int wanted = count / FrameSize() * FrameSize();
    if (wanted == 0) return 0;
    auto* out = static_cast<char*>(buffer);
    int done = 0;
    // ov_read may return less than asked for, so it is called until the buffer is full or the
    // stream ends.
    while (done < wanted) {
      int link = 0;
      const long got = ov_read(&file_, out + done, wanted - done, kLittleEndian, kBytesPerSample,
                               kSigned, &link);
      // A gap in the pages: what follows it still plays.
      if (got == OV_HOLE) continue;
      // Data from a link past the counted ones has another format; it is not added to done.
      if (got <= 0 || link >= links_) {
        ended_ = true;
        break;
      }
      done += static_cast<int>(got);
    }
    frame_ += done / FrameSize();
    // Frames read before the end are returned first, and the next call gives -1.
    return done == 0 ? -1 : done;
  }

 private:
  int FrameSize() const { return channels_ * kBytesPerSample; }

  OggVorbis_File file_{};
  bool open_ = false;
  int channels_ = 0;
  long rate_ = 0;
  int links_ = 0;
  int64_t frames_ = 0;
  int64_t frame_ = 0;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<TDecodedStream> OpenOggVorbis(const std::string& path) {
  auto stream = std::make_unique<TVorbisStream>();
  if (!stream->Open(path)) return nullptr;
  return stream;
}

}  // namespace tolmira
