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

// A chunk with its pad byte; declared replaces the true size in the header.
Bytes Chunk(const std::string& id, const Bytes& payload, std::optional<uint32_t> declared = {}) {
  ByteWriter w;
  w.Text(id).U32(declared.value_or(static_cast<uint32_t>(payload.size()))).Append(payload);
  if (payload.size() % 2 == 1) w.U8(0);
  return w.Get();
}

Bytes Riff(const std::string& form, const std::vector<Bytes>& chunks,
           std::optional<uint32_t> declared = {}) {
  ByteWriter body;
  body.Text(form);
  for (const Bytes& c : chunks) body.Append(c);
  return Chunk("RIFF", body.Get(), declared);
}

Bytes Fmt(uint16_t tag = 1, uint16_t channels = 2, uint32_t rate = 44100, uint16_t bits = 16) {
  const uint16_t align = static_cast<uint16_t>(channels * (bits / 8));
  return ByteWriter().U16(tag).U16(channels).U32(rate).U32(rate * align).U16(align).U16(bits).Get();
}

Bytes Filled(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
  return b;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Prefix(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + n); }

Bytes Renamed(Bytes b, const std::string& id) {
  std::copy(id.begin(), id.end(), b.begin());
  return b;
}

// Fails the test on any read that reaches past the bytes it holds.
class TCheckedSource : public TByteSource {
 public:
  explicit TCheckedSource(const Bytes& bytes) : memory_(bytes.data(), bytes.size()) {}
  int64_t Size() const override { return memory_.Size(); }
  int ReadAt(int64_t offset, void* buffer, int count) override {
    EXPECT_GE(offset, 0);
    EXPECT_LE(count, Size() - offset) << "read past the end at " << offset;
    return memory_.ReadAt(offset, buffer, count);
  }

 private:
  TMemoryByteSource memory_;
};

struct WalkCase {
  const char* name;
  Bytes file;
  bool ok;
  int64_t dataOffset = 0;
  int64_t dataSize = 0;
};

std::vector<WalkCase> WalkCases() {
  const Bytes fmt = Chunk("fmt ", Fmt());
  const Bytes data = Chunk("data", Filled(100));
  const Bytes list = Chunk("LIST", Filled(26));
  std::vector<WalkCase> cases = {
      {"plain", Riff("WAVE", {fmt, data}), true, 44, 100},
      {"LIST between fmt and data", Riff("WAVE", {fmt, list, data}), true, 44 + 34, 100},
      {"odd chunk before fmt is padded", Riff("WAVE", {Chunk("junk", Filled(3)), fmt, data}), true,
       12 + 12 + 24 + 8, 100},
      {"odd chunk between fmt and data is padded",
       Riff("WAVE", {fmt, Chunk("bext", Filled(5)), data}), true, 36 + 14 + 8, 100},
      {"data size past the end is cut to the file",
       Riff("WAVE", {fmt, Chunk("data", Filled(100), 5000)}), true, 44, 100},
      {"data size 0xFFFFFFFF", Riff("WAVE", {fmt, Chunk("data", Filled(100), 0xFFFFFFFF)}), true,
       44, 100},
      {"RIFF size 0xFFFFFFFF", Riff("WAVE", {fmt, data}, 0xFFFFFFFF), true, 44, 100},
      {"data cut to the RIFF chunk", Concat(Riff("WAVE", {fmt, data}, 4 + 24 + 8 + 60), Filled(8)),
       true, 44, 60},
      {"empty data chunk", Riff("WAVE", {fmt, Chunk("data", {})}), true, 44, 0},
      {"second data chunk is not looked at", Riff("WAVE", {fmt, data, Chunk("data", Filled(8))}),
       true, 44, 100},
      {"RIFF WAVE after another top-level chunk",
       Concat(Riff("AVI ", {Chunk("data", Filled(4))}), Riff("WAVE", {fmt, data})), true, 24 + 44,
       100},
      {"data before fmt", Riff("WAVE", {data, fmt}), false},
      {"not RIFF", Renamed(Riff("WAVE", {fmt, data}), "RIFX"), false},
      {"form type not WAVE", Riff("AVI ", {fmt, data}), false},
      {"no fmt chunk", Riff("WAVE", {data}), false},
      {"no data chunk", Riff("WAVE", {fmt, list}), false},
      {"data outside a too small RIFF chunk", Riff("WAVE", {fmt, data}, 4 + 24), false},
      {"file ends inside the fmt chunk", Prefix(Riff("WAVE", {fmt, data}), 30), false},
      {"file ends inside a chunk header",
       Concat(Riff("WAVE", {fmt}, 0xFFFFFFFF), {'d', 'a', 't', 'a', 1}), false},
      {"RIFF chunk without form type", Chunk("RIFF", {'W', 'A'}), false},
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
    if (!c.ok) continue;
    EXPECT_EQ(info.DataOffset, c.dataOffset);
    EXPECT_EQ(info.DataSize, c.dataSize);
    EXPECT_EQ(info.Format, expected);
  }
}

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
    const Bytes file = Riff("WAVE", {Chunk("fmt ", c.payload), Chunk("data", Filled(4))});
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
Bytes Smpl(uint32_t loops, const std::vector<std::pair<uint32_t, uint32_t>>& points) {
  ByteWriter w;
  w.U32(0).U32(0).U32(27778).U32(60).U32(0).U32(0).U32(0).U32(loops).U32(0);
  for (const auto& [start, end] : points) w.U32(1).U32(0).U32(start).U32(end).U32(0).U32(0);
  return Chunk("smpl", w.Get());
}

