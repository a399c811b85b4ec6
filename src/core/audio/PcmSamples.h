#pragma once

#include <cstdint>

namespace tolmira {

// 16-bit samples and floats in -1.0 to 1.0 at one scale both ways, so every
// 16-bit sample comes back as it was.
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

}  // namespace tolmira
