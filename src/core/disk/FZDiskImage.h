#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The FZ's floppy disk as a raw image: 80 cylinders, 2 heads, 8 sectors of
// 1024 bytes, sector L at byte L × 1024. Sector 0 is the disk head, sector 1
// the directory; every file has a head sector that lists its runs.
namespace tolmira::disk {

constexpr size_t kSectorSize = 1024, kSectorCount = 1280, kImageSize = kSectorSize * kSectorCount;
constexpr size_t kDirectoryEntries = 64, kNameLength = 12;

enum TFileKind : uint8_t {
  fkFull = 0,
  fkVoice = 1,
  fkBank = 2,
  fkEffect = 3,
  fkSequence = 4,
  fkProgram = 5
};
// "full", "voice", "bank", "effect", "sequence", "program"; "kind N" otherwise.
std::string KindName(uint8_t kind);

struct TDiskFile {
  // Its place in the directory, from 0: free entries between used ones keep
  // the others' places.
  size_t Entry = 0;
  // Padding removed; bytes outside printable ASCII shown as '_'.
  std::string Name;
  uint8_t Kind = 0;
  // 0 on a single disk or the first of two, 1 on the second.
  uint8_t DiskNumber = 0;
  uint16_t HeadSector = 0;
  // The content's sectors in order, the head not among them.
  std::vector<uint16_t> Sectors;
  // The counts at the end of the head.
  uint16_t Banks = 0, Voices = 0, Waves = 0;
  // Empty when whole; else what is wrong, one line. Sectors then end where
  // the chain goes wrong. Two files that share a sector both say so, each
  // read up to that sector: which one the bytes belong to is not known.
  std::string Damage;
};

struct TDiskImage {
  std::string Label, Password;
  // The used entries in directory order.
  std::vector<TDiskFile> Files;
  // What is odd but no damage: an allocation table that differs from the
  // files' chains.
  std::vector<std::string> Notes;
  // Sectors no file uses, a damaged one as far as its chain can be
  // followed (0 and 1 are never free): what a new file may take.
  size_t FreeSectors = 0;
};

struct TDiskReading {
  std::optional<TDiskImage> Image;
  std::string Refusal;
};

TDiskReading ReadDiskImage(const uint8_t* bytes, size_t size);
// The bytes of the file's sectors; for a damaged file what can be read.
std::vector<uint8_t> FileContent(const uint8_t* image, size_t size, const TDiskFile& file);

// Writing works on the image bytes in memory; the caller writes the whole
// file out.

// A formatted, empty disk; the label as the sampler shows it (FZName).
std::vector<uint8_t> NewDiskImage(const std::string& label);

struct TNewDiskFile {
  std::string Name;
  uint8_t Kind = fkVoice;
  uint16_t Banks = 0, Voices = 0, Waves = 0;
  // Padded with zeros to whole sectors.
  std::vector<uint8_t> Content;
  uint8_t DiskNumber = 0;
};

// The name a full dump must have on the disk: under another the FZ asks for
// the next disk.
inline constexpr char kFullDumpName[] = "FULL-DATA-FZ";

// Adds the file in the lowest free entry and the lowest free sectors, one
// stretch when one is long enough, and makes the allocation table the files'
// chains; empty, or why not, with the image left as it was.
std::string AddDiskFile(std::vector<uint8_t>& image, const TNewDiskFile& file);
// Frees the entry's head and chain in the allocation table, made the other
// files' chains, and zeroes the first byte of its name, as the FZ deletes;
// empty, or why not.
std::string RemoveDiskFile(std::vector<uint8_t>& image, size_t entry);

}  // namespace tolmira::disk
