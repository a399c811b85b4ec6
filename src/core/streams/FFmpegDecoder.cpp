#include "streams/FFmpegDecoder.h"

#include <soxr.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "streams/FFmpegLibrary.h"
#include "streams/FrameHeaders.h"

namespace tolmira {
namespace {

constexpr int kBytesPerSample = 2;
constexpr int kIoBufferSize = 64 * 1024;
constexpr size_t kFrameHeaderBytes = 8;
constexpr int kMaxChannels = 64;
// A part at another rate is brought to the stream's only between these, so a
// hostile rate cannot make one frame into millions.
constexpr int kLowestRate = 1000;
constexpr int kHighestRate = 768000;
// Answers of a decoder that give neither a frame nor the end, after which
// the rest of a file is given up.
constexpr int kStallsAtMost = 64;
// A file that declares its length is damaged when it decodes shorter than
// that by more than this (decoders differ by a frame at the end).
constexpr int64_t kShortfallAllowed = 4096;

// The codecs that the registered formats carry; any other is not read.
bool IsReadCodec(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_ALAC:
    case AV_CODEC_ID_VORBIS:
    case AV_CODEC_ID_OPUS:
    case AV_CODEC_ID_FLAC:
    // What AIFF-C compresses with.
    case AV_CODEC_ID_ADPCM_IMA_QT:
    case AV_CODEC_ID_PCM_MULAW:
    case AV_CODEC_ID_PCM_ALAW:
    case AV_CODEC_ID_MACE3:
    case AV_CODEC_ID_MACE6:
    case AV_CODEC_ID_GSM:
    case AV_CODEC_ID_QDM2:
      return true;
    default:
      return false;
  }
}

// Called only once the libraries are known to be there.
const TFFmpegApi& Av() { return *FFmpeg(); }

int16_t ClipToPcm16(long v) {
  return static_cast<int16_t>(std::clamp<long>(v, std::numeric_limits<int16_t>::min(),
                                               std::numeric_limits<int16_t>::max()));
}

bool IsPlanar(AVSampleFormat format) {
  return format == AV_SAMPLE_FMT_U8P || format == AV_SAMPLE_FMT_S16P ||
         format == AV_SAMPLE_FMT_S32P || format == AV_SAMPLE_FMT_S64P ||
         format == AV_SAMPLE_FMT_FLTP || format == AV_SAMPLE_FMT_DBLP;
}

AVSampleFormat Packed(AVSampleFormat format) {
  switch (format) {
    case AV_SAMPLE_FMT_U8P:
      return AV_SAMPLE_FMT_U8;
    case AV_SAMPLE_FMT_S16P:
      return AV_SAMPLE_FMT_S16;
    case AV_SAMPLE_FMT_S32P:
      return AV_SAMPLE_FMT_S32;
    case AV_SAMPLE_FMT_S64P:
      return AV_SAMPLE_FMT_S64;
    case AV_SAMPLE_FMT_FLTP:
      return AV_SAMPLE_FMT_FLT;
    case AV_SAMPLE_FMT_DBLP:
      return AV_SAMPLE_FMT_DBL;
    default:
      return format;
  }
}

// One sample of a frame as 16 bits, rounded and clipped as ffmpeg's own
// conversion does.
int16_t SampleAt(const AVFrame& frame, int channel, int index) {
  const auto format = static_cast<AVSampleFormat>(frame.format);
  const bool planar = IsPlanar(format);
  const int channels = frame.ch_layout.nb_channels;
  const uint8_t* plane = frame.extended_data[planar ? channel : 0];
  const size_t at = planar ? static_cast<size_t>(index)
                           : static_cast<size_t>(index) * static_cast<size_t>(channels) +
                                 static_cast<size_t>(channel);
  switch (Packed(format)) {
    case AV_SAMPLE_FMT_U8:
      return static_cast<int16_t>((plane[at] - 0x80) * 256);
    case AV_SAMPLE_FMT_S16:
      return reinterpret_cast<const int16_t*>(plane)[at];
    case AV_SAMPLE_FMT_S32:
      return static_cast<int16_t>(reinterpret_cast<const int32_t*>(plane)[at] >> 16);
    case AV_SAMPLE_FMT_S64:
      return static_cast<int16_t>(reinterpret_cast<const int64_t*>(plane)[at] >> 48);
    case AV_SAMPLE_FMT_FLT:
      return ClipToPcm16(std::lrint(reinterpret_cast<const float*>(plane)[at] * 32768.0f));
    case AV_SAMPLE_FMT_DBL:
      return ClipToPcm16(std::lrint(reinterpret_cast<const double*>(plane)[at] * 32768.0));
    default:
      return 0;
  }
}

// x rounded to the nearest integer, halves to even as lrint rounds, for
// |x| below 2^22: adding 1.5 * 2^23 leaves the integer in the low bits of
// the sum. Unlike lrint it needs no call, so the loops below vectorise.
int32_t RoundToInt(float x) { return std::bit_cast<int32_t>(x + 12582912.0f) - 0x4B400000; }

int16_t FloatToPcm16(float v) {
  return static_cast<int16_t>(RoundToInt(std::clamp(v * 32768.0f, -32768.0f, 32767.0f)));
}

// Planar floats, what most of the decoders give, in loops the compiler can
// vectorise: one for each common channel count.
void InterleavePlanarFloats(const AVFrame& frame, int channels, int16_t* out) {
  const int n = frame.nb_samples;
  const auto* first = reinterpret_cast<const float*>(frame.extended_data[0]);
  if (channels == 1) {
    for (int i = 0; i < n; ++i) out[i] = FloatToPcm16(first[i]);
    return;
  }
  if (channels == 2) {
    const auto* second = reinterpret_cast<const float*>(frame.extended_data[1]);
    for (int i = 0; i < n; ++i) {
      out[2 * i] = FloatToPcm16(first[i]);
      out[2 * i + 1] = FloatToPcm16(second[i]);
    }
    return;
  }
  const size_t step = static_cast<size_t>(channels);
  for (int c = 0; c < channels; ++c) {
    const auto* in = reinterpret_cast<const float*>(frame.extended_data[c]);
    for (int i = 0; i < n; ++i)
      out[static_cast<size_t>(i) * step + static_cast<size_t>(c)] = FloatToPcm16(in[i]);
  }
}

// A frame's samples as interleaved 16-bit samples of channels channels: a
// mono frame on every channel, a wider one's mean on a mono stream, else
// its first channels.
void ToPcm16(const AVFrame& frame, int channels, std::vector<int16_t>& out) {
  const int from = frame.ch_layout.nb_channels;
  const size_t start = out.size();
  out.resize(start + static_cast<size_t>(frame.nb_samples) * static_cast<size_t>(channels));
  int16_t* p = out.data() + start;
  if (from == channels && frame.format == AV_SAMPLE_FMT_FLTP) {
    InterleavePlanarFloats(frame, channels, p);
    return;
  }
  if (from == channels && frame.format == AV_SAMPLE_FMT_S16) {
    std::memcpy(p, frame.extended_data[0], (out.size() - start) * sizeof(int16_t));
    return;
  }
  for (int i = 0; i < frame.nb_samples; ++i) {
    if (channels == 1 && from > 1) {
      long sum = 0;
      for (int c = 0; c < from; ++c) sum += SampleAt(frame, c, i);
      *p++ = static_cast<int16_t>(sum / from);
      continue;
    }
    for (int c = 0; c < channels; ++c) *p++ = SampleAt(frame, std::min(c, from - 1), i);
  }
}

// A part of the file at another rate, brought to the stream's rate.
class TRateChange {
 public:
  TRateChange(int fromRate, int toRate, int channels) : fromRate_(fromRate), channels_(channels) {
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_ = soxr_create(fromRate, toRate, static_cast<unsigned>(channels), &error, &io, &quality,
                        nullptr);
    if (error) soxr_ = nullptr;
    ratio_ = static_cast<double>(toRate) / fromRate;
  }
  ~TRateChange() { soxr_delete(soxr_); }
  TRateChange(const TRateChange&) = delete;
  TRateChange& operator=(const TRateChange&) = delete;

