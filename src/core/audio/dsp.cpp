/*
 * Blends each pair of neighbouring source values into one value by weight.
 */
#include "audio/dsp.h"

namespace tolmira {

void Interpolate(const float* source, float* destination, int count, float t) {
  const float w = 1.0f - t;
  for (int i = 0; i < count; ++i) destination[i] = w * source[2 * i] + t * source[2 * i + 1];
}

}  // namespace tolmira
