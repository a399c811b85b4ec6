#include "voice/SfzWriter.h"

#include <string_view>

namespace tolmira::sfz {

namespace {

// A '\' would stay in the name on this system, and "//" would
// start a comment: "a//b" and "a/b" are the same path.
std::string SamplePath(std::string_view sample) {
  std::string path;
  for (char c : sample) {
    if (c == '\\') c = '/';
    if (c == '\n' || c == '\r' || (c == '/' && !path.empty() && path.back() == '/')) continue;
    path += c;
  }
  return path;
}

void Line(std::string& out, std::string_view name, const std::string& value) {
  out.append(name).append("=").append(value).append("\n");
}

}  // namespace

std::string WriteSfz(const std::vector<std::string>& commentLines,
                     const std::vector<TSfzRegionOut>& regions) {
  std::string out;
  for (const std::string& comment : commentLines) {
    // A line end inside a comment would leave its rest as opcodes.
    size_t start = 0;
    for (;;) {
      const size_t end = comment.find_first_of("\r\n", start);
      out.append("// ").append(comment, start, end - start).append("\n");
      if (end == std::string::npos) break;
      start = comment.find_first_not_of("\r\n", end);
      if (start == std::string::npos) break;
    }
  }
  for (const TSfzRegionOut& region : regions) {
    if (!out.empty()) out += '\n';
    out += "<region>\n";
    Line(out, "sample", SamplePath(region.Sample));
    Line(out, "lokey", std::to_string(region.LoKey));
    Line(out, "hikey", std::to_string(region.HiKey));
    Line(out, "lovel", std::to_string(region.LoVel));
    Line(out, "hivel", std::to_string(region.HiVel));
    Line(out, "pitch_keycenter", std::to_string(region.PitchKeycenter));
    if (region.Loop) {
      Line(out, "loop_mode", "loop_sustain");
      Line(out, "loop_start", std::to_string(region.Loop->first));
      Line(out, "loop_end", std::to_string(region.Loop->second));
    } else {
      Line(out, "loop_mode", "no_loop");
    }
  }
  return out;
}

}  // namespace tolmira::sfz