  int FromRate() const { return fromRate_; }

  // Appends the converted samples of in (null: what the resampler still holds).
  void Process(const std::vector<int16_t>* in, std::vector<int16_t>& out) {
    if (!soxr_) return;
    const size_t frames = in ? in->size() / static_cast<size_t>(channels_) : 0;
    const size_t room = static_cast<size_t>(static_cast<double>(frames) * ratio_) + 1024;
    size_t used = 0;
    for (;;) {
      const size_t start = out.size();
      out.resize(start + room * static_cast<size_t>(channels_));
      size_t made = 0;
      const int16_t* from = in ? in->data() + used * static_cast<size_t>(channels_) : nullptr;
      size_t took = 0;
      const soxr_error_t error =
          soxr_process(soxr_, from, in ? frames - used : 0, &took, out.data() + start, room, &made);
      used += took;
      out.resize(start + made * static_cast<size_t>(channels_));
      if (error || (in ? used >= frames || (took == 0 && made == 0) : made == 0)) return;
    }
  }

 private:
  soxr_t soxr_ = nullptr;
  int fromRate_;
  int channels_;
  double ratio_ = 1;
};

// The bytes of the source, as libavformat reads them.
struct TInput {
  std::shared_ptr<TByteSource> Source;
  int64_t Position = 0;

