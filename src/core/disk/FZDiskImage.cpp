/*
 * Reads, creates and edits raw FZ disk images held in memory. Survey is the core: it checks the
 * image, follows the chain of sectors of each directory entry, marks files that claim the same
 * sector and works out which sectors are taken. ReadDiskImage hands its findings out, while
 * AddDiskFile and RemoveDiskFile survey the image anew on each call, so no state outlives a call.
 * What is free is judged by the files' chains and not by the disk's allocation table, which is
 * only compared for notes and rewritten by each edit.
 */
#include "disk/FZDiskImage.h"

#include <algorithm>
#include <bitset>
#include <utility>

#include "streams/FZVoiceName.h"
#include "streams/LittleEndian.h"

namespace tolmira::disk {

namespace {

// Sector 0, the disk head.
constexpr size_t kLabelOffset = 0x000;
constexpr size_t kMarkerOffset = 0x00C;
// NewDiskImage writes these bytes and Survey refuses an image without them.
constexpr uint8_t kMarker[] = {0x00, 0x00, 0x02, 0x00};
constexpr size_t kPasswordOffset = 0x010;
// One bit for each sector, lowest bit first: sector 10 is bit 2 of byte 1.
constexpr size_t kTableOffset = 0x080;
constexpr size_t kFillOffset = 0x120;
constexpr uint8_t kFill = 0xFF;

// Sector 1, the directory.
constexpr size_t kDirectoryOffset = kSectorSize;
// An entry whose first byte is 0 is free, whatever its other bytes hold.
constexpr size_t kEntrySize = 16;
constexpr size_t kKindOffset = 12, kDiskNumberOffset = 13, kHeadOffset = 14;

// A file head: runs of (first, last), both inclusive, up to the counts.
constexpr size_t kRunSize = 4;
// The counts start where the runs end: 0x3FA bytes hold 254 whole pairs of four bytes.
constexpr size_t kBanksOffset = 0x3FA, kVoicesOffset = 0x3FC, kWavesOffset = 0x3FE;
// The (0, 0) end is one of them.
constexpr size_t kRunPairs = kBanksOffset / kRunSize;

constexpr uint16_t kFirstFileSector = 2;
constexpr uint8_t kLastKind = fkProgram;
// Stands for no holder in MarkShared, where 0 is the index of a real file.
constexpr size_t kNoFile = SIZE_MAX;

using TSectors = std::bitset<kSectorCount>;

// What one pass over an image finds. Held and Image.Files run in step, so one index serves both;
// Held keeps the full chain even where MarkShared cuts a file's Sectors short.
struct TSurvey {
  std::string Refusal;
  TDiskImage Image;
  // Each file's head and its chain as far as it can be followed, shared
  // sectors too: what no new file may take.
  std::vector<std::vector<uint16_t>> Held;
  // 0, 1 and every file's.
  TSectors Used;
};

bool Printable(uint8_t c) { return c >= 0x20 && c < 0x7F; }

// Builders pad with zeros where the FZ pads with spaces.
std::string Shown(const uint8_t* text, size_t length) {
  while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == 0)) --length;
  // A byte that cannot be printed shows as an underscore, so AddDiskFile compares new names with
  // this shown form and not with the bytes on the disk.
  std::string shown;
  for (size_t i = 0; i < length; ++i)
    shown += Printable(text[i]) ? static_cast<char>(text[i]) : '_';
  return shown;
}

std::string SectorsText(size_t count) {
  return std::to_string(count) + (count == 1 ? " sector" : " sectors");
}

const uint8_t* SectorAt(const uint8_t* image, size_t sector) {
  return image + sector * kSectorSize;
}

uint8_t* EntryAt(std::vector<uint8_t>& image, size_t entry) {
  return image.data() + kDirectoryOffset + entry * kEntrySize;
}

