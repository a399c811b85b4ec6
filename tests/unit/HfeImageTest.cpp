#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "disk/FZDiskImage.h"
#include "disk/HfeImage.h"
#include "disk/MfmTrack.h"

namespace tolmira::disk {
namespace {

using testsupport::Bytes;
using TCells = std::vector<bool>;

// HFE and the IBM MFM track written out here from their descriptions, not
// taken from the module: a small encoder of the test's own.
constexpr size_t kBlock = 512, kChunk = 256;
constexpr uint16_t kA1 = 0x4489;

// CRC-16-CCITT from FFFF, the highest bit first.
uint16_t Crc(const Bytes& bytes) {
  uint16_t crc = 0xFFFF;
  for (const uint8_t byte : bytes)
    for (int bit = 7; bit >= 0; --bit) {
      const bool top = ((crc >> 15) ^ (byte >> bit)) & 1;
      crc = static_cast<uint16_t>(crc << 1);
      if (top) crc ^= 0x1021;
    }
  return crc;
}

TEST(HfeImage, TheTestsCrcIsTheStandardOne) {
  EXPECT_EQ(Crc({'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0x29B1);
}

// Cells in the order the head meets them.
class TTrackCells {
 public:
  void Word(uint16_t word) {
    for (int bit = 15; bit >= 0; --bit) cells_.push_back((word >> bit) & 1);
    last_ = word & 1;
  }
  void Byte(uint8_t byte) {
    for (int bit = 7; bit >= 0; --bit) {
      const bool data = (byte >> bit) & 1;
      cells_.push_back(!last_ && !data);
      cells_.push_back(data);
      last_ = data;
    }
  }
  void Bytes(const testsupport::Bytes& bytes) {
    for (const uint8_t byte : bytes) Byte(byte);
  }
  // Cells without a flux change.
  void Stray(size_t count) { cells_.insert(cells_.end(), count, false); }
  void Fill(uint8_t byte, size_t count) { Bytes(testsupport::Bytes(count, byte)); }
  // Three A1 and the mark, and the record with its CRC (one bit of it
  // flipped when asked).
  void Record(uint8_t mark, const testsupport::Bytes& body, bool badCrc = false) {
    Fill(0x00, 12);
    for (int i = 0; i < 3; ++i) Word(kA1);
    testsupport::Bytes counted = {0xA1, 0xA1, 0xA1, mark};
    counted.insert(counted.end(), body.begin(), body.end());
    const uint16_t crc = static_cast<uint16_t>(Crc(counted) ^ (badCrc ? 1 : 0));
    Byte(mark);
    Bytes(body);
    Byte(static_cast<uint8_t>(crc >> 8));
    Byte(static_cast<uint8_t>(crc));
  }
  size_t Size() const { return cells_.size(); }
  TCells Take() { return std::move(cells_); }

 private:
  TCells cells_;
  bool last_ = false;
};

Bytes SectorData(size_t cylinder, size_t head, size_t id) {
  Bytes data(1024);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i * 7 + cylinder * 31 + head * 17 + id * 5);
  return data;
}

enum TFault { kNoFault, kBadDataCrc, kBadIdCrc, kNoData, kLeftOut };

struct TSectorSpec {
  uint8_t Id;
  TFault Fault = kNoFault;
  // What its ID says, when not the track's own.
  int IdCylinder = -1;
};

// Both sides of a track are as long; eight sectors fit.
constexpr size_t kSideCells = 160000;

TCells SideCells(size_t cylinder, size_t head, const std::vector<TSectorSpec>& sectors,
                 size_t strayCells = 0) {
  TTrackCells track;
  // Stray cells put every record off the byte boundaries.
  track.Stray(strayCells);
  track.Fill(0x4E, 40);
  for (const TSectorSpec& sector : sectors) {
    if (sector.Fault == kLeftOut) continue;
    const uint8_t idCylinder =
        static_cast<uint8_t>(sector.IdCylinder >= 0 ? sector.IdCylinder : cylinder);
    track.Record(0xFE, {idCylinder, static_cast<uint8_t>(head), sector.Id, 3},
                 sector.Fault == kBadIdCrc);
    track.Fill(0x4E, 22);
    if (sector.Fault != kNoData)
      track.Record(0xFB, SectorData(cylinder, head, sector.Id), sector.Fault == kBadDataCrc);
    track.Fill(0x4E, 60);
  }
  while (track.Size() < kSideCells) track.Byte(0x4E);
  TCells cells = track.Take();
  cells.resize(kSideCells);
  return cells;
}

std::vector<TSectorSpec> AllSectors() {
  std::vector<TSectorSpec> sectors;
  for (uint8_t id = 1; id <= 8; ++id) sectors.push_back({id});
  return sectors;
}

using TTrack = std::array<TCells, 2>;

// The header, the table in block listBlock, and each track after it, a
// side's bytes of cells alternating in 256-byte halves of each block, the
// first cell in the lowest bit.
Bytes BuildHfe(const std::vector<TTrack>& tracks, uint8_t sides = 2, uint16_t listBlock = 1) {
  Bytes file(2 * kBlock, 0xFF);
  std::memcpy(file.data(), "HXCPICFE", 8);
  file[8] = 0;
  file[9] = static_cast<uint8_t>(tracks.size());
  file[10] = sides;
  file[11] = 0;
  file[12] = 500 & 0xFF, file[13] = 500 >> 8;
  file[14] = 360 & 0xFF, file[15] = 360 >> 8;
  file[16] = 7;
  file[18] = static_cast<uint8_t>(listBlock), file[19] = static_cast<uint8_t>(listBlock >> 8);
  for (size_t t = 0; t < tracks.size(); ++t) {
    const size_t sideBytes = (kSideCells + 7) / 8;
    const size_t block = file.size() / kBlock;
    file.resize(file.size() + (2 * sideBytes + kBlock - 1) / kBlock * kBlock, 0);
    uint8_t* entry = file.data() + kBlock + 4 * t;
    const size_t length = 2 * sideBytes;
    entry[0] = static_cast<uint8_t>(block), entry[1] = static_cast<uint8_t>(block >> 8);
    entry[2] = static_cast<uint8_t>(length), entry[3] = static_cast<uint8_t>(length >> 8);
    for (size_t side = 0; side < 2; ++side)
      for (size_t k = 0; k < tracks[t][side].size(); ++k)
        if (tracks[t][side][k])
          file[block * kBlock + k / 8 / kChunk * kBlock + side * kChunk + k / 8 % kChunk] |=
              static_cast<uint8_t>(1 << (k % 8));
  }
  return file;
}

// One track, every sector of both heads on it, head 0's as given.
Bytes OneTrack(const std::vector<TSectorSpec>& head0 = AllSectors()) {
  return BuildHfe({{SideCells(0, 0, head0), SideCells(0, 1, AllSectors())}});
}

Bytes SectorOfImage(const THfeReading& reading, size_t logical) {
  return Bytes(reading.Image.begin() + logical * kSectorSize,
               reading.Image.begin() + (logical + 1) * kSectorSize);
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Sectors in any order, off the byte boundaries, and one that runs over the
// index, are read from a file built by hand.
TEST(HfeImage, ReadsTheSectorsOfAFileBuiltByHand) {
  // The track turned so that the index falls some 500 bytes into the data.
  TCells head1 = SideCells(0, 1, {{1}});
  std::rotate(head1.begin(), head1.begin() + 600 * 16, head1.end());
  const Bytes file = BuildHfe({{SideCells(0, 0, {{2}, {1}}, 83), head1}});
  ASSERT_TRUE(IsHfeImage(file.data(), file.size()));

  const THfeReading reading = DecodeHfeImage(file.data(), file.size());
  ASSERT_EQ(reading.Refusal, "");
  ASSERT_EQ(reading.Image.size(), kImageSize);
  EXPECT_EQ(SectorOfImage(reading, 0), SectorData(0, 0, 1));
  EXPECT_EQ(SectorOfImage(reading, 1), SectorData(0, 0, 2));
  EXPECT_EQ(SectorOfImage(reading, 8), SectorData(0, 1, 1));
  EXPECT_EQ(SectorOfImage(reading, 2), Bytes(kSectorSize, 0));

  std::vector<uint16_t> lost = {2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15};
  for (uint16_t s = 16; s < kSectorCount; ++s) lost.push_back(s);
  EXPECT_EQ(reading.Unreadable, lost);
  EXPECT_TRUE(HasLine(reading.Problems, "cylinder 0 head 0 sector 3: not found"))
      << Lines(reading.Problems);
  EXPECT_TRUE(HasLine(reading.Problems, "cylinder 0 head 1 sector 8: not found"));
  EXPECT_TRUE(HasLine(reading.Problems, "cylinders 1 to 79: the image ends at cylinder 0"));
  EXPECT_EQ(reading.Problems.size(), 6 + 7 + 1u);
}

std::vector<uint8_t> RawImageWithFiles() {
  std::vector<uint8_t> image = NewDiskImage("ROUND TRIP");
  for (uint8_t f = 0; f < 3; ++f) {
    TNewDiskFile file{"FILE" + std::to_string(f),
                      fkVoice,
                      0,
                      1,
                      2,
                      std::vector<uint8_t>((100 + 300 * f) * kSectorSize)};
    for (size_t i = 0; i < file.Content.size(); ++i)
      file.Content[i] = static_cast<uint8_t>(i * (f + 3) + i / 1024);
    EXPECT_EQ(AddDiskFile(image, file), "");
  }
  return image;
}

uint16_t U16At(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// One side of a track of an HFE file, gathered by the layout above.
Bytes SideBytes(const Bytes& file, size_t cylinder, size_t head) {
  const size_t start = U16At(file, kBlock + 4 * cylinder) * kBlock;
  Bytes side(U16At(file, kBlock + 4 * cylinder + 2) / 2);
  for (size_t i = 0; i < side.size(); ++i)
    side[i] = file[start + i / kChunk * kBlock + head * kChunk + i % kChunk];
  return side;
}

TEST(HfeImage, AnImageComesBackWholeFromItsHfeFileForTheFZsDrive) {
  const std::vector<uint8_t> raw = RawImageWithFiles();
  const Bytes file = EncodeHfeImage(raw);

  // 80 tracks of 2 sides, IBM MFM at 500 kbit/s, 360 rpm, the Shugart
  // interface; a turn at 360 rpm holds 10,416 encoded bytes in cells of 1
  // µs, 20,832 bytes a side, each track in 82 blocks after the header and
  // the table.
  ASSERT_GE(file.size(), 2 * kBlock);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "HXCPICFE");
  EXPECT_EQ(Bytes(file.begin() + 8, file.begin() + 12), (Bytes{0, 80, 2, 0}));
  EXPECT_EQ(U16At(file, 12), 500);
  EXPECT_EQ(U16At(file, 14), 360);
  EXPECT_EQ(file[16], 7);
  EXPECT_EQ(U16At(file, 18), 1);
  EXPECT_EQ(U16At(file, kBlock), 2);
  EXPECT_EQ(U16At(file, kBlock + 2), 41664);
  EXPECT_EQ(U16At(file, kBlock + 4 * 79), 2 + 79 * 82);
  EXPECT_EQ(file.size(), (2 + 80 * 82) * kBlock);

  // The FZ's order round the track: interleave 3 from ID 1.
  const Bytes side = SideBytes(file, 5, 1);
  const TMfmTrackReading track = ReadMfmTrack(side.data(), side.size() * 8);
  std::vector<uint8_t> order;
  for (const TMfmFoundSector& sector : track.Sectors) {
    EXPECT_EQ(sector.Id.Cylinder, 5);
    EXPECT_EQ(sector.Id.Head, 1);
    EXPECT_EQ(sector.Id.SizeCode, 3);
    EXPECT_TRUE(sector.HasData && sector.DataCrcGood);
    order.push_back(sector.Id.Sector);
  }
  EXPECT_EQ(order, (std::vector<uint8_t>{1, 4, 7, 2, 5, 8, 3, 6}));

  const THfeReading reading = DecodeHfeImage(file.data(), file.size());
  EXPECT_EQ(reading.Refusal, "");
  EXPECT_TRUE(reading.Problems.empty()) << Lines(reading.Problems);
  EXPECT_TRUE(reading.Image == raw);
  EXPECT_TRUE(EncodeHfeImage(std::vector<uint8_t>(kImageSize - 1)).empty());
}

struct TDamageCase {
  const char* Name;
  std::function<Bytes()> Make;
  // A refusal that holds this, or a problem of exactly this line and a
  // logical sector left zero.
  std::string Refusal, Problem;
  int Lost = -1;
};

std::vector<TSectorSpec> WithFault(uint8_t id, TFault fault, int idCylinder = -1) {
  std::vector<TSectorSpec> sectors = AllSectors();
  sectors[id - 1].Fault = fault;
  sectors[id - 1].IdCylinder = idCylinder;
  return sectors;
}

Bytes Cut(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

const TDamageCase kDamageCases[] = {
    {"header cut short", [] { return Cut(OneTrack(), 20); }, "header is cut short at 20 bytes", ""},
    {"track table outside the file",
     [] {
       Bytes file = OneTrack();
       file[18] = 200;
       return file;
     },
     "track table lies outside the file", ""},
    {"version 3",
     [] {
       Bytes file = OneTrack();
       std::memcpy(file.data(), "HXCHFEV3", 8);
       return file;
     },
     "version 3", ""},
    {"no sides",
     [] {
       Bytes file = OneTrack();
       file[10] = 0;
       return file;
     },
     "gives tracks: 1, sides: 0", ""},
    {"nothing but gaps",
     [] {
       return BuildHfe({{SideCells(0, 0, {}), SideCells(0, 1, {})}});
     },
     "no sector of an FZ disk", ""},
    {"bad data CRC", [] { return OneTrack(WithFault(3, kBadDataCrc)); }, "",
     "cylinder 0 head 0 sector 3: its data has a bad CRC", 2},
    {"bad ID CRC", [] { return OneTrack(WithFault(4, kBadIdCrc)); }, "",
     "cylinder 0 head 0 sector 4: not found (the track holds 1 ID with a bad CRC)", 3},
    {"an ID without data", [] { return OneTrack(WithFault(5, kNoData)); }, "",
     "cylinder 0 head 0 sector 5: its ID has no data after it", 4},
    {"a sector missing", [] { return OneTrack(WithFault(6, kLeftOut)); }, "",
     "cylinder 0 head 0 sector 6: not found", 5},
    {"an ID of another cylinder", [] { return OneTrack(WithFault(7, kNoFault, 9)); }, "",
     "cylinder 0 head 0 sector 7: its ID says cylinder 9 head 0, 1024 bytes", 6},
    {"a track outside the file",
     [] {
       Bytes file = BuildHfe({{SideCells(0, 0, AllSectors()), SideCells(0, 1, AllSectors())},
                              {SideCells(1, 0, AllSectors()), SideCells(1, 1, AllSectors())}});
       file[kBlock + 4] = 0xF0, file[kBlock + 5] = 0xFF;
       return file;
     },
     "", "cylinder 1: its track lies outside the file", 31},
    {"the file cut in a track",
     [] {
       const Bytes file = OneTrack();
       return Cut(file, file.size() - 20 * kBlock);
     },
     "", "cylinder 0 head 1: its track is cut short by the end of the file", 15},
    {"one side",
     [] {
       return BuildHfe({{SideCells(0, 0, AllSectors()), SideCells(0, 1, {})}}, 1);
     },
     "", "head 1: the image has one side", 8},
};

void PrintTo(const TDamageCase& c, std::ostream* out) { *out << c.Name; }

class HfeDamage : public testing::TestWithParam<TDamageCase> {};

// Damage is refused or named, sector by sector; what is lost comes out zero.
TEST_P(HfeDamage, IsNamedAndReadsAsZeros) {
  const TDamageCase& c = GetParam();
  const Bytes file = c.Make();
  const THfeReading reading = DecodeHfeImage(file.data(), file.size());
  if (!c.Refusal.empty()) {
    EXPECT_NE(reading.Refusal.find(c.Refusal), std::string::npos) << reading.Refusal;
    EXPECT_TRUE(reading.Image.empty());
    return;
  }
  ASSERT_EQ(reading.Refusal, "");
  ASSERT_EQ(reading.Image.size(), kImageSize);
  EXPECT_TRUE(HasLine(reading.Problems, c.Problem)) << Lines(reading.Problems);
  EXPECT_TRUE(std::is_sorted(reading.Unreadable.begin(), reading.Unreadable.end()));
  EXPECT_TRUE(std::binary_search(reading.Unreadable.begin(), reading.Unreadable.end(), c.Lost));
  for (const uint16_t sector : reading.Unreadable)
    EXPECT_EQ(SectorOfImage(reading, sector), Bytes(kSectorSize, 0)) << sector;
  // The sectors beside the damage are read all the same.
  EXPECT_EQ(SectorOfImage(reading, 0), SectorData(0, 0, 1));
}

INSTANTIATE_TEST_SUITE_P(Cases, HfeDamage, testing::ValuesIn(kDamageCases),
                         [](const testing::TestParamInfo<TDamageCase>& param) {
                           std::string name = param.param.Name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

}  // namespace
}  // namespace tolmira::disk
