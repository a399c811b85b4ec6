#include "disk/HfeImage.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "disk/FZDiskImage.h"
#include "disk/MfmTrack.h"
#include "streams/LittleEndian.h"

namespace tolmira::disk {

namespace {

constexpr char kSignature[] = "HXCPICFE", kSignatureV3[] = "HXCHFEV3";
constexpr size_t kSignatureSize = 8;

// The header's fields.
constexpr size_t kRevisionAt = 8, kTracksAt = 9, kSidesAt = 10, kEncodingAt = 11, kBitRateAt = 12,
                 kRpmAt = 14, kInterfaceAt = 16, kTrackListAt = 18, kWriteAllowedAt = 20,
                 kSingleStepAt = 21;
constexpr size_t kHeaderSize = 26;
constexpr size_t kBlockSize = 512, kSideChunk = 256, kTrackEntrySize = 4;
constexpr size_t kTrackListBlock = 1, kFirstTrackBlock = 2;
// Fills the header block and the table; as a flag, yes (writes allowed,
// single steps), and as track 0's other encoding, none.
constexpr uint8_t kFill = 0xFF;

constexpr uint8_t kIsoIbmMfm = 0x00;
// HxC's one Shugart mode (GENERIC_SHUGART_DD): ready on pin 34, the bus of
// the FZ's drive. Its "DD" names no data rate: that is the header's bit rate.
constexpr uint8_t kShugartInterface = 0x07;

constexpr size_t kCylinders = 80, kHeads = 2, kSectorsPerTrack = 8;
constexpr uint8_t kSizeCode = 3, kFirstId = 1;
constexpr size_t kInterleave = 3, kGap3 = 116;

// Kilobits of data a second: two cells a bit, a cell of 1 µs.
constexpr uint16_t kBitRate = 500;
// Only shown by HxC's tools; neither firmware reads it. Both take a turn to
// last as long as a side's cells, so the track's length is what sets 360.
constexpr uint16_t kRpm = 360;
constexpr size_t kCellsPerTurn = size_t{2} * kBitRate * 1000 * 60 / kRpm;
// The whole encoded bytes a turn holds (16 cells each), so the gap runs on
// unbroken over the index: 10,416 of them, 166,656 cells, 20,832 bytes.
constexpr size_t kSideBytes = kCellsPerTurn / 16 * 2;
// Both sides, as the track table gives it.
constexpr size_t kTrackLength = 2 * kSideBytes;
constexpr size_t kTrackBlocks = (kTrackLength + kBlockSize - 1) / kBlockSize;
static_assert(kTrackLength <= 0xFFFF, "a track's length is 16 bits");

size_t LogicalSector(size_t cylinder, size_t head, size_t id) {
  return cylinder * kHeads * kSectorsPerTrack + head * kSectorsPerTrack + (id - kFirstId);
}

// Where byte i of a side of the track that starts at trackStart lies.
size_t SideByteAt(size_t trackStart, size_t head, size_t i) {
  return trackStart + i / kSideChunk * kBlockSize + head * kSideChunk + i % kSideChunk;
}

std::string TrackName(size_t cylinder, size_t head) {
  return "cylinder " + std::to_string(cylinder) + " head " + std::to_string(head);
}

std::string HeaderRefusal(const uint8_t* bytes, size_t size) {
  if (size < kSignatureSize || std::memcmp(bytes, kSignature, kSignatureSize) != 0) {
    if (size >= kSignatureSize && std::memcmp(bytes, kSignatureV3, kSignatureSize) == 0)
      return "an HFE image of version 3: only version 1 (HXCPICFE) is read";
    return "no HFE image: it does not start with HXCPICFE";
  }
  if (size < kHeaderSize)
    return "its HFE header is cut short at " + std::to_string(size) + " bytes";
  if (bytes[kRevisionAt] != 0)
    return "HFE revision " + std::to_string(bytes[kRevisionAt]) + " is not read, only 0";
  const size_t tracks = bytes[kTracksAt], sides = bytes[kSidesAt];
  if (tracks == 0 || sides == 0 || sides > kHeads)
    return "its header gives tracks: " + std::to_string(tracks) +
           ", sides: " + std::to_string(sides);
  return "";
}

// Where a sector is not found, the IDs that may have been its.
std::string BadIdsText(const TMfmTrackReading& found) {
  if (found.BadIdCrcs == 0) return "";
  return " (the track holds " + std::to_string(found.BadIdCrcs) +
         (found.BadIdCrcs == 1 ? " ID" : " IDs") + " with a bad CRC)";
}

// The sector's bytes into out, or why it cannot be read.
std::string CopySector(const TMfmTrackReading& found, size_t cylinder, size_t head, size_t id,
                       uint8_t* out) {
  const TMfmFoundSector *badData = nullptr, *noData = nullptr, *elsewhere = nullptr;
  for (const TMfmFoundSector& sector : found.Sectors) {
    if (sector.Id.Sector != id) continue;
    if (sector.Id.Cylinder != cylinder || sector.Id.Head != head ||
        sector.Id.SizeCode != kSizeCode) {
      elsewhere = &sector;
      continue;
    }
    if (sector.HasData && sector.DataCrcGood) {
      std::copy(sector.Data.begin(), sector.Data.end(), out);
      return "";
    }
    (sector.HasData ? badData : noData) = &sector;
  }
  if (badData) return "its data has a bad CRC";
  if (noData) return "its ID has no data after it";
  if (elsewhere)
    return "its ID says cylinder " + std::to_string(elsewhere->Id.Cylinder) + " head " +
           std::to_string(elsewhere->Id.Head) + ", " + std::to_string(elsewhere->Id.DataSize()) +
           " bytes";
  return "not found" + BadIdsText(found);
}

class TDecoder {
 public:
  TDecoder(const uint8_t* bytes, size_t size, size_t sides, THfeReading& reading)
      : bytes_(bytes), size_(size), sides_(sides), reading_(reading) {}

