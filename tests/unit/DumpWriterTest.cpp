/*
 * Checks the bytes that BuildBankDump and BuildVoiceDump produce, both directly and by reading
 * them back through TFZStream. A bank dump is laid out in blocks of 1024 bytes: the bank's block
 * with the header at byte 1000, voice blocks of four slots, then the samples of all voices end to
 * end, padded with zeros. BankDumpRefusal names what makes a set of voices unusable, and
 * BuildBankDump must throw with that same reason.
 */
#include <gtest/gtest.h>

#include <functional>

#include "TestSupport.h"
#include "VoiceFixtures.h"
#include "streams/FZStream.h"
#include "streams/LittleEndian.h"
#include "voice/DumpWriter.h"

namespace tolmira::fz {
namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

// Voice blocks follow the bank blocks, with four slots of 256 bytes in each. With one bank, index
// 5 lies at (1 + 1) * 1024 + 1 * 256 = 2304.
size_t SlotOffset(size_t banks, size_t voice) {
  return (banks + voice / 4) * 1024 + (voice % 4) * 256;
}

// What the program's own dump reader finds in the item: its gen range.
std::vector<int16_t> ItemSamples(TFZStream& stream, size_t item, uint32_t rate) {
  stream.SelectItem(static_cast<int>(item));
  EXPECT_EQ(stream.Format()->nSamplesPerSec, rate) << item;
  std::vector<int16_t> samples, buffer(4096);
  // Read counts bytes while the buffer counts 16-bit samples, hence the 2 * 4096 asked for and the
  // n / 2 kept.
  for (int n; (n = stream.Read(buffer.data(), 2 * 4096)) > 0;)
    samples.insert(samples.end(), buffer.begin(), buffer.begin() + n / 2);
  return samples;
}

TEST(DumpWriter, BankDumpLaysEachVoiceRightAfterTheOneBefore) {
  // One voice, four that fill a voice block exactly, and five that need a second block, with an
  // empty voice among them.
  const std::vector<std::vector<TVoiceShape>> banks = {
      {{300}},
      {{300}, {1}, {1024}, {5}},
      {{300, 0, "A", {}, 10, 20}, {0}, {511}, {2}, {600, 2, "B", {}, 0, 0, 100, 400}},
  };
  for (const auto& shapes : banks) {
    SCOPED_TRACE(std::to_string(shapes.size()) + " voices");
    const std::vector<TNewVoice> voices = MakeVoices(shapes);
    const std::vector<uint8_t> dump = BuildBankDump(dkBank, BankOf(shapes, "BANK"), voices);

    const size_t voiceBlocks = (shapes.size() + 3) / 4;
    const size_t sampleArea = (1 + voiceBlocks) * 1024;
    size_t total = 0;
    for (const TVoiceShape& s : shapes) total += s.Samples;
    // Adding 1023 before dividing rounds up to whole blocks: the five voices have 1413 samples, so
    // 3072 + 2826 = 5898 bytes become 6144.
    EXPECT_EQ(dump.size(), (sampleArea + 2 * total + 1023) / 1024 * 1024);

    const TFZHeader header = TFZHeader::FromBytes(dump.data() + 1000);
    EXPECT_TRUE(header.IsAudioDump());
    EXPECT_EQ(header.Kind, dkBank);
    EXPECT_EQ(header.BankCount, 1);
    EXPECT_EQ(header.VoiceCount, shapes.size());
    EXPECT_EQ(header.BlockCount, (total + 511) / 512);
    EXPECT_EQ(header.BlockCountPlus1, header.BlockCount + 1);

    const TBankParameters bank = TBankParameters::FromBytes(dump.data());
    EXPECT_EQ(bank.VoiceCount(), shapes.size());
    uint32_t start = 0;
    for (size_t i = 0; i < voices.size(); ++i) {
      SCOPED_TRACE("voice " + std::to_string(i));
      EXPECT_EQ(bank.VoiceNumber(i), i);
      const TVoiceParameters written = TVoiceParameters::FromBytes(dump.data() + SlotOffset(1, i));
      TVoiceParameters expected = voices[i].Parameters;
      // Addresses count samples from the start of the shared sample area, so a voice's own
      // parameters, which start at 0, move up by the samples before it. Wave ends are exclusive
      // and serve as the next start: in the third set the empty second voice and the third both
      // start at 300.
      ASSERT_TRUE(expected.MoveAddresses(start));
      EXPECT_EQ(written, expected);
      EXPECT_EQ(written.WaveStart(), start);
      for (size_t s = 0; s < voices[i].Samples.size(); ++s)
        ASSERT_EQ(static_cast<int16_t>(GetU16(dump.data() + sampleArea + 2 * (start + s))),
                  voices[i].Samples[s])
            << "sample " << s;
      start = written.WaveEnd();
    }
    for (size_t b = sampleArea + 2 * total; b < dump.size(); ++b) ASSERT_EQ(dump[b], 0) << b;
  }
}

TEST(DumpWriter, BankTakesItsCountAndNumbersFromTheVoicesAndClearsTheSlotsAfterThem) {
  TBankParameters bank = TBankParameters::New();
  for (int i = 0; i < 5; ++i) bank.AddVoice({10, 20, 1, 127, 15});
  // This number and the three spare voices must not reach the dump: with two voices given, the
  // numbers become 0 and 1 and slots 2 to 63 are zeroed, while the zones in use stay.
  bank.SetVoiceNumber(0, 4);
  const auto voices = MakeVoices({{10}, {10}});
  const TBankParameters written =
      TBankParameters::FromBytes(BuildBankDump(dkFull, bank, voices).data());
  EXPECT_EQ(written.VoiceCount(), 2);
  EXPECT_EQ(written.VoiceNumber(0), 0);
  EXPECT_EQ(written.VoiceNumber(1), 1);
  EXPECT_EQ(written.Zone(1), (TKeyZone{10, 20, 1, 127, 15}));
  EXPECT_EQ(written.Output(1), 0xFF);
  for (size_t slot = 2; slot < 64; ++slot) {
    EXPECT_EQ(written.Zone(slot), (TKeyZone{0, 0, 0, 0, 0})) << slot;
    EXPECT_EQ(written.Output(slot), 0) << slot;
    EXPECT_EQ(written.VoiceNumber(slot), 0) << slot;
  }
  // The effect settings and the name are the caller's.
  EXPECT_TRUE(std::equal(bank.Bytes().begin() + 0x282, bank.Bytes().begin() + 0x3E8,
                         written.Bytes().begin() + 0x282));
}

TEST(DumpWriter, VoicesThatCannotMakeADumpAreRefusedWithTheReason) {
  struct Case {
    const char* what;
    uint8_t kind;
    std::function<void(std::vector<TNewVoice>&)> spoil;
    const char* reason;
  };
  // Each case starts from two valid voices of 100 samples. This spoils the second, which a reason
  // counting from 1 calls Voice 2.
  const auto second = [](auto change) {
    return [change](std::vector<TNewVoice>& v) { change(v[1].Parameters); };
  };
  const Case cases[] = {
      {"voice dump kind", dkVoice, [](auto&) {}, "bank or a full dump"},
      {"unknown kind", dkKind3, [](auto&) {}, "bank or a full dump"},
      {"65 voices", dkBank, [](auto& v) { v.resize(65, v[0]); }, "65 voices"},
      {"wave start", dkBank, second([](TVoiceParameters& p) { p.SetWaveStart(1); }), "Voice 2"},
      {"wave end", dkBank, second([](TVoiceParameters& p) { p.SetWaveEnd(99); }), "Voice 2"},
      {"gen end", dkBank, second([](TVoiceParameters& p) { p.SetGenEnd(101); }), "gen range"},
      {"gen backwards", dkBank, second([](TVoiceParameters& p) {
         p.SetGenStart(60);
         p.SetGenEnd(50);
       }),
       "gen range"},
      {"loop end", dkBank, second([](TVoiceParameters& p) { p.SetLoopEnd(7, 101); }), "loop 8"},
      {"loop backwards", dkBank, second([](TVoiceParameters& p) { p.SetSustainLoop(50, 40); }),
       "loop 1"},
      {"samples beyond the header's count", dkBank,
       [](auto& v) {
         // With the other voice's 100 samples the total is 0xFFFE * 512 + 1, one sample more than
         // 0xFFFE blocks hold. The count in the parameters is set to match, so that the total is
         // what gets refused.
         v[0].Samples.resize(0xFFFE * 512 + 1 - 100);
         v[0].Parameters.SetSampleCount(static_cast<uint32_t>(v[0].Samples.size()));
       },
       "samples"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TNewVoice> voices = MakeVoices({{100}, {100}});
    c.spoil(voices);
    EXPECT_NE(BankDumpRefusal(c.kind, voices).find(c.reason), std::string::npos)
        << BankDumpRefusal(c.kind, voices);
    try {
      BuildBankDump(c.kind, TBankParameters::New(), voices);
      ADD_FAILURE() << "built";
    } catch (const ECoreError& error) {
      EXPECT_EQ(error.Kind(), TCoreErrorKind::DumpRefused);
      EXPECT_EQ(error.what(), BankDumpRefusal(c.kind, voices));
    }
  }
  EXPECT_EQ(BankDumpRefusal(dkFull, MakeVoices({{100}, {100}})), "");
  // 64 voices still pass, one fewer than the case refused above.
  EXPECT_EQ(BankDumpRefusal(dkBank, std::vector<TNewVoice>(64, MakeVoice({1}, 0))), "");
}

TEST(DumpWriter, VoiceDumpHoldsTheVoiceBlockThenItsSamples) {
  const TNewVoice voice = MakeVoice({1500, 2, "SNARE       ", {}, 200, 1400}, -5000);
  const std::vector<uint8_t> dump = BuildVoiceDump(voice);
  // There is no bank block: the voice's slot sits at byte 0 and shares the first block with the
  // header. The 1500 samples need 3 blocks of 512.
  EXPECT_EQ(dump.size(), 1024 + 3 * 1024);
  const TFZHeader header = TFZHeader::FromBytes(dump.data() + 1000);
  EXPECT_EQ(header.Kind, dkVoice);
  EXPECT_EQ(header.BankCount, 0);
  EXPECT_EQ(header.VoiceCount, 1);
  EXPECT_EQ(header.BlockCount, 3);
  EXPECT_EQ(TVoiceParameters::FromBytes(dump.data()), voice.Parameters);
  TempDir dir;
  WriteFile(dir.File("snare.fzv"), dump);
  TFZStream stream(dir.File("snare.fzv"), nullptr);
  ASSERT_EQ(stream.ItemCount(), 1);
  EXPECT_EQ(ItemSamples(stream, 0, 9000), voice.Samples);
}

TEST(DumpWriter, EmptyBankCountsNoBlocks) {
  const std::vector<uint8_t> dump = BuildBankDump(dkBank, TBankParameters::New(), {});
  EXPECT_EQ(dump.size(), 1024);
  const TFZHeader header = TFZHeader::FromBytes(dump.data() + 1000);
  EXPECT_EQ(header.VoiceCount, 0);
  EXPECT_EQ(header.BlockCount, 0);
  // The exception to this field being the block count plus one: with no samples both are 0.
  EXPECT_EQ(header.BlockCountPlus1, 0);
}

// The program's own dump reader finds every voice's samples in the file.
TEST(DumpWriter, WrittenBankReadsBackThroughTheFZStream) {
  TempDir dir;
  // Five voices put the last slot in a second voice block, and after the first voice none starts
  // on a block boundary: the starts are 700, 1213, 1214 and 3214.
  const std::vector<TVoiceShape> shapes = {{700}, {513, 1}, {1}, {2000, 2}, {64}};
  const std::vector<TNewVoice> voices = MakeVoices(shapes);
  WriteFile(dir.File("bank.fzb"), BuildBankDump(dkBank, BankOf(shapes, "B"), voices));
  TFZStream stream(dir.File("bank.fzb"), nullptr);
  ASSERT_TRUE(stream.IsValid());
  ASSERT_EQ(stream.ItemCount(), static_cast<int>(voices.size()));
  for (size_t i = 0; i < voices.size(); ++i)
    EXPECT_EQ(ItemSamples(stream, i, voices[i].Parameters.Rate()), voices[i].Samples) << i;
}

}  // namespace
}  // namespace tolmira::fz
