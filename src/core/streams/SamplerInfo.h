#pragma once

#include <cstdint>

namespace tolmira {

// A sustained loop of a sound, in sample frames; End is the loop's last frame,
// as a WAV file's "smpl" chunk and the FZ voice's loop points keep it.
struct TSampleLoop {
  uint32_t Start = 0;
  uint32_t End = 0;

  bool operator==(const TSampleLoop&) const = default;
};

}  // namespace tolmira
