#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolmira {

// How much sample memory the sampler has: an FZ-1 as sold holds 1 MB, with
// the expansion (and the FZ-10M and FZ-20M) 2 MB; none checks nothing.
enum class TSamplerMemory { smNone, sm1M, sm2M };

// Samples are stored in wave blocks of 1024 bytes.
constexpr uint64_t kSamplesPerWaveBlock = 512;
constexpr uint64_t kWaveBlocksOf1M = 1024;
constexpr uint64_t kWaveBlocksOf2M = 2048;

uint64_t WaveBlocksFor(uint64_t samples);
// The wave blocks that memory holds; 0 for none.
uint64_t WaveBlocksOf(TSamplerMemory memory);

// "1M", "2M" or "none" in any letter case; nothing for other text.
std::optional<TSamplerMemory> ParseSamplerMemory(std::string_view text);
std::string SamplerMemoryName(TSamplerMemory memory);

// Whether what (a file's or a voice's name) fits the sampler's memory. Too
// large for the memory set: a refusal. Larger than a 1 MB FZ though it fits:
// a warning, since many FZ-1s have no expansion. Both texts say "memory".
struct TMemoryCheck {
  std::string Warning;
  std::string Refusal;
  bool Fits() const { return Refusal.empty(); }
};
TMemoryCheck CheckSamplerMemory(const std::string& what, uint64_t waveBlocks,
                                TSamplerMemory memory);

}  // namespace tolmira
