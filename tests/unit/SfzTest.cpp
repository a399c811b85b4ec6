/*
 * Checks the reader and the writer of SFZ text, in which opcodes of the form name=value stand
 * under headers such as <group> and <region>. The reader tests parse short texts and compare the
 * regions, their merged opcodes and the warnings; later ones feed it broken and very large input
 * to hold it to its limits. The writer tests compare the exact text for two regions and then send
 * regions through writer and reader together. Reading problems come back as warnings in the
 * result, beside whatever regions could still be read.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "voice/SfzReader.h"
#include "voice/SfzWriter.h"

namespace tolmira::sfz {
namespace {

using TOpcodes = std::map<std::string, std::string>;

// Puts the warnings into a failure message, one per line.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The one region the text gives, read without a warning.
TSfzRegion Only(const std::string& text) {
  // The checks do not end the test, so a text without regions must still return something: an
  // empty region stands in, because front() on an empty vector is undefined.
  const TSfzInstrument instrument = ParseSfz(text);
  EXPECT_EQ(instrument.Regions.size(), 1u) << text;
  EXPECT_TRUE(instrument.Warnings.empty()) << text << Joined(instrument.Warnings);
  return instrument.Regions.empty() ? TSfzRegion{} : instrument.Regions.front();
}

TEST(SfzReader, ARegionTakesItsGroupOverItsMasterOverGlobalAndEachHeaderResetsWhatIsBelow) {
  // The nearest level wins. For the first region tune is 7 from the master and not 5 from global,
  // and pan is -20 from the region and not 20 from its group. Opcodes that only a higher level
  // gives, such as lovel=10, come through unchanged.
  const TSfzInstrument instrument = ParseSfz(
      "<global> lovel=10 volume=-6 tune=5\n"
      "<master> hivel=100 tune=7\n"
      "<group> lokey=40 pan=20\n"
      "<region> sample=a.wav pan=-20\n"
      "<group> hikey=50\n"
      "<region> sample=b.wav\n"
      "<master> amp_veltrack=0\n"
      "<region> sample=c.wav\n"
      "<global> transpose=12\n"
      "<region> sample=d.wav\n");
  EXPECT_TRUE(instrument.Warnings.empty()) << Joined(instrument.Warnings);
  ASSERT_EQ(instrument.Regions.size(), 4u);
  const TSfzRegion &a = instrument.Regions[0], &b = instrument.Regions[1],
                   &c = instrument.Regions[2], &d = instrument.Regions[3];

  // The map holds the merged result of all levels, one value for each name, as the text that was
  // written.
  EXPECT_EQ(a.Opcodes, (TOpcodes{{"lovel", "10"},
                                 {"volume", "-6"},
                                 {"tune", "7"},
                                 {"hivel", "100"},
                                 {"lokey", "40"},
                                 {"pan", "-20"},
                                 {"sample", "a.wav"}}));
  EXPECT_EQ(std::tie(a.LoKey, a.HiKey, a.LoVel, a.HiVel), std::make_tuple(40, 127, 10, 100));
  // The line is that of the region's own header, counted from 1.
  EXPECT_EQ(a.Line, 4);

  // A new group drops the old group's opcodes, not the master's.
  EXPECT_EQ(b.Opcodes, (TOpcodes{{"lovel", "10"},
                                 {"volume", "-6"},
                                 {"tune", "7"},
                                 {"hivel", "100"},
                                 {"hikey", "50"},
                                 {"sample", "b.wav"}}));
  EXPECT_EQ(std::tie(b.LoKey, b.HiKey), std::make_tuple(0, 50));

  // A new master drops master and group: global's tune shows again.
  EXPECT_EQ(c.Opcodes, (TOpcodes{{"lovel", "10"},
                                 {"volume", "-6"},
                                 {"tune", "5"},
                                 {"amp_veltrack", "0"},
                                 {"sample", "c.wav"}}));
  EXPECT_EQ(std::tie(c.HiKey, c.HiVel), std::make_tuple(127, 127));

  // A new global drops all that was given before it, so volume, tune and lovel are gone and the
  // velocity starts at its default of 1 again.
  EXPECT_EQ(d.Opcodes, (TOpcodes{{"transpose", "12"}, {"sample", "d.wav"}}));
  EXPECT_EQ(d.LoVel, 1);
  EXPECT_EQ(d.Line, 10);
}

TEST(SfzReader, ARegionWithNothingGivenHasSfzDefaults) {
  const TSfzRegion region = Only("<region>sample=a.wav");
  // The lowest velocity is 1 and not 0, since in MIDI a note-on with velocity 0 means note-off.
  EXPECT_EQ(std::tie(region.LoKey, region.HiKey, region.LoVel, region.HiVel),
            std::make_tuple(0, 127, 1, 127));
  // The fields below stay empty when nothing is given, so a caller can tell an opcode left out
  // from one set to 0.
  EXPECT_EQ(region.PitchKeycenter, std::nullopt);
  EXPECT_EQ(region.LoopMode, std::nullopt);
  EXPECT_EQ(region.LoopStart, std::nullopt);
  EXPECT_EQ(region.LoopEnd, std::nullopt);
  EXPECT_EQ(region.Line, 1);
}

struct KeyCase {
  const char* text;
  int loKey, hiKey;
  std::optional<int> keycenter;
};

// key sets the low key, the high key and the key centre at once, and a later opcode overrides just
// its own part. So "key=c4 lokey=55" gives 55 to 60, while "lokey=55 key=60" gives 60 to 60. The
// higher level counts as written first, which lets a region's key replace its group's
// pitch_keycenter.
TEST(SfzReader, KeysAreReadInTheOrderWrittenAcrossLevels) {
  // In the last case the second key comes after pitch_keycenter and must override it, so a
  // repeated opcode takes the place of its last writing and not of its first. The value "sample"
  // clears a key centre inherited from the group. As for names, a#2 is 3 * 12 + 10 = 46.
  const KeyCase cases[] = {
      {"<region> key=60", 60, 60, 60},
      {"<region> key=c4 lokey=55", 55, 60, 60},
      {"<region> lokey=55 key=60", 60, 60, 60},
      {"<group> key=60 <region> pitch_keycenter=62", 60, 60, 62},
      {"<group> pitch_keycenter=62 <region> key=60", 60, 60, 60},
      {"<group> pitch_keycenter=62 <region> pitch_keycenter=sample", 0, 127, std::nullopt},
      {"<region> lokey=a#2 hikey=DB3 pitch_keycenter=c#3", 46, 49, 49},
      {"<region> lokey=c-1 hikey=g9", 0, 127, std::nullopt},
      {"<region> hikey=62 hikey=64", 0, 64, std::nullopt},
      {"<region> lokey=55 key=60 lokey=50", 50, 60, 60},
      {"<group> key=60 pitch_keycenter=62 key=64 <region>", 64, 64, 64},
  };
  for (const KeyCase& c : cases) {
    const TSfzRegion region = Only(c.text);
    EXPECT_EQ(region.LoKey, c.loKey) << c.text;
    EXPECT_EQ(region.HiKey, c.hiKey) << c.text;
    EXPECT_EQ(region.PitchKeycenter, c.keycenter) << c.text;
  }
}

// The older spellings are stored under the newer names, so code that looks into Opcodes needs to
// know only one form.
TEST(SfzReader, LoopOpcodesAndTheirVersionOneNames) {
  for (const char* text : {"<region> loop_mode=loop_sustain loop_start=100 loop_end=4000",
                           "<region> loopmode=loop_sustain loopstart=100 loopend=4000"}) {
    const TSfzRegion region = Only(text);
    EXPECT_EQ(region.LoopMode, "loop_sustain") << text;
    EXPECT_EQ(region.LoopStart, 100u) << text;
    EXPECT_EQ(region.LoopEnd, 4000u) << text;
    EXPECT_EQ(
        region.Opcodes,
        (TOpcodes{{"loop_mode", "loop_sustain"}, {"loop_start", "100"}, {"loop_end", "4000"}}))
        << text;
  }
  // The largest 32-bit position is still a valid value and must not be taken for "not set".
  EXPECT_EQ(Only("<region> loop_end=4294967295").LoopEnd, std::numeric_limits<uint32_t>::max());
  for (const char* mode : {"no_loop", "one_shot", "loop_continuous", "loop_sustain"})
    EXPECT_EQ(Only(std::string("<region> loop_mode=") + mode).LoopMode, mode);
}

struct SampleCase {
  const char* text;
  const char* sample;
};

// A sample name may contain blanks, so a blank alone does not end it. The reader has to see
// whether a new opcode follows, and blanks before that opcode or the line end do not belong to the
// name.
TEST(SfzReader, ASampleNameRunsToTheNextOpcodeAHeaderOrTheLineEnd) {
  // An '=' does not always start an opcode: in "Bass 2 = low.wav" a blank stands before it, and in
  // "a=b.wav" it is part of the name's first word. Backslashes become slashes. The default path is
  // put in front as plain text, except for names such as *sine that begin with an asterisk.
  const SampleCase cases[] = {
      {"<region> sample=Piano C4 soft.wav key=60", "Piano C4 soft.wav"},
      {"<region> sample=Piano C4 soft.wav \t \n key=60", "Piano C4 soft.wav"},
      {"<region> sample=  Pad.wav   lokey=1", "Pad.wav"},
      {"<region> sample=Piano\\Soft\\C4.wav", "Piano/Soft/C4.wav"},
      {"<region> sample=a=b.wav", "a=b.wav"},
      {"<region> sample=Bass 2 = low.wav", "Bass 2 = low.wav"},
      {"<region> sample=Hat open.wav // the long one", "Hat open.wav"},
      {"<region> sample=Hat open.wav<group>lokey=1 <region>", "Hat open.wav"},
      {"<control> default_path=Samples\\Piano\\ <region> sample=C4 hard.wav",
       "Samples/Piano/C4 hard.wav"},
      {"<control> default_path=Samples/ <region> sample=*sine", "*sine"},
      {"<group> sample=Shared.wav <region> key=60", "Shared.wav"},
  };
  for (const SampleCase& c : cases) {
    const TSfzInstrument instrument = ParseSfz(c.text);
    // Ends the test here if there is no region, since front() below needs one.
    ASSERT_FALSE(instrument.Regions.empty()) << c.text;
    EXPECT_EQ(instrument.Regions.front().Sample, c.sample) << c.text;
  }
  // The opcode keeps what was written; only Sample gets the path.
  EXPECT_EQ(ParseSfz("<control> default_path=S\\ <region> sample=a\\b.wav")
                .Regions.front()
                .Opcodes.at("sample"),
            "a\\b.wav");
}

TEST(SfzReader, DefinesReplaceLaterTextWithTheLongestDefinedName) {
  // $V is also the beginning of $VEL. Taking the shorter name would turn hivel=$VEL into 1EL, so
  // the longest defined name must win and give 100. A define may use earlier ones, as $FILE does.
  const TSfzInstrument instrument = ParseSfz(
      "#define $KEY 60\n"
      "#define $DIR Strings Soft\n"
      "#define $V 1\n"
      "#define $VEL 100\n"
      "#define $FILE $DIR/$KEY\n"
      "<region> sample=$FILE.wav key=$KEY hivel=$VEL lovel=$V\n"
      "#define $KEY 62\n"
      "<region> key=$KEY sample=$NONE.wav\n");
  EXPECT_TRUE(instrument.Warnings.empty()) << Joined(instrument.Warnings);
  ASSERT_EQ(instrument.Regions.size(), 2u);
  const TSfzRegion& first = instrument.Regions[0];
  EXPECT_EQ(first.Sample, "Strings Soft/60.wav");
  EXPECT_EQ(std::tie(first.LoKey, first.LoVel, first.HiVel), std::make_tuple(60, 1, 100));
  EXPECT_EQ(first.Opcodes.at("key"), "60");
  // The second define of $KEY affects only the text after it: the first region keeps 60 and this
  // one gets 62.
  EXPECT_EQ(instrument.Regions[1].LoKey, 62);
  // A name that was not defined stays in the text as written, and without a warning.
  EXPECT_EQ(instrument.Regions[1].Sample, "$NONE.wav");
}

TEST(SfzReader, CommentsOfBothKindsAreSkippedAndLinesStillCount) {
  const TSfzInstrument instrument = ParseSfz(
      "// a piano\n"
      "/* two layers,\n"
      "   <region> sample=not this.wav\n"
      "*/ <region> sample=a.wav lokey=60/*inline*/hikey=62 // hikey=70\n"
      "<region> sample=b.wav /* the rest */ key=64\n");
  EXPECT_TRUE(instrument.Warnings.empty()) << Joined(instrument.Warnings);
  ASSERT_EQ(instrument.Regions.size(), 2u);
  EXPECT_EQ(instrument.Regions[0].Sample, "a.wav");
  EXPECT_EQ(std::tie(instrument.Regions[0].LoKey, instrument.Regions[0].HiKey),
            std::make_tuple(60, 62));
  EXPECT_EQ(instrument.Regions[0].Line, 4);
  EXPECT_EQ(instrument.Regions[1].Sample, "b.wav");
  EXPECT_EQ(instrument.Regions[1].LoKey, 64);
  EXPECT_EQ(instrument.Regions[1].Line, 5);
}

