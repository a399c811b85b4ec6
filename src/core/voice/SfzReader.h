#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolmira::sfz {

// One <region> with what it inherits from its <group>, <master> and
// <global>. The fields hold what this program uses; Opcodes holds all.
struct TSfzRegion {
  // As written, after <control>'s default_path, with '\' turned into '/'.
  std::string Sample;
  // key= sets both and the keycenter.
  int LoKey = 0, HiKey = 127;
  // SFZ's defaults today; older files write lovel=0, which reads too.
  int LoVel = 1, HiVel = 127;
  // None when not given (SFZ plays such a region at 60) or given as
  // "sample" (from the sample file): the caller decides.
  std::optional<int> PitchKeycenter;
  // no_loop, one_shot, loop_continuous or loop_sustain.
  std::optional<std::string> LoopMode;
  // In samples, the end inclusive, as SFZ has them.
  std::optional<uint32_t> LoopStart, LoopEnd;
  // Every opcode that applies, by its name as written (loopmode, loopstart
  // and loopend under their names of today), values after #define.
  std::map<std::string, std::string> Opcodes;
  // Of the <region> header, for messages.
  int Line = 0;
};

struct TSfzInstrument {
  std::vector<TSfzRegion> Regions;
  // What could not be read, each as "line N: ...".
  std::vector<std::string> Warnings;
  // Opcodes applied in making Regions, a level's once for each region under
  // it: the reader's work, which an opcode written over and over must not
  // multiply.
  size_t OpcodesApplied = 0;
};

// Reads the text of an .sfz file. #include is not followed; headers other
// than control, global, master, group and region are skipped with their
// opcodes. Any text, however broken, gives a result in bounded time and
// memory.
TSfzInstrument ParseSfz(std::string_view text);

}  // namespace tolmira::sfz
