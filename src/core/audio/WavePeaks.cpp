/*
 * Reduces a stream of frames to a small list of lowest and highest values without storing the
 * samples. Start sets up the bins, Add widens the open bin frame by frame and closes it once a
 * frame belongs to the next one, and Finish hands out the peaks; Read runs these three over a
 * source. With a known length the bins are final from the start; otherwise they begin at one frame
 * and grow by merging in pairs.
 */
#include "audio/WavePeaks.h"

#include <algorithm>
#include <limits>

namespace tolmira {

namespace {

constexpr int kFramesPerRead = 4096;

void Merge(TPeak& into, const TPeak& peak) {
  into.Min = std::min(into.Min, peak.Min);
  into.Max = std::max(into.Max, peak.Max);
}

}  // namespace

TWavePeaks::TWavePeaks(int columns) : columns_(std::max(columns, 1)) {}

std::vector<TPeak> TWavePeaks::Read(TAudio32& source, const std::function<bool()>& stopRequested) {
  Start(source.FrameCount());
  const tWAVEFORMATEX* format = source.Format();
  const int valuesPerFrame = format && format->nChannels == 2 ? 2 : 1;
  std::vector<float> values(static_cast<size_t>(kFramesPerRead * valuesPerFrame));
  // The stop question comes before each read, so a stop loses no frames already read.
  while (!(stopRequested && stopRequested())) {
    const int frames = source.Read(values.data(), kFramesPerRead);
    if (frames <= 0) break;
    Add(values.data(), frames, valuesPerFrame);
  }
  return Finish();
}

void TWavePeaks::Start(int64_t expectedFrames) {
  expectedFrames_ = std::max<int64_t>(expectedFrames, 0);
  frames_ = 0;
  bins_.clear();
  framesPerBin_ = 1;
  open_ = {};
  openEmpty_ = true;
  nextBin_ = EndOfBin(0);
}

int TWavePeaks::BinCount() const {
  return LengthKnown() ? static_cast<int>(std::min<int64_t>(columns_, expectedFrames_))
                       : 2 * columns_;
}

// The frame after the last one of this bin.
int64_t TWavePeaks::EndOfBin(int64_t bin) const {
  if (!LengthKnown()) return (bin + 1) * framesPerBin_;
  // With 10 frames and 4 bins the first three ends are 3, 5 and 8: rounding up gives the first
  // frame whose bin number is the next one.
  const int64_t bins = BinCount();
  // Frames past the length the source gave go into the last bin.
  if (bin + 1 >= bins) return std::numeric_limits<int64_t>::max();
  // Frame f belongs to bin f * bins / length.
  return ((bin + 1) * expectedFrames_ + bins - 1) / bins;
}

void TWavePeaks::Add(const float* values, int frames, int valuesPerFrame) {
  for (int i = 0; i < frames; ++i, values += valuesPerFrame) {
    // Closing waits for a frame past the end, so a sound that ends exactly there leaves no empty
    // bin behind.
    if (frames_ == nextBin_) CloseBin();
    TPeak frame{values[0], values[0]};
    if (valuesPerFrame == 2) Merge(frame, {values[1], values[1]});
    if (openEmpty_)
      open_ = frame;
    else
      Merge(open_, frame);
    openEmpty_ = false;
    ++frames_;
  }
}

void TWavePeaks::CloseBin() {
  bins_.push_back(open_);
  openEmpty_ = true;
  if (!LengthKnown() && static_cast<int>(bins_.size()) == BinCount()) HalveBins();
  // Worked out after the halving, which changes both the bin count and framesPerBin_.
  nextBin_ = EndOfBin(static_cast<int64_t>(bins_.size()));
}

void TWavePeaks::HalveBins() {
  for (size_t i = 0; i < bins_.size() / 2; ++i) {
    bins_[i] = bins_[2 * i];
    Merge(bins_[i], bins_[2 * i + 1]);
  }
  bins_.resize(bins_.size() / 2);
  framesPerBin_ *= 2;
}

std::vector<TPeak> TWavePeaks::Finish() {
  if (!openEmpty_) bins_.push_back(open_);
  openEmpty_ = true;
  if (LengthKnown() || static_cast<int>(bins_.size()) <= columns_) return bins_;
  return FoldBins();
}

// Fewer than twice as many bins as columns: each column takes one or two.
std::vector<TPeak> TWavePeaks::FoldBins() const {
  const size_t count = bins_.size();
  const size_t columns = static_cast<size_t>(columns_);
  std::vector<TPeak> peaks(columns);
  for (size_t column = 0; column < columns; ++column) {
    // Five bins over three columns start at 0, 1 and 3, so the columns take one, two and two bins.
    const size_t first = column * count / columns;
    const size_t end = std::max(first + 1, (column + 1) * count / columns);
    peaks[column] = bins_[first];
    for (size_t bin = first + 1; bin < end; ++bin) Merge(peaks[column], bins_[bin]);
  }
  return peaks;
}

}  // namespace tolmira