TEST(SfzReader, ReadsCrLfLinesAndAByteOrderMark) {
  const TSfzInstrument instrument = ParseSfz(
      "\xEF\xBB\xBF<region> sample=kick one.wav\r\nkey=36\r\n<region>\r\nsample=snare.wav\r\n");
  EXPECT_TRUE(instrument.Warnings.empty()) << Joined(instrument.Warnings);
  ASSERT_EQ(instrument.Regions.size(), 2u);
  EXPECT_EQ(instrument.Regions[0].Sample, "kick one.wav");
  EXPECT_EQ(instrument.Regions[0].LoKey, 36);
  EXPECT_EQ(instrument.Regions[1].Sample, "snare.wav");
  EXPECT_EQ(instrument.Regions[1].Line, 3);
}

TEST(SfzReader, OtherHeadersAreSkippedWithTheirOpcodes) {
  // The opcodes after a skipped header must not fall to the region before it: type=lpf stays out
  // of the first region and name=c.wav out of the second. There is one warning for each header and
  // none for its opcodes, as the two under <curve> show.
  const TSfzInstrument instrument = ParseSfz(
      "<curve> curve_index=7 v000=0\n"
      "<region> sample=a.wav\n"
      "<effect> type=lpf\n"
      "<region> sample=b.wav\n"
      "<midi> x=1 <sample> name=c.wav\n");
  ASSERT_EQ(instrument.Regions.size(), 2u);
  EXPECT_EQ(instrument.Regions[0].Opcodes, (TOpcodes{{"sample", "a.wav"}}));
  EXPECT_EQ(instrument.Regions[1].Opcodes, (TOpcodes{{"sample", "b.wav"}}));
  EXPECT_EQ(instrument.Warnings,
            (std::vector<std::string>{"line 1: <curve> is not read; its opcodes are skipped",
                                      "line 3: <effect> is not read; its opcodes are skipped",
                                      "line 5: <midi> is not read; its opcodes are skipped",
                                      "line 5: <sample> is not read; its opcodes are skipped"}));
}

