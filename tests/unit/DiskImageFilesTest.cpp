#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "convert/DiskImageFiles.h"
#include "streams/FZFormat.h"

namespace tolmira {
namespace {

using testsupport::Bytes;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// A file's content as a disk keeps it: blocks of bytes that show where they
// came from, and no dump file header at 1000.
Bytes Content(size_t blocks, uint8_t seed) {
  Bytes content(blocks * disk::kSectorSize);
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(seed + i % 251);
  return content;
}

// The writer refuses a name that is taken; real disks hold such names, and
// sameName gives the entry at that place the name of the one before it.
std::string MakeImage(const TempDir& dir, const std::vector<disk::TNewDiskFile>& files,
                      size_t sameName = 0) {
  std::vector<uint8_t> image = disk::NewDiskImage("TEST");
  for (const disk::TNewDiskFile& file : files) EXPECT_EQ(disk::AddDiskFile(image, file), "");
  if (sameName > 0) {
    uint8_t* entries = image.data() + disk::kSectorSize;
    std::copy_n(entries + 16 * (sameName - 1), disk::kNameLength, entries + 16 * sameName);
  }
  const std::string path = dir.File("test.img");
  WriteFile(path, image);
  return path;
}

// Names that would leave the folder, hide or clash are made safe and
// numbered; a dump gets its file header from its head's counts.
TEST(DiskImageFiles, ExtractMakesSafeNamesAndTheDumpHeader) {
  TempDir dir;
  const std::string image = MakeImage(dir,
                                      {{"../PIANO", disk::fkBank, 1, 2, 3, Content(5, 1)},
                                       {".HIDDEN", disk::fkVoice, 0, 1, 2, Content(3, 2)},
                                       {"PIANO", disk::fkVoice, 0, 1, 1, Content(2, 3)},
                                       {"PIANO2", disk::fkVoice, 0, 1, 1, Content(2, 4)},
                                       {"FX", disk::fkEffect, 0, 0, 0, Content(1, 5)}},
                                      3);
  std::filesystem::create_directory(dir.File("out"));
  WriteFile(dir.File("out/PIANO.fzv"), {'o', 'l', 'd'});
  const TInstrumentResult result = ExtractDiskFiles(image, {}, dir.File("out"), false);
  ASSERT_TRUE(result.Ok()) << result.Error;
  EXPECT_EQ(result.Written,
            (std::vector<std::string>{dir.File("out/_._PIANO.fzb"), dir.File("out/_HIDDEN.fzv"),
                                      dir.File("out/PIANO0.fzv"), dir.File("out/PIANO1.fzv")}));
  EXPECT_EQ(ReadFile(dir.File("out/PIANO.fzv")), (Bytes{'o', 'l', 'd'}));

  const Bytes bank = ReadFile(dir.File("out/_._PIANO.fzb"));
  ASSERT_EQ(bank.size(), 5 * disk::kSectorSize);
  const fz::TFZHeader header = fz::TFZHeader::FromBytes(bank.data() + fz::kHeaderOffset);
  EXPECT_TRUE(header.IsAudioDump());
  EXPECT_EQ(header.Kind, fz::dkBank);
  EXPECT_EQ(header.BankCount, 1);
  EXPECT_EQ(header.VoiceCount, 2);
  EXPECT_EQ(header.BlockCount, 3);
  Bytes rest = Content(5, 1);
  std::copy(bank.begin() + fz::kHeaderOffset, bank.begin() + fz::kHeaderOffset + 16,
            rest.begin() + fz::kHeaderOffset);
  EXPECT_EQ(bank, rest) << "only the header's bytes change";

  // With --replace the first of two names replaces, the second is numbered.
  const TInstrumentResult again = ExtractDiskFiles(image, {"piano", "FX"}, dir.File("out"), true);
  ASSERT_TRUE(again.Ok()) << again.Error;
  EXPECT_EQ(again.Written,
            (std::vector<std::string>{dir.File("out/PIANO.fzv"), dir.File("out/PIANO2.fzv"),
                                      dir.File("out/FX.bin")}));
  EXPECT_EQ(ReadFile(dir.File("out/FX.bin")), Content(1, 5));
}

// A full dump whose counts run past its sectors goes on to a second disk.
TEST(DiskImageFiles, AFullDumpOnTwoDisksIsJoinedOrNotWritten) {
  TempDir dir;
  const std::string first =
      MakeImage(dir, {{"FULL-DATA-FZ", disk::fkFull, 1, 4, 6, Content(4, 7)}});
  std::filesystem::rename(first, dir.File("one.img"));
  disk::TNewDiskFile rest{"FULL-DATA-FZ", disk::fkFull, 1, 4, 6, Content(4, 8), 1};
  MakeImage(dir, {rest});
  std::filesystem::rename(dir.File("test.img"), dir.File("two.img"));

  const TInstrumentResult alone =
      ExtractDiskFiles(dir.File("one.img"), {}, dir.Path().string(), false);
  EXPECT_FALSE(alone.Ok());
  EXPECT_NE(alone.Error.find("continues on a second disk"), std::string::npos) << alone.Error;
  EXPECT_TRUE(alone.Written.empty());

  const TInstrumentResult joined =
      ExtractDiskFiles(dir.File("one.img"), {}, dir.Path().string(), false, dir.File("two.img"));
  ASSERT_TRUE(joined.Ok()) << joined.Error;
  const Bytes full = ReadFile(dir.File("FULL-DATA-FZ.fzf"));
  ASSERT_EQ(full.size(), 8 * disk::kSectorSize);
  EXPECT_TRUE(std::equal(full.begin() + 4 * disk::kSectorSize, full.end(), Content(4, 8).begin()));
}

// The window works on a file by its place: of two files of one name, the
// one chosen is extracted and removed, and the other stays.
TEST(DiskImageFiles, AnEntryIsExtractedAndRemovedByItsPlace) {
  TempDir dir;
  const std::string image = MakeImage(dir,
                                      {{"PIANO", disk::fkVoice, 0, 1, 1, Content(2, 1)},
                                       {"PIANO2", disk::fkBank, 1, 1, 1, Content(3, 2)}},
                                      1);
  const TInstrumentResult copy = ExtractDiskEntry(image, 1, dir.Path().string(), false);
  ASSERT_TRUE(copy.Ok()) << copy.Error;
  ASSERT_EQ(copy.Written, (std::vector<std::string>{dir.File("PIANO.fzb")}));
  const Bytes bank = ReadFile(dir.File("PIANO.fzb"));
  EXPECT_TRUE(std::equal(bank.begin(), bank.begin() + fz::kHeaderOffset, Content(3, 2).begin()));
  EXPECT_FALSE(ExtractDiskEntry(image, 5, dir.Path().string(), false).Ok());

  const TInstrumentResult removed = RemoveDiskEntry(image, 0);
  ASSERT_TRUE(removed.Ok()) << removed.Error;
  const TDiskListing listing = ListDiskImageFile(image);
  ASSERT_TRUE(listing.Image);
  ASSERT_EQ(listing.Image->Files.size(), 1u);
  EXPECT_EQ(listing.Image->Files[0].Entry, 1u);
  EXPECT_EQ(listing.Image->Files[0].Kind, disk::fkBank);
  const Bytes before = ReadFile(image);
  EXPECT_FALSE(RemoveDiskEntry(image, 0).Ok());
  EXPECT_EQ(ReadFile(image), before) << "a refused removal leaves the image as it was";
}

TEST(DiskImageFiles, ANewImageInAFolderNeverReplacesOne) {
  TempDir dir;
  WriteFile(dir.File("MY_DISK.img"), {'o', 'l', 'd'});
  const TInstrumentResult made = NewDiskImageInFolder(dir.Path().string(), "MY DISK");
  ASSERT_TRUE(made.Ok()) << made.Error;
  EXPECT_EQ(made.Written, (std::vector<std::string>{dir.File("MY_DISK0.img")}));
  EXPECT_EQ(ReadFile(dir.File("MY_DISK.img")), (Bytes{'o', 'l', 'd'}));
  const TDiskListing listing = ListDiskImageFile(made.Written[0]);
  ASSERT_TRUE(listing.Image) << listing.Error;
  EXPECT_EQ(listing.Image->Label, "MY DISK");
  EXPECT_TRUE(listing.Image->Files.empty());
}

}  // namespace
}  // namespace tolmira
