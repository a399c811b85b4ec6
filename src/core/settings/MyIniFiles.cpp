/*
 * Reads and writes single settings in INI text files, with typed helpers on top for the MIDI
 * devices and the conversion settings. A read loads the file anew, splits it into lines, locates
 * the entry and falls back to the caller's default when a step finds nothing. A write takes the
 * current text, changes or adds one entry and puts the whole new text in place of the old, so the
 * other lines keep their bytes. Nothing is kept between calls.
 */
#include "settings/MyIniFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "streams/AudioStream.h"
#include "streams/FileNames.h"
#include "streams/FileStream.h"
#include "streams/StagedFile.h"

namespace tolmira {

namespace {

constexpr size_t kNone = std::string_view::npos;

// ---- The INI text -------------------------------------------------------

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view a, std::string_view b) { return LowerAscii(a) == LowerAscii(b); }

// Takes off one matching pair only. The size check keeps a lone quote, which is its own front and
// back, as it is.
std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// A line of the text, without its line break ("\n" or "\r\n").
struct TLine {
  size_t Start = 0;
  size_t Length = 0;
  size_t BreakLength = 0;
  size_t End() const { return Start + Length + BreakLength; }
};

// The lines cover the text without gaps, each End() being the next Start. "a=1\r\nb" gives starts
// 0 and 5, lengths 3 and 1, breaks 2 and 0. Empty text gives no lines, and a break at the very end
// adds no empty line after it.
std::vector<TLine> SplitLines(std::string_view text) {
  std::vector<TLine> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t newline = text.find('\n', start);
    TLine line{start, 0, 0};
    if (newline == kNone) {
      line.Length = text.size() - start;
    } else {
      bool crlf = newline > start && text[newline - 1] == '\r';
      line.Length = newline - start - (crlf ? 1 : 0);
      line.BreakLength = crlf ? 2 : 1;
    }
    lines.push_back(line);
    start = line.End();
  }
  return lines;
}

enum TLineKind { lkOther, lkSection, lkEntry };

struct TParsedLine {
  TLineKind Kind = lkOther;
  std::string_view Name;   // section name or key
  std::string_view Value;  // trimmed, still quoted
};

// The last ']' closes a header, so "[a]b] x" names the section "a]b"; a '[' line without any ']'
// can still be an entry. There is no comment syntax: ";In=3" is an entry named ";In" and so does
// not match the key In. Name and Value are views into the line and live no longer than its text.
TParsedLine ParseLine(std::string_view line) {
  std::string_view trimmed = Trim(line);
  if (!trimmed.empty() && trimmed.front() == '[') {
    size_t close = trimmed.rfind(']');
    if (close != kNone) return {lkSection, Trim(trimmed.substr(1, close - 1)), {}};
  }
  size_t equals = line.find('=');
  if (equals == kNone) return {};
  return {lkEntry, Trim(line.substr(0, equals)), Trim(line.substr(equals + 1))};
}

// Where a key is, or would go, in the text. Only the first section of a name
// and the first entry of a key in it count, as with the system's functions.
struct TLocation {
  // kNone here or in EntryLine means not found, and WithEntry chooses between replacing, inserting
  // and appending by these two. Value is a view into the text given to Locate.
  size_t SectionLine = kNone;
  size_t EntryLine = kNone;
  size_t LastContentLine = kNone;  // last non-blank line of the section
  std::string_view Value;
};

// Until the section is found only headers count, so entries above the first header belong to no
// section. The header itself is the first LastContentLine, which puts a new entry right below it
// when the section is empty.
TLocation Locate(std::string_view text, const std::vector<TLine>& lines, std::string_view section,
                 std::string_view key) {
  TLocation where;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = text.substr(lines[i].Start, lines[i].Length);
    TParsedLine parsed = ParseLine(line);
    if (where.SectionLine == kNone) {
      if (parsed.Kind == lkSection && SameName(parsed.Name, section))
        where.SectionLine = where.LastContentLine = i;
      continue;
    }
    if (parsed.Kind == lkSection) break;
    if (!Trim(line).empty()) where.LastContentLine = i;
    if (parsed.Kind == lkEntry && SameName(parsed.Name, key)) {
      where.EntryLine = i;
      where.Value = parsed.Value;
      break;
    }
  }
  return where;
}

// The first line break sets the style for added lines; a text without one gets "\n".
std::string_view LineBreakOf(std::string_view text) {
  size_t newline = text.find('\n');
  return newline != kNone && newline > 0 && text[newline - 1] == '\r' ? "\r\n" : "\n";
}