  static int Read(void* self, uint8_t* buffer, int size) {
    TInput& input = *static_cast<TInput*>(self);
    const int got = input.Source->ReadAt(input.Position, buffer, size);
    if (got <= 0) return AVERROR_EOF;
    input.Position += got;
    return got;
  }

  static int64_t Seek(void* self, int64_t offset, int whence) {
    TInput& input = *static_cast<TInput*>(self);
    const int64_t size = input.Source->Size();
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) return size;
    const int64_t base = whence == SEEK_CUR ? input.Position : whence == SEEK_END ? size : 0;
    if (offset < -base) return AVERROR(EINVAL);
    input.Position = base + offset;
    return input.Position;
  }
};

// One pass through the file: its demuxer, its decoder, the packet and the
// frame between them. Opening again starts again from the first byte.
class TDemuxedAudio {
 public:
  TDemuxedAudio(std::shared_ptr<TByteSource> source, const AVInputFormat* format) {
    input_.Source = std::move(source);
    Open(format);
  }
  ~TDemuxedAudio() { Close(); }
  TDemuxedAudio(const TDemuxedAudio&) = delete;
  TDemuxedAudio& operator=(const TDemuxedAudio&) = delete;

  bool IsOpen() const { return decoder_ != nullptr; }

  // A stream of bare frames (MPEG audio, ADTS) whose last frame is shorter
  // than its header says: the file was cut inside it, which the decoder
  // passes over without a word.
  bool EndsInsideAFrame() const {
    const std::string_view demuxer = format_->iformat->name;
    const size_t held = std::min(lastSize_, lastHeader_.size());
    const int length = demuxer == "mp3"   ? MpegAudioFrameBytes(lastHeader_.data(), held)
                       : demuxer == "aac" ? AdtsFrameBytes(lastHeader_.data(), held)
                                          : 0;
    return length > 0 && lastSize_ < static_cast<size_t>(length);
  }

  // The file's own count of frames at rate, where it declares one.
  int64_t DeclaredFrames(int rate) const {
    const AVStream* stream = format_->streams[streamIndex_];
    if (stream->duration <= 0 || stream->time_base.num <= 0) return 0;
    return Av().RescaleQ(stream->duration, stream->time_base, AVRational{1, rate});
  }

  // The next decoded frame, or nullptr at the end.
  const AVFrame* NextFrame(bool& damaged) {
    // Every packet sent moves through the file; only a decoder that gives
    // neither frames nor an end could hold the loop, and it is given up.
    for (int stalls = 0; stalls < kStallsAtMost;) {
      const int received = Av().ReceiveFrame(decoder_, frame_);
      if (received == 0) {
        if (frame_->decode_error_flags != 0 || (frame_->flags & AV_FRAME_FLAG_CORRUPT) != 0)
          damaged = true;
        if (frame_->nb_samples > 0 && frame_->ch_layout.nb_channels > 0) return frame_;
        continue;
      }
      if (received == AVERROR_EOF) return nullptr;
      if (received != AVERROR(EAGAIN)) {
        damaged = true;
        ++stalls;
        continue;
      }
      if (!SendPacket(damaged)) ++stalls;
    }
    damaged = true;
    return nullptr;
  }

 private:
  void Open(const AVInputFormat* format) {
    auto* buffer = static_cast<uint8_t*>(Av().Malloc(kIoBufferSize));
    if (!buffer) return;
    io_ =
        Av().IoAllocContext(buffer, kIoBufferSize, 0, &input_, TInput::Read, nullptr, TInput::Seek);
    if (!io_) {
      Av().Free(buffer);
      return;
    }
    format_ = Av().FormatAllocContext();
    if (!format_) return;
    format_->pb = io_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The bytes alone: no other file or address is ever opened for them.
    AVDictionary* options = nullptr;
    Av().DictSet(&options, "protocol_whitelist", "none", 0);
    const int opened = Av().FormatOpenInput(&format_, nullptr, format, &options);
    Av().DictFree(&options);
    if (opened < 0) {
      format_ = nullptr;  // freed by avformat_open_input
      return;
    }
    OpenDecoder();
  }

