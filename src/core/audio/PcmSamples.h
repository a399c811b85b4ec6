#pragma once

#include <cmath>
#include <cstdint>

#include "streams/LittleEndian.h"

namespace tolmira {

// Integer PCM samples and floats in -1.0 to 1.0. Reading divides by 2^(bits-1),
// writing multiplies by it, so every 8- and 16-bit sample comes back as it was.
// Inline: they run once a sample in the conversion loops.

// 16-bit samples and floats at one scale both ways.
inline float Pcm16ToFloat(int16_t sample) { return static_cast<float>(sample) * (1.0f / 32768.0f); }

// Clamped first (NaN to the lowest value), then adding and taking away
// 1.5 * 2^52 rounds halves to even as nearbyint does, without a library call
// or a branch, so loops of it vectorise.
inline int16_t FloatToPcm16(float x) {
  double v = static_cast<double>(x) * 32768.0;
  v = v >= -32768.0 ? v : -32768.0;
  v = v <= 32767.0 ? v : 32767.0;
  constexpr double kRounder = 6755399441055744.0;
  return static_cast<int16_t>((v + kRounder) - kRounder);
}

// A 16-bit sample stored little-endian.
inline float Pcm16BytesToFloat(const uint8_t* p) {
  return Pcm16ToFloat(static_cast<int16_t>(GetU16(p)));
}

inline void FloatToPcm16Bytes(float x, uint8_t* p) {
  PutU16(p, static_cast<uint16_t>(FloatToPcm16(x)));
}

// A little-endian sample of bytes bytes: one byte is unsigned, more are
// signed; a container wider than four bytes holds the sample in its top four.
inline float PcmBytesToFloat(const uint8_t* p, int bytes) {
  switch (bytes) {
    case 1:
      return static_cast<float>(p[0] - 128) / 128.0f;
    case 2:
      return Pcm16BytesToFloat(p);
    case 3: {
      const auto v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 |
                                          static_cast<uint32_t>(p[1]) << 16 |
                                          static_cast<uint32_t>(p[2]) << 24);
      return static_cast<float>(v / 256) / 8388608.0f;
    }
    default: {
      const auto v = static_cast<int32_t>(GetU32(p + bytes - 4));
      return static_cast<float>(static_cast<double>(v) / 2147483648.0);
    }
  }
}

// x times scale, rounded halves to even and clamped to lowest..highest
// (NaN to lowest).
inline int64_t ScaleToPcm(float x, double scale, int64_t lowest, int64_t highest) {
  const double v = std::nearbyint(static_cast<double>(x) * scale);
  if (!(v >= static_cast<double>(lowest))) return lowest;
  if (v > static_cast<double>(highest)) return highest;
  return static_cast<int64_t>(v);
}

// A float as a little-endian sample of 1 to 4 bytes, at the scale of reading;
// the top of the range is one below it, so 1.0 gives the highest sample.
inline void FloatToPcmBytes(float x, uint8_t* p, int bytes) {
  switch (bytes) {
    case 1:
      p[0] = static_cast<uint8_t>(ScaleToPcm(x, 128.0, -128, 127) + 128);
      return;
    case 2:
      FloatToPcm16Bytes(x, p);
      return;
    default: {
      const int64_t scale = bytes == 3 ? 8388608 : 2147483648;
      const auto v =
          static_cast<uint32_t>(ScaleToPcm(x, static_cast<double>(scale), -scale, scale - 1));
      for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
      return;
    }
  }
}

}  // namespace tolmira