// With "[A]\nx=1\n\n[B]\n", setting y to 2 in A gives "[A]\nx=1\ny=2\n\n[B]\n", and setting it in
// a new section C appends "\n[C]\ny=2\n". The names must have passed CanWrite, since they go in as
// they are.
std::string WithEntry(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view value) {
  const std::vector<TLine> lines = SplitLines(text);
  const TLocation where = Locate(text, lines, section, key);
  const std::string_view lineBreak = LineBreakOf(text);
  std::string result;

  if (where.EntryLine != kNone) {
    // The key keeps its spelling and indentation; only the value changes.
    const TLine& line = lines[where.EntryLine];
    // Locate reports only lines that hold '=', so the search ends inside this line. Blanks before
    // '=' and around the old value go: "  In = 3" set to 5 becomes "  In=5".
    std::string_view keyText = text.substr(line.Start, text.find('=', line.Start) - line.Start);
    while (!keyText.empty() && IsBlank(keyText.back())) keyText.remove_suffix(1);
    result.append(text.substr(0, line.Start)).append(keyText).append("=").append(value);
    // Goes on from the old line's break, not after it, so the line keeps the break it had.
    result.append(text.substr(line.Start + line.Length));
    return result;
  }

  const std::string entry = std::string(key) + "=" + std::string(value);
  if (where.SectionLine != kNone) {
    // After the section's last entry, so blank lines before the next section stay there.
    const TLine& last = lines[where.LastContentLine];
    result.append(text.substr(0, last.End()));
    // A final line without a break needs one first, or the new entry would run on from it.
    if (last.BreakLength == 0) result.append(lineBreak);
    result.append(entry).append(lineBreak).append(text.substr(last.End()));
    return result;
  }

  result.append(text);
  if (!lines.empty()) {
    const TLine& last = lines.back();
    if (last.BreakLength == 0) result.append(lineBreak);
    // Sets the new section off with a blank line, unless the text already ends in one.
    if (!Trim(text.substr(last.Start, last.Length)).empty()) result.append(lineBreak);
  }
  result.append("[").append(section).append("]").append(lineBreak);
  result.append(entry).append(lineBreak);
  return result;
}

// A name or value holding a line break would add lines of its own; a key
// with "=" or one that reads as a section header would not read back.
bool BreaksLines(std::string_view text) { return text.find_first_of("\r\n", 0) != kNone; }

// A ']' in the section name is allowed, because ParseLine closes a header at its last ']' and
// reads the name back whole. The section and the value may be empty, the key may not.
bool CanWrite(std::string_view section, std::string_view key, std::string_view value) {
  if (section.find('\0') != kNone || key.find('\0') != kNone || value.find('\0') != kNone)
    return false;
  if (BreaksLines(section) || BreaksLines(key) || BreaksLines(value)) return false;
  return !key.empty() && key.find('=') == kNone && key.front() != '[';
}

// ---- 32-bit integers ------------------------------------------------------

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The whole text or nothing: leading spaces, a sign, then decimal digits, or
// hexadecimal digits after "$" or "0x". A hexadecimal number up to 32 bits is
// taken as the signed pattern it makes, as the platform's strict conversion does.
std::optional<int32_t> StrictToInt32(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';

  bool hex = false;
  if (pos < text.size() && text[pos] == '$') {
    hex = true;
    pos += 1;
  } else if (text.size() - pos >= 2 && text[pos] == '0' &&
             (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
    hex = true;
    pos += 2;
  }
  // Refuses text that ends before its first digit, such as "", "-", "$" or "0x".
  if (pos == text.size()) return std::nullopt;

  const uint64_t base = hex ? 16 : 10;
  // A negative decimal may go one further than a positive one, to 2147483648, the magnitude of the
  // smallest int32_t.
  const uint64_t limit = hex ? 0xFFFFFFFFu : (negative ? 0x80000000u : 0x7FFFFFFFu);
  uint64_t magnitude = 0;
  for (; pos < text.size(); ++pos) {
    int digit =
        hex ? HexDigit(text[pos]) : (text[pos] >= '0' && text[pos] <= '9' ? text[pos] - '0' : -1);
    if (digit < 0) return std::nullopt;
    magnitude = magnitude * base + static_cast<uint64_t>(digit);
    // Checked after each digit, so the magnitude is at most the limit before the next
    // multiplication and the 64 bits cannot overflow, however long the text.
    if (magnitude > limit) return std::nullopt;
  }
  uint32_t pattern = static_cast<uint32_t>(magnitude);
  // Negating the unsigned pattern is defined for every value, the smallest integer included. "-5"
  // becomes 0xFFFFFFFB, read as -5, and "$FFFFFFFF" without a sign gives -1.
  if (negative) pattern = 0u - pattern;
  return static_cast<int32_t>(pattern);
}

// ---- Files ----------------------------------------------------------------

// Only a regular file is read; a pipe or a device could block or never end.
std::optional<std::string> ReadWholeFile(const std::string& fileName) {
  // O_NONBLOCK keeps the open itself from waiting on a pipe without a writer. The kind is checked
  // on the open descriptor, so the file checked is the file read.
  int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> text;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    // Set before the first read, so an empty file gives an empty text and not nullopt.
    text.emplace();
    char buffer[16384];
    for (;;) {
      ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      // Drops what has been read so far: a write based on part of the file would lose the rest.
      if (got < 0) text.reset();
      if (got <= 0) break;
      text->append(buffer, static_cast<size_t>(got));
    }
  }
  ::close(fd);
  return text;
}