  void OpenDecoder() {
    // The first audio stream of a codec that is read: the format of its
    // first frame is the stream's, so no frames are decoded beforehand to
    // find the best.
    for (unsigned i = 0; i < format_->nb_streams && streamIndex_ < 0; ++i) {
      const AVCodecParameters* parameters = format_->streams[i]->codecpar;
      if (parameters->codec_type == AVMEDIA_TYPE_AUDIO && IsReadCodec(parameters->codec_id))
        streamIndex_ = static_cast<int>(i);
    }
    if (streamIndex_ < 0) return;
    AVStream* stream = format_->streams[streamIndex_];
    const AVCodec* codec = Av().FindDecoder(stream->codecpar->codec_id);
    if (!codec) return;
    for (unsigned i = 0; i < format_->nb_streams; ++i)
      if (static_cast<int>(i) != streamIndex_) format_->streams[i]->discard = AVDISCARD_ALL;
    AVCodecContext* decoder = Av().CodecAllocContext(codec);
    if (!decoder) return;
    decoder->pkt_timebase = stream->time_base;
    if (Av().ParametersToContext(decoder, stream->codecpar) < 0 ||
        Av().CodecOpen(decoder, codec, nullptr) < 0) {
      Av().CodecFreeContext(&decoder);
      return;
    }
    packet_ = Av().PacketAlloc();
    frame_ = Av().FrameAlloc();
    if (!packet_ || !frame_) {
      Av().CodecFreeContext(&decoder);
      return;
    }
    decoder_ = decoder;
  }

  void Close() {
    Av().FrameFree(&frame_);
    Av().PacketFree(&packet_);
    Av().CodecFreeContext(&decoder_);
    Av().FormatCloseInput(&format_);
    if (io_) Av().FreeP(&io_->buffer);
    Av().IoContextFree(&io_);
  }

  // Hands the decoder the stream's next packet, or the end once there is
  // none; false when even the end has been sent. As the ffmpeg program
  // does, a read error ends the file, and a packet that does not decode is
  // left out.
  bool SendPacket(bool& damaged) {
    if (ended_) return false;
    for (;;) {
      const int read = Av().ReadFrame(format_, packet_);
      if (read < 0) {
        if (read != AVERROR_EOF) damaged = true;
        ended_ = true;
        Av().SendPacket(decoder_, nullptr);
        return true;
      }
      if (packet_->stream_index != streamIndex_) {
        Av().PacketUnref(packet_);
        continue;
      }
      if ((packet_->flags & AV_PKT_FLAG_CORRUPT) != 0) damaged = true;
      lastSize_ = static_cast<size_t>(packet_->size);
      std::memcpy(lastHeader_.data(), packet_->data, std::min(lastSize_, lastHeader_.size()));
      const int sent = Av().SendPacket(decoder_, packet_);
      Av().PacketUnref(packet_);
      if (sent >= 0 || sent == AVERROR(EAGAIN)) return true;
      damaged = true;
    }
  }

  TInput input_;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* decoder_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  int streamIndex_ = -1;
  std::array<uint8_t, kFrameHeaderBytes> lastHeader_{};  // of the last packet read
  size_t lastSize_ = 0;
  bool ended_ = false;
};

class TFFmpegStream final : public TDecodedStream {
 public:
  TFFmpegStream(std::shared_ptr<TByteSource> source, const AVInputFormat* format,
                const TSoundFacts& facts)
      : source_(std::move(source)), format_(format), facts_(facts) {}

  // Decodes the first frame, whose format the stream keeps.
  bool Open() {
    Start();
    if (!audio_->IsOpen() || !Refill()) return false;
    return channels_ > 0 && rate_ > 0;
  }

  int Channels() const override { return channels_; }
  int BitsPerSample() const override { return 8 * kBytesPerSample; }
  int SampleRate() const override { return rate_; }
  // Only a whole decode tells: what a file declares can be missing or wrong.
  int64_t Length() const override { return 0; }
  int64_t GetPosition() const override { return frame_ * FrameSize(); }

  // Decodes again from the start up to the position, so every sample is
  // the one a decode from the start gives.
  bool SetPosition(int64_t position) override {
    if (position < 0) return false;
    const int64_t target = position / FrameSize();
    if (target < frame_) {
      Start();
      if (!audio_->IsOpen()) return false;
    }
    std::vector<uint8_t> scratch(64 * 1024);
    while (frame_ < target) {
      const int64_t rest = (target - frame_) * FrameSize();
      const int want =
          static_cast<int>(std::min<int64_t>(rest, static_cast<int64_t>(scratch.size())));
      if (GetData(scratch.data(), want) <= 0) return false;
    }
    return true;
  }

