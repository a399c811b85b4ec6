#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolmira::sfz {

struct TSfzRegionOut {
  std::string Sample;
  int LoKey = 0, HiKey = 127, LoVel = 1, HiVel = 127, PitchKeycenter = 60;
  // Start and end in samples, the end inclusive as SFZ has it.
  std::optional<std::pair<uint32_t, uint32_t>> Loop;
};

// An .sfz text: the comment lines at the top as "// ...", then one <region>
// per region with its opcodes one per line, '\n' line ends and '/' in the
// sample paths. ParseSfz reads it back to the same regions.
std::string WriteSfz(const std::vector<std::string>& commentLines,
                     const std::vector<TSfzRegionOut>& regions);

}  // namespace tolmira::sfz
