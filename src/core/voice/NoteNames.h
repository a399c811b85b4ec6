#pragma once

#include <optional>
#include <string_view>

namespace tolmira::sfz {

// A MIDI note 0..127 from a number ("60") or a note name as SFZ writes it:
// a letter a-g, an optional '#' or 'b' (sharp or flat), letters in either
// case, and an octave -1..9, with c4 = 60. Nothing for other text or a note
// out of range.
std::optional<int> ParseNoteNumber(std::string_view text);

// The root note that a sample's file name (without its extension) names, as
// sample libraries do: "Piano C4", "Strings-Db3-soft". A note name counts only
// between characters that are not letters or digits, so "B52" and "AC4DC"
// name none; of several, the last one wins. A bare number is no note here.
std::optional<int> NoteInFileName(std::string_view stem);

}  // namespace tolmira::sfz
