// Reads arbitrary bytes as an HFE image of an FZ disk, and as the MFM cells
// of one side of a track: every read bounded, every sector that cannot be
// read named and left zero, and what it gives read as a raw image.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "disk/FZDiskImage.h"
#include "disk/HfeImage.h"
#include "disk/MfmTrack.h"

namespace {

using namespace tolmira::disk;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void ReadAsTrack(const uint8_t* data, size_t size) {
  const TMfmTrackReading track = ReadMfmTrack(data, size * 8);
  for (const TMfmFoundSector& sector : track.Sectors)
    Check(sector.HasData ? sector.Data.size() == sector.Id.DataSize() : sector.Data.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadAsTrack(data, size);
  const THfeReading reading = DecodeHfeImage(data, size);
  if (!reading.Refusal.empty()) {
    Check(reading.Image.empty() && reading.Problems.empty() && reading.Unreadable.empty());
    return 0;
  }
  Check(reading.Image.size() == kImageSize);
  Check(reading.Problems.empty() == reading.Unreadable.empty());
  // Ascending, each once, and not every sector: a reading found one at least.
  Check(std::adjacent_find(reading.Unreadable.begin(), reading.Unreadable.end(),
                           [](uint16_t a, uint16_t b) { return a >= b; }) ==
        reading.Unreadable.end());
  Check(reading.Unreadable.size() < kSectorCount);
  for (const uint16_t sector : reading.Unreadable) {
    Check(sector < kSectorCount);
    const uint8_t* bytes = reading.Image.data() + size_t{sector} * kSectorSize;
    Check(std::all_of(bytes, bytes + kSectorSize, [](uint8_t b) { return b == 0; }));
  }
  ReadDiskImage(reading.Image.data(), reading.Image.size());
  return 0;
}
