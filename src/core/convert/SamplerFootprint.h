#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "convert/Conversions.h"

namespace tolmira {

// What a file takes on the sampler, which an owner checks before a send: a
// dump as it is, a sound as Wav -> FZ would make it with these options.
struct TSamplerFootprint {
  size_t Voices = 0;
  // Of all its voices; their samples from gen start to gen end.
  uint64_t Samples = 0;
  double Seconds = 0;
  // The voices' rate; 0 when they differ.
  uint32_t Rate = 0;
  // Of the sample memory.
  uint64_t WaveBlocks = 0;
};

// Nothing for a file that is neither a dump nor a sound the registry reads.
// Raises ECoreError (File) when the file cannot be opened.
std::optional<TSamplerFootprint> SamplerFootprint(const std::string& path,
                                                  const TWavToFZOptions& options);

// "On the sampler: 2.50 s, 90000 samples at 36000 Hz" and "176 wave blocks,
// 17.2 % of 1 MB, 8.6 % of 2 MB", a line each.
std::string SamplerFootprintText(const TSamplerFootprint& footprint);

}  // namespace tolmira