// Follows the head's runs until they end or go wrong; held gets the head and
// every sector reached. Bounded: a chain stops at its first repeated sector.
std::string FollowChain(const uint8_t* image, TDiskFile& file, std::vector<uint16_t>& held) {
  // A head outside the file area returns before anything is added, so held stays empty and the
  // counts are not read.
  if (file.HeadSector >= kSectorCount) return "its head lies outside the disk";
  if (file.HeadSector < kFirstFileSector) return "its head lies in the disk's own sectors";
  const uint8_t* head = SectorAt(image, file.HeadSector);
  file.Banks = GetU16(head + kBanksOffset);
  file.Voices = GetU16(head + kVoicesOffset);
  file.Waves = GetU16(head + kWavesOffset);
  TSectors seen;
  seen.set(file.HeadSector);
  held.push_back(file.HeadSector);
  // A head in sector 2 with the runs (2,5), (9,9), (0,0) gives held 2, 3, 4, 5, 9. An end in the
  // very first pair is a file of a head alone.
  for (size_t r = 0; r < kRunPairs; ++r) {
    const uint32_t first = GetU16(head + r * kRunSize), last = GetU16(head + r * kRunSize + 2);
    if (first == 0 && last == 0) return "";
    // Tested here because the loop below would pass over a backward run without a word.
    if (first > last)
      return "its run from sector " + std::to_string(first) + " to " + std::to_string(last) +
             " runs backwards";
    // The FZ's head opens its own chain; builders that put it outside the
    // chain are read all the same.
    for (uint32_t s = r == 0 && first == file.HeadSector ? first + 1 : first; s <= last; ++s) {
      // The bounds come before seen[s], as a bitset does not check its index there.
      if (s >= kSectorCount) return "its chain leaves the disk";
      if (s < kFirstFileSector) return "its chain runs into the disk's own sectors";
      if (seen[s]) return "its chain runs into itself";
      seen.set(s);
      held.push_back(static_cast<uint16_t>(s));
    }
  }
  // All 254 pairs were runs. The sectors reached stay in held, so the file can still be read that
  // far.
  return "its run list has no (0,0) end";
}

// Which of two files a shared sector's bytes belong to the disk cannot say:
// both are damaged, each read up to the first sector it shares.
void MarkShared(TSurvey& survey) {
  // Two holders for each sector are enough to name a partner for any file, since FollowChain never
  // lists a sector twice for one file.
  std::vector<size_t> firstHolder(kSectorCount, kNoFile), otherHolder(kSectorCount, kNoFile);
  for (size_t f = 0; f < survey.Held.size(); ++f)
    for (const uint16_t s : survey.Held[f]) {
      if (firstHolder[s] == kNoFile)
        firstHolder[s] = f;
      else
        otherHolder[s] = f;
    }
  for (size_t f = 0; f < survey.Held.size(); ++f) {
    const std::vector<uint16_t>& held = survey.Held[f];
    for (size_t i = 0; i < held.size(); ++i) {
      // The first holder names the other one, and any later holder names the first. With files 0,
      // 1 and 2 on one sector, file 0 names 2, and files 1 and 2 name 0.
      const size_t other = firstHolder[held[i]] != f ? firstHolder[held[i]] : otherHolder[held[i]];
      if (other == kNoFile) continue;
      TDiskFile& file = survey.Image.Files[f];
      // The sharing takes the place of any fault the chain had. With held 2, 3, 4, 5 and sector 5
      // shared, i is 3 and the content keeps two sectors, 3 and 4.
      file.Damage =
          "it shares sector " + std::to_string(held[i]) + " with " + survey.Image.Files[other].Name;
      // held[0] is the head, not among the content's sectors.
      file.Sectors.resize(i == 0 ? 0 : i - 1);
      break;
    }
  }
}

void NoteTable(const uint8_t* image, const TSectors& used, std::vector<std::string>& notes) {
  TSectors marked, own;
  for (size_t s = 0; s < kSectorCount; ++s)
    if ((image[kTableOffset + s / 8] >> (s % 8)) & 1) marked.set(s);
  own.set(0);
  own.set(1);
  if (!marked[0]) notes.push_back("the allocation table leaves sector 0, the disk head, unmarked");
  if (!marked[1]) notes.push_back("the allocation table leaves sector 1, the directory, unmarked");
  if (const size_t extra = (marked & ~used).count(); extra > 0)
    notes.push_back("the allocation table marks " + SectorsText(extra) +
                    " used that no file holds");
  // Sectors 0 and 1 have notes of their own above, so they are left out of this count.
  if (const size_t missing = (used & ~marked & ~own).count(); missing > 0)
    notes.push_back("the allocation table leaves " + SectorsText(missing) +
                    " a file holds unmarked");
}

