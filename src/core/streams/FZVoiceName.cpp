/*
 * Turns UTF-8 text into the fixed-length names of the sampler and reads stored names back.
 * FZName() takes one code point at a time from NextCodePoint(), and Plain() maps it through the
 * letter tables or Ligature() to one or two ASCII characters. PutFZName() stores the result as a
 * field, and StoredFZName() goes the other way.
 */
#include "streams/FZVoiceName.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "streams/FileNames.h"

namespace tolmira::fz {

namespace {

// U+00C0 to U+017F without their accents; '_' for signs and letters with no
// plain form, '*' for the ligatures spelled out below.
constexpr std::string_view kLatin1Letters =
    "AAAAAA*CEEEEIIIIDNOOOOO_OUUUUY_*"
    "aaaaaa*ceeeeiiiidnooooo_ouuuuy_y";
// The position is the code point less 0x100: U+0141 is entry 0x41, "L". The order must therefore
// stay that of Unicode.
constexpr std::string_view kLatinExtendedA =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi**JjKkkLlLlLlLlLlNnNnNnnNnOoOoOo**RrRrRrSs"
    "SsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
// Plain() takes its upper bounds from these sizes, so a dropped or added character stops the build
// instead of shifting the letters after it.
static_assert(kLatin1Letters.size() == 0x40 && kLatinExtendedA.size() == 0x80);
constexpr char32_t kFirstLatin1Letter = 0xC0;
constexpr char32_t kFirstExtendedA = 0x100;

// Each "*" in the tables needs a case here; one without it comes out as "_".
std::string_view Ligature(char32_t c) {
  switch (c) {
    case 0xC6:
      return "AE";
    case 0xDF:
      return "ss";
    case 0xE6:
      return "ae";
    case 0x132:
      return "IJ";
    case 0x133:
      return "ij";
    case 0x152:
      return "OE";
    case 0x153:
      return "oe";
    default:
      return "_";
  }
}

// The next code point of UTF-8 text, or none (0xFFFFFFFF) for a byte that
// starts no valid sequence, which is then taken alone.
char32_t NextCodePoint(std::string_view text, size_t& i) {
  // Three continuation bytes build at most 0x1FFFFF, so no decoded value can equal this one.
  constexpr char32_t kInvalid = 0xFFFFFFFF;
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t lead = byte(i++);
  if (lead < 0x80) return lead;
  size_t more = 0;
  char32_t c = 0;
  if ((lead & 0xE0) == 0xC0) {
    more = 1;
    c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    more = 2;
    c = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    more = 3;
    c = lead & 0x07;
  } else {
    return kInvalid;
  }
  // i stands just after the lead byte and moves on only once the whole sequence has been checked.
  // A broken sequence thus costs one byte: E2 82 at the end of the text gives two "_".
  if (i + more > text.size()) return kInvalid;
  for (size_t k = 0; k < more; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return kInvalid;
  // Each byte adds six bits: C3 A9 starts with 3 and becomes 3 * 64 + 0x29 = 0xE9.
  for (size_t k = 0; k < more; ++k) c = (c << 6) | (byte(i++) & 0x3F);
  return c;
}

// The view returned may point into one, so it must be used before one is overwritten or goes out
// of scope.
std::string_view Plain(char32_t c, char (&one)[1]) {
  if (c >= 0x20 && c < 0x7F) {
    one[0] = static_cast<char>(c);
    return {one, 1};
  }
  std::string_view table;
  char32_t first = 0;
  if (c >= kFirstLatin1Letter && c < kFirstExtendedA) {
    table = kLatin1Letters;
    first = kFirstLatin1Letter;
  } else if (c >= kFirstExtendedA && c < kFirstExtendedA + kLatinExtendedA.size()) {
    table = kLatinExtendedA;
    first = kFirstExtendedA;
  } else {
    return "_";
  }
  const char letter = table[c - first];
  if (letter == '*') return Ligature(c);
  one[0] = letter;
  return {one, 1};
}

}  // namespace

std::string FZName(std::string_view text) {
  std::string name;
  for (size_t i = 0; i < text.size() && name.size() < kNameLength;) {
    char one[1];
    name += Plain(NextCodePoint(text, i), one);
  }
  // Cuts as well as pads: a ligature after 11 characters makes 13, and its second letter is
  // dropped. Empty text becomes 12 spaces.
  name.resize(kNameLength, ' ');
  return name;
}

std::string FZNameOfFile(std::string_view path) { return FZName(ExtractFileStem(path)); }

void PutFZName(unsigned char* field, std::string_view text) {
  const std::string name = FZName(text);
  std::memcpy(field, name.data(), kNameLength);
  std::fill(field + kNameLength, field + kNameFieldSize, 0);
}

std::string StoredFZName(const unsigned char* field) {
  std::string text;
  // The size bound ends the loop when no zero byte follows the name, so field must have 14
  // readable bytes.
  for (size_t i = 0; i < kNameFieldSize && field[i] >= ' ' && field[i] <= '~'; ++i)
    text += static_cast<char>(field[i]);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace tolmira::fz
