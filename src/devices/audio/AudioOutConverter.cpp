/*
 * Turns pieces of PCM bytes into float frames in two steps: Decode unpacks the samples and mixes
 * the channels into mixed_, then a resampler, made only when the rates differ, changes the rate.
 * Bytes of an unfinished frame wait in carry_ for the next Convert, so pieces must come in stream
 * order. The format must have passed IsPlayableFormat: without channels the frame size would be 0,
 * and Convert divides by it.
 */
#include "devices/audio/AudioOutConverter.h"

#include <algorithm>
#include <stdexcept>

#include "audio/PcmSamples.h"
#include "audio/Resampler.h"

namespace tolmira {

namespace {

constexpr int kMaxBits = 32;

}  // namespace

bool IsPlayableFormat(const tWAVEFORMATEX& format) {
  return format.wFormatTag == WAVE_FORMAT_PCM && format.nChannels > 0 &&
         format.wBitsPerSample > 0 && format.wBitsPerSample <= kMaxBits &&
         format.nSamplesPerSec > 0;
}

int ContainerBytes(const tWAVEFORMATEX& format) {
  const int width = (format.wBitsPerSample + 7) / 8;
  // For 24-bit stereo, a block alignment of 8 gives 4 bytes a sample and 6 gives 3; 0 or 4 is too
  // small and falls back to the width, 3.
  if (format.nChannels != 0 && format.nBlockAlign % format.nChannels == 0 &&
      format.nBlockAlign / format.nChannels >= width)
    return format.nBlockAlign / format.nChannels;
  return width;
}

TOutputConverter::TOutputConverter(const tWAVEFORMATEX& from, unsigned channels, unsigned rate)
    : sampleBytes_(ContainerBytes(from)),
      inChannels_(from.nChannels),
      outChannels_(channels),
      inRate_(from.nSamplesPerSec),
      outRate_(rate),
      frameBytes_(static_cast<size_t>(sampleBytes_) * from.nChannels) {
  if (inRate_ == outRate_) return;
  try {
    resampler_ =
        std::make_unique<TResampler>(inRate_, outRate_, outChannels_, TResampleQuality::High);
  } catch (const ECoreError& error) {
    // The player shows soxr's words alone.
    throw std::runtime_error(error.Detail());
  }
}

TOutputConverter::~TOutputConverter() = default;

void TOutputConverter::Decode(const uint8_t* frames, size_t count, float* out) const {
  const unsigned in = inChannels_;
  const unsigned outs = outChannels_;
  for (size_t f = 0; f < count; ++f, frames += frameBytes_, out += outs) {
    if (in == outs) {
      for (unsigned c = 0; c < in; ++c)
        out[c] = PcmBytesToFloat(frames + c * sampleBytes_, sampleBytes_);
    } else if (in == 1) {
      const float v = PcmBytesToFloat(frames, sampleBytes_);
      // Outputs past the first two stay silent.
      for (unsigned c = 0; c < outs; ++c) out[c] = c < 2 ? v : 0.0f;
    } else {
      // Fold channel c onto output c mod outs, each output the mean of its share.
      std::fill_n(out, outs, 0.0f);
      for (unsigned c = 0; c < in; ++c)
        out[c % outs] += PcmBytesToFloat(frames + c * sampleBytes_, sampleBytes_);
      for (unsigned c = 0; c < outs; ++c) {
        // With five channels on two outputs, output 0 sums channels 0, 2 and 4 and is divided by
        // 3; output 1 sums 1 and 3 and is divided by 2.
        const unsigned share = in / outs + (c < in % outs ? 1 : 0);
        if (share > 1) out[c] /= static_cast<float>(share);
      }
    }
  }
}

void TOutputConverter::Convert(const uint8_t* data, size_t length, std::vector<float>& out) {
  const size_t carried = carry_.size();
  size_t joined = 0;
  // With 4-byte frames, 3 bytes carried and 10 new, 1 byte completes the carried frame, 2 whole
  // frames follow and 1 byte is carried on. A piece too short to complete the frame is joined
  // entirely and yields no frame.
  if (carried > 0) joined = std::min(frameBytes_ - carried, length);
  const size_t whole = (length - joined) / frameBytes_;
  const bool carryCompletes = carried > 0 && carried + joined == frameBytes_;
  const size_t frames = whole + (carryCompletes ? 1 : 0);

  mixed_.resize(frames * outChannels_);
  float* target = mixed_.data();
  if (carried > 0) {
    carry_.insert(carry_.end(), data, data + joined);
    if (carryCompletes) {
      Decode(carry_.data(), 1, target);
      target += outChannels_;
      carry_.clear();
    }
  }
  const uint8_t* rest = data + joined;
  Decode(rest, whole, target);
  const size_t used = joined + whole * frameBytes_;
  if (used < length) carry_.insert(carry_.end(), data + used, data + length);

  if (resampler_)
    resampler_->Process(mixed_.data(), frames, out);
  else
    out.assign(mixed_.begin(), mixed_.end());
}

void TOutputConverter::Flush(std::vector<float>& out) {
  // An unfinished frame cannot be decoded, so its bytes are dropped.
  carry_.clear();
  if (!resampler_) {
    out.clear();
    return;
  }
  resampler_->Flush(out);
}

}  // namespace tolmira