  // Reads the sides the image has; the caller loses a side it lacks.
  void ReadCylinder(size_t cylinder, size_t listAt) {
    const uint8_t* entry = bytes_ + listAt + cylinder * kTrackEntrySize;
    const size_t start = size_t{GetU16(entry)} * kBlockSize, sideBytes = GetU16(entry + 2) / 2;
    if (start >= size_) return LoseCylinder(cylinder, "its track lies outside the file");
    if (sideBytes == 0) return LoseCylinder(cylinder, "its track is empty");
    for (size_t head = 0; head < sides_; ++head) {
      std::vector<uint8_t> cells;
      cells.reserve(sideBytes);
      for (size_t i = 0; i < sideBytes; ++i) {
        const size_t at = SideByteAt(start, head, i);
        if (at >= size_) break;
        cells.push_back(bytes_[at]);
      }
      ReadSide(cylinder, head, cells, cells.size() < sideBytes);
    }
  }

  void LoseCylinder(size_t cylinder, const std::string& why) {
    Problem("cylinder " + std::to_string(cylinder) + ": " + why);
    for (size_t head = 0; head < sides_; ++head) LoseSide(cylinder, head);
  }
  void LoseSide(size_t cylinder, size_t head) {
    for (size_t id = kFirstId; id < kFirstId + kSectorsPerTrack; ++id)
      reading_.Unreadable.push_back(static_cast<uint16_t>(LogicalSector(cylinder, head, id)));
  }
  void Problem(std::string text) { reading_.Problems.push_back(std::move(text)); }
  bool ReadAny() const { return readAny_; }

 private:
  void ReadSide(size_t cylinder, size_t head, const std::vector<uint8_t>& cells, bool cutShort) {
    const TMfmTrackReading found = ReadMfmTrack(cells.data(), cells.size() * 8);
    std::vector<std::pair<size_t, std::string>> lost;
    for (size_t id = kFirstId; id < kFirstId + kSectorsPerTrack; ++id) {
      uint8_t* out = reading_.Image.data() + LogicalSector(cylinder, head, id) * kSectorSize;
      std::string why = CopySector(found, cylinder, head, id, out);
      if (why.empty())
        readAny_ = true;
      else
        lost.emplace_back(id, std::move(why));
    }
    if (lost.empty()) return;
    const std::string track = TrackName(cylinder, head);
    if (cutShort) Problem(track + ": its track is cut short by the end of the file");
    if (found.Sectors.empty()) {
      Problem(track + ": no sector found" + BadIdsText(found));
    } else {
      for (const auto& [id, why] : lost)
        Problem(track + " sector " + std::to_string(id) + ": " + why);
    }
    for (const auto& [id, why] : lost)
      reading_.Unreadable.push_back(static_cast<uint16_t>(LogicalSector(cylinder, head, id)));
  }

