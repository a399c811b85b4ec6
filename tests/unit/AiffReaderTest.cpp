// What an AIFF file says beside its samples: the sustain loop between two
// markers, the base note, and whether the samples it declares are there.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "streams/AiffReader.h"
#include "streams/SystemDecoder.h"
#include "streams/WavStream.h"

namespace tolmira {
namespace {

using testsupport::AiffChunk;
using testsupport::AiffCommon;
using testsupport::AiffForm;
using testsupport::AiffInstrument;
using testsupport::AiffMarkers;
using testsupport::AiffSound;
using testsupport::AiffTone;
using testsupport::Bytes;

// Used both for the frames a file declares and for the tone that fills them, so LoopedFile is
// complete until a test cuts it.
constexpr uint32_t kFrames = 1000;

TAiffInfo Examine(const Bytes& file) {
  TMemoryByteSource source(file.data(), file.size());
  return ExamineAiff(source);
}

// A mono 16-bit file of kFrames at 44100 with these chunks before its
// samples; an odd-sized chunk comes first, so its pad byte is walked past.
Bytes LoopedFile(const std::vector<Bytes>& chunks) {
  std::vector<Bytes> all = {AiffChunk("NAME", Bytes(5, 'n')), AiffCommon(1, kFrames, 16, 44100)};
  // The chunks keep the order given, so a case can put the instrument before the markers it refers
  // to.
  all.insert(all.end(), chunks.begin(), chunks.end());
  all.push_back(AiffSound(AiffTone(kFrames)));
  return AiffForm("AIFF", all);
}

// The end marker's position is an exclusive bound: markers at 100 and 900 give a loop of 800
// frames. A loop that cannot be resolved is dropped whole, while the note of the same instrument
// chunk still counts.
TEST(AiffReader, TheSustainLoopRunsFromItsBeginMarkerToBeforeItsEndMarker) {
  // The third marker shows that the end follows the number the instrument names: 3 gives 950 where
  // 2 gives 900.
  const Bytes markers = AiffMarkers({{1, 100}, {2, 900}, {3, 950}});
  struct Case {
    const char* name;
    std::vector<Bytes> chunks;
    std::optional<TSampleLoop> loop;
    bool bothWays;
    std::optional<uint8_t> root;
  };
  // AiffInstrument takes the note, the loop mode and the numbers of the begin and end markers.
  // Mode 0 gives no loop, 1 a forward one, 2 one that runs both ways. A note of 200 is above
  // MIDI's 127 and is dropped alone; its loop stays.
  const std::vector<Case> cases = {
      {"forward", {markers, AiffInstrument(64, 1, 1, 2)}, TSampleLoop{100, 900}, false, 64},
      {"forward and backward",
       {markers, AiffInstrument(64, 2, 1, 3)},
       TSampleLoop{100, 950},
       true,
       64},
      {"no looping", {markers, AiffInstrument(60, 0, 1, 2)}, std::nullopt, false, 60},
      {"instrument before markers",
       {AiffInstrument(64, 1, 1, 2), markers},
       TSampleLoop{100, 900},
       false,
       64},
      {"end before begin", {markers, AiffInstrument(64, 1, 2, 1)}, std::nullopt, false, 64},
      {"a marker missing", {markers, AiffInstrument(64, 1, 1, 7)}, std::nullopt, false, 64},
      {"no markers", {AiffInstrument(64, 1, 1, 2)}, std::nullopt, false, 64},
      {"a note out of range",
       {markers, AiffInstrument(200, 1, 1, 2)},
       TSampleLoop{100, 900},
       false,
       std::nullopt},
      {"no instrument", {markers}, std::nullopt, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TAiffInfo info = Examine(LoopedFile(c.chunks));
    ASSERT_TRUE(info.Ok);
    EXPECT_EQ(info.Channels, 1);
    EXPECT_EQ(info.Frames, kFrames);
    EXPECT_EQ(info.SampleRate, 44100.0);
    EXPECT_FALSE(info.CutShort);
    EXPECT_EQ(info.Sampler.Loop, c.loop);
    EXPECT_EQ(info.Sampler.LoopBothWays, c.bothWays);
    EXPECT_EQ(info.Sampler.RootNote, c.root);
  }
}

TEST(AiffReader, TellsSamplesCutShortAndWhatIsNoAiffFile) {
  Bytes cut = LoopedFile({});
  // The headers still declare 1000 frames, but the last 100 bytes, 50 frames, are gone.
  cut.resize(cut.size() - 100);
  EXPECT_TRUE(Examine(cut).CutShort);
  // This file is whole, but its counts disagree: 1000 stereo 16-bit frames need 4000 bytes and the
  // sound chunk brings 8.
  const Bytes tooFew = AiffForm("AIFF", {AiffCommon(2, kFrames, 16, 44100), AiffSound(Bytes(8))});
  EXPECT_TRUE(Examine(tooFew).CutShort);
  const Bytes compressed =
      AiffForm("AIFC", {AiffCommon(1, kFrames, 16, 8000, "ima4"), AiffSound(Bytes(10))});
  const TAiffInfo ima = Examine(compressed);
  ASSERT_TRUE(ima.Ok);
  EXPECT_TRUE(ima.Compressed);
  EXPECT_FALSE(ima.CutShort) << "the size of compressed samples is not told by their count";

  // The type sowt is little-endian PCM, so this AIFC file is not compressed and its 2000 bytes can
  // be held against the frame count.
  const Bytes pcm =
      AiffForm("AIFC", {AiffCommon(1, kFrames, 16, 8000, "sowt"), AiffSound(Bytes(2 * kFrames))});
  EXPECT_FALSE(Examine(pcm).Compressed);
  EXPECT_FALSE(Examine(pcm).CutShort);

  // No bytes, a WAV file, an AIFF file without its common chunk and a FORM of another type must
  // each be turned down.
  for (const Bytes& other :
       {Bytes{}, testsupport::WavFile(1, 1, 8000, 16, Bytes(100)),
        AiffForm("AIFF", {AiffSound(Bytes(100))}), AiffForm("8SVX", {AiffCommon(1, 10, 16, 8000)})})
    EXPECT_FALSE(Examine(other).Ok);
}

// Through the stream the program reads sounds with: samples from the
// library, loop and note from the program's own reading.
TEST(AiffReader, AnAiffFileOpensWithItsLoopAndNote) {
  testsupport::TempDir dir;
  const std::string path = dir.File("loop.aif");
  testsupport::WriteFile(
      path, LoopedFile({AiffMarkers({{1, 100}, {2, 900}}), AiffInstrument(62, 1, 1, 2)}));
  TWavStreamB stream(path, nullptr, SystemDecoder());
  ASSERT_TRUE(stream.IsValid());
  EXPECT_EQ(*stream.Format(), MakePcmFormat(1, 44100, 16));
  // Asked before anything is read: the loop and note must be known from opening alone.
  const TSamplerInfo info = stream.SamplerInfo();
  EXPECT_EQ(info.Loop, (TSampleLoop{100, 900}));
  EXPECT_EQ(info.RootNote, 62);
  EXPECT_FALSE(stream.Damaged());
}

}  // namespace
}  // namespace tolmira