// The warning is only the beginning of the expected message; the check leaves the rest open.
struct WarningCase {
  const char* text;
  const char* warning;
};

TEST(SfzReader, WhatCannotBeReadGivesAWarningWithItsLine) {
  // Each text holds one fault and at least one region, because the loop below asks for exactly one
  // warning and looks at the first region afterwards.
  const WarningCase cases[] = {
      {"<region> sample=a.wav\nlokey=x9", "line 2: lokey=x9 is not a note number or name"},
      {"<region>\n\nkey=128", "line 3: key=128 is not a note number or name"},
      {"<region> pitch_keycenter=h4", "line 1: pitch_keycenter=h4 is not a note number or name"},
      {"<region> hivel=200", "line 1: hivel=200 is not a number from 0 to 127"},
      {"<region> lovel=-1", "line 1: lovel=-1 is not a number from 0 to 127"},
      {"<region> lovel=", "line 1: lovel= is not a number from 0 to 127"},
      {"<region> loop_start=4294967296", "line 1: loop_start=4294967296 is not a sample position"},
      {"<region> loopend=12.5", "line 1: loopend=12.5 is not a sample position"},
      {"<region> loop_mode=pingpong", "line 1: loop_mode=pingpong is not a loop mode"},
      {"#include \"common.sfz\"\n<region>", "line 1: #include \"common.sfz\" is not followed"},
      {"#if $X\n<region>", "line 1: #if is not a directive this program reads"},
      {"#define KEY 60\n<region>", "line 1: #define needs a $NAME of letters, digits and '_'"},
      {"lokey=60\n<region>", "line 1: lokey stands before any header"},
      {"<region> lokey", "line 1: lokey is not an opcode"},
      {"<region>\n<region sample=a.wav", "line 2: header <region sample=a.wav is not closed"},
      {"<region> sample=a.wav\n/* to the end", "line 2: a comment /* is not closed"},
  };
  for (const WarningCase& c : cases) {
    const TSfzInstrument instrument = ParseSfz(c.text);
    ASSERT_EQ(instrument.Warnings.size(), 1u)
        << c.text << "\n gave " << Joined(instrument.Warnings);
    // rfind with position 0 can match only at the start, so this tests for a prefix without
    // searching the whole message.
    EXPECT_EQ(instrument.Warnings.front().rfind(c.warning, 0), 0u)
        << c.text << "\n gave " << instrument.Warnings.front();
    // What was refused changes nothing.
    ASSERT_FALSE(instrument.Regions.empty()) << c.text;
    const TSfzRegion& region = instrument.Regions.front();
    EXPECT_EQ(std::tie(region.LoKey, region.HiKey, region.LoVel, region.HiVel),
              std::make_tuple(0, 127, 1, 127))
        << c.text;
    EXPECT_EQ(region.PitchKeycenter, std::nullopt) << c.text;
    EXPECT_FALSE(region.LoopStart || region.LoopEnd || region.LoopMode) << c.text;
  }
  // In the order of their lines, though comments go first.
  EXPECT_EQ(ParseSfz("<region> lokey=x\n/* open").Warnings,
            (std::vector<std::string>{"line 1: lokey=x is not a note number or name; left out",
                                      "line 2: a comment /* is not closed"}));
}

