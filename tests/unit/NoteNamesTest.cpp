/*
 * Checks two ways of getting a MIDI note from text: a strict parser that takes the whole text as a
 * number or name, and a search for a note name within a file name. Both use the same table type,
 * in which an empty note means that nothing was recognised.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "voice/NoteNames.h"

namespace tolmira::sfz {
namespace {

struct NoteCase {
  const char* text;
  std::optional<int> note;
};

// A name counts as (octave + 1) * 12 plus its step: g9 is 120 + 7 = 127, so g#9 is out of range.
TEST(NoteNumber, ReadsNumbersAndNamesWithMiddleCAtSixty) {
  const NoteCase cases[] = {
      {"60", 60},   {"0", 0},    {"127", 127}, {"128", {}},
      {"c4", 60},   {"C4", 60},  {"c-1", 0},   {"g9", 127},
      {"g#9", {}},  {"c#4", 61}, {"db4", 61},  {"DB3", 49},
      {"cb4", 59},  {"b#3", 60}, {"bb3", 58},  {"B3", 59},
      {"a0", 21},   {"A#1", 34}, {"cb-1", {}}, {"h4", {}},
      {"c", {}},    {"c10", {}}, {"c4 ", {}},  {" 60", {}},
      {"", {}},     {"-1", {}},  {"+60", {}},  {"60.5", {}},
      {"c-2", {}},  {"c#", {}},  {"c##4", {}}, {"99999999999", {}},
      {"C4C4", {}},
  };
  for (const NoteCase& c : cases)
    EXPECT_EQ(ParseNoteNumber(c.text), c.note) << '"' << c.text << '"';
}

// Letters or digits touching the name rule it out, and plain numbers are ignored.
TEST(NoteInFileName, FindsTheLastNoteNameThatStandsAlone) {
  const NoteCase cases[] = {
      {"Piano C4", 60},
      {"piano_c#4", 61},
      {"Strings-Db3-soft", 49},
      {"BASS A#1", 34},
      {"BASS EB1", 27},
      {"Marimba_A4-3", 69},
      {"Kick C-1", 0},
      {"Pad C3 C4", 60},
      {"C4 Pad v2", 60},
      {"Guitar E2.loop", 40},
      {"R\xC3\xA9 C4", 60},
      {"take2", {}},
      {"Cello", {}},
      {"B52", {}},
      {"AC4DC", {}},
      {"C4C4", {}},
      {"\xC3\xA9"
       "C4",
       {}},
      {"Vox A4b", {}},
      {"60", {}},
      {"Piano 60", {}},
      {"Bell G#9", {}},
      {"", {}},
  };
  for (const NoteCase& c : cases) EXPECT_EQ(NoteInFileName(c.text), c.note) << '"' << c.text << '"';
}

}  // namespace
}  // namespace tolmira::sfz
