#include "voice/NoteNames.h"

#include <cstddef>

namespace tolmira::sfz {

namespace {

constexpr int kHighestNote = 127;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Bytes of UTF-8 sequences count as letters: a name in another script is
// one word, not a run of separators.
bool IsWordChar(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || byte >= 0x80;
}

// Semitones above C of the letter, or -1.
int LetterSemitone(char c) {
  switch (c | 0x20) {
    case 'c':
      return 0;
    case 'd':
      return 2;
    case 'e':
      return 4;
    case 'f':
      return 5;
    case 'g':
      return 7;
    case 'a':
      return 9;
    case 'b':
      return 11;
    default:
      return -1;
  }
}

// A note name at the start of text: the note and how many characters it
// takes, or nothing. The octave is one digit, or -1.
std::optional<int> NoteNameAt(std::string_view text, size_t& length) {
  size_t at = 0;
  if (text.empty()) return std::nullopt;
  int note = LetterSemitone(text[at++]);
  if (note < 0) return std::nullopt;
  // A flat in capitals too, as names written in capitals have it: after
  // the letter a 'B' can mean nothing else.
  if (at < text.size() && (text[at] == '#' || text[at] == 'b' || text[at] == 'B')) {
    note += text[at] == '#' ? 1 : -1;
    ++at;
  }
  int octave = 0;
  if (at + 1 < text.size() && text[at] == '-' && text[at + 1] == '1') {
    octave = -1;
    at += 2;
  } else if (at < text.size() && IsDigit(text[at])) {
    octave = text[at++] - '0';
  } else {
    return std::nullopt;
  }
  note += (octave + 1) * 12;
  if (note < 0 || note > kHighestNote) return std::nullopt;
  length = at;
  return note;
}

}  // namespace

std::optional<int> ParseNoteNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (IsDigit(text[0])) {
    int number = 0;
    for (char c : text) {
      if (!IsDigit(c)) return std::nullopt;
      number = number * 10 + (c - '0');
      if (number > kHighestNote) return std::nullopt;
    }
    return number;
  }
  size_t length = 0;
  const std::optional<int> note = NoteNameAt(text, length);
  if (!note || length != text.size()) return std::nullopt;
  return note;
}

std::optional<int> NoteInFileName(std::string_view stem) {
  std::optional<int> found;
  for (size_t at = 0; at < stem.size(); ++at) {
    if (at > 0 && IsWordChar(stem[at - 1])) continue;
    size_t length = 0;
    const std::optional<int> note = NoteNameAt(stem.substr(at), length);
    if (!note) continue;
    const size_t end = at + length;
    if (end < stem.size() && IsWordChar(stem[end])) continue;
    found = note;
  }
  return found;
}

}  // namespace tolmira::sfz
