// Any text as an .sfz file: every region the reader gives holds keys and
// velocities a sampler can use, every warning names its line, and what the
// writer makes of the regions reads back to them.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "voice/SfzReader.h"
#include "voice/SfzWriter.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

bool IsMidi(int value) { return value >= 0 && value <= 127; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolmira::sfz;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const TSfzInstrument instrument = ParseSfz(text);

  const int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  for (const std::string& warning : instrument.Warnings)
    Require(warning.rfind("line ", 0) == 0 && warning.size() < 200);

  std::vector<TSfzRegionOut> out;
  for (const TSfzRegion& region : instrument.Regions) {
    Require(region.Line >= 1 && region.Line <= lines);
    Require(IsMidi(region.LoKey) && IsMidi(region.HiKey) && IsMidi(region.LoVel) &&
            IsMidi(region.HiVel) && IsMidi(region.PitchKeycenter.value_or(0)));
    Require(region.Sample.find('\\') == std::string::npos);
    // A plain name: what the text's sample names may hold is not the point.
    TSfzRegionOut written{"s.wav",      region.LoKey, region.HiKey,
                          region.LoVel, region.HiVel, region.PitchKeycenter.value_or(60),
                          std::nullopt};
    if (region.LoopStart && region.LoopEnd) written.Loop = {{*region.LoopStart, *region.LoopEnd}};
    out.push_back(written);
  }

  const TSfzInstrument back = ParseSfz(WriteSfz({std::string(text.substr(0, 80))}, out));
  Require(back.Warnings.empty() && back.Regions.size() == out.size());
  for (size_t i = 0; i < out.size(); ++i) {
    const TSfzRegion& region = back.Regions[i];
    Require(region.Sample == "s.wav" && region.LoKey == out[i].LoKey &&
            region.HiKey == out[i].HiKey && region.LoVel == out[i].LoVel &&
            region.HiVel == out[i].HiVel && region.PitchKeycenter == out[i].PitchKeycenter);
    Require(out[i].Loop
                ? region.LoopStart == out[i].Loop->first && region.LoopEnd == out[i].Loop->second
                : !region.LoopStart && !region.LoopEnd);
  }
  return 0;
}
