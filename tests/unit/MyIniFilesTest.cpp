/*
 * Checks the settings reader and writer against real files in a temporary folder. Most cases write
 * a small text, call one read or write function on it and compare the returned value or the file's
 * whole content. The read cases set out how sections, keys, quotes, numbers and defaults are
 * treated, and the write cases what happens to the surrounding lines, line breaks, permissions and
 * links. The last tests cover how the settings file's name is derived from the program's path and
 * when the user's folder is taken instead.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "settings/MyIniFiles.h"

namespace tolmira {
namespace {

using testsupport::TempDir;

// Hands the text on as bytes, so CR LF pairs and a missing last line break, on which some cases
// depend, are part of the input.
void WriteText(const std::string& path, const std::string& text) {
  testsupport::WriteFile(path, testsupport::Bytes(text.begin(), text.end()));
}

std::string ReadText(const std::string& path) {
  testsupport::Bytes bytes = testsupport::ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// The mask drops the file type bits and keeps the permission, set-id and sticky bits. A failed
// stat is recorded without ending the test, and the zeroed struct then gives mode 0.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// The value is the raw text put after "IN=", with any blanks and quotes that belong to the case.
struct IntegerCase {
  const char* value;
  int32_t expected;
};

// Blanks around the value are dropped before the quotes come off. Inside quotes a leading blank is
// still accepted but a trailing one is not, so "\" 9\"" gives 9 and "\"3 \"" the default.
// Hexadecimal takes the prefix $ or 0x, and a prefix without digits counts as no number. 101
// converts but fails the range 0..100, so it gives 55 as well.
TEST(ReadProfileInteger, ConvertsTheWholeValueStrictlyAndTestsTheRange) {
  // Default 55 is outside 0..100, so a default result cannot pass for a number.
  const IntegerCase cases[] = {
      {"3", 3},    {"100", 100}, {"0", 0},       {"+5", 5},    {"  7  ", 7}, {"\" 9\"", 9},
      {"$10", 16}, {"0x10", 16}, {"0X1f", 31},   {"101", 55},  {"-1", 55},   {"abc", 55},
      {"3x", 55},  {"", 55},     {"\"3 \"", 55}, {"\"\"", 55}, {"$", 55},    {"0x", 55},
      {"-", 55},   {"x10", 55},  {"3 4", 55},    {"1.5", 55},  {"\t3\t", 3},
  };
  TempDir dir;
  const std::string ini = dir.File("t.ini");
  for (const IntegerCase& c : cases) {
    // The file is written anew for each case, so no earlier value can answer for a later one.
    WriteText(ini, std::string("[MIDI]\nIN=") + c.value + "\n");
    EXPECT_EQ(ReadProfileInteger("MIDI", "IN", 55, 0, 100, ini), c.expected) << c.value;
  }
}

// Passing 0 for both limits switches the range test off, leaving only the limits of 32 bits.
// Decimal numbers must fit the signed range, so 2147483648 gives the default. Hexadecimal ones are
// taken as a bit pattern: $80000000 becomes INT32_MIN and $FFFFFFFF becomes -1, while $100000000
// needs a 33rd bit and is refused. Leading zeros do not count as digits too many.
TEST(ReadProfileInteger, MinEqualToMaxTakesAnyThirtyTwoBitNumber) {
  const IntegerCase cases[] = {
      {"-7", -7},         {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN},
      {"2147483648", 55}, {"-2147483649", 55},       {"99999999999999999999999", 55},
      {"$FFFFFFFF", -1},  {"0xffffffff", -1},        {"$80000000", INT32_MIN},
      {"-$10", -16},      {"$000000010", 16},        {"$100000000", 55},
  };
  TempDir dir;
  const std::string ini = dir.File("t.ini");
  for (const IntegerCase& c : cases) {
    WriteText(ini, std::string("[MIDI]\nIN=") + c.value + "\n");
    EXPECT_EQ(ReadProfileInteger("MIDI", "IN", 55, 0, 0, ini), c.expected) << c.value;
  }
}

TEST(ReadProfileString, MissingFileSectionOrKeyGivesTheDefault) {
  TempDir dir;
  const std::string ini = dir.File("t.ini");
  // The file does not exist yet at this point, which must look the same to the caller as a missing
  // key.
  EXPECT_EQ(ReadProfileString("MIDI", "IN", "dflt", ini), "dflt");
  EXPECT_EQ(ReadProfileInteger("MIDI", "IN", 500, 0, 100, ini), 500) << "default not range-tested";
  EXPECT_EQ(ReadMidiDevices(ini).In, 0);
  EXPECT_EQ(ReadMidiDevices(ini).Out, 0);

  // The first IN stands before any header and the second in another section, so neither may answer
  // for [MIDI].
  WriteText(ini, "IN=1\n[Other]\nIN=2\n[MIDI]\nOUT=3\n");
  EXPECT_EQ(ReadProfileString("MIDI", "IN", "dflt", ini), "dflt");
  EXPECT_EQ(ReadProfileString("Missing", "OUT", "dflt", ini), "dflt");
  EXPECT_EQ(ReadProfileString("MIDI", "OUT", "dflt", ""), "dflt") << "no user profile";
  // An empty key matches nothing, and in the next check a folder given as the file reads like a
  // missing file.
  EXPECT_EQ(ReadProfileString("MIDI", "", "dflt", ini), "dflt");
  EXPECT_EQ(ReadProfileString("MIDI", "OUT", "dflt", dir.Path().string()), "dflt");
}

TEST(ReadMidiRetries, TakesZeroAndFallsBackToThreeOutsideItsRange) {
  TempDir dir;
  const std::string ini = dir.File("t.ini");
  EXPECT_EQ(ReadMidiRetries(ini), 3);
  // Zero is a valid setting and must not be mistaken for "not set". The values just outside the
  // range, -1 and 101, give the same 3 as a missing file.
  for (const auto& [text, expected] :
       std::vector<std::pair<std::string, int>>{{"0", 0}, {"7", 7}, {"-1", 3}, {"101", 3}}) {
    WriteText(ini, "[MIDI]\nRETRIES=" + text + "\n");
    EXPECT_EQ(ReadMidiRetries(ini), expected) << text;
  }
}

// The silence that ends a transfer: a minute unless set, 0 for never.
TEST(ReadMidiSilenceSeconds, TakesZeroForNeverAndFallsBackToAMinuteOutsideItsRange) {
  TempDir dir;
  const std::string ini = dir.File("t.ini");
  EXPECT_EQ(ReadMidiSilenceSeconds(ini), 60);
  // The upper limit belongs to the range: 3600 is taken and 3601 falls back to 60, as does text
  // that is no number.
  for (const auto& [text, expected] : std::vector<std::pair<std::string, int>>{
           {"0", 0}, {"25", 25}, {"3600", 3600}, {"-1", 60}, {"3601", 60}, {"soon", 60}}) {
    WriteText(ini, "[MIDI]\nSILENCE=" + text + "\n");
    EXPECT_EQ(ReadMidiSilenceSeconds(ini), expected) << text;
  }
}

// Resampling is on and the memory 2 MB unless the file says otherwise in
// words the reader knows.
TEST(ConvertSettings, ResampleAndSamplerMemoryDefaultsAndTheirTexts) {
  TempDir dir;
  const std::string ini = dir.File("t.ini");
  EXPECT_TRUE(ReadResampleToFZRate(ini));
  EXPECT_EQ(ReadSamplerMemory(ini), TSamplerMemory::sm2M);
  // Of these texts only "0" turns resampling off; a different number, a word or an empty value
  // leaves it on.
  for (const auto& [text, resample] : std::vector<std::pair<std::string, bool>>{
           {"0", false}, {"1", true}, {"2", true}, {"no", true}, {"", true}}) {
    WriteText(ini, "[Convert]\nRESAMPLE=" + text + "\n");
    EXPECT_EQ(ReadResampleToFZRate(ini), resample) << text;
  }
  // Case and surrounding blanks do not matter, so " 1m " is read as sm1M. The text must otherwise
  // match in full: "1" and "4M" fall back to sm2M.
  for (const auto& [text, memory] :
       std::vector<std::pair<std::string, TSamplerMemory>>{{"1M", TSamplerMemory::sm1M},
                                                           {" 1m ", TSamplerMemory::sm1M},
                                                           {"none", TSamplerMemory::smNone},
                                                           {"NONE", TSamplerMemory::smNone},
                                                           {"2M", TSamplerMemory::sm2M},
                                                           {"4M", TSamplerMemory::sm2M},
                                                           {"1", TSamplerMemory::sm2M},
                                                           {"", TSamplerMemory::sm2M}}) {
    // Section and key are in lower case here, so the lookup has to ignore case as well.
    WriteText(ini, "[convert]\nmemory=" + text + "\n");
    EXPECT_EQ(ReadSamplerMemory(ini), memory) << text;
  }
}

TEST(ConvertSettings, EachChoiceIsReadBackAsWritten) {
  TempDir dir;
  const std::string ini = dir.File("t.ini");
  // The order matters for the last check: sm2M here and true in the loop below come last, and they
  // are the values the file must end with.
  for (const TSamplerMemory memory :
       {TSamplerMemory::sm1M, TSamplerMemory::smNone, TSamplerMemory::sm2M}) {
    ASSERT_TRUE(WriteSamplerMemory(memory, ini));
    EXPECT_EQ(ReadSamplerMemory(ini), memory) << SamplerMemoryName(memory);
  }
  for (const bool resample : {false, true}) {
    ASSERT_TRUE(WriteResampleToFZRate(resample, ini));
    EXPECT_EQ(ReadResampleToFZRate(ini), resample);
  }
  // Five writes leave one line for each key, which shows that a later write replaces the entry and
  // does not append a second one.
  EXPECT_EQ(ReadText(ini), "[Convert]\nMEMORY=2M\nRESAMPLE=1\n");
}

TEST(ReadProfileString, FindsSectionAndKeyWithoutCaseOrBlanksAndUnquotes) {
  TempDir dir;
  const std::string ini = dir.File("t.ini");
  // The text mixes blanks inside the brackets and around names, both kinds of quotes, a key
  // without '=' and a second section whose name differs only in case.
  WriteText(ini,
            "; settings\r\n"
            "  [ midi ]  \r\n"
            "  in  =  'quoted value'  \r\n"
            "Out=\"half'\r\n"
            "Name = a = b\r\n"
            "Empty=\r\n"
            "NoValue\r\n"
            "[MIDI]\r\n"
            "IN=second section\r\n"
            "Later=only in the second\r\n");
  EXPECT_EQ(ReadProfileString("MIDI", "IN", "", ini), "quoted value");
  EXPECT_EQ(ReadProfileString(" Midi ", " In ", "", ini), "quoted value");
  // Quotes come off only as a matching pair; this value opens with one kind and ends with the
  // other, so both stay.
  EXPECT_EQ(ReadProfileString("MIDI", "OUT", "", ini), "\"half'");
  // The line is split at its first '=', and later ones belong to the value.
  EXPECT_EQ(ReadProfileString("MIDI", "name", "", ini), "a = b");
  // A key with '=' and nothing after it is present and empty, so the default is not used. A line
  // without '=' does not count as an entry at all, and the default comes back.
  EXPECT_EQ(ReadProfileString("MIDI", "Empty", "dflt", ini), "");
  EXPECT_EQ(ReadProfileString("MIDI", "NoValue", "dflt", ini), "dflt");
  // Only the first section of a name is searched, as the system does.
  EXPECT_EQ(ReadProfileString("MIDI", "Later", "dflt", ini), "dflt");
}

TEST(ReadProfileString, CutsTheResultTo1023Characters) {
  TempDir dir;
  const std::string ini = dir.File("t.ini");
  // Both a value found in the file and the caller's own default are cut, here from 2000 characters
  // to 1023.
  const std::string longText(2000, 'v');
  WriteText(ini, "[S]\nK=" + longText + "\n");
  EXPECT_EQ(ReadProfileString("S", "K", "", ini), longText.substr(0, 1023));
  EXPECT_EQ(ReadProfileString("S", "Missing", longText, ini), longText.substr(0, 1023));
}

TEST(WriteProfile, FirstWriteCreatesTheFileWithTheMidiSection) {
  TempDir dir;
  const std::string ini = dir.File("tolmira.ini");
  ASSERT_TRUE(WriteMidiDevices({3, 4, "JACK: fz:out", "JACK: fz:in"}, ini));
  // Numbers come before names, and a name holding colons and blanks is written without quotes and
  // read back unchanged.
  EXPECT_EQ(ReadText(ini), "[MIDI]\nIN=3\nOUT=4\nIN_NAME=JACK: fz:out\nOUT_NAME=JACK: fz:in\n");
  TMidiDevices read = ReadMidiDevices(ini);
  EXPECT_EQ(read.In, 3);
  EXPECT_EQ(read.Out, 4);
  EXPECT_EQ(read.InName, "JACK: fz:out");
  EXPECT_EQ(read.OutName, "JACK: fz:in");
  ASSERT_TRUE(WriteProfileInteger("Numbers", "Negative", -12, ini));
  EXPECT_EQ(ReadProfileString("Numbers", "Negative", "", ini), "-12");
  // Nothing is left beside the file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(WriteProfile, KeepsEveryOtherLineAndPlacesNewEntries) {
  TempDir dir;
  const std::string ini = dir.File("t.ini");
  // The last line has no line break on purpose: adding z to [Last] must first end the line x=y, or
  // the two would run together.
  WriteText(ini,
            "; my settings\n"
            "[Other]\n"
            "IN=9\n"
            "\n"
            "  [midi]\n"
            "  In = 1 ; old\n"
            "; comment in the section\n"
            "\n"
            "[Last]\n"
            "x=y");
  // The replaced line keeps its indentation and the spelling "In", but the blanks around '=' and
  // the "; old" after the value go. The IN=9 of [Other] must stay.
  ASSERT_TRUE(WriteProfileString("MIDI", "IN", "5", ini));
  // A new key goes after the last line of its section that is not blank, so OUT lands below the
  // comment and the empty line still separates the sections.
  ASSERT_TRUE(WriteProfileString("Midi", "OUT", "6", ini));
  ASSERT_TRUE(WriteProfileString("Last", "z", "w", ini));
  // A section not found is added at the end of the file, after an empty line.
  ASSERT_TRUE(WriteProfileString("New", "k", "v", ini));
  EXPECT_EQ(ReadText(ini),
            "; my settings\n"
            "[Other]\n"
            "IN=9\n"
            "\n"
            "  [midi]\n"
            "  In=5\n"
            "; comment in the section\n"
            "OUT=6\n"
            "\n"
            "[Last]\n"
            "x=y\n"
            "z=w\n"
            "\n"
            "[New]\n"
            "k=v\n");
}

// A stored name finds its device wherever the list now has it; only files
// without names go by the number.
TEST(FindStoredDevice, ByNameWhenOneIsStored) {
  // The wanted device stands at index 1 while the stored number says 0, so the first check passes
  // only if the name outranks the number.
  const std::vector<std::string> names = {"JACK: synth:in", "JACK: fz:in"};
  EXPECT_EQ(FindStoredDevice(names, 0, "JACK: fz:in"), 1);
  EXPECT_EQ(FindStoredDevice(names, 1, ""), 1);
  EXPECT_EQ(FindStoredDevice(names, 7, ""), 7) << "the ports judge the number";
  // A stored name that is not in the list gives no device; falling back to number 0 would pick the
  // wrong one.
  EXPECT_EQ(FindStoredDevice(names, 0, "JACK: gone:in"), std::nullopt);
}

TEST(WriteProfile, KeepsTheFilesLineBreaks) {
  TempDir dir;
  const std::string ini = dir.File("t.ini");
  // The added lines must end in CR LF too, and empty names are still written as entries with
  // nothing after '='.
  WriteText(ini, "[MIDI]\r\nIN=1\r\n");
  ASSERT_TRUE(WriteMidiDevices({2, 3, "", ""}, ini));
  EXPECT_EQ(ReadText(ini), "[MIDI]\r\nIN=2\r\nOUT=3\r\nIN_NAME=\r\nOUT_NAME=\r\n");
}

TEST(WriteProfile, FailsAndLeavesTheOldFileWhenItCannotBeWritten) {
  TempDir dir;
  const std::string readOnly = dir.File("readonly.ini");
  WriteText(readOnly, "[MIDI]\nIN=1\n");
  // The folder remains writable, so the system would allow replacing the file by another. The
  // refusal therefore has to come from the permissions of the file itself. These checks need an
  // ordinary user, since permission bits do not hold back root.
  std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read);
  EXPECT_FALSE(WriteProfileString("MIDI", "IN", "2", readOnly));
  EXPECT_EQ(ReadText(readOnly), "[MIDI]\nIN=1\n");

  const auto lockedFolder = dir.Path() / "locked";
  std::filesystem::create_directory(lockedFolder);
  const std::string inLocked = (lockedFolder / "t.ini").string();
  WriteText(inLocked, "[MIDI]\nIN=1\n");
  // Now it is the other way round: the file may be written, but its folder takes no new entries.
  // Both changing the existing file and creating a new one must fail, and the count below shows
  // that nothing was added.
  std::filesystem::permissions(
      lockedFolder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  EXPECT_FALSE(WriteProfileString("MIDI", "IN", "2", inLocked));
  EXPECT_FALSE(WriteProfileString("MIDI", "IN", "2", (lockedFolder / "new.ini").string()));
  EXPECT_EQ(ReadText(inLocked), "[MIDI]\nIN=1\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(lockedFolder), {}), 1);

  // A missing parent folder, a file used as a folder, a folder used as the file and an empty name
  // all report failure through the return value.
  EXPECT_FALSE(WriteProfileString("MIDI", "IN", "2", dir.File("missing/t.ini")));
  EXPECT_FALSE(WriteProfileString("MIDI", "IN", "2", readOnly + "/t.ini"));
  EXPECT_FALSE(WriteProfileString("MIDI", "IN", "2", dir.Path().string()));
  EXPECT_FALSE(WriteProfileString("MIDI", "IN", "2", "")) << "no user profile";
}

TEST(WriteProfile, RefusesNamesAndValuesThatWouldAddLines) {
  TempDir dir;
  const std::string ini = dir.File("t.ini");
  WriteText(ini, "[MIDI]\nIN=1\n");
  // Written as it stands, this value would end its line and add a section of its own. Each refused
  // call must leave the file untouched, which the last check confirms for all of them together.
  EXPECT_FALSE(WriteProfileString("MIDI", "IN", "2\n[Evil]\nIN=3", ini));
  EXPECT_FALSE(WriteProfileString("MIDI", "IN", "2\r", ini));
  EXPECT_FALSE(WriteProfileString("MIDI\n[X]", "IN", "2", ini));
  // With '=' in the key the line would be split too early on reading and be found under "a"; a key
  // in brackets would read as a section header.
  EXPECT_FALSE(WriteProfileString("MIDI", "a=b", "2", ini));
  EXPECT_FALSE(WriteProfileString("MIDI", "[X]", "2", ini));
  EXPECT_FALSE(WriteProfileString("MIDI", "  ", "2", ini));
  // The octal escape takes three digits, so the text is '2', a zero byte and '3'. The explicit
  // length is needed because the string would otherwise end at the zero byte.
  EXPECT_FALSE(WriteProfileString("MIDI", "IN", std::string("2\0003", 3), ini));
  EXPECT_EQ(ReadText(ini), "[MIDI]\nIN=1\n");
}

TEST(WriteProfile, KeepsTheFilesPermissionsAndLinks) {
  TempDir dir;
  const std::string target = dir.File("real.ini");
  const std::string link = dir.File("link.ini");
  WriteText(target, "[MIDI]\nIN=1\n");
  ::chmod(target.c_str(), 0640);
  std::filesystem::create_symlink(target, link);
  // Writing through the link must change the file it points to. A new file put in the link's place
  // would turn the link into a plain file and leave the target with its old text.
  ASSERT_TRUE(WriteProfileString("MIDI", "IN", "2", link));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadText(target), "[MIDI]\nIN=2\n");
  EXPECT_EQ(ModeOf(target), 0640u);
}

TEST(SettingsFileNameFor, ReplacesOrAddsTheExtension) {
  // Only a dot in the last path component starts an extension, so the one in "v1.0" is left alone,
  // and of several extensions just the last is replaced.
  const std::pair<const char*, const char*> cases[] = {
      {"/Tools/app.exe", "/Tools/app.ini"},
      {"/usr/bin/tolmira", "/usr/bin/tolmira.ini"},
      {"/opt/v1.0/tolmira", "/opt/v1.0/tolmira.ini"},
      {"/opt/app.tar.gz", "/opt/app.tar.ini"},
      {"tolmira", "tolmira.ini"},
  };
  for (const auto& [executable, expected] : cases)
    EXPECT_EQ(SettingsFileNameFor(executable), expected) << executable;
}

TEST(ChooseSettingsFileName, PortableWhenTheFolderIsWritableElseTheUserFolder) {
  TempDir dir;
  const auto bin = dir.Path() / "bin";
  std::filesystem::create_directory(bin);
  const std::string executable = (bin / "tolmira").string();
  const std::string config = (dir.Path() / "config" / "tolmira").string();
  // The program file itself does not exist in this test; what decides is whether its folder can be
  // written.
  EXPECT_EQ(ChooseSettingsFileName(executable, config), executable + ".ini");
  // The user's folder must not be created as long as it is not needed.
  EXPECT_FALSE(std::filesystem::exists(config));

  std::filesystem::permissions(
      bin, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  EXPECT_EQ(ChooseSettingsFileName(executable, config), config + "/tolmira.ini");
  // Choosing the user's folder also creates it, including the missing parent "config", so that the
  // write at the end can succeed.
  EXPECT_TRUE(std::filesystem::is_directory(config));
  EXPECT_EQ(ChooseSettingsFileName(executable, config + "/"), config + "/tolmira.ini");
  EXPECT_TRUE(WriteMidiDevices({1, 2, "", ""}, ChooseSettingsFileName(executable, config)));
}

}  // namespace
}  // namespace tolmira