TSurvey Survey(const uint8_t* bytes, size_t size) {
  TSurvey survey;
  // Checked before anything else, because the reads that follow rely on the full size and do not
  // test their offsets.
  if (size != kImageSize) {
    survey.Refusal = "not an FZ disk image: " + std::to_string(size) + " bytes, not " +
                     std::to_string(kImageSize);
    return survey;
  }
  if (!std::equal(std::begin(kMarker), std::end(kMarker), bytes + kMarkerOffset)) {
    survey.Refusal = "not an FZ disk image: its sector 0 lacks 00 00 02 00 at 0x00C";
    return survey;
  }
  TDiskImage& image = survey.Image;
  image.Label = Shown(bytes + kLabelOffset, kNameLength);
  image.Password = Shown(bytes + kPasswordOffset, kNameLength);
  for (size_t e = 0; e < kDirectoryEntries; ++e) {
    const uint8_t* entry = bytes + kDirectoryOffset + e * kEntrySize;
    if (entry[0] == 0) continue;
    // Free entries are skipped, so a file's place in Files can differ from its place in the
    // directory; Entry keeps the latter, which is what RemoveDiskFile takes.
    TDiskFile& file = image.Files.emplace_back();
    file.Entry = e;
    file.Name = Shown(entry, kNameLength);
    file.Kind = entry[kKindOffset];
    file.DiskNumber = entry[kDiskNumberOffset];
    file.HeadSector = GetU16(entry + kHeadOffset);
    std::vector<uint16_t>& held = survey.Held.emplace_back();
    file.Damage = FollowChain(bytes, file, held);
    // An empty held has no head to step over, and begin() + 1 would lie past its end.
    if (!held.empty()) file.Sectors.assign(held.begin() + 1, held.end());
  }
  // Sharing shows only when all chains are known, so this waits for the whole directory.
  MarkShared(survey);
  survey.Used.set(0);
  survey.Used.set(1);
  for (const std::vector<uint16_t>& held : survey.Held)
    for (const uint16_t s : held) survey.Used.set(s);
  // A shared sector sets one bit however many files hold it, so it is counted once.
  image.FreeSectors = kSectorCount - survey.Used.count();
  NoteTable(bytes, survey.Used, image.Notes);
  return survey;
}

// Writes the whole table from used instead of changing single bits, so marks that no file accounts
// for disappear with the next edit.
void PutTable(std::vector<uint8_t>& image, const TSectors& used) {
  for (size_t k = 0; k < kSectorCount / 8; ++k) {
    uint8_t bits = 0;
    for (size_t i = 0; i < 8; ++i)
      if (used[8 * k + i]) bits |= static_cast<uint8_t>(1 << i);
    image[kTableOffset + k] = bits;
  }
}

// text holds at most kNameLength characters.
void PutName(uint8_t* out, const std::string& text) {
  std::fill(out, out + kNameLength, ' ');
  std::copy(text.begin(), text.end(), out);
}

// Spaces at the end count towards the length, and a name of spaces alone is refused.
std::string NameFault(const std::string& name) {
  const bool fits = name.size() <= kNameLength &&
                    name.find_first_not_of(' ') != std::string::npos &&
                    std::all_of(name.begin(), name.end(),
                                [](char c) { return Printable(static_cast<uint8_t>(c)); });
  return fits ? ""
              : "a file's name on the disk is 1 to 12 printable ASCII characters, not \"" + name +
                    "\"";
}

// The lowest stretch of free sectors long enough for all, else the lowest
// free sectors wherever they lie.
std::vector<uint16_t> ChooseSectors(const TSectors& used, size_t count) {
  // With 2 and 3 free, 4 used and 5 to 8 free, three sectors come out as 5, 6, 7, and five as 2,
  // 3, 5, 6, 7 if nothing beyond is free. The result is in ascending order, and it is too short
  // when fewer than count are free, so callers check that first.
  std::vector<uint16_t> chosen;
  size_t stretch = 0;
  for (size_t s = kFirstFileSector; s < kSectorCount && stretch < count; ++s) {
    stretch = used[s] ? 0 : stretch + 1;
    if (stretch == count)
      for (size_t c = s + 1 - count; c <= s; ++c) chosen.push_back(static_cast<uint16_t>(c));
  }
  // Adds nothing when a stretch was found, as chosen is then full.
  for (size_t s = kFirstFileSector; s < kSectorCount && chosen.size() < count; ++s)
    if (!used[s]) chosen.push_back(static_cast<uint16_t>(s));
  return chosen;
}