  const uint8_t* bytes_;
  size_t size_, sides_;
  THfeReading& reading_;
  bool readAny_ = false;
};

// The IDs in the order the head meets them: each the interleave's count of
// places after the one before, on to the next free place when that is taken.
std::array<uint8_t, kSectorsPerTrack> SectorOrder() {
  std::array<uint8_t, kSectorsPerTrack> order{};
  size_t place = 0;
  for (size_t n = 0; n < kSectorsPerTrack; ++n) {
    while (order[place] != 0) place = (place + 1) % kSectorsPerTrack;
    order[place] = static_cast<uint8_t>(kFirstId + n);
    place = (place + kInterleave) % kSectorsPerTrack;
  }
  return order;
}

void WriteHeader(std::vector<uint8_t>& file) {
  std::fill(file.begin(), file.begin() + kFirstTrackBlock * kBlockSize, kFill);
  std::memcpy(file.data(), kSignature, kSignatureSize);
  file[kRevisionAt] = 0;
  file[kTracksAt] = kCylinders;
  file[kSidesAt] = kHeads;
  file[kEncodingAt] = kIsoIbmMfm;
  PutU16(file.data() + kBitRateAt, kBitRate);
  PutU16(file.data() + kRpmAt, kRpm);
  file[kInterfaceAt] = kShugartInterface;
  PutU16(file.data() + kTrackListAt, kTrackListBlock);
  file[kWriteAllowedAt] = kFill;
  file[kSingleStepAt] = kFill;
}

void WriteTrack(std::vector<uint8_t>& file, const std::vector<uint8_t>& image, size_t cylinder) {
  const size_t block = kFirstTrackBlock + cylinder * kTrackBlocks;
  uint8_t* entry = file.data() + kTrackListBlock * kBlockSize + cylinder * kTrackEntrySize;
  PutU16(entry, static_cast<uint16_t>(block));
  PutU16(entry + 2, static_cast<uint16_t>(kTrackLength));
  for (size_t head = 0; head < kHeads; ++head) {
    std::vector<TMfmSectorToWrite> sectors;
    for (const uint8_t id : SectorOrder()) {
      const uint8_t* data = image.data() + LogicalSector(cylinder, head, id) * kSectorSize;
      sectors.push_back(
          {{static_cast<uint8_t>(cylinder), static_cast<uint8_t>(head), id, kSizeCode}, data});
    }
    // The gap goes on to the end of the last block, as HxC's own files have
    // it, for a firmware that plays a block to its end.
    const size_t blockBytes = kTrackBlocks * kSideChunk;
    const std::vector<uint8_t> cells = EncodeMfmTrack(sectors, kGap3, blockBytes * 8);
    for (size_t i = 0; i < blockBytes; ++i)
      file[SideByteAt(block * kBlockSize, head, i)] = cells[i];
  }
}

}  // namespace

bool IsHfeImage(const uint8_t* bytes, size_t size) {
  return size >= kSignatureSize && (std::memcmp(bytes, kSignature, kSignatureSize) == 0 ||
                                    std::memcmp(bytes, kSignatureV3, kSignatureSize) == 0);
}

THfeReading DecodeHfeImage(const uint8_t* bytes, size_t size) {
  THfeReading reading;
  reading.Refusal = HeaderRefusal(bytes, size);
  if (!reading.Refusal.empty()) return reading;
  const size_t tracks = bytes[kTracksAt], sides = bytes[kSidesAt];
  const size_t listAt = size_t{GetU16(bytes + kTrackListAt)} * kBlockSize;
  const size_t listed = std::min(tracks, kCylinders);
  if (listAt > size || listed * kTrackEntrySize > size - listAt) {
    reading.Refusal = "its track table lies outside the file";
    return reading;
  }
  reading.Image.assign(kImageSize, 0);
  TDecoder decoder(bytes, size, sides, reading);
  if (sides < kHeads) decoder.Problem("head 1: the image has one side");
  for (size_t cylinder = 0; cylinder < listed; ++cylinder) {
    decoder.ReadCylinder(cylinder, listAt);
    if (sides < kHeads) decoder.LoseSide(cylinder, 1);
  }
  if (listed < kCylinders) {
    const std::string last = std::to_string(kCylinders - 1);
    decoder.Problem((listed + 1 == kCylinders
                         ? "cylinder " + last
                         : "cylinders " + std::to_string(listed) + " to " + last) +
                    ": the image ends at cylinder " + std::to_string(listed - 1));
    for (size_t cylinder = listed; cylinder < kCylinders; ++cylinder)
      for (size_t head = 0; head < kHeads; ++head) decoder.LoseSide(cylinder, head);
  }
  if (!decoder.ReadAny()) {
    reading = {};
    reading.Refusal = "no sector of an FZ disk is found in it";
  }
  return reading;
}

std::vector<uint8_t> EncodeHfeImage(const std::vector<uint8_t>& image) {
  if (image.size() != kImageSize) return {};
  std::vector<uint8_t> file((kFirstTrackBlock + kCylinders * kTrackBlocks) * kBlockSize, 0);
  WriteHeader(file);
  for (size_t cylinder = 0; cylinder < kCylinders; ++cylinder) WriteTrack(file, image, cylinder);
  return file;
}

}  // namespace tolmira::disk
