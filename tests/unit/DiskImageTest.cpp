/*
 * Checks the reading and writing of FZ disk images against bytes laid out by hand. For reading,
 * Build turns a TFixture into an image, Read hands it to ReadDiskImage, and the tests compare
 * names, chains, damage and notes; stamped sectors show whether FileContent took the right ones in
 * the right order. For writing, images from NewDiskImage or Build go through AddDiskFile and
 * RemoveDiskFile, and ExpectHead, ExpectEntry and ExpectTable compare the raw bytes before the
 * image is read back. Refused changes are also checked to leave the image equal to its earlier
 * copy.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "disk/FZDiskImage.h"

namespace tolmira::disk {
namespace {

using testsupport::Bytes;
using TSectorList = std::vector<uint16_t>;

// The disk's layout as the FZ has it, written out here rather than taken from
// the module.
constexpr size_t kSector = 1024;
// One bit for each of the 1280 sectors, so the table takes 160 bytes, 0x080 up to 0x120, where the
// 0xFF filling of the disk head begins.
constexpr size_t kTable = 0x080;
// The directory is the whole of sector 1: 64 entries of 16 bytes, so entry 3 begins at 1024 + 48 =
// 1072.
constexpr size_t kDirectory = 1024;

// Both ends belong to the run: {2, 5} is the four sectors 2, 3, 4 and 5. Tests may put Last before
// First or past the disk to make a damaged chain.
struct TRun {
  uint16_t First, Last;
};

// One directory entry with the head sector it points to. Nothing here is checked, so that a test
// can describe a file no writer would make.
struct TFixtureFile {
  // The place in the directory, 0 to 63, which need not be the place in TFixture::Files, nor in
  // the list the reader returns, since that leaves deleted entries out.
  size_t Entry;
  // Padded with spaces to 12; a first byte of 0 is a deleted file.
  std::string Name;
  uint8_t Kind;
  // When the first run starts at this sector, as on disks the FZ writes, the reader must leave it
  // out of the content: head 2 with run {2, 5} has the content 3, 4, 5.
  uint16_t Head;
  std::vector<TRun> Runs;
  uint16_t Banks = 0, Voices = 0, Waves = 0;
  uint8_t Disk = 0;
};

// A whole disk to be built. The defaults give a valid disk with no files, so a test sets only what
// it is about.
struct TFixture {
  std::string Label = "TEST DISK", Password = "TEST DISK";
  std::vector<TFixtureFile> Files;
  // The allocation table marks 0, 1 and the files' heads and runs, and these
  // besides, but not those left unmarked.
  TSectorList AlsoMarked, Unmarked;
};

// Low byte first: 1300, which is 0x0514, is stored as 14 05. The caller sees to it that at + 1
// lies within b.
void PutU16At(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Pads with spaces to 12 bytes but does not cut: a longer text runs on into the bytes behind the
// field. Zeros within the text count as characters, which lets a name start with 0 or be padded
// with zeros.
void PutText(Bytes& b, size_t at, std::string text) {
  text.resize(std::max<size_t>(text.size(), 12), ' ');
  std::copy(text.begin(), text.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

// Every sector other than 0, 1 and the heads holds its own number and a
// filling of its own, so content shows where it came from.
Bytes Stamp(uint16_t sector) {
  // The filling is one byte and so comes round again after 256 sectors; the number in the first
  // two bytes tells those apart. Sector 3 is 03 00 and then 122 throughout, from 3 * 37 + 11.
  Bytes b(kSector, static_cast<uint8_t>(sector * 37 + 11));
  PutU16At(b, 0, sector);
  return b;
}

// The content expected of a file whose chain holds these sectors; their order counts, as the
// comparison is byte for byte.
Bytes Stamps(const TSectorList& sectors) {
  Bytes b;
  for (const uint16_t s : sectors) {
    const Bytes stamp = Stamp(s);
    b.insert(b.end(), stamp.begin(), stamp.end());
  }
  return b;
}

// Lays the parts down in an order that matters: stamps over the whole disk first, then the disk
// head and directory, then each file's entry and head sector over the stamps, and the allocation
// table last, when all marks are known. Files are written in list order, so where two claim one
// sector as head, or one's head lies in another's chain, the later head's bytes stand there.
Bytes Build(const TFixture& f) {
  Bytes image;
  for (uint16_t s = 0; s < 1280; ++s) {
    const Bytes stamp = Stamp(s);
    image.insert(image.end(), stamp.begin(), stamp.end());
  }
  // Takes the stamps off sectors 0 and 1. The table bits are OR-ed in at the end and would
  // otherwise mix with the filling.
  std::fill(image.begin(), image.begin() + 2 * kSector, 0);
  PutText(image, 0x000, f.Label);
  // With the zeros around it this makes the 00 00 02 00 at 0x00C by which the reader knows a disk;
  // without it the image is refused.
  image[0x00E] = 0x02;
  PutText(image, 0x010, f.Password);
  std::fill(image.begin() + 0x120, image.begin() + 0x400, 0xFF);
  std::vector<bool> marked(1280, false);
  marked[0] = marked[1] = true;
  for (const TFixtureFile& file : f.Files) {
    const size_t entry = kDirectory + 16 * file.Entry;
    PutText(image, entry, file.Name);
    image[entry + 12] = file.Kind;
    image[entry + 13] = file.Disk;
    PutU16At(image, entry + 14, file.Head);
    // A deleted file keeps its entry, head and runs, as on a real disk, but marks nothing, so its
    // sectors count as free.
    const bool used = file.Name[0] != '\0';
    // A head outside 2 to 1279 stays in the entry only. Writing its sector would run past the
    // image or wipe the disk head or directory.
    if (file.Head < 2 || file.Head >= 1280) continue;
    marked[file.Head] = marked[file.Head] || used;
    const size_t head = file.Head * kSector;
    // Zeroing the head also gives the run list its (0, 0) end, since the slot after the last run
    // stays zero.
    std::fill(image.begin() + head, image.begin() + head + kSector, 0);
    for (size_t r = 0; r < file.Runs.size(); ++r) {
      PutU16At(image, head + 4 * r, file.Runs[r].First);
      PutU16At(image, head + 4 * r + 2, file.Runs[r].Last);
      // The second condition keeps a run such as {1278, 1300} to the marks of 1278 and 1279. A run
      // that goes backwards marks nothing.
      for (size_t s = file.Runs[r].First; s <= file.Runs[r].Last && s < 1280; ++s)
        marked[s] = marked[s] || used;
    }
    PutU16At(image, head + 0x3FA, file.Banks);
    PutU16At(image, head + 0x3FC, file.Voices);
    PutU16At(image, head + 0x3FE, file.Waves);
  }
  // Unmarked comes after AlsoMarked and so wins for a sector named in both.
  for (const uint16_t s : f.AlsoMarked) marked[s] = true;
  for (const uint16_t s : f.Unmarked) marked[s] = false;
  for (size_t s = 0; s < 1280; ++s)
    if (marked[s]) image[kTable + s / 8] |= static_cast<uint8_t>(1 << (s % 8));
  return image;
}

// A refusal is recorded as a failure and then thrown, which ends the test there instead of
// reaching into an image that does not exist.
TDiskImage Read(const Bytes& image) {
  TDiskReading reading = ReadDiskImage(image.data(), image.size());
  EXPECT_EQ(reading.Refusal, "");
  if (!reading.Image) throw std::runtime_error("refused: " + reading.Refusal);
  return std::move(*reading.Image);
}

// Finds by directory entry, not by position in Files. The reference points into disk, so the
// caller must keep that image alive while using it.
const TDiskFile& FileAt(const TDiskImage& disk, size_t entry) {
  for (const TDiskFile& file : disk.Files)
    if (file.Entry == entry) return file;
  throw std::runtime_error("no file at entry " + std::to_string(entry));
}

// Ends each line with a newline and gives "" for no lines, so one comparison checks number, order
// and wording, and a failure prints the whole text.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// A voice and a bank with two deleted entries between them, the second
// file's name with a path in it and a byte no printable ASCII, padded with
// zeros as builders do.
TFixture TwoFiles() {
  TFixture f;
  f.Label = "MY SAMPLES";
  f.Password = "SECRET";
  f.Files = {
      {0, "PIANO", fkVoice, 2, {{2, 5}}, 0, 1, 3},
      {1, std::string(1, '\0') + "LD ONE", fkVoice, 6, {{6, 8}}},
      {2, std::string(1, '\0') + "LD TWO", fkBank, 9, {{9, 9}}},
      {3, std::string("../A/B\x81\0\0\0\0\0", 12), fkBank, 10, {{10, 11}, {20, 22}}, 1, 2, 4, 1},
  };
  return f;
}

// --- reading -----------------------------------------------------------------

TEST(DiskImage, ReadsTheFilesInTheirEntriesWithFreeEntriesBetween) {
  // Entries 1 and 2 are deleted, so their sectors 6 to 9 must come out as free and entry 3 must
  // still be found as the second file. The bank's byte 0x81 is read as an underscore, while the
  // path characters in its name stay as they are.
  const Bytes image = Build(TwoFiles());
  const TDiskImage disk = Read(image);
  EXPECT_EQ(disk.Label, "MY SAMPLES");
  EXPECT_EQ(disk.Password, "SECRET");
  EXPECT_EQ(Joined(disk.Notes), "");
  // Heads 2 and 10, content 3, 4, 5, 11, 20, 21, 22.
  EXPECT_EQ(disk.FreeSectors, 1280u - 2 - 2 - 7);
  ASSERT_EQ(disk.Files.size(), 2u);

  const TDiskFile& piano = disk.Files[0];
  EXPECT_EQ(piano.Entry, 0u);
  EXPECT_EQ(piano.Name, "PIANO");
  EXPECT_EQ(piano.Kind, fkVoice);
  EXPECT_EQ(piano.DiskNumber, 0);
  EXPECT_EQ(piano.HeadSector, 2);
  EXPECT_EQ(piano.Sectors, (TSectorList{3, 4, 5}));
  EXPECT_EQ(std::vector<int>({piano.Banks, piano.Voices, piano.Waves}),
            std::vector<int>({0, 1, 3}));
  EXPECT_EQ(piano.Damage, "");
  EXPECT_EQ(FileContent(image.data(), image.size(), piano), Stamps({3, 4, 5}));

  const TDiskFile& bank = disk.Files[1];
  EXPECT_EQ(bank.Entry, 3u);
  EXPECT_EQ(bank.Name, "../A/B_");
  EXPECT_EQ(bank.Kind, fkBank);
  EXPECT_EQ(bank.DiskNumber, 1);
  EXPECT_EQ(bank.HeadSector, 10);
  EXPECT_EQ(bank.Sectors, (TSectorList{11, 20, 21, 22}));
  EXPECT_EQ(std::vector<int>({bank.Banks, bank.Voices, bank.Waves}), std::vector<int>({1, 2, 4}));
  EXPECT_EQ(bank.Damage, "");
  EXPECT_EQ(FileContent(image.data(), image.size(), bank), Stamps({11, 20, 21, 22}));
}

// Images of builders untested on hardware keep the head outside the chain:
// every sector of the chain is then content.
TEST(DiskImage, HeadOutsideItsChainLeavesTheWholeChainAsContent) {
  TFixture f;
  f.Files = {{0, "BUILT", fkVoice, 30, {{40, 42}, {50, 50}}, 0, 1, 4}};
  const Bytes image = Build(f);
  const TDiskImage disk = Read(image);
  ASSERT_EQ(disk.Files.size(), 1u);
  EXPECT_EQ(disk.Files[0].Damage, "");
  EXPECT_EQ(disk.Files[0].Sectors, (TSectorList{40, 41, 42, 50}));
  EXPECT_EQ(FileContent(image.data(), image.size(), disk.Files[0]), Stamps({40, 41, 42, 50}));
  // Taken are the disk's own two sectors, the head at 30 and the four of the chain.
  EXPECT_EQ(disk.FreeSectors, 1280u - 2 - 5);
  EXPECT_EQ(Joined(disk.Notes), "");
}

TEST(DiskImage, ImageOfAnotherSizeOrWithoutTheDiskHeadIsRefused) {
  std::mt19937 random(5);
  Bytes noise(1310720);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
  // Guards the case itself: noise that happened to hold the marker byte could not stand for an
  // image without one.
  ASSERT_NE(noise[0x00E], 0x02);
  Bytes markerElsewhere = Build(TwoFiles());
  // Moves the marker one byte forward, so that the right bytes at the wrong offset are seen to be
  // refused too.
  markerElsewhere[0x00E] = 0;
  markerElsewhere[0x00D] = 2;
  struct Case {
    const char* what;
    Bytes image;
    std::string refusal;
  };
  const Bytes whole = Build(TwoFiles());
  const Case cases[] = {
      {"empty", {}, "not an FZ disk image: 0 bytes, not 1310720"},
      {"1000 bytes", Bytes(whole.begin(), whole.begin() + 1000),
       "not an FZ disk image: 1000 bytes, not 1310720"},
      {"a byte short", Bytes(whole.begin(), whole.end() - 1),
       "not an FZ disk image: 1310719 bytes, not 1310720"},
      {"a byte long",
       [&] {
         Bytes b = whole;
         b.push_back(0);
         return b;
       }(),
       "not an FZ disk image: 1310721 bytes, not 1310720"},
      {"zeros", Bytes(1310720, 0), "not an FZ disk image: its sector 0 lacks 00 00 02 00 at 0x00C"},
      {"random bytes", noise, "not an FZ disk image: its sector 0 lacks 00 00 02 00 at 0x00C"},
      {"00 02 00 00", markerElsewhere,
       "not an FZ disk image: its sector 0 lacks 00 00 02 00 at 0x00C"},
  };
  for (const Case& c : cases) {
    const TDiskReading reading = ReadDiskImage(c.image.data(), c.image.size());
    EXPECT_FALSE(reading.Image) << c.what;
    EXPECT_EQ(reading.Refusal, c.refusal) << c.what;
  }
}

// Each case damages the bank of TwoFiles; what is wrong is said on the file
// it concerns, and the content ends where the chain goes wrong.
TEST(DiskImage, DamagedFileIsReportedByItselfAndReadUpToWhereItGoesWrong) {
  // 254 runs leave no room for the end before the counts.
  std::vector<TRun> endless;
  // Single sectors 100, 102, up to 606, with gaps so that no two runs touch. They fill bytes 0 to
  // 1015 of the head; a further pair would begin at 1016 and reach into the counts at 0x3FA, which
  // is 1018.
  for (uint16_t i = 0; i < 254; ++i)
    endless.push_back({uint16_t(100 + 2 * i), uint16_t(100 + 2 * i)});
  TSectorList endlessSectors;
  for (const TRun& r : endless) endlessSectors.push_back(r.First);
  struct Case {
    const char* what;
    uint16_t head;
    std::vector<TRun> runs;
    std::string damage;
    TSectorList sectors;
    // The piano's, when the damage reaches it too.
    std::string pianoDamage = "";
    TSectorList pianoSectors = {3, 4, 5};
  };
  // The sectors expected are those gathered before the fault. In the loop, 11 and 20 to 22 are
  // read and 21 then comes a second time, so 23 to 25 are not taken; after a backward run the
  // later run {30, 31} is not read either. A shared sector damages both files, and each of them
  // ends before it: with sector 4 shared, the piano keeps only 3.
  const Case cases[] = {
      {"chain past the end",
       10,
       {{10, 11}, {1278, 1300}},
       "its chain leaves the disk",
       {11, 1278, 1279}},
      {"chain starting past the end",
       10,
       {{10, 11}, {4000, 4001}},
       "its chain leaves the disk",
       {11}},
      {"loop", 10, {{10, 11}, {20, 22}, {21, 25}}, "its chain runs into itself", {11, 20, 21, 22}},
      {"run back to the head", 10, {{20, 21}, {10, 11}}, "its chain runs into itself", {20, 21}},
      {"run backwards",
       10,
       {{10, 11}, {22, 20}, {30, 31}},
       "its run from sector 22 to 20 runs backwards",
       {11}},
      {"run into the directory",
       10,
       {{10, 11}, {1, 3}},
       "its chain runs into the disk's own sectors",
       {11}},
      {"no (0,0) end", 10, endless, "its run list has no (0,0) end", endlessSectors},
      {"head outside the disk", 1280, {}, "its head lies outside the disk", {}},
      {"head far outside the disk", 0xFFFF, {}, "its head lies outside the disk", {}},
      {"head on the directory", 1, {}, "its head lies in the disk's own sectors", {}},
      {"a sector of the piano",
       10,
       {{10, 11}, {4, 4}, {20, 20}},
       "it shares sector 4 with PIANO",
       {11},
       "it shares sector 4 with BANK",
       {3}},
      {"its head in the piano",
       5,
       {{20, 21}},
       "it shares sector 5 with PIANO",
       {},
       "it shares sector 5 with BANK",
       {3, 4}},
      {"the piano's head",
       10,
       {{10, 11}, {2, 2}},
       "it shares sector 2 with PIANO",
       {11},
       "it shares sector 2 with BANK",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TFixture f = TwoFiles();
    // A plain name, because the piano's damage text quotes the name of the file it shares a sector
    // with.
    f.Files[3].Name = "BANK";
    f.Files[3].Head = c.head;
    f.Files[3].Runs = c.runs;
    const Bytes image = Build(f);
    const TDiskImage disk = Read(image);
    ASSERT_EQ(disk.Files.size(), 2u);
    const TDiskFile &piano = FileAt(disk, 0), &bank = FileAt(disk, 3);
    EXPECT_EQ(bank.Damage, c.damage);
    EXPECT_EQ(bank.Sectors, c.sectors);
    EXPECT_EQ(FileContent(image.data(), image.size(), bank), Stamps(c.sectors));
    EXPECT_EQ(piano.Damage, c.pianoDamage);
    EXPECT_EQ(piano.Sectors, c.pianoSectors);
    EXPECT_EQ(FileContent(image.data(), image.size(), piano), Stamps(c.pianoSectors));
  }
}

// The chains decide what is free, not the table: 1269 sectors stay free although the table marks
// three too many and two too few. Sectors 0 and 1 have notes of their own, as no file holds them.
TEST(DiskImage, AllocationTableThatDiffersFromTheChainsIsNotedNotDamage) {
  TFixture f = TwoFiles();
  f.AlsoMarked = {100, 101, 1279};
  f.Unmarked = {5, 21};
  const TDiskImage disk = Read(Build(f));
  EXPECT_EQ(Joined(disk.Notes),
            "the allocation table marks 3 sectors used that no file holds\n"
            "the allocation table leaves 2 sectors a file holds unmarked\n");
  EXPECT_EQ(disk.FreeSectors, 1280u - 2 - 2 - 7);
  for (const TDiskFile& file : disk.Files) EXPECT_EQ(file.Damage, "") << file.Name;

  f = TwoFiles();
  f.Unmarked = {0, 1};
  EXPECT_EQ(Joined(Read(Build(f)).Notes),
            "the allocation table leaves sector 0, the disk head, unmarked\n"
            "the allocation table leaves sector 1, the directory, unmarked\n");
}

// A number without a name is shown as itself, so an unknown kind on a disk can still be listed.
TEST(DiskImage, KindNames) {
  const std::pair<uint8_t, const char*> cases[] = {
      {fkFull, "full"},         {fkVoice, "voice"},     {fkBank, "bank"}, {fkEffect, "effect"},
      {fkSequence, "sequence"}, {fkProgram, "program"}, {6, "kind 6"},    {255, "kind 255"}};
  for (const auto& [kind, name] : cases) EXPECT_EQ(KindName(kind), name);
}

// --- writing -----------------------------------------------------------------

TEST(DiskImage, NewDiskIsFormattedAsTheFZFormatsIt) {
  Bytes expected(1310720, 0);
  PutText(expected, 0x000, "MY DISK");
  expected[0x00E] = 0x02;
  PutText(expected, 0x010, "MY DISK");
  // Bits 0 and 1 of the first byte: the disk head and the directory are the only sectors in use.
  expected[0x080] = 0x03;
  std::fill(expected.begin() + 0x120, expected.begin() + 0x400, 0xFF);
  EXPECT_EQ(NewDiskImage("MY DISK"), expected);

  // Twelve characters are kept, the last of them the space after TOO. The four bytes behind them
  // must still be the disk's marker, which a label not cut would overwrite.
  const Bytes cut = NewDiskImage("A LABEL TOO LONG\x01");
  EXPECT_EQ(std::string(cut.begin(), cut.begin() + 16), std::string("A LABEL TOO \0\0\x02\0", 16));
  // The control character becomes an underscore, and the two UTF-8 bytes of the accented letter
  // become a single plain e.
  EXPECT_EQ(Read(NewDiskImage("\x01\xC3\xA9X")).Label, "_eX");

  const TDiskImage disk = Read(expected);
  EXPECT_EQ(disk.Label, "MY DISK");
  EXPECT_EQ(disk.Password, "MY DISK");
  EXPECT_TRUE(disk.Files.empty());
  EXPECT_EQ(disk.FreeSectors, 1278u);
  EXPECT_EQ(Joined(disk.Notes), "");
}

// A fixed seed gives the same bytes on every run, and files with seeds of their own cannot be
// taken for one another when read back.
Bytes Pattern(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes b(size);
  for (uint8_t& x : b) x = static_cast<uint8_t>(random());
  return b;
}

// The head's bytes as the FZ reads them: the runs, the (0, 0) end, zeros up
// to the counts.
void ExpectHead(const Bytes& image, uint16_t sector, const std::vector<TRun>& runs,
                std::vector<int> counts) {
  Bytes expected(kSector, 0);
  for (size_t r = 0; r < runs.size(); ++r) {
    PutU16At(expected, 4 * r, runs[r].First);
    PutU16At(expected, 4 * r + 2, runs[r].Last);
  }
  for (size_t i = 0; i < 3; ++i)
    PutU16At(expected, 0x3FA + 2 * i, static_cast<uint16_t>(counts[i]));
  const auto head = image.begin() + sector * kSector;
  EXPECT_EQ(Bytes(head, head + kSector), expected) << "head " << sector;
}

// Covers all 16 bytes, so the padding of the name with spaces is checked along with kind, disk
// number and head.
void ExpectEntry(const Bytes& image, size_t entry, const std::string& name, uint8_t kind,
                 uint8_t disk, uint16_t head) {
  Bytes expected(16, 0);
  PutText(expected, 0, name);
  expected[12] = kind;
  expected[13] = disk;
  PutU16At(expected, 14, head);
  const auto at = image.begin() + kDirectory + 16 * entry;
  EXPECT_EQ(Bytes(at, at + 16), expected) << "entry " << entry;
}

// Takes the complete list of sectors in use, in any order, with 0 and 1 included: sector 9 is bit
// 1 of byte 1. A bit too many fails just as a missing one does.
void ExpectTable(const Bytes& image, const TSectorList& used) {
  Bytes expected(160, 0);
  for (const uint16_t s : used) expected[s / 8] |= static_cast<uint8_t>(1 << (s % 8));
  EXPECT_EQ(Bytes(image.begin() + kTable, image.begin() + kTable + 160), expected);
}

// Both ends are included: Range(0, 5) is six sectors.
TSectorList Range(uint16_t first, uint16_t last) {
  TSectorList sectors;
  for (uint16_t s = first; s <= last; ++s) sectors.push_back(s);
  return sectors;
}

TSectorList Joined(TSectorList a, const TSectorList& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each file takes one sector for its head and then its content rounded up to whole sectors. The
// piano lies in 2 to 5; the bank's 1536 bytes need two sectors and so it lies in 6 to 8; the full
// dump lies in 9 to 11.
TEST(DiskImage, FilesAddedAndRemovedReadBackByteForByte) {
  Bytes image = NewDiskImage("ROUND TRIP");
  const TNewDiskFile piano{"PIANO", fkVoice, 0, 1, 2, Pattern(3 * 1024, 1)};
  const TNewDiskFile bank{"STRINGS", fkBank, 1, 3, 2, Pattern(1024 + 512, 2)};
  const TNewDiskFile full{"FULL-DATA-FZ", fkFull, 2, 4, 1, Pattern(2 * 1024, 3), 1};
  for (const TNewDiskFile& file : {piano, bank, full}) ASSERT_EQ(AddDiskFile(image, file), "");

  ExpectEntry(image, 0, "PIANO", fkVoice, 0, 2);
  ExpectEntry(image, 1, "STRINGS", fkBank, 0, 6);
  ExpectEntry(image, 2, "FULL-DATA-FZ", fkFull, 1, 9);
  ExpectHead(image, 2, {{2, 5}}, {0, 1, 2});
  ExpectHead(image, 6, {{6, 8}}, {1, 3, 2});
  ExpectHead(image, 9, {{9, 11}}, {2, 4, 1});
  ExpectTable(image, Range(0, 11));

  TDiskImage disk = Read(image);
  EXPECT_EQ(disk.FreeSectors, 1280u - 12);
  EXPECT_EQ(Joined(disk.Notes), "");
  ASSERT_EQ(disk.Files.size(), 3u);
  Bytes bankPadded = bank.Content;
  // The disk stores no length in bytes, so the bank reads back as two whole sectors with zeros
  // after its 1536 bytes.
  bankPadded.resize(2 * 1024, 0);
  const Bytes contents[] = {piano.Content, bankPadded, full.Content};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(disk.Files[i].Damage, "") << i;
    EXPECT_EQ(FileContent(image.data(), image.size(), disk.Files[i]), contents[i]) << i;
  }
  EXPECT_EQ(disk.Files[1].Name, "STRINGS");
  EXPECT_EQ(std::vector<int>({disk.Files[1].Banks, disk.Files[1].Voices, disk.Files[1].Waves}),
            std::vector<int>({1, 3, 2}));

  // The FZ deletes by the name's first byte and keeps the other entries.
  ASSERT_EQ(RemoveDiskFile(image, 1), "");
  // Only the first byte of the name is cleared; the rest of it stays behind in the entry.
  EXPECT_EQ(image[kDirectory + 16], 0);
  EXPECT_EQ(std::string(image.begin() + kDirectory + 17, image.begin() + kDirectory + 23),
            "TRINGS");
  ExpectTable(image, Joined(Range(0, 5), Range(9, 11)));
  disk = Read(image);
  EXPECT_EQ(disk.FreeSectors, 1280u - 9);
  ASSERT_EQ(disk.Files.size(), 2u);
  EXPECT_EQ(disk.Files[1].Entry, 2u);
  EXPECT_EQ(FileContent(image.data(), image.size(), disk.Files[1]), full.Content);

  // Too long for the three sectors freed: the next stretch long enough; the
  // lowest free entry either way.
  const TNewDiskFile organ{"ORGAN", fkVoice, 0, 1, 4, Pattern(4 * 1024, 4)};
  // One sector of content and a head fit the hole at 6 to 8 and leave 8 free, while the organ's
  // five sectors had to go to 12. Entry 1 was taken by the organ, so this file gets entry 3.
  const TNewDiskFile tick{"TICK", fkVoice, 0, 1, 1, Pattern(1024, 5)};
  ASSERT_EQ(AddDiskFile(image, organ), "");
  ASSERT_EQ(AddDiskFile(image, tick), "");
  ExpectEntry(image, 1, "ORGAN", fkVoice, 0, 12);
  ExpectEntry(image, 3, "TICK", fkVoice, 0, 6);
  ExpectHead(image, 12, {{12, 16}}, {0, 1, 4});
  ExpectHead(image, 6, {{6, 7}}, {0, 1, 1});
  ExpectTable(image, Joined(Range(0, 7), Range(9, 16)));
  disk = Read(image);
  EXPECT_EQ(disk.FreeSectors, 1280u - 16);
  EXPECT_EQ(FileContent(image.data(), image.size(), FileAt(disk, 1)), organ.Content);
  EXPECT_EQ(FileContent(image.data(), image.size(), FileAt(disk, 3)), tick.Content);
}

// Four files fill the disk; two removed leave holes the next file spreads
// over, and a file larger than what is free changes nothing.
TEST(DiskImage, FileLargerThanAnyHoleTakesTheLowestFreeSectorsUntilTheDiskIsFull) {
  Bytes image = NewDiskImage("FULL");
  // What is left for D's content. The disk's own sectors and A, B and C with their heads take 2 +
  // 3 + 2 + 3 = 10, and D's head takes one more.
  const size_t rest = 1280 - 10 - 1;
  const TNewDiskFile files[] = {{"A", fkVoice, 0, 1, 2, Pattern(2 * 1024, 1)},
                                {"B", fkVoice, 0, 1, 1, Pattern(1024, 2)},
                                {"C", fkVoice, 0, 1, 2, Pattern(2 * 1024, 3)},
                                {"D", fkVoice, 0, 1, 0, Pattern(rest * 1024, 4)}};
  for (const TNewDiskFile& file : files) ASSERT_EQ(AddDiskFile(image, file), "") << file.Name;
  EXPECT_EQ(Read(image).FreeSectors, 0u);
  ASSERT_EQ(RemoveDiskFile(image, 0), "");
  ASSERT_EQ(RemoveDiskFile(image, 2), "");
  EXPECT_EQ(Read(image).FreeSectors, 6u);

  const Bytes before = image;
  // Six sectors of content would just fill the holes; the head makes it seven, 7168 bytes against
  // 6144 free.
  EXPECT_EQ(AddDiskFile(image, {"TOO BIG", fkVoice, 0, 1, 6, Pattern(6 * 1024, 5)}),
            "the file needs 7168 bytes, 6144 free");
  EXPECT_EQ(image, before);

  const TNewDiskFile spread{"SPREAD", fkVoice, 0, 1, 5, Pattern(5 * 1024, 6)};
  ASSERT_EQ(AddDiskFile(image, spread), "");
  // The head takes 2, the lowest free sector, and the content goes on in 3 and 4, then past B in 7
  // to 9.
  ExpectHead(image, 2, {{2, 4}, {7, 9}}, {0, 1, 5});
  const TDiskImage disk = Read(image);
  EXPECT_EQ(disk.FreeSectors, 0u);
  EXPECT_EQ(Joined(disk.Notes), "");
  EXPECT_EQ(FileAt(disk, 0).Sectors, (TSectorList{3, 4, 7, 8, 9}));
  EXPECT_EQ(FileContent(image.data(), image.size(), FileAt(disk, 0)), spread.Content);
  EXPECT_EQ(FileContent(image.data(), image.size(), FileAt(disk, 3)), files[3].Content);

  const Bytes full = image;
  // Even a file without content needs a sector for its head, so a full disk refuses it.
  EXPECT_EQ(AddDiskFile(image, {"EMPTY", fkVoice, 0, 0, 0, {}}),
            "the file needs 1024 bytes, 0 free");
  EXPECT_EQ(image, full);
}

// Three files hold every even sector from 2 on, so each free sector is a
// piece of its own: a head lists 253 pieces before its (0, 0) end.
TEST(DiskImage, FileSpreadOverMorePiecesThanAHeadListsIsRefused) {
  TFixture f;
  for (uint16_t i = 0; i < 3; ++i) {
    TFixtureFile file{i, "EVEN" + std::to_string(i), fkVoice, uint16_t(2 + 2 * i), {}};
    // Each file takes every third even sector: the first 8, 14, 20, the second 10, 16, 22, the
    // third 12, 18, 24. That keeps each to 212 runs, within what one head can list.
    for (uint16_t s = 8 + 2 * i; s < 1280; s += 6) file.Runs.push_back({s, s});
    f.Files.push_back(file);
  }
  const Bytes fragmented = Build(f);
  ASSERT_EQ(Read(fragmented).FreeSectors, 639u);

  Bytes image = fragmented;
  // 253 sectors of content and the head make 254 pieces. There is room enough in the 639 free
  // sectors, so only the length of the run list can be the reason for the refusal.
  EXPECT_EQ(AddDiskFile(image, {"MANY", fkVoice, 0, 1, 1, Pattern(253 * 1024, 1)}),
            "the file would lie in 254 pieces of the disk, more than its head can list");
  EXPECT_EQ(image, fragmented);

  // One sector less makes exactly the 253 pieces a head can list. They are the odd sectors from 3,
  // so the last is 3 + 2 * 252 = 507.
  const TNewDiskFile most{"MOST", fkVoice, 0, 1, 1, Pattern(252 * 1024, 2)};
  ASSERT_EQ(AddDiskFile(image, most), "");
  const TDiskImage disk = Read(image);
  const TDiskFile& file = FileAt(disk, 3);
  EXPECT_EQ(file.Damage, "");
  EXPECT_EQ(file.HeadSector, 3);
  EXPECT_EQ(file.Sectors.back(), 3 + 2 * 252);
  EXPECT_EQ(FileContent(image.data(), image.size(), file), most.Content);
}

TEST(DiskImage, FileTheDiskCannotTakeLeavesTheImageAsItWas) {
  // Most files here have no content, so that lack of space cannot be what refuses them. The copy
  // of withFull has a full dump and a PIANO for the clashes, and crowded fills all 64 entries with
  // heads alone, leaving most of the disk free.
  TFixture f;
  f.Files = {{0, "FULL-DATA-FZ", fkFull, 2, {{2, 3}}}, {1, "PIANO", fkVoice, 4, {{4, 4}}}};
  const Bytes withFull = Build(f);
  TFixture crowded;
  for (uint16_t i = 0; i < 64; ++i)
    crowded.Files.push_back({i, "F" + std::to_string(i), fkVoice, uint16_t(2 + i), {}});
  struct Case {
    const char* what;
    Bytes image;
    TNewDiskFile file;
    std::string refusal;
  };
  const Case cases[] = {
      {"a second full dump",
       withFull,
       {"FULL-DATA-FZ", fkFull, 1, 1, 1, {}, 1},
       "the disk holds a full dump already"},
      {"a full dump by another name",
       NewDiskImage("X"),
       {"ALL", fkFull, 1, 1, 1, {}},
       "a full dump is named FULL-DATA-FZ on the disk, not \"ALL\""},
      {"a name taken",
       withFull,
       {"PIANO", fkBank, 1, 1, 1, {}},
       "the disk holds a file named PIANO already"},
      {"a name too long",
       withFull,
       {"THIRTEEN CHAR", fkVoice, 0, 1, 1, {}},
       "a file's name on the disk is 1 to 12 printable ASCII characters, not \"THIRTEEN CHAR\""},
      {"no name",
       withFull,
       {"", fkVoice, 0, 1, 1, {}},
       "a file's name on the disk is 1 to 12 printable ASCII characters, not \"\""},
      {"a blank name",
       withFull,
       {"  ", fkVoice, 0, 1, 1, {}},
       "a file's name on the disk is 1 to 12 printable ASCII characters, not \"  \""},
      {"a name not ASCII",
       withFull,
       {"PI\xC3\xA4NO", fkVoice, 0, 1, 1, {}},
       "a file's name on the disk is 1 to 12 printable ASCII characters, not \"PI\xC3\xA4NO\""},
      {"kind 6", withFull, {"SEQ", 6, 0, 0, 0, {}}, "kind 6 is no kind of FZ file"},
      {"a third disk",
       withFull,
       {"SAMPLES", fkVoice, 0, 1, 1, {}, 2},
       "disk number 2: a file lies on disk 0 or 1"},
      {"a full directory",
       Build(crowded),
       {"ONE MORE", fkVoice, 0, 1, 1, {}},
       "the directory has no free entry"},
      {"no disk image",
       Bytes(1000, 0),
       {"PIANO", fkVoice, 0, 1, 1, {}},
       "not an FZ disk image: 1000 bytes, not 1310720"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes image = c.image;
    EXPECT_EQ(AddDiskFile(image, c.file), c.refusal);
    // Compares with the case's own copy, so a refusal that came after part of the entry, head or
    // table was written would fail.
    EXPECT_EQ(image, c.image);
  }
}

// A file removed frees its head and chain, not what another file holds too.
TEST(DiskImage, RemovedFileFreesOnlyWhatNoOtherFileHolds) {
  // The bank's chain runs into sector 4 of the piano: removing the bank must free 10 and 11 but
  // keep 4 marked, and the piano is whole again. The third file has its head outside its chain, so
  // 30 must be freed as well as 40 to 42.
  TFixture f;
  f.Files = {{0, "PIANO", fkVoice, 2, {{2, 5}}},
             {1, "BANK", fkBank, 10, {{10, 11}, {4, 4}}},
             {2, "BUILT", fkVoice, 30, {{40, 42}}}};
  Bytes image = Build(f);
  ASSERT_EQ(RemoveDiskFile(image, 1), "");
  ASSERT_EQ(RemoveDiskFile(image, 2), "");
  ExpectTable(image, Range(0, 5));
  const TDiskImage disk = Read(image);
  ASSERT_EQ(disk.Files.size(), 1u);
  EXPECT_EQ(disk.Files[0].Damage, "");
  EXPECT_EQ(disk.Files[0].Sectors, (TSectorList{3, 4, 5}));
  EXPECT_EQ(disk.FreeSectors, 1280u - 6);

  const Bytes before = image;
  EXPECT_EQ(RemoveDiskFile(image, 1), "entry 1 is free");
  // Entries run from 0 to 63, so 64 is the first number past the directory.
  EXPECT_EQ(RemoveDiskFile(image, 64), "the directory has no entry 64: it holds 64");
  EXPECT_EQ(image, before);
}

}  // namespace
}  // namespace tolmira::disk