TEST(SfzReader, ARefusedValueWarnsOnceAndLeavesWhatTheLevelAboveGave) {
  // The group's hivel=abc is reported once, although two regions inherit from that group. In the
  // second line lokey=abc is refused and the region keeps the group's 40; a refused value does not
  // enter Opcodes either.
  const TSfzInstrument instrument = ParseSfz(
      "<group> lokey=40 hivel=abc\n"
      "<region> sample=a.wav lokey=abc\n"
      "<region> sample=b.wav\n");
  EXPECT_EQ(instrument.Warnings,
            (std::vector<std::string>{"line 1: hivel=abc is not a number from 0 to 127; left out",
                                      "line 2: lokey=abc is not a note number or name; left out"}));
  ASSERT_EQ(instrument.Regions.size(), 2u);
  for (const TSfzRegion& region : instrument.Regions) {
    EXPECT_EQ(region.LoKey, 40);
    EXPECT_EQ(region.HiVel, 127);
    EXPECT_EQ(region.Opcodes.count("hivel"), 0u);
  }
}

TEST(SfzReader, AnOpcodeRepeatedInALevelIsHeldOnceAndTheLastValueWins) {
  // The group repeats one opcode 1001 times and 50 regions inherit it. If the group kept every
  // repeat, the work would grow to 50 * 1001 steps.
  std::string text = "<group>";
  for (int i = 0; i < 1000; ++i) text += " volume=0";
  text += " volume=-3\n";
  for (int i = 0; i < 50; ++i) text += "<region> sample=a.wav\n";
  const TSfzInstrument instrument = ParseSfz(text);
  EXPECT_TRUE(instrument.Warnings.empty()) << Joined(instrument.Warnings);
  ASSERT_EQ(instrument.Regions.size(), 50u);
  EXPECT_EQ(instrument.Regions.back().Opcodes, (TOpcodes{{"volume", "-3"}, {"sample", "a.wav"}}));
  // Each region applies volume and sample, not the thousand volumes.
  EXPECT_EQ(instrument.OpcodesApplied, 50u * 2);
}

