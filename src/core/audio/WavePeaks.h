#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "audio/Audio.h"

namespace tolmira {

// The lowest and the highest sample value (-1..1) of a stretch of frames,
// over every channel.
struct TPeak {
  float Min = 0;
  float Max = 0;
  bool operator==(const TPeak&) const = default;
};

// The outline of a sound for a picture of it: the peaks of `columns` equal
// stretches of the source's current item, read to its end in one pass and
// without keeping the samples, so that a long decoded file costs no more
// memory than a short one. A sound shorter than `columns` frames gives one
// peak per frame; an empty or closed one none. Stopped early, with what was
// read so far, when stopRequested() holds.
class TWavePeaks {
 public:
  explicit TWavePeaks(int columns);

  std::vector<TPeak> Read(TAudio32& source, const std::function<bool()>& stopRequested = {});

  // The same from frames handed in by the caller: 1 value per frame, or 2 for
  // stereo. expectedFrames is the length when known (0 when not), which
  // places the stretches exactly.
  void Start(int64_t expectedFrames);
  void Add(const float* values, int frames, int valuesPerFrame);
  std::vector<TPeak> Finish();

 private:
  bool LengthKnown() const { return expectedFrames_ > 0; }
  int BinCount() const;
  int64_t EndOfBin(int64_t bin) const;
  void CloseBin();
  void HalveBins();
  std::vector<TPeak> FoldBins() const;

  int columns_;
  int64_t expectedFrames_ = 0;
  int64_t frames_ = 0;
  // Equal bins of framesPerBin_ frames; with an unknown length they double
  // in size whenever their count reaches twice the columns.
  std::vector<TPeak> bins_;
  int64_t framesPerBin_ = 1;
  // The bin being filled, and the frame that begins the next one.
  TPeak open_;
  bool openEmpty_ = true;
  int64_t nextBin_ = 1;
};

}  // namespace tolmira