  int GetData(void* buffer, int count) override {
    if (count < 0) return -1;
    const size_t wanted = static_cast<size_t>(count / FrameSize()) * static_cast<size_t>(channels_);
    if (wanted == 0) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < wanted) {
      if (taken_ == pending_.size() && !Refill()) break;
      const size_t take = std::min(pending_.size() - taken_, wanted - done);
      CopySamples(pending_.data() + taken_, take, out + done * kBytesPerSample);
      taken_ += take;
      done += take;
    }
    frame_ += static_cast<int64_t>(done) / channels_;
    return done == 0 ? -1 : static_cast<int>(done * kBytesPerSample);
  }

  bool Damaged() const override { return facts_.CutShort || damaged_; }
  TSamplerInfo SamplerInfo() const override { return facts_.Sampler; }

 private:
  int FrameSize() const { return std::max(1, channels_ * kBytesPerSample); }

  bool IsConvertibleRate(int rate) const {
    return rate >= kLowestRate && rate <= kHighestRate && rate_ >= kLowestRate &&
           rate_ <= kHighestRate;
  }

  void Start() {
    audio_ = std::make_unique<TDemuxedAudio>(source_, format_);
    rateChange_.reset();
    pending_.clear();
    taken_ = 0;
    frame_ = 0;
    decoded_ = 0;
    ended_ = false;
    formatChanged_ = false;
  }

  static void CopySamples(const int16_t* from, size_t count, uint8_t* to) {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(to, from, count * kBytesPerSample);
    } else {
      for (size_t i = 0; i < count; ++i) {
        to[2 * i] = static_cast<uint8_t>(from[i]);
        to[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(from[i]) >> 8);
      }
    }
  }

  // Fills pending_ with the next decoded samples; false at the end.
  bool Refill() {
    pending_.clear();
    taken_ = 0;
    while (pending_.empty() && !ended_) {
      const AVFrame* frame = audio_->NextFrame(damaged_);
      if (!frame) {
        Finish();
        break;
      }
      Take(*frame);
    }
    return !pending_.empty();
  }

  void Take(const AVFrame& frame) {
    if (channels_ == 0) {
      channels_ = std::min(frame.ch_layout.nb_channels, kMaxChannels);
      rate_ = frame.sample_rate;
    }
    if (frame.sample_rate <= 0) return;
    if (frame.ch_layout.nb_channels != channels_ || frame.sample_rate != rate_)
      formatChanged_ = true;
    if (frame.sample_rate != rate_ && !IsConvertibleRate(frame.sample_rate)) {
      damaged_ = true;
      return;
    }
    if (rateChange_ && rateChange_->FromRate() != frame.sample_rate) {
      rateChange_->Process(nullptr, pending_);
      rateChange_.reset();
    }
    if (frame.sample_rate == rate_) {
      ToPcm16(frame, channels_, pending_);
    } else {
      if (!rateChange_)
        rateChange_ = std::make_unique<TRateChange>(frame.sample_rate, rate_, channels_);
      converted_.clear();
      ToPcm16(frame, channels_, converted_);
      rateChange_->Process(&converted_, pending_);
    }
    decoded_ += frame.nb_samples;
  }

  // The end: what a rate change still holds, and whether the file ended
  // before the length it declares.
  void Finish() {
    ended_ = true;
    if (rateChange_) rateChange_->Process(nullptr, pending_);
    rateChange_.reset();
    const int64_t declared = formatChanged_ ? 0 : audio_->DeclaredFrames(rate_);
    if (declared > 0 && decoded_ + kShortfallAllowed < declared) damaged_ = true;
    if (audio_->EndsInsideAFrame()) damaged_ = true;
  }

  std::shared_ptr<TByteSource> source_;
  const AVInputFormat* format_;
  TSoundFacts facts_;
  std::unique_ptr<TDemuxedAudio> audio_;
  std::unique_ptr<TRateChange> rateChange_;
  std::vector<int16_t> pending_, converted_;
  size_t taken_ = 0;
  int channels_ = 0;
  int rate_ = 0;
  int64_t frame_ = 0;    // frames delivered
  int64_t decoded_ = 0;  // frames the decoder gave
  bool ended_ = false;
  bool formatChanged_ = false;
  bool damaged_ = false;
};

}  // namespace

std::unique_ptr<TDecodedStream> OpenWithFFmpeg(std::shared_ptr<TByteSource> source,
                                               const char* demuxer, const TSoundFacts& facts) {
  if (!source || !FFmpeg()) return nullptr;
  const AVInputFormat* format = Av().FindInputFormat(demuxer);
  if (!format) return nullptr;
  auto stream = std::make_unique<TFFmpegStream>(std::move(source), format, facts);
  if (!stream->Open()) return nullptr;
  return stream;
}

}  // namespace tolmira
