// Reads arbitrary bytes as an FZ disk image, as they are and cut or padded
// with zeros to the image's size (so a short input is the start of a disk),
// and takes out every file's content; on a disk it reads, removes a file and
// adds one.

#include <algorithm>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "disk/FZDiskImage.h"

namespace {

using namespace tolmira::disk;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

std::optional<TDiskImage> ReadAll(const uint8_t* bytes, size_t size) {
  TDiskReading reading = ReadDiskImage(bytes, size);
  Check(reading.Image.has_value() == reading.Refusal.empty());
  if (!reading.Image) return std::nullopt;
  const TDiskImage& disk = *reading.Image;
  Check(disk.Files.size() <= kDirectoryEntries);
  Check(disk.FreeSectors <= kSectorCount - 2);
  for (size_t f = 0; f < disk.Files.size(); ++f) {
    const TDiskFile& file = disk.Files[f];
    Check(file.Entry < kDirectoryEntries && (f == 0 || disk.Files[f - 1].Entry < file.Entry));
    Check(file.Name.size() <= kNameLength);
    std::bitset<kSectorCount> seen;
    for (const uint16_t s : file.Sectors) {
      Check(s >= 2 && s < kSectorCount && !seen[s]);
      seen.set(s);
    }
    Check(FileContent(bytes, size, file).size() == file.Sectors.size() * kSectorSize);
  }
  return reading.Image;
}

const TDiskFile* Named(const TDiskImage& disk, const std::string& name) {
  for (const TDiskFile& file : disk.Files)
    if (file.Name == name) return &file;
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadAll(data, size);
  std::vector<uint8_t> image(data, data + std::min(size, kImageSize));
  image.resize(kImageSize, 0);
  const std::optional<TDiskImage> disk = ReadAll(image.data(), image.size());
  if (!disk) return 0;

  if (!disk->Files.empty()) {
    const size_t entry = disk->Files.front().Entry;
    Check(RemoveDiskFile(image, entry).empty());
    const std::optional<TDiskImage> after = ReadAll(image.data(), image.size());
    Check(after && (after->Files.empty() || after->Files.front().Entry != entry));
  }

  TNewDiskFile added{"FUZZ-ADDED", fkVoice, 0, 1, 2, std::vector<uint8_t>(2 * kSectorSize)};
  for (size_t i = 0; i < added.Content.size(); ++i)
    added.Content[i] = static_cast<uint8_t>(i % 251);
  const std::vector<uint8_t> before = image;
  if (!AddDiskFile(image, added).empty()) {
    Check(image == before);
    return 0;
  }
  // Its sectors were no file's: nothing a damaged chain reaches.
  const std::optional<TDiskImage> after = ReadAll(image.data(), image.size());
  Check(after.has_value());
  const TDiskFile* file = Named(*after, added.Name);
  Check(file != nullptr && file->Damage.empty());
  Check(FileContent(image.data(), image.size(), *file) == added.Content);
  return 0;
}
