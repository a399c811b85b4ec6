/*
 * Checks how ReadDump turns the bytes of a bank, full or voice dump into voices, key zones,
 * samples and loops. Some dumps come from BuildBankDump, so that what was written can be compared
 * with what is read; others are made by FZDump or patched by hand. A reading ends either in a
 * refusal with its reason and no contents, or in contents whose notes tell what is missing or out
 * of range. BankVoices then lists a bank's slots, and Sound works out what one voice plays.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "TestSupport.h"
#include "VoiceFixtures.h"
#include "streams/FileStream.h"
#include "streams/LittleEndian.h"
#include "voice/DumpContents.h"
#include "voice/DumpWriter.h"

namespace tolmira::fz {
namespace {

using testsupport::Bytes;
using testsupport::FZDump;
using testsupport::TempDir;
using testsupport::WriteFile;

// A piano of three voices over the keyboard; the middle one at 18000 Hz,
// with a loop that runs to its end and a gen range inside its wave.
const std::vector<TVoiceShape> kPiano = {
    {700, 0, "PIANO LOW   ", {21, 59, 1, 127, 48}, 100, 650},
    {513, 1, "PIANO MID   ", {60, 83, 1, 127, 72}, 13, 500, 13, 500},
    {1, 0, "PIANO TOP   ", {84, 108, 64, 127, 96}},
};

// A function that returns a value cannot use the ASSERT macros, which return without one. A
// refusal is therefore recorded by EXPECT_EQ, and the throw ends the test before the empty
// Contents is dereferenced.
TDumpContents Read(const std::vector<uint8_t>& bytes) {
  TDumpReading reading = ReadDump(bytes.data(), bytes.size());
  EXPECT_EQ(reading.Refusal, "");
  if (!reading.Contents) throw std::runtime_error("refused: " + reading.Refusal);
  return std::move(*reading.Contents);
}

// Ends each line with a newline, so one comparison covers the number, wording and order of the
// notes, and no notes give an empty string.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// --- reading what was written ------------------------------------------------

void ExpectThePiano(const TDumpContents& c, const std::vector<TNewVoice>& voices) {
  EXPECT_EQ(Joined(c.Notes), "");
  ASSERT_EQ(c.Banks.size(), 1u);
  EXPECT_EQ(c.Banks[0].Name(), "GRAND");
  ASSERT_EQ(c.Voices.size(), kPiano.size());
  const std::vector<TBankVoice> bankVoices = c.BankVoices(0);
  ASSERT_EQ(bankVoices.size(), kPiano.size());
  for (size_t i = 0; i < kPiano.size(); ++i) {
    SCOPED_TRACE("voice " + std::to_string(i));
    const TVoiceShape& shape = kPiano[i];
    EXPECT_TRUE(c.Voices[i].InFile);
    EXPECT_EQ(bankVoices[i].Slot, i);
    EXPECT_EQ(bankVoices[i].Voice, i);
    EXPECT_EQ(bankVoices[i].Zone, shape.Zone);

    const TVoiceSound sound = c.Sound(i);
    const auto& all = voices[i].Samples;
    // GenEnd 0 in a shape stands for the end of the wave, so the one-sample top voice is expected
    // as [0, 1). The middle voice is expected as [13, 500), 487 of its 513 samples.
    const size_t genStart = shape.GenStart,
                 genEnd = shape.GenEnd > 0 ? shape.GenEnd : shape.Samples;
    EXPECT_EQ(sound.Samples, std::vector<int16_t>(all.begin() + genStart, all.begin() + genEnd));
    EXPECT_FALSE(sound.Cut);
    EXPECT_EQ(sound.Rate, voices[i].Parameters.Rate());
    // Trailing padding is expected to be gone: "PIANO MID   " reads as "PIANO MID", with the inner
    // space kept.
    EXPECT_EQ(sound.Name, shape.Name.substr(0, shape.Name.find_last_not_of(' ') + 1));
    EXPECT_EQ(sound.OriginalKey, shape.Zone.OriginalKey);
    EXPECT_EQ(sound.LowestKey, shape.Zone.LowestKey);
    EXPECT_EQ(sound.HighestKey, shape.Zone.HighestKey);
    if (shape.LoopEnd > 0) {
      // Loop positions in a sound count from its first sounding sample, not from the start of the
      // wave: 13 to 500 with gen start 13 becomes 0 to 487.
      const TVoiceLoop loop{0, shape.LoopStart - shape.GenStart, shape.LoopEnd - shape.GenStart};
      EXPECT_EQ(sound.Loops, std::vector<TVoiceLoop>{loop});
      EXPECT_EQ(sound.SustainLoop, loop);
    } else {
      EXPECT_TRUE(sound.Loops.empty());
      EXPECT_FALSE(sound.SustainLoop);
    }
  }
}

TEST(DumpContents, BankWrittenAndReadBackGivesItsVoicesSamplesZonesAndLoops) {
  const std::vector<TNewVoice> voices = MakeVoices(kPiano);
  const std::vector<uint8_t> dump = BuildBankDump(dkBank, BankOf(kPiano, "GRAND"), voices);
  ExpectThePiano(Read(dump), voices);
}

TEST(DumpContents, FullDumpFileReadsAsTheBankItHolds) {
  TempDir dir;
  const std::vector<TNewVoice> voices = MakeVoices(kPiano);
  const std::vector<uint8_t> dump = BuildBankDump(dkFull, BankOf(kPiano, "GRAND"), voices);
  WriteFile(dir.File("piano.fzf"), dump);
  const TDumpReading reading = ReadDumpFile(dir.File("piano.fzf"));
  ASSERT_TRUE(reading.Contents) << reading.Refusal;
  EXPECT_EQ(reading.Contents->Header.Kind, dkFull);
  ExpectThePiano(*reading.Contents, voices);
  // A missing file throws, whereas a file that is read but is no dump comes back as a refusal.
  EXPECT_THROW(ReadDumpFile(dir.File("missing.fzf")), ECoreError);
}

// --- damaged and foreign files ------------------------------------------------

TEST(DumpContents, FileThatIsNoAudioDumpIsRefusedWithTheReason) {
  struct Case {
    const char* what;
    Bytes file;
    const char* reason;
  };
  // The header starts at byte 1000 and ends at 1016, so the cut to 1015 below leaves it one byte
  // short.
  const auto cut = [](Bytes f, size_t size) {
    f.resize(size);
    return f;
  };
  const auto withIdentifier = [](uint32_t id) {
    Bytes f = FZDump(dkBank, 1, 1, 2048);
    PutU32(f.data() + 1000, id);
    return f;
  };
  const Case cases[] = {
      {"empty", {}, "too short"},
      {"header cut", cut(FZDump(dkVoice, 0, 1, 1024), 1015), "too short"},
      {"other identifier", withIdentifier(0x1C679069), "no FZ"},
      {"kind 3", FZDump(dkKind3, 1, 1, 2048), "no FZ"},
      {"65 voices", FZDump(dkBank, 1, 65, 100000), "65 voices"},
  };
  for (const Case& c : cases) {
    const TDumpReading reading = ReadDump(c.file.data(), c.file.size());
    EXPECT_FALSE(reading.Contents) << c.what;
    EXPECT_NE(reading.Refusal.find(c.reason), std::string::npos)
        << c.what << ": " << reading.Refusal;
  }
  // 64 voices is the highest count accepted, one below the refused case above. A bank without
  // voices is accepted too.
  const Bytes most = FZDump(dkBank, 1, 64, 1024);
  const TDumpReading reading = ReadDump(most.data(), most.size());
  ASSERT_TRUE(reading.Contents) << reading.Refusal;
  EXPECT_EQ(reading.Contents->Voices.size(), 64u);
  const TDumpContents none = Read(BuildBankDump(dkBank, TBankParameters::New(), {}));
  EXPECT_TRUE(none.Voices.empty());
  EXPECT_TRUE(none.Samples.empty());
  EXPECT_EQ(Joined(none.Notes), "");
}

// The piano's file cut short: what the file still holds is read, the rest
// is listed empty and noted.
TEST(DumpContents, TruncatedFileKeepsWhatItHoldsAndNotesTheRest) {
  const std::vector<TVoiceShape> shapes = {{300}, {300}, {300}, {300}, {300}};
  const std::vector<TNewVoice> voices = MakeVoices(shapes);
  const std::vector<uint8_t> whole = BuildBankDump(dkBank, BankOf(shapes, "CUT"), voices);
  // One bank block, then two voice blocks, since five voices at four to a block need a second one.
  const size_t sampleArea = 3 * 1024;
  struct Case {
    const char* where;
    size_t size;
    size_t voicesInFile;
    std::vector<size_t> samplesHeld;
    std::string notes;
  };
  // The first cut leaves 650 samples and an odd byte that makes no sample, so voice 3, which
  // starts at 600, keeps 50. The second leaves 100 of the 256 bytes of voice 5's slot, too few for
  // its parameters, and no samples at all. The third ends 8 bytes before the first block does,
  // which already costs the bank its parameters. Notes on parameters come before notes on samples.
  const Case cases[] = {
      {"inside voice 3's samples",
       sampleArea + 2 * 650 + 1,
       5,
       {300, 300, 50, 0, 0},
       "Voice 3: its samples run to 900, past the 650 the file holds\n"
       "Voice 4: its samples run to 1200, past the 650 the file holds\n"
       "Voice 5: its samples run to 1500, past the 650 the file holds\n"},
      {"inside voice 5's slot",
       2 * 1024 + 100,
       4,
       {0, 0, 0, 0, 0},
       "Voice 5: its parameters lie past the end of the file\n"
       "Voice 1: its samples run to 300, past the 0 the file holds\n"
       "Voice 2: its samples run to 600, past the 0 the file holds\n"
       "Voice 3: its samples run to 900, past the 0 the file holds\n"
       "Voice 4: its samples run to 1200, past the 0 the file holds\n"},
      {"right after the header",
       1016,
       0,
       {0, 0, 0, 0, 0},
       "Bank 1: its parameters lie past the end of the file\n"
       "Voice 1: its parameters lie past the end of the file\n"
       "Voice 2: its parameters lie past the end of the file\n"
       "Voice 3: its parameters lie past the end of the file\n"
       "Voice 4: its parameters lie past the end of the file\n"
       "Voice 5: its parameters lie past the end of the file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const TDumpContents contents = Read({whole.begin(), whole.begin() + c.size});
    EXPECT_EQ(Joined(contents.Notes), c.notes);
    ASSERT_EQ(contents.Voices.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(contents.Voices[i].InFile, i < c.voicesInFile) << i;
      const TVoiceSound sound = contents.Sound(i);
      const std::vector<int16_t> held(voices[i].Samples.begin(),
                                      voices[i].Samples.begin() + c.samplesHeld[i]);
      EXPECT_EQ(sound.Samples, held) << i;
      // Cut marks a voice whose parameters were read but whose samples are not all there. A voice
      // without parameters gives an empty sound that does not count as cut.
      EXPECT_EQ(sound.Cut, contents.Voices[i].InFile && c.samplesHeld[i] < 300) << i;
    }
  }
}

// An end of 0xFFFFFFFF would wrap if doubled into a byte offset in 32 bits. What is expected is
// the part of the range that the file holds: nothing from 0xFFFFFFF0 on, all 100 samples from 0
// on, and nothing for a range from 60 back to 50.
TEST(DumpContents, AddressesFarPastTheFileOrUpsideDownReadAsNothing) {
  struct Case {
    uint32_t genStart, genEnd;
    const char* note;
  };
  for (Case c : {Case{0xFFFFFFF0, 0xFFFFFFFF, "run to 4294967295"},
                 {0, 0xFFFFFFFF, "run to 4294967295"},
                 {60, 50, "gen end 50 lies before gen start 60"}}) {
    SCOPED_TRACE(c.note);
    Bytes file = FZDump(dkVoice, 0, 1, 1024 + 200);
    testsupport::PutFZVoice(file, 0, c.genStart, c.genEnd, 0);
    PutU32(file.data() + 0x04, c.genEnd);
    PutU32(file.data() + 0x14, c.genStart + 1);
    PutU32(file.data() + 0x34, c.genEnd);
    const TDumpContents contents = Read(file);
    const TVoiceSound sound = contents.Sound(0);
    EXPECT_EQ(sound.Samples.size(), c.genStart == 0 ? 100u : 0u);
    EXPECT_TRUE(sound.Cut);
    EXPECT_TRUE(sound.Loops.empty());
    // The loop is dropped as well, but only the gen range earns a note.
    ASSERT_EQ(contents.Notes.size(), 1u);
    EXPECT_NE(contents.Notes[0].find(c.note), std::string::npos) << contents.Notes[0];
  }
}

// One voice sounding [10, 60) of 100 samples, its loops set case by case.
TEST(DumpContents, SoundKeepsTheLoopsInsideItsSamplesAndFindsTheSustainedOne) {
  struct Loop {
    size_t number;
    uint32_t start, end;
  };
  struct Case {
    const char* what;
    std::vector<Loop> loops;
    uint8_t sustain;
    std::vector<TVoiceLoop> kept;
    std::optional<TVoiceLoop> sustained;
    uint32_t genEnd = 60;
  };
  // Kept loops move back by the gen start of 10, so 20 to 30 becomes 10 to 20, and they keep their
  // number: loop 5 stays 5. Ends are exclusive, so 60 is still inside and 61 is not. In the last
  // case 90 to 101 lies within the gen range up to 200 but passes the 100 samples held, so it is
  // left out.
  const Case cases[] = {
      {"one loop", {{0, 20, 30}}, 0, {{0, 10, 20}}, TVoiceLoop{0, 10, 20}},
      {"to the gen end", {{0, 10, 60}}, 0, {{0, 0, 50}}, TVoiceLoop{0, 0, 50}},
      {"length 0", {{0, 30, 30}}, 0, {}, std::nullopt},
      {"before gen start", {{0, 9, 30}}, 0, {}, std::nullopt},
      {"past gen end", {{0, 20, 61}}, 0, {}, std::nullopt},
      {"backwards", {{0, 30, 20}}, 0, {}, std::nullopt},
      {"sustain by number",
       {{0, 20, 30}, {5, 40, 50}},
       5,
       {{0, 10, 20}, {5, 30, 40}},
       TVoiceLoop{5, 30, 40}},
      {"sustain on a loop left out", {{0, 20, 30}, {1, 30, 30}}, 1, {{0, 10, 20}}, std::nullopt},
      {"sustain number past the eight", {{0, 20, 30}}, 8, {{0, 10, 20}}, std::nullopt},
      {"past the file's samples", {{0, 20, 30}, {1, 90, 101}}, 1, {{0, 10, 20}}, std::nullopt, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDumpContents contents;
    contents.Samples = Samples(100, 0);
    TVoiceParameters p = TVoiceParameters::New(0);
    // No call sets the gen end by itself, so it has to follow from the sample count given here.
    p.SetSampleCount(c.genEnd);
    p.SetGenStart(10);
    for (const Loop& l : c.loops) {
      p.SetLoopStart(l.number, l.start);
      p.SetLoopEnd(l.number, l.end);
    }
    p.SetSustainLoopNumber(c.sustain);
    contents.Voices.push_back({p, true});
    const TVoiceSound sound = contents.Sound(0);
    EXPECT_EQ(sound.Samples.size(), std::min<size_t>(c.genEnd, 100) - 10);
    EXPECT_EQ(sound.Loops, c.kept);
    EXPECT_EQ(sound.SustainLoop, c.sustained);
  }
}

TEST(DumpContents, BankListsItsSlotsByVoiceNumberAndLeavesOutNumbersThatAreNoVoice) {
  const std::vector<TVoiceShape> shapes = {{10}, {10}, {10}};
  std::vector<uint8_t> dump = BuildBankDump(dkBank, BankOf(shapes, "B"), MakeVoices(shapes));
  TBankParameters bank = TBankParameters::FromBytes(dump.data());
  bank.SetVoiceCount(4);
  bank.SetZone(3, {1, 2, 3, 4, 5});
  // The slots now play voices 2, 3, 0 and 0 of a dump that holds voices 0 to 2. Slot 1 drops out,
  // the others keep their slot numbers, and voice 0 is listed twice. The note counts from 1, so it
  // speaks of slot 2 and voice 4.
  bank.SetVoiceNumber(0, 2);
  bank.SetVoiceNumber(1, 3);
  bank.SetVoiceNumber(2, 0);
  bank.SetVoiceNumber(3, 0);
  // Only the bytes before the header: it shares the bank's first block.
  std::copy(bank.Bytes().begin(), bank.Bytes().begin() + 1000, dump.begin());
  const TDumpContents c = Read(dump);
  const std::vector<TBankVoice> voices = c.BankVoices(0);
  ASSERT_EQ(voices.size(), 3u);
  EXPECT_EQ(voices[0].Slot, 0u);
  EXPECT_EQ(voices[0].Voice, 2u);
  EXPECT_EQ(voices[1].Slot, 2u);
  EXPECT_EQ(voices[1].Voice, 0u);
  EXPECT_EQ(voices[2].Slot, 3u);
  EXPECT_EQ(voices[2].Voice, 0u);
  EXPECT_EQ(voices[2].Zone, (TKeyZone{1, 2, 3, 4, 5}));
  EXPECT_EQ(Joined(c.Notes), "Bank 1: slot 2 plays voice 4, and the dump holds 3\n");
  EXPECT_TRUE(c.BankVoices(1).empty());
}

TEST(DumpContents, BankThatDeclaresMoreThan64VoicesListsItsSlots) {
  const auto voices = MakeVoices(std::vector<TVoiceShape>(64, {2}));
  std::vector<uint8_t> dump = BuildBankDump(dkBank, TBankParameters::New(), voices);
  // Overwrites the count at the start of the bank's block and leaves the header's 64 alone. The
  // list stops at 64 slots, while the note gives the declared 300.
  PutU16(dump.data(), 300);
  const TDumpContents c = Read(dump);
  EXPECT_EQ(c.BankVoices(0).size(), 64u);
  EXPECT_EQ(Joined(c.Notes), "Bank 1: 300 voices declared, where a bank has room for 64\n");
}

}  // namespace
}  // namespace tolmira::fz
