#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "disk/FZDiskImage.h"

// The formats a disk image file comes in: the raw image, or an HFE image for
// a Gotek drive with HxC firmware. A file read is known by its bytes; a file
// made is in the format its name asks for.
namespace tolmira {

enum class TDiskImageFormat { Raw, Hfe };

// .img or .hfe, in either case; none for any other name.
std::optional<TDiskImageFormat> DiskImageFormatOfName(const std::string& path);

struct TImageFileReading {
  TDiskImageFormat Format = TDiskImageFormat::Raw;
  // Why the file is no disk image at all.
  std::string Refusal;
  // The sectors an HFE image cannot give, one line each, and their logical
  // numbers: they are read as zeros.
  std::vector<std::string> Problems;
  std::vector<uint16_t> Unreadable;
};

// Makes the file's bytes the raw image: an HFE file is decoded, anything
// else is taken as raw. An HFE image whose disk head or directory cannot be
// read is refused.
TImageFileReading DecodeImageFileBytes(std::vector<uint8_t>& bytes);

// A file that holds a sector that could not be read is damaged; the
// problems themselves are noted.
void MarkUnreadableSectors(disk::TDiskImage& image, const TImageFileReading& reading);

// The raw image as a file of that format holds it.
std::vector<uint8_t> EncodeImageFileBytes(const std::vector<uint8_t>& raw, TDiskImageFormat format);

}  // namespace tolmira