// A file or folder without any write permission is taken as marked read-only,
// even for root, whom the system would let write it anyway.
bool IsMarkedWritable(const std::string& path, const struct stat& info) {
  return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && ::access(path.c_str(), W_OK) == 0;
}

// Creating or renaming a file in a folder takes search permission (X_OK) as well as write
// permission.
bool CanWriteFolder(const std::string& folder) {
  struct stat info {};
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         IsMarkedWritable(folder, info) && ::access(folder.c_str(), X_OK) == 0;
}

// The whole text in place of the file at path, through the one way every
// whole file is put in place.
bool ReplaceFile(const std::string& path, std::string_view text) {
  try {
    TStagedFile staged(path);
    {
      // The inner block ends the stream's life before Commit. After a short write the function
      // returns without reaching Commit.
      TFileStream file(staged.Path(), TFileMode::Create);
      const auto size = static_cast<int>(text.size());
      if (file.Write(text.data(), size) != size) return false;
    }
    staged.Commit(true);
    return true;
  } catch (const ECoreError&) {
    return false;
  }
}

// A settings file reached through a link is written where the link points,
// so the link stays.
std::string WriteTarget(const std::string& fileName) {
  std::error_code error;
  if (!std::filesystem::is_symlink(fileName, error)) return fileName;
  std::filesystem::path target = std::filesystem::canonical(fileName, error);
  // A link whose target does not exist has no canonical path; the link's own name is used then.
  return error ? fileName : target.string();
}

// The limit counts bytes and holds for a default just as for a value from the file.
std::string CutToLimit(std::string_view value) {
  return std::string(value.substr(0, kProfileValueLimit));
}

}  // namespace

// Section and key are trimmed as ParseLine trims the names in the file, so blanks around them do
// not matter. An entry that is there with nothing after '=' gives an empty string, not the
// default.
std::string ReadProfileString(const std::string& section, const std::string& key,
                              const std::string& defaultValue, const std::string& fileName) {
  std::string_view wantedKey = Trim(key);
  if (fileName.empty() || wantedKey.empty()) return CutToLimit(defaultValue);
  std::optional<std::string> text = ReadWholeFile(fileName);
  if (!text) return CutToLimit(defaultValue);
  TLocation where = Locate(*text, SplitLines(*text), Trim(section), wantedKey);
  if (where.EntryLine == kNone) return CutToLimit(defaultValue);
  return CutToLimit(Unquote(where.Value));
}

// A missing key, an empty value and text that is no strict number all give the default. So does a
// number outside the range, which is not clamped: with 0 to 10, a stored 11 gives the default and
// not 10. Equal min and max mean that no range is checked. The default itself is returned
// unchecked.
int32_t ReadProfileInteger(const std::string& section, const std::string& key, int32_t defaultValue,
                           int32_t min, int32_t max, const std::string& fileName) {
  std::string text = ReadProfileString(section, key, "", fileName);
  if (text.empty()) return defaultValue;
  std::optional<int32_t> number = StrictToInt32(text);
  if (!number) return defaultValue;
  if (min == max) return *number;
  return *number >= min && *number <= max ? *number : defaultValue;
}

bool WriteProfileString(const std::string& section, const std::string& key,
                        const std::string& value, const std::string& fileName) {
  const std::string_view sectionName = Trim(section);
  const std::string_view keyName = Trim(key);
  if (fileName.empty() || !CanWrite(sectionName, keyName, value)) return false;

  // Resolved first, so that the permission checks, the old text and the replacement all concern
  // the link's target.
  const std::string path = WriteTarget(fileName);
  struct stat old {};
  const bool exists = ::stat(path.c_str(), &old) == 0;
  // Only a file known to be missing may start from an empty text. After another error, such as a
  // folder that may not be searched, a file could be there whose content would be lost.
  if (!exists && errno != ENOENT) return false;
  std::string text;
  if (exists) {
    if (!S_ISREG(old.st_mode) || !IsMarkedWritable(path, old)) return false;
    std::optional<std::string> current = ReadWholeFile(path);
    // Going on without the old text would leave a file with this one entry only.
    if (!current) return false;
    text = std::move(*current);
  }
  if (!CanWriteFolder(ExtractFileDir(path))) return false;
  return ReplaceFile(path, WithEntry(text, sectionName, keyName, value));
}