TEST(SfzReader, HostileTextEndsInBoundedResults) {
  // Each define holds the last one four times: without a bound the seventh
  // line would be millions of characters.
  std::string doubling = "#define $A0 xxxxxxxxxxxxxxxx\n";
  // The length grows fourfold with each define: $A0 has 16 characters, $A5 would have 16 * 4^5 =
  // 16384 and $A11 more than 67 million. The sample name below may have 16384 at most, and cutting
  // the text short must leave a warning.
  for (int i = 1; i < 12; ++i) {
    const std::string last = "$A" + std::to_string(i - 1);
    doubling += "#define $A" + std::to_string(i) + " " + last + last + last + last + "\n";
  }
  const TSfzInstrument doubled = ParseSfz(doubling + "<region> sample=$A11\n");
  ASSERT_EQ(doubled.Regions.size(), 1u);
  EXPECT_LE(doubled.Regions[0].Sample.size(), 16u * 1024);
  EXPECT_FALSE(doubled.Warnings.empty());

  // A long global copied into every region.
  std::string global = "<global>";
  // The global line comes to about 100 KB, so copying it into 400 regions would take some 40 MB.
  for (int i = 0; i < 1000; ++i)
    global += " opcode" + std::to_string(i) + "=" + std::string(90, 'v');
  std::string many = global + "\n";
  for (int i = 0; i < 400; ++i) many += "<region> sample=a.wav\n";
  const TSfzInstrument large = ParseSfz(many);
  // Reading stops part of the way: some regions are kept, not all 400, and the last warning gives
  // the reason.
  EXPECT_LT(large.Regions.size(), 400u);
  EXPECT_FALSE(large.Regions.empty());
  ASSERT_FALSE(large.Warnings.empty());
  EXPECT_NE(large.Warnings.back().find("too large"), std::string::npos) << large.Warnings.back();

  // Short lines that each copy a long define: into defines, into a level,
  // and into <control>, which keeps none of them but still reads them.
  const std::string longDefine = "#define $L " + std::string(16000, 'x') + "\n";
  std::string defines = longDefine, opcodes = longDefine + "<global>\n",
              ignored = longDefine + "<control>\n";
  // Each text would expand to 3000 * 16000 = 48 million characters from short lines. In the third
  // the name is the same each time and nothing is stored, so a limit on what is kept would not be
  // enough; the expanded text itself has to be counted.
  for (int i = 0; i < 3000; ++i) {
    defines += "#define $C" + std::to_string(i) + " $L\n";
    opcodes += "o" + std::to_string(i) + "=$L\n";
    ignored += "o=$L\n";
  }
  for (const std::string& text : {defines, opcodes, ignored}) {
    const TSfzInstrument copied = ParseSfz(text + "<region> sample=a.wav\n");
    // The limit ends the reading with a single warning, and the region that follows is no longer
    // reached.
    ASSERT_EQ(copied.Warnings.size(), 1u) << text.substr(0, 20);
    EXPECT_NE(copied.Warnings[0].find("too large"), std::string::npos) << copied.Warnings[0];
    EXPECT_TRUE(copied.Regions.empty());
  }

  std::string bad = "<region>\n";
  for (int i = 0; i < 500; ++i) bad += "lokey=x\n";
  const TSfzInstrument noisy = ParseSfz(bad);
  EXPECT_EQ(noisy.Warnings.size(), 101u);
  EXPECT_EQ(noisy.Warnings.back(), "line 102: more warnings left out");

  for (const char* text : {"<", "<>", "=", "sample=", "<region>sample=", "/*", "/", "#", "#define",
                           "#define $", "$", "<region> sample=$", "\xEF\xBB", "<region>=<>"}) {
    const TSfzInstrument odd = ParseSfz(text);
    for (const TSfzRegion& region : odd.Regions) EXPECT_EQ(region.Line, 1) << text;
  }
}

