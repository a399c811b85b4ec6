#include "disk/MfmTrack.h"

namespace tolmira::disk {

namespace {

// A1 and C2 with one clock cell left out: no run of encoded bytes holds
// these words, so they mark where a record starts.
constexpr uint16_t kSyncA1 = 0x4489, kSyncC2 = 0x5224;
constexpr uint8_t kIndexMark = 0xFC, kIdMark = 0xFE, kDataMark = 0xFB, kDeletedDataMark = 0xF8;
constexpr uint8_t kGapByte = 0x4E, kSyncByte = 0x00;
constexpr size_t kGap4a = 80, kGap1 = 50, kGap2 = 22, kSyncLength = 12, kSyncMarks = 3;
constexpr size_t kCellsPerByte = 16, kIdBytes = 4, kCrcBytes = 2;
// A data record belongs to the ID before it when its sync starts within
// this many cells of the ID's end (gap 2 and the sync bytes are 34 bytes).
constexpr size_t kMaxIdToData = 80 * kCellsPerByte;
// More A1 words in a row than a record has are no record.
constexpr size_t kMaxSyncWords = 8;

// CRC-16-CCITT as the controllers have it: x^16 + x^12 + x^5 + 1, from FFFF,
// the highest bit first; a record followed by its CRC gives 0.
uint16_t Crc16(const uint8_t* bytes, size_t size, uint16_t crc) {
  for (size_t i = 0; i < size; ++i) {
    crc ^= static_cast<uint16_t>(bytes[i] << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// The three A1 before a mark count in its record's CRC.
uint16_t CrcOfSync() {
  const uint8_t sync[kSyncMarks] = {0xA1, 0xA1, 0xA1};
  return Crc16(sync, kSyncMarks, 0xFFFF);
}

class TCellWriter {
 public:
  explicit TCellWriter(size_t cellCount) : cells_((cellCount + 7) / 8, 0), limit_(cellCount) {}

  // A data cell for each bit, after a clock cell that is set only between
  // two zeros.
  void Byte(uint8_t byte) {
    for (int bit = 7; bit >= 0; --bit) {
      const bool data = (byte >> bit) & 1;
      Cell(!previous_ && !data);
      Cell(data);
      previous_ = data;
    }
  }
  void Bytes(uint8_t byte, size_t count) {
    for (size_t i = 0; i < count; ++i) Byte(byte);
  }
  void Bytes(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) Byte(bytes[i]);
  }
  void Crc(uint16_t crc) {
    Byte(static_cast<uint8_t>(crc >> 8));
    Byte(static_cast<uint8_t>(crc));
  }
  // The sync bytes and the three sync words before a mark.
  void Sync(uint16_t word) {
    Bytes(kSyncByte, kSyncLength);
    for (size_t n = 0; n < kSyncMarks; ++n)
      for (int bit = 15; bit >= 0; --bit) Cell((word >> bit) & 1);
    previous_ = word & 1;
  }
  bool Full() const { return count_ >= limit_; }
  std::vector<uint8_t> Take() { return std::move(cells_); }

 private:
  void Cell(bool on) {
    if (count_ >= limit_) return;
    if (on) cells_[count_ / 8] |= static_cast<uint8_t>(1u << (count_ % 8));
    ++count_;
  }

  std::vector<uint8_t> cells_;
  size_t limit_, count_ = 0;
  bool previous_ = false;
};

void WriteSector(TCellWriter& writer, const TMfmSectorToWrite& sector, size_t gap3) {
  const uint8_t id[] = {kIdMark, sector.Id.Cylinder, sector.Id.Head, sector.Id.Sector,
                        sector.Id.SizeCode};
  writer.Sync(kSyncA1);
  writer.Bytes(id, sizeof id);
  writer.Crc(Crc16(id, sizeof id, CrcOfSync()));
  writer.Bytes(kGapByte, kGap2);

  const size_t size = sector.Id.DataSize();
  writer.Sync(kSyncA1);
  writer.Byte(kDataMark);
  writer.Bytes(sector.Data, size);
  writer.Crc(Crc16(sector.Data, size, Crc16(&kDataMark, 1, CrcOfSync())));
  writer.Bytes(kGapByte, gap3);
}

// Cells past the last are the first again: the track goes round.
class TCellReader {
 public:
  TCellReader(const uint8_t* cells, size_t count) : cells_(cells), count_(count) {}

  bool Cell(size_t at) const {
    if (at >= count_) at %= count_;
    return (cells_[at / 8] >> (at % 8)) & 1;
  }
  uint16_t Word(size_t at) const {
    uint16_t word = 0;
    for (size_t i = 0; i < kCellsPerByte; ++i)
      word = static_cast<uint16_t>(word << 1 | Cell(at + i));
    return word;
  }
  // Every second cell of the sixteen is a data bit.
  uint8_t Byte(size_t at) const {
    uint8_t byte = 0;
    for (size_t i = 0; i < 8; ++i) byte = static_cast<uint8_t>(byte << 1 | Cell(at + 2 * i + 1));
    return byte;
  }
  // count bytes from at into out; the cell after them.
  size_t Bytes(size_t at, uint8_t* out, size_t count) const {
    for (size_t i = 0; i < count; ++i, at += kCellsPerByte) out[i] = Byte(at);
    return at;
  }

 private:
  const uint8_t* cells_;
  size_t count_;
};

// The ID's bytes after its mark; the cell after its CRC.
size_t ReadId(const TCellReader& reader, size_t at, TMfmTrackReading& reading, bool& good) {
  uint8_t record[1 + kIdBytes + kCrcBytes] = {kIdMark};
  at = reader.Bytes(at, record + 1, kIdBytes + kCrcBytes);
  good = Crc16(record, sizeof record, CrcOfSync()) == 0;
  if (!good) {
    ++reading.BadIdCrcs;
    return at;
  }
  TMfmFoundSector sector;
  sector.Id = {record[1], record[2], record[3], record[4]};
  reading.Sectors.push_back(std::move(sector));
  return at;
}

size_t ReadData(const TCellReader& reader, size_t at, uint8_t mark, TMfmFoundSector& sector) {
  sector.Data.resize(sector.Id.DataSize());
  at = reader.Bytes(at, sector.Data.data(), sector.Data.size());
  uint8_t crc[kCrcBytes];
  at = reader.Bytes(at, crc, kCrcBytes);
  const uint16_t dataCrc =
      Crc16(sector.Data.data(), sector.Data.size(), Crc16(&mark, 1, CrcOfSync()));
  sector.HasData = true;
  sector.DataCrcGood = Crc16(crc, kCrcBytes, dataCrc) == 0;
  return at;
}

}  // namespace

std::vector<uint8_t> EncodeMfmTrack(const std::vector<TMfmSectorToWrite>& sectors, size_t gap3,
                                    size_t cellCount) {
  TCellWriter writer(cellCount);
  writer.Bytes(kGapByte, kGap4a);
  writer.Sync(kSyncC2);
  writer.Byte(kIndexMark);
  writer.Bytes(kGapByte, kGap1);
  for (const TMfmSectorToWrite& sector : sectors) WriteSector(writer, sector, gap3);
  while (!writer.Full()) writer.Byte(kGapByte);
  return writer.Take();
}

TMfmTrackReading ReadMfmTrack(const uint8_t* cells, size_t cellCount) {
  TMfmTrackReading reading;
  if (cellCount < kCellsPerByte) return reading;
  const TCellReader reader(cells, cellCount);
  bool awaitingData = false;
  size_t idEnd = 0;
  uint16_t shift = 0;
  // On past the last cell, for the data of an ID near the end.
  for (size_t at = 0; at < cellCount + kMaxIdToData; ++at) {
    shift = static_cast<uint16_t>(shift << 1 | reader.Cell(at));
    if (shift != kSyncA1 || at + 1 < kCellsPerByte) continue;
    const size_t syncStart = at + 1 - kCellsPerByte;
    size_t next = at + 1;
    for (size_t n = 0; n < kMaxSyncWords && reader.Word(next) == kSyncA1; ++n)
      next += kCellsPerByte;
    const uint8_t mark = reader.Byte(next);
    next += kCellsPerByte;
    if (mark == kIdMark) {
      // Round again: this ID was met at the start.
      if (syncStart >= cellCount) break;
      next = ReadId(reader, next, reading, awaitingData);
      idEnd = next;
    } else if ((mark == kDataMark || mark == kDeletedDataMark) && awaitingData &&
               syncStart - idEnd <= kMaxIdToData) {
      next = ReadData(reader, next, mark, reading.Sectors.back());
      awaitingData = false;
    } else {
      continue;
    }
    // On after the record.
    at = next - 1;
    shift = 0;
  }
  return reading;
}

}  // namespace tolmira::disk
