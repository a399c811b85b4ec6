/*
 * Checks how TWavePeaks reduces a sound to columns that each hold a lowest and a highest sample.
 * The file-based tests write a small wave file, open it through TAudio32 and compare the peaks
 * with known values; the last test calls Start, Add and Finish itself, with no length given. The
 * sounds are chosen so that a column's two values reveal which frames it took in.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "TestSupport.h"
#include "audio/Audio.h"
#include "audio/WavePeaks.h"

namespace tolmira {
namespace {

using testsupport::ByteWriter;
using testsupport::TempDir;

// A 16-bit PCM wave file holding these frames (channels samples each).
void WriteWav16(const std::string& path, uint16_t channels, const std::vector<int16_t>& samples) {
  testsupport::WriteWav(path, channels, 8000, 16, testsupport::Samples16(samples));
}

float Value(int16_t sample) { return static_cast<float>(sample) / 32768.0f; }

// Strictly rising by 16 a frame, so no value occurs twice: frame 0 gives -8000, frame 999 gives
// 7984, and frame 1279, the highest used here, gives 12464, still within int16_t.
int16_t RampSample(int frame) { return static_cast<int16_t>((frame - 500) * 16); }

std::vector<int16_t> Ramp(int frames) {
  std::vector<int16_t> samples;
  for (int i = 0; i < frames; ++i) samples.push_back(RampSample(i));
  return samples;
}

std::vector<TPeak> PeaksOf(const std::string& path, int columns) {
  TAudio32 source;
  source.Open(path, nullptr);
  EXPECT_TRUE(source.IsValid()) << path;
  return TWavePeaks(columns).Read(source);
}

TEST(WavePeaks, EachColumnOfARampHoldsItsOwnStretch) {
  TempDir dir;
  WriteWav16(dir.File("ramp.wav"), 1, Ramp(1000));
  const std::vector<TPeak> peaks = PeaksOf(dir.File("ramp.wav"), 10);
  ASSERT_EQ(peaks.size(), 10u);
  // Each column takes 100 frames, and on a rising ramp the first is the minimum and the last the
  // maximum: column 3 runs from frame 300 to 399.
  for (int c = 0; c < 10; ++c) {
    EXPECT_EQ(peaks[c].Min, Value(RampSample(100 * c))) << c;
    EXPECT_EQ(peaks[c].Max, Value(RampSample(100 * c + 99))) << c;
  }
}

TEST(WavePeaks, AStereoSquareTakesBothChannels) {
  // Left: +half for 4 frames, then -half for 4; right: silent.
  std::vector<int16_t> samples;
  // Eight columns over 32 frames take four frames each, exactly one half of the square; the silent
  // right channel supplies the 0 at the other bound.
  for (int frame = 0; frame < 32; ++frame) {
    samples.push_back(frame % 8 < 4 ? 16384 : -16384);
    samples.push_back(0);
  }
  TempDir dir;
  WriteWav16(dir.File("square.wav"), 2, samples);
  const std::vector<TPeak> peaks = PeaksOf(dir.File("square.wav"), 8);
  ASSERT_EQ(peaks.size(), 8u);
  for (size_t c = 0; c < peaks.size(); ++c)
    EXPECT_EQ(peaks[c], c % 2 == 0 ? (TPeak{0.0f, 0.5f}) : (TPeak{-0.5f, 0.0f})) << c;
}

TEST(WavePeaks, ShortAndEmptySoundsGiveAPeakPerFrameOrNone) {
  TempDir dir;
  WriteWav16(dir.File("short.wav"), 1, {100, -200, 300});
  WriteWav16(dir.File("empty.wav"), 1, {});
  EXPECT_EQ(PeaksOf(dir.File("short.wav"), 10),
            (std::vector<TPeak>{
                {Value(100), Value(100)}, {Value(-200), Value(-200)}, {Value(300), Value(300)}}));
  EXPECT_TRUE(PeaksOf(dir.File("empty.wav"), 10).empty());
  TAudio32 closed;
  EXPECT_TRUE(TWavePeaks(10).Read(closed).empty());
}

// A decoder that cannot tell the length before the end: the columns still
// follow one another without a gap and cover every frame, within a factor of
// two of the same width; exactly so where the length allows.
TEST(WavePeaks, WithoutAKnownLengthTheColumnsStillCoverTheSoundInOrder) {
  for (const int frames : {1000, 1280, 77, 10}) {
    std::vector<float> values;
    for (int i = 0; i < frames; ++i) values.push_back(Value(RampSample(i)));
    TWavePeaks peaks(10);
    peaks.Start(0);
    // Pieces of 7 frames need not end where a column does, so a column must carry over from one
    // Add to the next.
    for (int done = 0; done < frames; done += 7)
      peaks.Add(values.data() + done, std::min(7, frames - done), 1);
    const std::vector<TPeak> columns = peaks.Finish();
    ASSERT_EQ(columns.size(), 10u) << frames;
    int first = 0;
    int narrowest = frames, widest = 0;
    for (const TPeak& column : columns) {
      EXPECT_EQ(column.Min, values[first]) << frames;
      // The ramp only rises, so the last frame not above Max is where this column ends.
      int last = first;
      while (last + 1 < frames && values[last + 1] <= column.Max) ++last;
      EXPECT_EQ(column.Max, values[last]) << frames;
      narrowest = std::min(narrowest, last - first + 1);
      widest = std::max(widest, last - first + 1);
      first = last + 1;
    }
    EXPECT_EQ(first, frames);
    EXPECT_LE(widest, 2 * narrowest) << frames;
    if (frames == 1280) {
      EXPECT_EQ(widest, narrowest);
    }
  }
}

}  // namespace
}  // namespace tolmira
