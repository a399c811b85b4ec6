#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tolmira {

// A sustained loop of a sound in sample frames, [Start, End): End is one past
// the loop's last frame, as the FZ keeps it. A WAV file's "smpl" chunk keeps
// the last frame itself, so its readers and writers add or take away one.
struct TSampleLoop {
  uint32_t Start = 0;
  uint32_t End = 0;

  uint32_t Length() const { return End > Start ? End - Start : 0; }
  bool operator==(const TSampleLoop&) const = default;
};

// What a sampler keeps of a sound beside its samples.
struct TSamplerInfo {
  std::optional<TSampleLoop> Loop;
  // The MIDI note at which the samples sound as they are.
  std::optional<uint8_t> RootNote;
  // The name the sampler shows; empty when the file gives none.
  std::string Name;
  // The file's loop plays forward and backward; Loop holds it as a forward
  // loop, the only kind the FZ has.
  bool LoopBothWays = false;

  bool operator==(const TSamplerInfo&) const = default;
};

}  // namespace tolmira
