/*
 * Converts sample counts to wave blocks and judges whether a block count fits the chosen sampler
 * memory. The check takes its limit from the memory setting and answers in text, where two empty
 * strings mean no objection. No state is kept between calls.
 */
#include "voice/SamplerMemory.h"

#include "streams/AudioStream.h"

namespace tolmira {

namespace {

std::string Needs(const std::string& what, uint64_t waveBlocks) {
  return what + " needs " + std::to_string(waveBlocks) + " wave blocks of sampler memory";
}

}  // namespace

uint64_t WaveBlocksFor(uint64_t samples) {
  // Rounds up: 512 samples take 1 block, 513 take 2, and 0 take none.
  return (samples + kSamplesPerWaveBlock - 1) / kSamplesPerWaveBlock;
}

uint64_t WaveBlocksOf(TSamplerMemory memory) {
  switch (memory) {
    case TSamplerMemory::sm1M:
      return kWaveBlocksOf1M;
    case TSamplerMemory::sm2M:
      return kWaveBlocksOf2M;
    case TSamplerMemory::smNone:
      break;
  }
  return 0;
}

std::optional<TSamplerMemory> ParseSamplerMemory(std::string_view text) {
  const std::string lower = LowerAscii(text);
  if (lower == "1m") return TSamplerMemory::sm1M;
  if (lower == "2m") return TSamplerMemory::sm2M;
  if (lower == "none") return TSamplerMemory::smNone;
  return std::nullopt;
}

std::string SamplerMemoryName(TSamplerMemory memory) {
  switch (memory) {
    case TSamplerMemory::sm1M:
      return "1M";
    case TSamplerMemory::sm2M:
      return "2M";
    case TSamplerMemory::smNone:
      break;
  }
  return "none";
}

TMemoryCheck CheckSamplerMemory(const std::string& what, uint64_t waveBlocks,
                                TSamplerMemory memory) {
  TMemoryCheck check;
  // Must precede the comparison: smNone holds 0 blocks, so every nonzero count would be refused.
  if (memory == TSamplerMemory::smNone) return check;
  const uint64_t held = WaveBlocksOf(memory);
  if (waveBlocks > held) {
    check.Refusal = Needs(what, waveBlocks) + ", more than the " + std::to_string(held) +
                    " of an FZ with " + (memory == TSamplerMemory::sm1M ? "1 MB" : "2 MB");
  } else if (waveBlocks > kWaveBlocksOf1M) {
    // Reached only with sm2M, for 1025 to 2048 blocks; with sm1M the branch above has already
    // refused such counts.
    check.Warning = Needs(what, waveBlocks) + ": an FZ with 1 MB holds " +
                    std::to_string(kWaveBlocksOf1M) + ", so only one with 2 MB can load it";
  }
  return check;
}

}  // namespace tolmira