bool WriteProfileInteger(const std::string& section, const std::string& key, int32_t value,
                         const std::string& fileName) {
  return WriteProfileString(section, key, std::to_string(value), fileName);
}

std::string SettingsFileNameFor(const std::string& executablePath) {
  return ChangeFileExt(executablePath, ".ini");
}

// The file beside the executable wins while its folder can be written, and also when no user
// folder is given. Otherwise the same file name is used in the user folder, which is created here
// if need be. A failure to create it is not reported; it shows later, when a write returns false.
std::string ChooseSettingsFileName(const std::string& executablePath,
                                   const std::string& userConfigFolder) {
  std::string portable = SettingsFileNameFor(executablePath);
  if (userConfigFolder.empty() || CanWriteFolder(ExtractFileDir(portable))) return portable;
  std::error_code ignored;
  std::filesystem::create_directories(userConfigFolder, ignored);
  std::string folder = userConfigFolder;
  if (folder.back() != '/') folder += '/';
  return folder + ExtractFileName(portable);
}

TMidiDevices ReadMidiDevices(const std::string& fileName) {
  TMidiDevices devices;
  devices.In = ReadProfileInteger(kMidiSection, kMidiInKey, kMidiDeviceDefault, kMidiDeviceMin,
                                  kMidiDeviceMax, fileName);
  devices.Out = ReadProfileInteger(kMidiSection, kMidiOutKey, kMidiDeviceDefault, kMidiDeviceMin,
                                   kMidiDeviceMax, fileName);
  // An empty name means that none is stored; FindStoredDevice then goes by the number.
  devices.InName = ReadProfileString(kMidiSection, kMidiInNameKey, "", fileName);
  devices.OutName = ReadProfileString(kMidiSection, kMidiOutNameKey, "", fileName);
  return devices;
}

// A stored name outweighs the number: for names A and B, index 0 with name B gives 1. A name that
// is not in the list gives nullopt instead of the number, and of equal names the first counts.
// Without a name the index comes back unchecked, even if the list is shorter.
std::optional<int32_t> FindStoredDevice(const std::vector<std::string>& names, int32_t index,
                                        const std::string& name) {
  if (name.empty()) return index;
  const auto found = std::find(names.begin(), names.end(), name);
  if (found == names.end()) return std::nullopt;
  return static_cast<int32_t>(found - names.begin());
}

// 0 is a value in range. A stored number above kMidiRetriesMax gives the default, not the maximum.
int32_t ReadMidiRetries(const std::string& fileName) {
  return ReadProfileInteger(kMidiSection, kMidiRetriesKey, kMidiRetriesDefault, 0, kMidiRetriesMax,
                            fileName);
}

int32_t ReadMidiSilenceSeconds(const std::string& fileName) {
  return ReadProfileInteger(kMidiSection, kMidiSilenceKey, kMidiSilenceDefault, 0, kMidiSilenceMax,
                            fileName);
}

bool ReadResampleToFZRate(const std::string& fileName) {
  // Only a stored 0 turns this off; a missing key or any other unusable value reads as 1.
  return ReadProfileInteger(kConvertSection, kResampleKey, 1, 0, 1, fileName) == 1;
}

bool WriteResampleToFZRate(bool resample, const std::string& fileName) {
  return WriteProfileInteger(kConvertSection, kResampleKey, resample ? 1 : 0, fileName);
}

TSamplerMemory ReadSamplerMemory(const std::string& fileName) {
  const std::string text = ReadProfileString(kConvertSection, kMemoryKey, "", fileName);
  // The setting is kept as a name, not a number; text that ParseSamplerMemory gets no value from
  // yields the default.
  return ParseSamplerMemory(text).value_or(kSamplerMemoryDefault);
}

bool WriteSamplerMemory(TSamplerMemory memory, const std::string& fileName) {
  return WriteProfileString(kConvertSection, kMemoryKey, SamplerMemoryName(memory), fileName);
}

// Four separate writes, each replacing the whole file, so a false result can still leave some of
// the entries changed.
bool WriteMidiDevices(const TMidiDevices& devices, const std::string& fileName) {
  bool inWritten = WriteProfileInteger(kMidiSection, kMidiInKey, devices.In, fileName);
  bool outWritten = WriteProfileInteger(kMidiSection, kMidiOutKey, devices.Out, fileName);
  // The call stands left of &&, so the name is written even when the number's write has failed.
  inWritten =
      WriteProfileString(kMidiSection, kMidiInNameKey, devices.InName, fileName) && inWritten;
  outWritten =
      WriteProfileString(kMidiSection, kMidiOutNameKey, devices.OutName, fileName) && outWritten;
  return inWritten && outWritten;
}

}  // namespace tolmira
