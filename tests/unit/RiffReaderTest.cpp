/*
 * Checks the walk through the chunks of a RIFF WAVE file on files built in memory. Helpers put
 * chunks together and then cut, join or rename them, and a source that watches each read hands the
 * bytes to ExamineRiffWave. The tests compare where the sound data begins and how long it is, the
 * format, and the loop and root note of a sampler chunk, for sound files as well as for broken
 * ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "streams/RiffReader.h"

namespace tolmira {
namespace {

using testsupport::Bytes;
using testsupport::ByteWriter;
using testsupport::Pattern;
using testsupport::RiffChunk;
using testsupport::RiffFile;
using testsupport::WavFormat;

// The fmt chunk's payload of 44100 Hz 16-bit stereo.
Bytes Fmt(uint16_t tag = 1) { return WavFormat(tag, 2, 44100, 16); }

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// n must not exceed the size of b, since the end iterator is formed without a check.
Bytes Prefix(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + n); }

// Overwrites the identifier at the front and leaves the size field and payload as they are. The
// identifier must fit into b.
Bytes Renamed(Bytes b, const std::string& id) {
  std::copy(id.begin(), id.end(), b.begin());
  return b;
}

// Fails the test on any read that reaches past the bytes it holds.
class TCheckedSource : public TByteSource {
 public:
  explicit TCheckedSource(const Bytes& bytes) : memory_(bytes.data(), bytes.size()) {}
  int64_t Size() const override { return memory_.Size(); }
  // The limit is what remains after the offset: in a file of 144 bytes a read at 44 may ask for
  // 100 at most. A breach is recorded as a failure and the read still goes ahead, so the test can
  // report more than one.
  int ReadAt(int64_t offset, void* buffer, int count) override {
    EXPECT_GE(offset, 0);
    EXPECT_LE(count, Size() - offset) << "read past the end at " << offset;
    return memory_.ReadAt(offset, buffer, count);
  }

 private:
  TMemoryByteSource memory_;
};

// The offset and size mean something only where ok is true; refused files leave them at 0.
struct WalkCase {
  const char* name;
  Bytes file;
  bool ok;
  int64_t dataOffset = 0;
  int64_t dataSize = 0;
};

// The expected offsets are sums of chunk sizes. The RIFF header takes 12 bytes, the fmt chunk 8 +
// 16 = 24 and the data header 8, so plain data begins at 44. The LIST chunk adds 8 + 26 = 34. An
// odd payload is followed by a pad byte: 3 bytes make a chunk of 12 and 5 bytes one of 14.
std::vector<WalkCase> WalkCases() {
  const Bytes fmt = RiffChunk("fmt ", Fmt());
  const Bytes data = RiffChunk("data", Pattern(100, 7, 1));
  const Bytes list = RiffChunk("LIST", Pattern(26, 7, 1));
  // An extra last argument to RiffChunk or RiffFile declares a size that differs from the real
  // one. For instance 4 + 24 + 8 + 60 covers the form type, the fmt chunk, the data header and 60
  // of the 100 data bytes, so the data must end there although the file goes on.
  std::vector<WalkCase> cases = {
      {"plain", RiffFile("WAVE", {fmt, data}), true, 44, 100},
      {"LIST between fmt and data", RiffFile("WAVE", {fmt, list, data}), true, 44 + 34, 100},
      {"odd chunk before fmt is padded",
       RiffFile("WAVE", {RiffChunk("junk", Pattern(3, 7, 1)), fmt, data}), true, 12 + 12 + 24 + 8,
       100},
      {"odd chunk between fmt and data is padded",
       RiffFile("WAVE", {fmt, RiffChunk("bext", Pattern(5, 7, 1)), data}), true, 36 + 14 + 8, 100},
      {"data size past the end is cut to the file",
       RiffFile("WAVE", {fmt, RiffChunk("data", Pattern(100, 7, 1), 5000)}), true, 44, 100},
      {"data size 0xFFFFFFFF",
       RiffFile("WAVE", {fmt, RiffChunk("data", Pattern(100, 7, 1), 0xFFFFFFFF)}), true, 44, 100},
      {"RIFF size 0xFFFFFFFF", RiffFile("WAVE", {fmt, data}, 0xFFFFFFFF), true, 44, 100},
      {"data cut to the RIFF chunk",
       Concat(RiffFile("WAVE", {fmt, data}, 4 + 24 + 8 + 60), Pattern(8, 7, 1)), true, 44, 60},
      {"empty data chunk", RiffFile("WAVE", {fmt, RiffChunk("data", {})}), true, 44, 0},
      {"second data chunk is not looked at",
       RiffFile("WAVE", {fmt, data, RiffChunk("data", Pattern(8, 7, 1))}), true, 44, 100},
      {"RIFF WAVE after another top-level chunk",
       Concat(RiffFile("AVI ", {RiffChunk("data", Pattern(4, 7, 1))}),
              RiffFile("WAVE", {fmt, data})),
       true, 24 + 44, 100},
      {"data before fmt", RiffFile("WAVE", {data, fmt}), false},
      {"not RIFF", Renamed(RiffFile("WAVE", {fmt, data}), "RIFX"), false},
      {"form type not WAVE", RiffFile("AVI ", {fmt, data}), false},
      {"no fmt chunk", RiffFile("WAVE", {data}), false},
      {"no data chunk", RiffFile("WAVE", {fmt, list}), false},
      {"data outside a too small RIFF chunk", RiffFile("WAVE", {fmt, data}, 4 + 24), false},
      {"file ends inside the fmt chunk", Prefix(RiffFile("WAVE", {fmt, data}), 30), false},
      {"file ends inside a chunk header",
       Concat(RiffFile("WAVE", {fmt}, 0xFFFFFFFF), {'d', 'a', 't', 'a', 1}), false},
      {"RIFF chunk without form type", RiffChunk("RIFF", {'W', 'A'}), false},
      {"empty file", {}, false},
  };
  return cases;
}

TEST(RiffReader, WalksChunksAsRiffPrescribes) {
  const Bytes fmt = Fmt();
  const tWAVEFORMATEX expected = tWAVEFORMATEX::FromBytes(fmt.data(), fmt.size());
  for (const WalkCase& c : WalkCases()) {
    SCOPED_TRACE(c.name);
    TCheckedSource source(c.file);
    const TRiffWaveInfo info = ExamineRiffWave(source);
    ASSERT_EQ(info.Ok, c.ok);
    // For a refused file only the refusal counts; the other fields are not compared.
    if (!c.ok) continue;
    EXPECT_EQ(info.DataOffset, c.dataOffset);
    EXPECT_EQ(info.DataSize, c.dataSize);
    EXPECT_EQ(info.Format, expected);
  }
}

// Fields the fmt chunk is too short to hold must come out as 0. With 16 bytes there is no extra
// size, and with 14 there is no bits field either, yet the channel count is still read.
TEST(RiffReader, ReadsOnlyTheBytesTheFmtChunkHolds) {
  struct FmtCase {
    const char* name;
    Bytes payload;
    uint16_t bits, cbSize;
  };
  const std::vector<FmtCase> cases = {
      // The "data" identifier that follows must not show up as the extra size.
      {"16 bytes", Fmt(), 16, 0},
      {"18 bytes", ByteWriter().Append(Fmt()).U16(22).Get(), 16, 22},
      {"40 bytes, extensible", ByteWriter().Append(Fmt(0xFFFE)).U16(22).Zeros(22).Get(), 16, 22},
      {"14 bytes, no bits field", Prefix(Fmt(), 14), 0, 0},
  };
  for (const FmtCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file =
        RiffFile("WAVE", {RiffChunk("fmt ", c.payload), RiffChunk("data", Pattern(4, 7, 1))});
    TCheckedSource source(file);
    const TRiffWaveInfo info = ExamineRiffWave(source);
    ASSERT_TRUE(info.Ok);
    EXPECT_EQ(info.Format.nChannels, 2);
    EXPECT_EQ(info.Format.wBitsPerSample, c.bits);
    EXPECT_EQ(info.Format.cbSize, c.cbSize);
  }
}

// A sampler chunk: nine fields, the eighth the loop count, then the loops
// (identifier, type, start, end, fraction, play count).
Bytes Smpl(uint32_t loops, const std::vector<std::pair<uint32_t, uint32_t>>& points,
           uint32_t unityNote = 60) {
  // The loop count and the list of loops are separate, so a case can claim a loop that is not
  // there. The fixed part takes 9 * 4 = 36 bytes and each loop 6 * 4 = 24.
  ByteWriter w;
  w.U32(0).U32(0).U32(27778).U32(unityNote).U32(0).U32(0).U32(0).U32(loops).U32(0);
  for (const auto& [start, end] : points) w.U32(1).U32(0).U32(start).U32(end).U32(0).U32(0);
  return RiffChunk("smpl", w.Get());
}

// The chunk keeps a loop's last frame; the loop read ends one past it.
TEST(RiffReader, TakesTheFirstLoopAndTheUnityNoteOfTheSamplerChunk) {
  const Bytes fmt = RiffChunk("fmt ", Fmt());
  const Bytes data = RiffChunk("data", Pattern(100, 7, 1));
  struct LoopCase {
    const char* name;
    Bytes file;
    std::optional<TSampleLoop> loop;
    // The default matches the unity note that Smpl writes, so a case without a usable loop still
    // expects its note.
    std::optional<uint8_t> rootNote = 60;
  };
  // A loop stored as 10 to 40 is read as 10 to 41. In the file cut off inside the loop 50 bytes of
  // the chunk remain; the end field takes bytes 48 to 51, so the loop is dropped but the note, at
  // bytes 12 to 15, survives. With 14 bytes left the note is lost as well. 128 is above the
  // highest MIDI note and gives none.
  const std::vector<LoopCase> cases = {
      {"after data", RiffFile("WAVE", {fmt, data, Smpl(1, {{10, 40}})}), TSampleLoop{10, 41}},
      {"before fmt", RiffFile("WAVE", {Smpl(1, {{10, 40}}), fmt, data}), TSampleLoop{10, 41}},
      {"the first of two", RiffFile("WAVE", {fmt, data, Smpl(2, {{5, 6}, {10, 40}})}),
       TSampleLoop{5, 7}},
      {"a loop of one frame", RiffFile("WAVE", {fmt, data, Smpl(1, {{7, 7}})}), TSampleLoop{7, 8}},
      {"no sampler chunk", RiffFile("WAVE", {fmt, data}), std::nullopt, std::nullopt},
      {"no loops", RiffFile("WAVE", {fmt, data, Smpl(0, {})}), std::nullopt},
      {"a count without the loop", RiffFile("WAVE", {fmt, data, Smpl(1, {})}), std::nullopt},
      {"start after end", RiffFile("WAVE", {fmt, data, Smpl(1, {{40, 10}})}), std::nullopt},
      {"cut off inside the loop",
       Prefix(RiffFile("WAVE", {fmt, data, Smpl(1, {{10, 40}})}), 44 + 100 + 8 + 50), std::nullopt},
      {"the note of a soprano", RiffFile("WAVE", {fmt, data, Smpl(0, {}, 84)}), std::nullopt, 84},
      {"no MIDI note", RiffFile("WAVE", {fmt, data, Smpl(0, {}, 128)}), std::nullopt, std::nullopt},
      {"cut off before the note",
       Prefix(RiffFile("WAVE", {fmt, data, Smpl(0, {}, 84)}), 44 + 100 + 8 + 14), std::nullopt,
       std::nullopt},
  };
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.name);
    TCheckedSource source(c.file);
    const TRiffWaveInfo info = ExamineRiffWave(source);
    // A damaged sampler chunk must not make the file itself invalid.
    ASSERT_TRUE(info.Ok);
    EXPECT_EQ(info.Sampler.Loop, c.loop);
    EXPECT_EQ(info.Sampler.RootNote, c.rootNote);
  }
}

TEST(RiffReader, EndsOnAFileOfEmptyChunks) {
  // Zero-sized chunks everywhere: every step must still move forward.
  ByteWriter w;
  // The largest possible RIFF size keeps the chunks appended below inside the RIFF chunk, so the
  // walk has to go through them.
  w.Append(RiffFile("WAVE", {RiffChunk("fmt ", Fmt())}, 0xFFFFFFFF));
  // Each of these chunks is a bare header of 8 bytes, so a walk that advanced by the payload size
  // alone would stand still.
  for (int i = 0; i < 20000; ++i) w.Text("pad ").U32(0);
  const Bytes file = w.Get();
  TCheckedSource source(file);
  EXPECT_FALSE(ExamineRiffWave(source).Ok);
}

}  // namespace
}  // namespace tolmira
