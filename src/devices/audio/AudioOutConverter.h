#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "streams/WaveFormat.h"

namespace tolmira {

class TResampler;

// Whether the player can play PCM data of this format at all: PCM, at least
// one channel, 1 to 32 bits per sample, a rate above 0.
bool IsPlayableFormat(const tWAVEFORMATEX& format);

// Bytes that hold one sample of the format: the block alignment's share of a
// channel when that holds the sample, else the width rounded up to bytes.
int ContainerBytes(const tWAVEFORMATEX& format);

// Turns the PCM bytes of a playable format into interleaved 32-bit float
// frames of the device's channel count and rate: any sample width, channels
// mixed (mono to both sides; more channels than the device has folded, even
// channels to the left and odd to the right), the rate changed by soxr.
// Data arrives in pieces; a frame cut between two pieces is joined, and the
// resampler runs across pieces, so Flush gives its last samples at the end.
class TOutputConverter {
 public:
  // Throws std::runtime_error with soxr's text when it cannot convert the rate.
  TOutputConverter(const tWAVEFORMATEX& from, unsigned channels, unsigned rate);
  ~TOutputConverter();
  TOutputConverter(const TOutputConverter&) = delete;
  TOutputConverter& operator=(const TOutputConverter&) = delete;

  // Replaces out's contents with the frames that these bytes give.
  void Convert(const uint8_t* data, size_t length, std::vector<float>& out);
  // Replaces out's contents with what the resampler still holds.
  void Flush(std::vector<float>& out);

  unsigned Channels() const { return outChannels_; }
  unsigned Rate() const { return outRate_; }

 private:
  void Decode(const uint8_t* frames, size_t count, float* out) const;

  int sampleBytes_;
  unsigned inChannels_;
  unsigned outChannels_;
  unsigned inRate_;
  unsigned outRate_;
  size_t frameBytes_;
  std::vector<uint8_t> carry_;  // the start of a frame cut off by the last piece
  std::vector<float> mixed_;
  std::unique_ptr<TResampler> resampler_;
};

}  // namespace tolmira
