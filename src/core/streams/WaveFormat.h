#pragma once

#include <cstddef>
#include <cstdint>

namespace tolmira {

constexpr uint16_t WAVE_FORMAT_PCM = 1;

// The 18-byte little-endian wave format record that every stream, the player
// and the conversions use to describe PCM data.
struct tWAVEFORMATEX {
  uint16_t wFormatTag = 0;
  uint16_t nChannels = 0;
  uint32_t nSamplesPerSec = 0;
  uint32_t nAvgBytesPerSec = 0;
  uint16_t nBlockAlign = 0;
  uint16_t wBitsPerSample = 0;
  uint16_t cbSize = 0;

  static constexpr size_t kRecordSize = 18;

  // Reads the record from up to 18 bytes; missing bytes read as zero.
  static tWAVEFORMATEX FromBytes(const uint8_t* bytes, size_t length);
  void ToBytes(uint8_t out[kRecordSize]) const;

  // Bytes that hold one sample: the block alignment's share of each channel
  // when that holds the sample, else the width rounded up to whole bytes.
  int SampleBytes() const;
  // Bytes of one frame (one sample of every channel), 0 when unknown.
  int FrameSize() const { return SampleBytes() * nChannels; }

  bool operator==(const tWAVEFORMATEX&) const = default;
};

// A PCM record with block alignment and byte rate derived from the rest.
tWAVEFORMATEX MakePcmFormat(uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample);

}  // namespace tolmira