TEST(RiffReader, TakesTheFirstLoopOfTheSamplerChunk) {
  const Bytes fmt = Chunk("fmt ", Fmt());
  const Bytes data = Chunk("data", Filled(100));
  struct LoopCase {
    const char* name;
    Bytes file;
    std::optional<TSampleLoop> loop;
  };
  const std::vector<LoopCase> cases = {
      {"after data", Riff("WAVE", {fmt, data, Smpl(1, {{10, 40}})}), TSampleLoop{10, 40}},
      {"before fmt", Riff("WAVE", {Smpl(1, {{10, 40}}), fmt, data}), TSampleLoop{10, 40}},
      {"the first of two", Riff("WAVE", {fmt, data, Smpl(2, {{5, 6}, {10, 40}})}),
       TSampleLoop{5, 6}},
      {"a loop of one frame", Riff("WAVE", {fmt, data, Smpl(1, {{7, 7}})}), TSampleLoop{7, 7}},
      {"no sampler chunk", Riff("WAVE", {fmt, data}), std::nullopt},
      {"no loops", Riff("WAVE", {fmt, data, Smpl(0, {})}), std::nullopt},
      {"a count without the loop", Riff("WAVE", {fmt, data, Smpl(1, {})}), std::nullopt},
      {"start after end", Riff("WAVE", {fmt, data, Smpl(1, {{40, 10}})}), std::nullopt},
      {"cut off inside the loop",
       Prefix(Riff("WAVE", {fmt, data, Smpl(1, {{10, 40}})}), 44 + 100 + 8 + 50), std::nullopt},
  };
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.name);
    TCheckedSource source(c.file);
    const TRiffWaveInfo info = ExamineRiffWave(source);
    ASSERT_TRUE(info.Ok);
    EXPECT_EQ(info.Loop, c.loop);
  }
}

TEST(RiffReader, EndsOnAFileOfEmptyChunks) {
  // Zero-sized chunks everywhere: every step must still move forward.
  ByteWriter w;
  w.Text("RIFF").U32(0xFFFFFFFF).Text("WAVE").Append(Chunk("fmt ", Fmt()));
  for (int i = 0; i < 20000; ++i) w.Text("pad ").U32(0);
  const Bytes file = w.Get();
  TCheckedSource source(file);
  EXPECT_FALSE(ExamineRiffWave(source).Ok);
}

}  // namespace
}  // namespace tolmira