// Joins neighbours into inclusive pairs: 5, 6, 7, 10 becomes (5,7), (10,10).
std::vector<std::pair<uint16_t, uint16_t>> Runs(const std::vector<uint16_t>& sectors) {
  std::vector<std::pair<uint16_t, uint16_t>> runs;
  for (const uint16_t s : sectors)
    if (!runs.empty() && runs.back().second + 1 == s)
      runs.back().second = s;
    else
      runs.emplace_back(s, s);
  return runs;
}

}  // namespace

// The kind is the index into kNames, so their order must follow the kinds' values up to kLastKind.
std::string KindName(uint8_t kind) {
  static const char* const kNames[] = {"full", "voice", "bank", "effect", "sequence", "program"};
  return kind <= kLastKind ? kNames[kind] : "kind " + std::to_string(kind);
}

// Only a wrong size or a missing marker refuses the image; a broken file is still listed, with its
// Damage set.
TDiskReading ReadDiskImage(const uint8_t* bytes, size_t size) {
  TSurvey survey = Survey(bytes, size);
  TDiskReading reading;
  reading.Refusal = std::move(survey.Refusal);
  if (reading.Refusal.empty()) reading.Image = std::move(survey.Image);
  return reading;
}

// Gives whole sectors, so the padding after a file's last byte comes along. A damaged file yields
// just the sectors left in its list.
std::vector<uint8_t> FileContent(const uint8_t* image, size_t size, const TDiskFile& file) {
  std::vector<uint8_t> content;
  if (size != kImageSize) return content;
  content.reserve(file.Sectors.size() * kSectorSize);
  for (const uint16_t s : file.Sectors) {
    if (s >= kSectorCount) break;
    content.insert(content.end(), SectorAt(image, s), SectorAt(image, s) + kSectorSize);
  }
  return content;
}

std::vector<uint8_t> NewDiskImage(const std::string& label) {
  std::vector<uint8_t> image(kImageSize, 0);
  const std::string name = fz::FZName(label);
  PutName(image.data() + kLabelOffset, name);
  std::copy(std::begin(kMarker), std::end(kMarker), image.begin() + kMarkerOffset);
  // The FZ keeps the disk's name as its password.
  PutName(image.data() + kPasswordOffset, name);
  TSectors used;
  used.set(0);
  used.set(1);
  PutTable(image, used);
  std::fill(image.begin() + kFillOffset, image.begin() + kSectorSize, kFill);
  return image;
}

