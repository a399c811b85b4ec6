#pragma once

namespace tolmira {

// destination[i] = (1 - t) * source[2i] + t * source[2i + 1] for count values;
// with t = 0.5 it folds interleaved stereo frames to mono.
void Interpolate(const float* source, float* destination, int count, float t);

}  // namespace tolmira
