#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "streams/SamplerInfo.h"

namespace tolmira {

// A sound read whole as one channel, as a voice is made of it.
struct TMonoSound {
  std::vector<float> Samples;
  uint32_t Rate = 0;
  TSamplerInfo Info;
  // The file is damaged: Samples are what could be read of it.
  bool Damaged = false;
};

// Any file the registry reads, stereo folded to the mean of its channels;
// nothing when no stream recognises it. Raises ECoreError (File) when it cannot be
// opened.
std::optional<TMonoSound> ReadMonoSound(const std::string& path);

// What the user is told of a sound taken from a damaged file.
std::string DamagedFileText(const std::string& path);
// ... and of a loop that plays forward and backward in its file.
std::string LoopBothWaysText(const std::string& path);

// A position, or a length, in frames at another rate, rounded to the
// nearest frame; unchanged when the rates agree or from is unknown (0).
uint64_t FramesAtRate(uint64_t frames, uint32_t from, uint32_t to);

// The sound at rate as 16-bit samples: resampled (soxr) when the rates
// differ, so it keeps its pitch and length; 16-bit samples at that rate come
// back unchanged.
std::vector<int16_t> SamplesAtRate(const TMonoSound& sound, uint32_t rate);

// A sound's loop where the voice made of it has it: at the voice's rate,
// rounded to the nearest sample, and cut to the voice's end where rounding
// puts it past. A loop that leaves the source's sound is none.
std::optional<TSampleLoop> LoopAtRate(const std::optional<TSampleLoop>& loop, uint64_t sourceFrames,
                                      uint32_t from, uint32_t to, uint64_t voiceFrames);

}  // namespace tolmira
