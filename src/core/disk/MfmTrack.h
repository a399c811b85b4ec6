#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One side of a track in the IBM MFM format, as the bit cells the head meets,
// in that order, eight to a byte, the first in the lowest bit (as HFE images
// keep them). A cell of 1 is a flux change.
namespace tolmira::disk {

struct TMfmSectorId {
  uint8_t Cylinder = 0, Head = 0, Sector = 0, SizeCode = 0;
  // 128 << SizeCode.
  size_t DataSize() const { return size_t{128} << (SizeCode & 7); }
};

struct TMfmSectorToWrite {
  TMfmSectorId Id;
  // Id.DataSize() bytes.
  const uint8_t* Data = nullptr;
};

// The track the way a PC's controller formats it: gap 4a, the index mark,
// gap 1, then each sector's ID and data, with gap 3 after each, then gap 4b
// up to cellCount cells. What does not fit is cut at cellCount.
std::vector<uint8_t> EncodeMfmTrack(const std::vector<TMfmSectorToWrite>& sectors, size_t gap3,
                                    size_t cellCount);

struct TMfmFoundSector {
  TMfmSectorId Id;
  // A data record followed the ID, and whether its CRC is right.
  bool HasData = false, DataCrcGood = false;
  std::vector<uint8_t> Data;
};

struct TMfmTrackReading {
  // Every ID with a right CRC, in the order met from the index.
  std::vector<TMfmFoundSector> Sectors;
  size_t BadIdCrcs = 0;
};

// Finds the sectors by their sync marks, wherever the cells put them; a
// record that runs past the last cell goes on at the first, as the track
// goes round.
TMfmTrackReading ReadMfmTrack(const uint8_t* cells, size_t cellCount);

}  // namespace tolmira::disk