// Returns why the file cannot be added, or an empty string once it is. The checks all come before
// the first write, so a refusal leaves the image unchanged; a new check belongs up there too.
std::string AddDiskFile(std::vector<uint8_t>& image, const TNewDiskFile& file) {
  TSurvey survey = Survey(image.data(), image.size());
  if (!survey.Refusal.empty()) return survey.Refusal;
  if (std::string fault = NameFault(file.Name); !fault.empty()) return fault;
  if (file.Kind > kLastKind) return "kind " + std::to_string(file.Kind) + " is no kind of FZ file";
  if (file.DiskNumber > 1)
    return "disk number " + std::to_string(file.DiskNumber) + ": a file lies on disk 0 or 1";
  // Names read from the disk have lost their trailing spaces, so the new one must lose them before
  // it is compared.
  const std::string name = file.Name.substr(0, file.Name.find_last_not_of(' ') + 1);
  const std::vector<TDiskFile>& files = survey.Image.Files;
  if (file.Kind == fkFull && name != kFullDumpName)
    return std::string("a full dump is named ") + kFullDumpName + " on the disk, not \"" + name +
           "\"";
  if (file.Kind == fkFull &&
      std::any_of(files.begin(), files.end(), [](const TDiskFile& f) { return f.Kind == fkFull; }))
    return "the disk holds a full dump already";
  if (std::any_of(files.begin(), files.end(), [&](const TDiskFile& f) { return f.Name == name; }))
    return "the disk holds a file named " + name + " already";

  size_t entry = 0;
  while (entry < kDirectoryEntries && *EntryAt(image, entry) != 0) ++entry;
  if (entry == kDirectoryEntries) return "the directory has no free entry";
  // One sector for the head, plus the content rounded up: one byte more than a sector takes 1 + 2
  // = 3, and empty content takes 1.
  const size_t needed = 1 + (file.Content.size() + kSectorSize - 1) / kSectorSize;
  if (needed > survey.Image.FreeSectors)
    return "the file needs " + std::to_string(needed * kSectorSize) + " bytes, " +
           std::to_string(survey.Image.FreeSectors * kSectorSize) + " free";
  const std::vector<uint16_t> sectors = ChooseSectors(survey.Used, needed);
  const std::vector<std::pair<uint16_t, uint16_t>> runs = Runs(sectors);
  // Equality is refused too, because one pair must stay for the (0,0) end: 254 pairs list 253 runs
  // at most.
  if (runs.size() >= kRunPairs)
    return "the file would lie in " + std::to_string(runs.size()) +
           " pieces of the disk, more than its head can list";

  // The lowest chosen sector becomes the head. It is also in the first run, where FollowChain
  // steps over it.
  uint8_t* head = image.data() + sectors[0] * kSectorSize;
  // The zeros also make the (0,0) pair that ends the run list.
  std::fill(head, head + kSectorSize, 0);
  for (size_t r = 0; r < runs.size(); ++r) {
    PutU16(head + r * kRunSize, runs[r].first);
    PutU16(head + r * kRunSize + 2, runs[r].second);
  }
  PutU16(head + kBanksOffset, file.Banks);
  PutU16(head + kVoicesOffset, file.Voices);
  PutU16(head + kWavesOffset, file.Waves);
  for (size_t i = 1; i < sectors.size(); ++i) {
    uint8_t* out = image.data() + sectors[i] * kSectorSize;
    // sectors[0] is the head, so content starts with sectors[1], one place behind the index.
    const size_t from = (i - 1) * kSectorSize;
    const size_t length = std::min(kSectorSize, file.Content.size() - from);
    std::copy_n(file.Content.begin() + static_cast<std::ptrdiff_t>(from), length, out);
    // RemoveDiskFile leaves old content where it was, so the rest of the last sector is cleared of
    // it.
    std::fill(out + length, out + kSectorSize, 0);
  }
  uint8_t* out = EntryAt(image, entry);
  PutName(out, name);
  out[kKindOffset] = file.Kind;
  out[kDiskNumberOffset] = file.DiskNumber;
  PutU16(out + kHeadOffset, sectors[0]);
  for (const uint16_t s : sectors) survey.Used.set(s);
  PutTable(image, survey.Used);
  return "";
}

// Frees an entry by its place in the directory. Only the entry's first byte and the allocation
// table change; the head and content stay until another file takes their sectors.
std::string RemoveDiskFile(std::vector<uint8_t>& image, size_t entry) {
  TSurvey survey = Survey(image.data(), image.size());
  if (!survey.Refusal.empty()) return survey.Refusal;
  if (entry >= kDirectoryEntries)
    return "the directory has no entry " + std::to_string(entry) + ": it holds " +
           std::to_string(kDirectoryEntries);
  const std::vector<TDiskFile>& files = survey.Image.Files;
  const auto removed = std::find_if(files.begin(), files.end(),
                                    [&](const TDiskFile& f) { return f.Entry == entry; });
  if (removed == files.end()) return "entry " + std::to_string(entry) + " is free";
  // Sectors the file shares with another stay that one's.
  TSectors used;
  // The set is built up from the remaining files, since clearing the removed file's bits in
  // survey.Used would also free what it shares.
  used.set(0);
  used.set(1);
  for (size_t f = 0; f < files.size(); ++f)
    if (f != static_cast<size_t>(removed - files.begin()))
      for (const uint16_t s : survey.Held[f]) used.set(s);
  *EntryAt(image, entry) = 0;
  PutTable(image, used);
  return "";
}

}  // namespace tolmira::disk
