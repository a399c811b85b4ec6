#include "voice/SfzReader.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <limits>
#include <list>
#include <utility>

#include "voice/NoteNames.h"

namespace tolmira::sfz {

namespace {

// A line grown past this by #define substitution is cut: defines that
// double each other would otherwise fill the memory in a few lines.
constexpr size_t kMaxLineLength = 16 * 1024;
constexpr size_t kMaxDefineName = 64;
constexpr size_t kMaxWarnings = 100;
// What the reader holds at once (defines, the levels' opcodes, the regions
// read) stays below this. Each region copies what it inherits, and every
// use of a define copies its text, so a short file can ask for much more.
constexpr size_t kMaxHeldBytes = 32 * 1024 * 1024;
// What #define substitution may add to the lines in all. Each short line can
// grow to kMaxLineLength, and that text is read whether or not it is kept.
constexpr size_t kMaxAddedBytes = 32 * 1024 * 1024;
// What a region and an opcode take besides their text.
constexpr size_t kRegionCost = 256;
constexpr size_t kOpcodeCost = 64;
constexpr size_t kShownLength = 40;
constexpr int kHighestValue = 127;

// Line numbers stop at the largest int rather than wrap.
void NextLine(int& line) {
  if (line < std::numeric_limits<int>::max()) ++line;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Hostile text can put anything in a message: a short piece of it only.
std::string Shown(std::string_view text) {
  if (text.size() <= kShownLength) return std::string(text);
  return std::string(text.substr(0, kShownLength)) + "...";
}

std::string Slashed(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

std::optional<uint64_t> ParseUnsigned(std::string_view text, uint64_t highest) {
  if (text.empty()) return std::nullopt;
  uint64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<uint64_t>(c - '0');
    if (number > highest) return std::nullopt;
  }
  return number;
}

bool IsLoopMode(std::string_view text) {
  return text == "no_loop" || text == "one_shot" || text == "loop_continuous" ||
         text == "loop_sustain";
}

std::string_view CanonicalName(std::string_view name) {
  if (name == "loopmode") return "loop_mode";
  if (name == "loopstart") return "loop_start";
  if (name == "loopend") return "loop_end";
  return name;
}

bool IsKeyOpcode(std::string_view name) {
  return name == "lokey" || name == "hikey" || name == "key" || name == "pitch_keycenter";
}

// Why the value cannot stand for the opcode, or nothing when it can (or
// the opcode is one this reader only carries).
std::optional<std::string> Refusal(std::string_view name, std::string_view value) {
  if (IsKeyOpcode(name)) {
    if (name == "pitch_keycenter" && value == "sample") return std::nullopt;
    if (!ParseNoteNumber(value)) return "is not a note number or name";
  } else if (name == "lovel" || name == "hivel") {
    if (!ParseUnsigned(value, kHighestValue)) return "is not a number from 0 to 127";
  } else if (name == "loop_start" || name == "loop_end") {
    if (!ParseUnsigned(value, std::numeric_limits<uint32_t>::max()))
      return "is not a sample position";
  } else if (name == "loop_mode") {
    if (!IsLoopMode(value)) return "is not a loop mode";
  }
  return std::nullopt;
}

// Values reach this only once Refusal has passed them.
void Apply(TSfzRegion& region, const std::string& name, const std::string& value) {
  if (name == "sample") {
    region.Sample = value;
  } else if (name == "lokey") {
    region.LoKey = ParseNoteNumber(value).value_or(region.LoKey);
  } else if (name == "hikey") {
    region.HiKey = ParseNoteNumber(value).value_or(region.HiKey);
  } else if (name == "key") {
    if (const std::optional<int> note = ParseNoteNumber(value)) {
      region.LoKey = region.HiKey = *note;
      region.PitchKeycenter = note;
    }
  } else if (name == "pitch_keycenter") {
    region.PitchKeycenter = ParseNoteNumber(value);
  } else if (name == "lovel" || name == "hivel") {
    if (const std::optional<uint64_t> velocity = ParseUnsigned(value, kHighestValue))
      (name == "lovel" ? region.LoVel : region.HiVel) = static_cast<int>(*velocity);
  } else if (name == "loop_mode") {
    region.LoopMode = value;
  } else if (name == "loop_start" || name == "loop_end") {
    if (const auto position = ParseUnsigned(value, std::numeric_limits<uint32_t>::max()))
      (name == "loop_start" ? region.LoopStart : region.LoopEnd) = static_cast<uint32_t>(*position);
  }
  region.Opcodes.insert_or_assign(name, value);
}

struct TOpcode {
  std::string Name, Value;
};

// Each opcode once, where it was last written: every opcode sets the same
// fields whatever its value, so the last writes in their order read as all
// of them (lokey=55 key=60 lokey=50 as key=60 lokey=50).
struct TLevel {
  TLevel() = default;
  // A copy's views would name the nodes of the original.
  TLevel(const TLevel&) = delete;
  TLevel& operator=(const TLevel&) = delete;

  std::list<TOpcode> Opcodes;
  // Views of the names in Opcodes, whose nodes stay put.
  std::map<std::string_view, std::list<TOpcode>::iterator> ByName;
  size_t Bytes = 0;
};

size_t CostOf(std::string_view name, std::string_view value) {
  return kOpcodeCost + name.size() + value.size();
}

enum class THeader { hNone, hControl, hGlobal, hMaster, hGroup, hRegion, hSkipped };

// Where a sample= value ends: before the blanks that lead to the next
// name=, at a header, or at the end of the line; trailing blanks dropped.
size_t SampleValueEnd(std::string_view line, size_t at) {
  size_t end = line.size();
  while (at < line.size()) {
    if (line[at] == '<') {
      end = at;
      break;
    }
    if (!IsBlank(line[at])) {
      ++at;
      continue;
    }
    const size_t blanks = at;
    while (at < line.size() && IsBlank(line[at])) ++at;
    const size_t name = at;
    while (at < line.size() && IsNameChar(line[at])) ++at;
    if (at > name && at < line.size() && line[at] == '=') {
      end = blanks;
      break;
    }
  }
  while (end > 0 && IsBlank(line[end - 1])) --end;
  return end;
}

class TReader {
 public:
  TSfzInstrument Read(std::string_view text) {
    const std::string clean = WithoutComments(text);
    std::string_view rest = clean;
    line_ = 0;
    while (!full_) {
      NextLine(line_);
      const size_t newline = rest.find('\n');
      ReadLine(rest.substr(0, newline));
      if (newline == std::string_view::npos) break;
      rest.remove_prefix(newline + 1);
    }
    FinishRegion();
    // Said last, in the order of lines: nothing after it is read.
    if (unclosedComment_ > 0) Warn(unclosedComment_, "a comment /* is not closed");
    return std::move(result_);
  }

 private:
  void Warn(int line, const std::string& what) {
    if (result_.Warnings.size() > kMaxWarnings) return;
    if (result_.Warnings.size() == kMaxWarnings)
      result_.Warnings.push_back("line " + std::to_string(line) + ": more warnings left out");
    else
      result_.Warnings.push_back("line " + std::to_string(line) + ": " + what);
  }
  void Warn(const std::string& what) { Warn(line_, what); }

  // Comments become a blank each, their line ends kept, so line numbers
  // stay those of the file. A UTF-8 byte-order mark goes too.
  std::string WithoutComments(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::string out;
    out.reserve(text.size());
    int line = 1;
    for (size_t at = 0; at < text.size();) {
      if (text.compare(at, 2, "//") == 0) {
        at = std::min(text.find('\n', at), text.size());
        out += ' ';
      } else if (text.compare(at, 2, "/*") == 0) {
        const size_t close = text.find("*/", at + 2);
        const size_t end = close == std::string_view::npos ? text.size() : close + 2;
        if (close == std::string_view::npos) unclosedComment_ = line;
        out += ' ';
        for (; at < end; ++at)
          if (text[at] == '\n') {
            out += '\n';
            NextLine(line);
          }
      } else {
        if (text[at] == '\n') NextLine(line);
        out += text[at++];
      }
    }
    return out;
  }

  void ReadLine(std::string_view raw) {
    const std::string_view trimmed = Trimmed(raw);
    if (!trimmed.empty() && trimmed.front() == '#') return Directive(trimmed);
    if (trimmed.find('$') == std::string_view::npos || defines_.empty()) return ReadTokens(trimmed);
    ReadTokens(Substituted(trimmed));
  }

  void Directive(std::string_view text) {
    size_t at = 1;
    while (at < text.size() && IsNameChar(text[at])) ++at;
    const std::string_view word = text.substr(0, at);
    const std::string_view rest = Trimmed(text.substr(at));
    if (word == "#include") return Warn(Shown(text) + " is not followed");
    if (word != "#define") return Warn(Shown(word) + " is not a directive this program reads");
    size_t end = 1;
    while (end < rest.size() && IsNameChar(rest[end])) ++end;
    if (rest.empty() || rest[0] != '$' || end == 1 || end - 1 > kMaxDefineName ||
        (end < rest.size() && !IsBlank(rest[end])))
      return Warn("#define needs a $NAME of letters, digits and '_'");
    const std::string_view value = Trimmed(rest.substr(end));
    if (value.empty()) return Warn("#define " + std::string(rest.substr(0, end)) + " has no value");
    const std::string name(rest.substr(1, end - 1));
    std::string expanded = Substituted(value);
    const auto old = defines_.find(name);
    if (old != defines_.end()) Release(CostOf(name, old->second));
    if (!Hold(CostOf(name, expanded))) return;
    defines_.insert_or_assign(name, std::move(expanded));
  }

  // Each $NAME takes the longest defined name that follows the '$'; text
  // that names none stays as written.
  std::string Substituted(std::string_view text) {
    std::string out;
    for (size_t at = 0; at < text.size() && out.size() <= kMaxLineLength;) {
      if (text[at] == '$') {
        size_t run = 0;
        while (at + 1 + run < text.size() && run < kMaxDefineName && IsNameChar(text[at + 1 + run]))
          ++run;
        bool found = false;
        for (size_t length = run; length > 0 && !found; --length) {
          const auto define = defines_.find(text.substr(at + 1, length));
          if (define == defines_.end()) continue;
          out.append(define->second, 0, kMaxLineLength + 1 - std::min(out.size(), kMaxLineLength));
          at += 1 + length;
          found = true;
        }
        if (found) continue;
      }
      out += text[at++];
    }
    if (out.size() > kMaxLineLength) {
      Warn("the line is longer than " + std::to_string(kMaxLineLength) +
           " characters after #define; the rest is left out");
      out.resize(kMaxLineLength);
    }
    const size_t added = out.size() - std::min(out.size(), text.size());
    if (added > kMaxAddedBytes - addedBytes_) {
      Stop();
      return {};
    }
    addedBytes_ += added;
    return out;
  }

  void ReadTokens(std::string_view line) {
    size_t at = 0;
    while (!full_) {
      while (at < line.size() && IsBlank(line[at])) ++at;
      if (at >= line.size()) return;
      if (line[at] == '<') {
        const size_t close = line.find('>', at);
        if (close == std::string_view::npos)
          return Warn("header " + Shown(line.substr(at)) + " is not closed");
        Header(Trimmed(line.substr(at + 1, close - at - 1)));
        at = close + 1;
        continue;
      }
      size_t nameEnd = at;
      while (nameEnd < line.size() && IsNameChar(line[nameEnd])) ++nameEnd;
      if (nameEnd == at || nameEnd == line.size() || line[nameEnd] != '=') {
        size_t end = std::max(nameEnd, at + 1);
        while (end < line.size() && !IsBlank(line[end]) && line[end] != '<') ++end;
        Warn(Shown(line.substr(at, end - at)) + " is not an opcode");
        at = end;
        continue;
      }
      const std::string_view name = line.substr(at, nameEnd - at);
      const size_t valueStart = nameEnd + 1;
      size_t valueEnd = valueStart;
      if (name == "sample") {
        valueEnd = std::max(valueStart, SampleValueEnd(line, valueStart));
      } else {
        while (valueEnd < line.size() && !IsBlank(line[valueEnd]) && line[valueEnd] != '<')
          ++valueEnd;
      }
      Opcode(name, Trimmed(line.substr(valueStart, valueEnd - valueStart)));
      at = valueEnd;
    }
  }

  void Header(std::string_view name) {
    FinishRegion();
    if (name == "control") {
      header_ = THeader::hControl;
    } else if (name == "global") {
      header_ = THeader::hGlobal;
      Clear(global_);
      Clear(master_);
      Clear(group_);
    } else if (name == "master") {
      header_ = THeader::hMaster;
      Clear(master_);
      Clear(group_);
    } else if (name == "group") {
      header_ = THeader::hGroup;
      Clear(group_);
    } else if (name == "region") {
      header_ = THeader::hRegion;
      Clear(region_);
      regionLine_ = line_;
    } else {
      header_ = THeader::hSkipped;
      Warn("<" + Shown(name) + "> is not read; its opcodes are skipped");
    }
  }

  void Opcode(std::string_view written, std::string_view value) {
    const std::string_view name = CanonicalName(written);
    switch (header_) {
      case THeader::hNone:
        return Warn(Shown(written) + " stands before any header; left out");
      case THeader::hSkipped:
        return;
      case THeader::hControl:
        if (name == "default_path") defaultPath_ = Slashed(std::string(value));
        return;
      default:
        break;
    }
    if (const std::optional<std::string> refusal = Refusal(name, value))
      return Warn(std::string(written) + "=" + Shown(value) + " " + *refusal + "; left out");
    TLevel& level = header_ == THeader::hGlobal   ? global_
                    : header_ == THeader::hMaster ? master_
                    : header_ == THeader::hGroup  ? group_
                                                  : region_;
    const size_t cost = CostOf(name, value);
    const auto known = level.ByName.find(name);
    if (known == level.ByName.end()) {
      if (!Hold(cost)) return;
      level.Opcodes.push_back({std::string(name), std::string(value)});
      level.ByName.emplace(level.Opcodes.back().Name, std::prev(level.Opcodes.end()));
    } else {
      TOpcode& opcode = *known->second;
      const size_t old = CostOf(opcode.Name, opcode.Value);
      Release(old);
      if (!Hold(cost)) return;
      level.Bytes -= old;
      opcode.Value = value;
      level.Opcodes.splice(level.Opcodes.end(), level.Opcodes, known->second);
    }
    level.Bytes += cost;
  }

  // Whether bytes more fit; when they do not, nothing more is read.
  bool Hold(size_t bytes) {
    if (full_) return false;
    if (bytes > kMaxHeldBytes - heldBytes_) {
      Stop();
      return false;
    }
    heldBytes_ += bytes;
    return true;
  }
  void Stop() {
    full_ = true;
    Warn("the instrument is too large; what follows is not read");
  }
  void Release(size_t bytes) { heldBytes_ -= std::min(bytes, heldBytes_); }

  void Clear(TLevel& level) {
    Release(level.Bytes);
    level.ByName.clear();
    level.Opcodes.clear();
    level.Bytes = 0;
  }

  void FinishRegion() {
    if (header_ != THeader::hRegion || full_) return;
    header_ = THeader::hNone;
    TSfzRegion region;
    region.Line = regionLine_;
    // A level holds each name once, so this is in proportion to the cost
    // charged below.
    for (const TLevel* level : {&global_, &master_, &group_, &region_}) {
      for (const TOpcode& opcode : level->Opcodes) Apply(region, opcode.Name, opcode.Value);
      result_.OpcodesApplied += level->Opcodes.size();
    }
    if (!region.Sample.empty() && region.Sample.front() != '*')
      region.Sample = Slashed(defaultPath_ + region.Sample);
    size_t cost = kRegionCost + region.Sample.size();
    for (const auto& [name, value] : region.Opcodes) cost += CostOf(name, value);
    if (Hold(cost)) result_.Regions.push_back(std::move(region));
  }

  TSfzInstrument result_;
  std::map<std::string, std::string, std::less<>> defines_;
  std::string defaultPath_;
  TLevel global_, master_, group_, region_;
  THeader header_ = THeader::hNone;
  int line_ = 0;
  int regionLine_ = 0;
  int unclosedComment_ = 0;
  size_t heldBytes_ = 0;
  size_t addedBytes_ = 0;
  bool full_ = false;
};

}  // namespace

TSfzInstrument ParseSfz(std::string_view text) { return TReader().Read(text); }

}  // namespace tolmira::sfz
