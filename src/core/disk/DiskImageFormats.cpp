/*
 * Turns the bytes of a disk image file into the raw image and back, and carries what could not be
 * read over to the files on the disk. DecodeImageFileBytes comes first and lists the lost sectors;
 * once the raw image has been parsed into a TDiskImage, MarkUnreadableSectors uses that same
 * reading to mark the files that hold them.
 */
#include "disk/DiskImageFormats.h"

#include <algorithm>

#include "disk/HfeImage.h"
#include "streams/AudioStream.h"
#include "streams/FileNames.h"

namespace tolmira {

namespace {

constexpr uint16_t kDiskHeadSector = 0, kDirectorySector = 1;

// The search is binary, so Unreadable must be in ascending order.
bool Lost(const TImageFileReading& reading, uint16_t sector) {
  return std::binary_search(reading.Unreadable.begin(), reading.Unreadable.end(), sector);
}

// Without these the disk cannot be read at all, and zeros would pass for an
// empty disk.
std::string OwnSectorsRefusal(const TImageFileReading& reading) {
  const bool head = Lost(reading, kDiskHeadSector), directory = Lost(reading, kDirectorySector);
  if (!head && !directory) return "";
  std::string refusal = std::string("its ") +
                        (head && directory ? "disk head and directory"
                         : head            ? "disk head"
                                           : "directory") +
                        " cannot be read";
  for (const std::string& problem : reading.Problems) refusal += "\n" + problem;
  return refusal;
}

}  // namespace

std::optional<TDiskImageFormat> DiskImageFormatOfName(const std::string& path) {
  const std::string ext = LowerAscii(ExtractFileExt(path));
  if (ext == ".img") return TDiskImageFormat::Raw;
  if (ext == ".hfe") return TDiskImageFormat::Hfe;
  return std::nullopt;
}

TImageFileReading DecodeImageFileBytes(std::vector<uint8_t>& bytes) {
  TImageFileReading reading;
  if (!disk::IsHfeImage(bytes.data(), bytes.size())) return reading;
  reading.Format = TDiskImageFormat::Hfe;
  disk::THfeReading hfe = disk::DecodeHfeImage(bytes.data(), bytes.size());
  reading.Refusal = std::move(hfe.Refusal);
  // A refusal here leaves bytes as the file had them. Past this point they become the decoded
  // image even if OwnSectorsRefusal objects, so a caller has to look at Refusal before using them.
  if (!reading.Refusal.empty()) return reading;
  reading.Problems = std::move(hfe.Problems);
  reading.Unreadable = std::move(hfe.Unreadable);
  reading.Refusal = OwnSectorsRefusal(reading);
  bytes = std::move(hfe.Image);
  return reading;
}

void MarkUnreadableSectors(disk::TDiskImage& image, const TImageFileReading& reading) {
  if (reading.Unreadable.empty()) return;
  for (disk::TDiskFile& file : image.Files) {
    // A file already found damaged keeps the reason it has.
    if (!file.Damage.empty()) continue;
    // The head goes first, then the content in chain order, so the message names the earliest
    // loss: head 2 and content 3, 4, 7 with 4 and 7 lost names sector 4.
    std::vector<uint16_t> held = {file.HeadSector};
    held.insert(held.end(), file.Sectors.begin(), file.Sectors.end());
    const auto lost = std::find_if(held.begin(), held.end(),
                                   [&](uint16_t sector) { return Lost(reading, sector); });
    if (lost != held.end())
      file.Damage = "its sector " + std::to_string(*lost) + " cannot be read from the image";
  }
  image.Notes.insert(image.Notes.end(), reading.Problems.begin(), reading.Problems.end());
}

std::vector<uint8_t> EncodeImageFileBytes(const std::vector<uint8_t>& raw,
                                          TDiskImageFormat format) {
  return format == TDiskImageFormat::Hfe ? disk::EncodeHfeImage(raw) : raw;
}

}  // namespace tolmira