TEST(SfzWriter, WritesOneOpcodePerLineUnderTheComments) {
  // The second comment contains a line break and must become two comment lines; otherwise "bank 1"
  // would stand in the file as plain text. In each region the numbers are low key, high key, low
  // velocity, high velocity and key centre, followed by an optional loop.
  const std::string text = WriteSfz({"Made by Tolmira", "from PIANO.fzv\nbank 1"},
                                    {{"Piano\\C4.wav", 48, 72, 1, 127, 60, {{100, 3999}}},
                                     {"Bass.wav", 0, 47, 64, 127, 36, std::nullopt}});
  // A region without a loop says no_loop outright and has no loop_start or loop_end. Backslashes
  // are written as slashes, and an empty line goes before each region.
  EXPECT_EQ(text,
            "// Made by Tolmira\n"
            "// from PIANO.fzv\n"
            "// bank 1\n"
            "\n"
            "<region>\n"
            "sample=Piano/C4.wav\n"
            "lokey=48\n"
            "hikey=72\n"
            "lovel=1\n"
            "hivel=127\n"
            "pitch_keycenter=60\n"
            "loop_mode=loop_sustain\n"
            "loop_start=100\n"
            "loop_end=3999\n"
            "\n"
            "<region>\n"
            "sample=Bass.wav\n"
            "lokey=0\n"
            "hikey=47\n"
            "lovel=64\n"
            "hivel=127\n"
            "pitch_keycenter=36\n"
            "loop_mode=no_loop\n");
}

