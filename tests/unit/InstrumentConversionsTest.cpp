/*
 * Runs instrument conversions in both directions between FZ dumps and SFZ files with WAV samples,
 * on real files in a temporary folder. The dump tests build a bank or voice with known values,
 * convert it and read the WAV and SFZ results back; the SFZ tests write samples and text, convert
 * them and read the dump through Contents. Loop ends need care throughout: dumps and opened audio
 * hold the end one past the last sample, while SFZ text and the smpl chunk name the last sample
 * itself. Refused conversions are also checked for files they must not leave behind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "VoiceFixtures.h"
#include "audio/Audio.h"
#include "convert/DumpToSfz.h"
#include "convert/SfzToDump.h"
#include "voice/DumpContents.h"
#include "voice/SfzReader.h"

namespace tolmira {
namespace {

using fz::TKeyZone;
using fz::TVoiceShape;
using testsupport::Bytes;
using testsupport::ByteWriter;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

Bytes TextBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string Text(const std::string& path) {
  const Bytes bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// A bank as FZ owners make them: a split at middle C, two velocity layers
// above it, voices at each of the FZ's rates, one sounding only a part of
// its wave, two of them looped.
const std::vector<TVoiceShape> kBankShapes = {
    {600, 0, "BASS        ", TKeyZone{0, 59, 1, 127, 48}, 100, 600},
    {500, 1, "PIANO SOFT  ", TKeyZone{60, 127, 1, 90, 72}, 0, 0, 20, 480},
    {400, 2, "PIANO HARD  ", TKeyZone{60, 127, 91, 127, 72}, 50, 300},
};

// The bank and the voices are both built from kBankShapes, so their entries line up. In a shape
// the zone gives the lowest and highest key, the lowest and highest velocity and the root; the
// pairs after it are the loop's start and end, then the start and end of the part that sounds.
// PIANO SOFT has 0, 0 for no loop and sounds from 20 to 480. Several tests rely on these exact
// numbers.
std::string WriteBank(const TempDir& dir, const std::string& name, uint8_t kind = fz::dkBank) {
  const Bytes dump =
      fz::BuildBankDump(kind, fz::BankOf(kBankShapes, "MY BANK"), fz::MakeVoices(kBankShapes));
  const std::string path = dir.File(name);
  WriteFile(path, dump);
  return path;
}

// A function that returns a value cannot use ASSERT, so an unreadable dump is recorded as a
// failure with its refusal text and empty contents go back. The caller keeps running, and should
// check sizes before it indexes banks or voices.
fz::TDumpContents Contents(const std::string& path) {
  fz::TDumpReading reading = fz::ReadDumpFile(path);
  EXPECT_TRUE(reading.Contents.has_value()) << reading.Refusal;
  return reading.Contents ? *reading.Contents : fz::TDumpContents{};
}

TEST(DumpToSfz, WritesEveryVoiceAndAnSfzFilePerBank) {
  TempDir dir;
  const std::string dump = WriteBank(dir, "Strings.fzb");
  std::filesystem::create_directory(dir.File("out"));
  const TInstrumentResult result = ConvertDumpToSfz(dump, dir.File("out"), false);
  ASSERT_TRUE(result.Ok()) << result.Error;
  // Names are made of the dump's stem, the voice's number from 01 and the voice's name, with the
  // padding dropped and the inner space turned into an underscore: "PIANO SOFT  " gives
  // Strings-02-PIANO_SOFT.wav. The order matters too, the WAV files first and the SFZ file last.
  const std::vector<std::string> expected = {
      dir.File("out/Strings-01-BASS.wav"), dir.File("out/Strings-02-PIANO_SOFT.wav"),
      dir.File("out/Strings-03-PIANO_HARD.wav"), dir.File("out/Strings-bank1.sfz")};
  EXPECT_EQ(result.Written, expected);
  ASSERT_EQ(result.Warnings.size(), 1u);
  EXPECT_NE(result.Warnings[0].find("envelopes, filter and LFO"), std::string::npos);

  // The part that sounds, at its rate, with its root note and sustain loop.
  TAudio soft;
  soft.Open(expected[1], nullptr);
  // Format() is dereferenced next, so a WAV that did not open has to end the test here.
  ASSERT_TRUE(soft.IsValid());
  EXPECT_EQ(soft.Format()->nSamplesPerSec, 18000u);
  // PIANO SOFT has 500 samples and sounds from 20 to 480, so 480 - 20 = 460 frames are written.
  EXPECT_EQ(soft.FrameCount(), 460);
  EXPECT_EQ(soft.SamplerInfo().RootNote, 72);
  EXPECT_EQ(soft.SamplerInfo().Loop, std::nullopt);
  TAudio bass;
  bass.Open(expected[0], nullptr);
  EXPECT_EQ(bass.SamplerInfo().Loop, (TSampleLoop{100, 600}));
  EXPECT_EQ(bass.SamplerInfo().RootNote, 48);

  const sfz::TSfzInstrument sfz = sfz::ParseSfz(Text(expected[3]));
  EXPECT_TRUE(sfz.Warnings.empty());
  ASSERT_EQ(sfz.Regions.size(), 3u);
  const sfz::TSfzRegion& hard = sfz.Regions[2];
  EXPECT_EQ(hard.Sample, "Strings-03-PIANO_HARD.wav");
  EXPECT_EQ(std::vector<int>({hard.LoKey, hard.HiKey, hard.LoVel, hard.HiVel}),
            std::vector<int>({60, 127, 91, 127}));
  EXPECT_EQ(hard.PitchKeycenter, 72);
  EXPECT_EQ(hard.LoopMode, "loop_sustain");
  EXPECT_EQ(hard.LoopStart, 50u);
  EXPECT_EQ(hard.LoopEnd, 299u);  // SFZ counts the loop's last sample
  EXPECT_EQ(sfz.Regions[1].LoopMode, "no_loop");
}

// Out to SFZ and back: the same key and velocity splits, root notes, rates,
// samples and loops, in a full dump or a bank dump as the name says.
TEST(Instruments, ABankGoesToSfzAndComesBackWithTheSameSplits) {
  TempDir dir;
  const std::string dump = WriteBank(dir, "orig.fzb");
  ASSERT_TRUE(ConvertDumpToSfz(dump, dir.Path().string(), false).Ok());
  // Both rounds read the same orig-bank1.sfz, so the extension of the output is all that can
  // decide between dkFull and dkBank.
  for (const char* out : {"back.fzf", "back.fzb"}) {
    SCOPED_TRACE(out);
    TSfzToDumpOptions options;
    options.Output = dir.File(out);
    const TInstrumentResult result = ConvertSfzToDump(dir.File("orig-bank1.sfz"), options);
    ASSERT_TRUE(result.Ok()) << result.Error;
    EXPECT_EQ(result.Written, std::vector<std::string>{dir.File(out)});

    const fz::TDumpContents before = Contents(dump), after = Contents(dir.File(out));
    EXPECT_EQ(after.Header.Kind, std::string(out) == "back.fzf" ? fz::dkFull : fz::dkBank);
    ASSERT_EQ(after.Banks.size(), 1u);
    // The names do change on the way: the bank was MY BANK and takes the stem of the SFZ file, and
    // the first voice was BASS and takes the stem of its WAV file.
    EXPECT_EQ(after.Banks[0].Name(), "orig-bank1");
    const std::vector<fz::TBankVoice> was = before.BankVoices(0), is = after.BankVoices(0);
    ASSERT_EQ(is.size(), was.size());
    for (size_t i = 0; i < is.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(is[i].Zone, was[i].Zone);
      const fz::TVoiceSound a = before.Sound(was[i].Voice), b = after.Sound(is[i].Voice);
      EXPECT_EQ(b.Samples, a.Samples);
      EXPECT_EQ(b.Rate, a.Rate);
      EXPECT_EQ(b.OriginalKey, a.OriginalKey);
      // Both sides must agree on having a loop before either optional is dereferenced below.
      ASSERT_EQ(b.SustainLoop.has_value(), a.SustainLoop.has_value());
      if (a.SustainLoop) {
        EXPECT_EQ(b.SustainLoop->Start, a.SustainLoop->Start);
        EXPECT_EQ(b.SustainLoop->End, a.SustainLoop->End);
      }
    }
    EXPECT_EQ(after.Sound(0).Name, "orig-01-BASS");
  }
}

TEST(DumpToSfz, AVoiceDumpGetsOneSfzFileFromItsOwnKeysAndReplacesNothing) {
  TempDir dir;
  // Each slash in this name becomes an underscore and the dots stay, giving .._.._evil. The zone's
  // keys 36 to 96 and root 60 are what the single region must show, as a voice dump has no bank to
  // take them from.
  fz::TNewVoice voice = fz::MakeVoice({300, 0, "../../evil", TKeyZone{36, 96, 1, 127, 60}}, 0);
  WriteFile(dir.File("kick.fzv"), fz::BuildVoiceDump(voice));
  const TInstrumentResult first =
      ConvertDumpToSfz(dir.File("kick.fzv"), dir.Path().string(), false);
  ASSERT_TRUE(first.Ok()) << first.Error;
  // The voice's name cannot lead out of the folder.
  EXPECT_EQ(first.Written,
            (std::vector<std::string>{dir.File("kick-01-.._.._evil.wav"), dir.File("kick.sfz")}));
  const sfz::TSfzInstrument sfz = sfz::ParseSfz(Text(dir.File("kick.sfz")));
  ASSERT_EQ(sfz.Regions.size(), 1u);
  EXPECT_EQ(sfz.Regions[0].LoKey, 36);
  EXPECT_EQ(sfz.Regions[0].HiKey, 96);
  EXPECT_EQ(sfz.Regions[0].PitchKeycenter, 60);

  const Bytes before = ReadFile(dir.File("kick.sfz"));
  // The two outputs are now in different states: the SFZ file exists with other content and the
  // WAV file is gone. A converter that wrote its samples before it looked for existing files would
  // bring the WAV back, which the checks after the refusal would catch.
  WriteFile(dir.File("kick.sfz"), {'x'});
  std::filesystem::remove(dir.File("kick-01-.._.._evil.wav"));
  const TInstrumentResult again =
      ConvertDumpToSfz(dir.File("kick.fzv"), dir.Path().string(), false);
  EXPECT_FALSE(again.Ok());
  EXPECT_NE(again.Error.find("kick.sfz already exists"), std::string::npos) << again.Error;
  EXPECT_EQ(again.Problem, TInstrumentProblem::ipFileExists);
  EXPECT_TRUE(again.Written.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.File("kick-01-.._.._evil.wav")));
  // The last argument allows replacing. Comparing with the bytes saved earlier shows that the
  // placeholder is gone and that the same dump gives the same SFZ text again.
  EXPECT_TRUE(ConvertDumpToSfz(dir.File("kick.fzv"), dir.Path().string(), true).Ok());
  EXPECT_EQ(ReadFile(dir.File("kick.sfz")), before);
}

// Some tools write a bank block that lists no voices: each voice then plays
// over its own keys.
TEST(DumpToSfz, ABankThatListsNoVoicesPlaysEachOverItsOwnKeys) {
  TempDir dir;
  const std::string dump = WriteBank(dir, "bare.fzb");
  Bytes bytes = ReadFile(dump);
  // Only the count is cleared. The voices and their own zones stay in the dump, so the three
  // regions expected below can come from nowhere else.
  bytes[0] = bytes[1] = 0;  // the bank's voice count
  WriteFile(dump, bytes);
  const TInstrumentResult result = ConvertDumpToSfz(dump, dir.Path().string(), false);
  ASSERT_TRUE(result.Ok()) << result.Error;
  EXPECT_EQ(result.Warnings.front(),
            dump + ": its bank lists no voices: each plays over its own keys");
  const sfz::TSfzInstrument sfz = sfz::ParseSfz(Text(dir.File("bare-bank1.sfz")));
  ASSERT_EQ(sfz.Regions.size(), 3u);
  EXPECT_EQ(sfz.Regions[1].LoKey, 60);
  EXPECT_EQ(sfz.Regions[1].HiKey, 127);
  EXPECT_EQ(sfz.Regions[0].PitchKeycenter, 48);
}

// A 16-bit mono WAV file with a smpl chunk when a root note or a loop (the
// last frame inclusive) is given.
void WriteSample(const std::string& path, uint32_t rate, size_t frames,
                 std::optional<uint32_t> root = {}, std::optional<TSampleLoop> loop = {}) {
  Bytes data;
  for (size_t i = 0; i < frames; ++i) {
    // The cast to unsigned comes before the split into bytes, low byte first as WAV has it, so the
    // shift works on a non-negative value for the negative half of the sine too.
    const auto v = static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(0.05 * double(i))));
    data.push_back(static_cast<uint8_t>(v));
    data.push_back(static_cast<uint8_t>(v >> 8));
  }
  std::vector<Bytes> chunks = {
      testsupport::RiffChunk("fmt ", testsupport::WavFormat(1, 1, rate, 16)),
      testsupport::RiffChunk("data", data)};
  if (root || loop) {
    ByteWriter smpl;
    // The order of the smpl header is fixed: maker, product, sample period in nanoseconds (27777
    // at 36000 Hz), root note, pitch fraction, two SMPTE fields, then the loop count and the size
    // of extra data. A sample given a loop but no root still gets root 60 here, so it cannot stand
    // for a sample without a root note.
    smpl.U32(0).U32(0).U32(1000000000 / rate).U32(root.value_or(60)).U32(0).U32(0).U32(0);
    smpl.U32(loop ? 1 : 0).U32(0);
    // A loop record is its id, type, start, end, fraction and play count. The end is written as
    // given, so callers pass the last frame: {442, 881} covers 440 frames.
    if (loop) smpl.U32(0).U32(0).U32(loop->Start).U32(loop->End).U32(0).U32(0);
    chunks.push_back(testsupport::RiffChunk("smpl", smpl.Get()));
  }
  WriteFile(path, testsupport::RiffFile("WAVE", chunks));
}

TSfzToDumpOptions Output(const std::string& path) {
  TSfzToDumpOptions options;
  options.Output = path;
  return options;
}

// One voice per file, its root from its smpl chunk or its name, the keys
// between two roots shared halfway and the middle key the lower one's.
TEST(SfzToDump, AFolderOfSamplesBecomesABankSplitBetweenTheirRoots) {
  // This test runs the sox command to make its FLAC sample and fails where sox is not installed.
  TempDir dir;
  std::filesystem::create_directory(dir.File("Grand Piano"));
  WriteSample(dir.File("Grand Piano/Piano C4.wav"), 36000, 1000);
  WriteSample(dir.File("Grand Piano/piano-e4.wav"), 36000, 1000);
  WriteSample(dir.File("Grand Piano/high.wav"), 36000, 1000, 67);
  WriteFile(dir.File("Grand Piano/notes.txt"), {'x'});
  // Any sound the program reads is a sample; a dump already made is none.
  ASSERT_EQ(std::system(("sox -n -r 36000 -c 1 -b 16 '" + dir.File("Grand Piano/Piano G5.flac") +
                         "' synth 0.03 sine 440 >/dev/null 2>&1")
                            .c_str()),
            0);
  testsupport::WriteFZVoice(dir.File("Grand Piano/made.fzv"), 512);
  const TInstrumentResult result =
      ConvertSfzToDump(dir.File("Grand Piano"), Output(dir.File("piano.fzb")));
  ASSERT_TRUE(result.Ok()) << result.Error;
  const fz::TDumpContents contents = Contents(dir.File("piano.fzb"));
  ASSERT_EQ(contents.Banks.size(), 1u);
  EXPECT_EQ(contents.Banks[0].Name(), "Grand Piano");
  // Roots 60, 64, 67 and 79 give the splits. Between 60 and 64 the middle key 62 goes to the lower
  // voice, 64 and 67 meet between 65 and 66, and 67 and 79 share at 73. The outer voices reach on
  // to keys 0 and 127.
  struct Split {
    const char* name;
    int lo, hi, root;
  };
  // Up the keyboard.
  const Split splits[] = {{"Piano C4", 0, 62, 60},
                          {"piano-e4", 63, 65, 64},
                          {"high", 66, 73, 67},
                          {"Piano G5", 74, 127, 79}};
  // Voices come in the order of their roots, not of their file names: high.wav is third. The count
  // of four also shows that notes.txt and made.fzv were passed over.
  const std::vector<fz::TBankVoice> voices = contents.BankVoices(0);
  ASSERT_EQ(voices.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(splits[i].name);
    EXPECT_EQ(voices[i].Zone.LowestKey, splits[i].lo);
    EXPECT_EQ(voices[i].Zone.HighestKey, splits[i].hi);
    EXPECT_EQ(voices[i].Zone.OriginalKey, splits[i].root);
    EXPECT_EQ(contents.Sound(voices[i].Voice).Name, splits[i].name);
  }

  // This sample has neither a smpl chunk nor a note in its name, and one such file refuses the
  // whole folder. The new output name keeps piano.fzb from the first run out of the matter.
  WriteSample(dir.File("Grand Piano/pad.wav"), 36000, 1000);
  const TInstrumentResult refused =
      ConvertSfzToDump(dir.File("Grand Piano"), Output(dir.File("piano2.fzb")));
  EXPECT_FALSE(refused.Ok());
  EXPECT_NE(refused.Error.find("pad.wav has no root note"), std::string::npos) << refused.Error;
  EXPECT_FALSE(std::filesystem::exists(dir.File("piano2.fzb")));
}

TEST(SfzToDump, AnSfzFileGivesItsRegionsWithWhatTheyInherit) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("samples"));
  WriteSample(dir.File("samples/a.wav"), 44100, 4410, std::nullopt, TSampleLoop{442, 881});
  WriteSample(dir.File("samples/b.wav"), 22050, 2205);
  WriteFile(dir.File("inst.sfz"), TextBytes(R"(<control> default_path=samples/
<global> ampeg_release=0.5
<group> lovel=64 hivel=127
<region> sample=a.wav lokey=c3 hikey=b3 pitch_keycenter=60
<region> sample=b.wav key=72 loop_mode=loop_continuous loop_start=100 loop_end=199 cutoff=800
)"));
  const TInstrumentResult result =
      ConvertSfzToDump(dir.File("inst.sfz"), Output(dir.File("i.fzf")));
  ASSERT_TRUE(result.Ok()) << result.Error;
  // Unkept opcodes share one warning, counted by region after inheritance: ampeg_release stands
  // once under <global> but reaches both regions.
  ASSERT_EQ(result.Warnings.size(), 1u);
  EXPECT_EQ(result.Warnings[0],
            "opcodes the FZ has no field for are not kept: ampeg_release (2 regions), cutoff (1 "
            "region)");
  const fz::TDumpContents contents = Contents(dir.File("i.fzf"));
  ASSERT_EQ(contents.Header.Kind, fz::dkFull);
  const std::vector<fz::TBankVoice> voices = contents.BankVoices(0);
  ASSERT_EQ(voices.size(), 2u);
  // The velocities 64 to 127 come from <group>. Note names are read with c4 as 60, so c3 to b3 is
  // 48 to 59, and key=72 sets the lowest key, the highest key and the root at once.
  EXPECT_EQ(voices[0].Zone, (TKeyZone{48, 59, 64, 127, 60}));
  EXPECT_EQ(voices[1].Zone, (TKeyZone{72, 72, 64, 127, 72}));
  // Resampled to the FZ's rates; loops rounded to the nearest sample, the
  // end one past the last as the sampler has it.
  const fz::TVoiceSound a = contents.Sound(voices[0].Voice), b = contents.Sound(voices[1].Voice);
  EXPECT_EQ(a.Rate, 36000u);
  EXPECT_EQ(a.Samples.size(), 3600u);
  ASSERT_TRUE(a.SustainLoop.has_value());
  EXPECT_EQ(a.SustainLoop->Start, 361u);  // 442 * 36000 / 44100 = 360.8
  // The smpl chunk's 881 is the last frame, so the end is 882 * 36000 / 44100 = 720.
  EXPECT_EQ(a.SustainLoop->End, 720u);
  EXPECT_EQ(b.Rate, 18000u);
  EXPECT_EQ(b.Samples.size(), 1800u);
  ASSERT_TRUE(b.SustainLoop.has_value());
  // The region's own loop points count frames of the 22050 Hz file and are scaled as well: 100 *
  // 18000 / 22050 = 81.6 gives 82, and 200 * 18000 / 22050 = 163.3 gives 163.
  EXPECT_EQ(b.SustainLoop->Start, 82u);
  EXPECT_EQ(b.SustainLoop->End, 163u);
  EXPECT_EQ(a.Name, "a");
}

// Loops as SFZ plays them: the region's own points over the sample's, a loop
// by default only where the sample or the region gives one, and one that runs
// past the sample ends with it.
TEST(SfzToDump, ARegionLoopsAsSfzPlaysIt) {
  TempDir dir;
  WriteSample(dir.File("looped.wav"), 36000, 20000, std::nullopt, TSampleLoop{1000, 10999});
  WriteSample(dir.File("plain.wav"), 36000, 20000);
  struct Case {
    const char* region;
    std::optional<TSampleLoop> loop;
  };
  // Region text and smpl chunks name the last frame, the expected loops one past it, so 2999
  // becomes 3000. With only loop_start=2000 the end still comes from the sample, and loop_sustain
  // without any points loops all 20000 frames. The samples are at 36000 Hz already, so no rounding
  // blurs the numbers.
  const Case cases[] = {
      {"sample=looped.wav", TSampleLoop{1000, 11000}},
      {"sample=looped.wav loop_start=2000 loop_end=2999", TSampleLoop{2000, 3000}},
      {"sample=looped.wav loop_mode=loop_continuous loop_start=2000", TSampleLoop{2000, 11000}},
      {"sample=looped.wav loop_mode=no_loop", std::nullopt},
      {"sample=looped.wav loop_mode=one_shot", std::nullopt},
      {"sample=plain.wav", std::nullopt},
      {"sample=plain.wav loop_mode=loop_sustain", TSampleLoop{0, 20000}},
      {"sample=plain.wav loop_start=500 loop_end=599", TSampleLoop{500, 600}},
      {"sample=plain.wav loop_mode=loop_sustain loop_start=10 loop_end=1000000",
       TSampleLoop{10, 20000}},
  };
  std::string text;
  for (const Case& c : cases) text += std::string("<region> ") + c.region + "\n";
  WriteFile(dir.File("loops.sfz"), TextBytes(text));
  const TInstrumentResult result =
      ConvertSfzToDump(dir.File("loops.sfz"), Output(dir.File("loops.fzb")));
  ASSERT_TRUE(result.Ok()) << result.Error;
  EXPECT_EQ(result.Warnings,
            std::vector<std::string>{"line 9 (plain.wav): the loop runs past the sample and ends "
                                     "with it"});
  const fz::TDumpContents contents = Contents(dir.File("loops.fzb"));
  // Regions that share a sample still get a voice each, in file order, which lets voice i be
  // checked against case i.
  ASSERT_EQ(contents.Voices.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].region);
    const std::optional<fz::TVoiceLoop> loop = contents.Sound(i).SustainLoop;
    ASSERT_EQ(loop.has_value(), cases[i].loop.has_value());
    if (!loop) continue;
    EXPECT_EQ(loop->Start, cases[i].loop->Start);
    EXPECT_EQ(loop->End, cases[i].loop->End);
  }
}

// A bank larger than the memory is refused, or with --fit made at a lower
// rate that fits; more than 64 regions keep the first 64 and name the rest.
TEST(SfzToDump, TheBankFitsTheMemoryAndABanksVoices) {
  TempDir dir;
  WriteSample(dir.File("long.wav"), 36000, 300 * 512);
  std::string text;
  for (int i = 0; i < 66; ++i) text += "<region> sample=long.wav key=" + std::to_string(i) + "\n";
  WriteFile(dir.File("big.sfz"), TextBytes(text));

  TSfzToDumpOptions options = Output(dir.File("big.fzb"));
  const TInstrumentResult refused = ConvertSfzToDump(dir.File("big.sfz"), options);
  EXPECT_FALSE(refused.Ok());
  // A wave block holds 512 samples, so each voice needs 300 blocks and 64 voices need 64 * 300 =
  // 19200. All 66 would need 19800: the regions past 64 are dropped before the memory is counted.
  EXPECT_NE(refused.Error.find("19200 wave blocks"), std::string::npos) << refused.Error;
  EXPECT_EQ(refused.Problem, TInstrumentProblem::ipTooLargeForMemory);
  EXPECT_FALSE(std::filesystem::exists(dir.File("big.fzb")));

  text.clear();
  for (int i = 0; i < 66; ++i) text += "<region> sample=long.wav key=" + std::to_string(i) + "\n";
  // big.sfz stays as it is and now finds a shorter sample under the same name.
  WriteSample(dir.File("long.wav"), 36000, 40 * 512);  // 64 x 40 = 2560 blocks at 36 kHz
  options.Fit = true;
  const TInstrumentResult fitted = ConvertSfzToDump(dir.File("big.sfz"), options);
  ASSERT_TRUE(fitted.Ok()) << fitted.Error;
  std::string warnings;
  for (const std::string& w : fitted.Warnings) warnings += w + "\n";
  EXPECT_NE(warnings.find("left out: line 65 (long.wav), line 66 (long.wav)"), std::string::npos)
      << warnings;
  EXPECT_NE(warnings.find("18000 Hz"), std::string::npos) << warnings;
  // Half the rate halves each voice from 40 blocks to 20, and 64 * 20 = 1280.
  EXPECT_NE(warnings.find("1280 wave blocks"), std::string::npos) << warnings;  // past 1 MB
  const fz::TDumpContents contents = Contents(dir.File("big.fzb"));
  EXPECT_EQ(contents.Voices.size(), 64u);
  EXPECT_EQ(contents.Sound(0).Rate, 18000u);
  EXPECT_EQ(contents.Header.BlockCount, 1280);
}

}  // namespace
}  // namespace tolmira