TEST(SfzWriter, WhatItWritesReadsBackToTheSameRegions) {
  // These values sit at the edges or could be misread: the largest 32-bit loop end, a loop whose
  // start and end are equal, a velocity range of 0 to 0, and names holding "//", '#', '$' or '=',
  // which mean something to the reader.
  const std::vector<TSfzRegionOut> regions = {
      {"Grand Piano C4 soft.wav", 0, 127, 1, 63, 60, {{0, 4294967295u}}},
      {"Layers\\Hard\\Piano C4 hard.wav", 60, 60, 64, 127, 60, std::nullopt},
      {"a//b.wav", 127, 127, 0, 0, 127, {{7, 7}}},
      {"Kick #1 $x = loud.wav", 36, 36, 1, 127, 0, std::nullopt},
  };
  // The comments contain a header, an opcode and both comment marks. None of it may take effect
  // when read back, or a region or a warning too many would show up.
  const TSfzInstrument back =
      ParseSfz(WriteSfz({"a comment with <region> and lokey=3 in it", "*/ and /* too"}, regions));
  EXPECT_TRUE(back.Warnings.empty()) << Joined(back.Warnings);
  ASSERT_EQ(back.Regions.size(), regions.size());
  // The names are the one part that does not return letter for letter: backslashes come back as
  // slashes, and "a//b.wav" as "a/b.wav", because a double slash would start a comment.
  const char* samples[] = {"Grand Piano C4 soft.wav", "Layers/Hard/Piano C4 hard.wav", "a/b.wav",
                           "Kick #1 $x = loud.wav"};
  for (size_t i = 0; i < regions.size(); ++i) {
    const TSfzRegionOut& out = regions[i];
    const TSfzRegion& in = back.Regions[i];
    EXPECT_EQ(in.Sample, samples[i]);
    EXPECT_EQ(std::tie(in.LoKey, in.HiKey, in.LoVel, in.HiVel),
              std::tie(out.LoKey, out.HiKey, out.LoVel, out.HiVel))
        << i;
    EXPECT_EQ(in.PitchKeycenter, out.PitchKeycenter) << i;
    EXPECT_EQ(in.LoopMode, out.Loop ? "loop_sustain" : "no_loop") << i;
    // Start and end come back as they were given, with no shift by one. Without a loop both must
    // be empty and not 0.
    EXPECT_EQ(in.LoopStart, out.Loop ? std::optional<uint32_t>(out.Loop->first) : std::nullopt);
    EXPECT_EQ(in.LoopEnd, out.Loop ? std::optional<uint32_t>(out.Loop->second) : std::nullopt);
  }
}

}  // namespace
}  // namespace tolmira::sfz
