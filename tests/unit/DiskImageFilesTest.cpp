#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "convert/DiskImageFiles.h"
#include "streams/FZFormat.h"
#include "streams/StagedFile.h"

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

// A sound that cannot be read changes nothing; the conversion's word of it
// comes with the result, for the front end to show before the error.
TEST(DiskImageFiles, AnUnreadableSoundIsNotAddedAndTheResultSaysWhy) {
  TempDir dir;
  const std::string image = MakeImage(dir, {});
  const Bytes before = ReadFile(image);
  WriteFile(dir.File("junk.wav"), {'n', 'o', 'p', 'e'});
  const TInstrumentResult added = AddToDiskImage(image, {dir.File("junk.wav")});
  EXPECT_EQ(added.Error, dir.File("junk.wav") + " is no FZ dump and no sound Tolmira reads");
  ASSERT_EQ(added.Notices.size(), 1u);
  EXPECT_EQ(added.Notices[0].rfind("Can not read  ", 0), 0u) << added.Notices[0];
  EXPECT_NE(added.Notices[0].find("junk.wav"), std::string::npos) << added.Notices[0];
  EXPECT_EQ(ReadFile(image), before);
}

std::vector<std::string> NamesOf(const TDiskListing& listing) {
  std::vector<std::string> names;
  if (listing.Image)
    for (const disk::TDiskFile& file : listing.Image->Files) names.push_back(file.Name);
  return names;
}

bool IsHfeFile(const std::string& path) {
  const Bytes bytes = ReadFile(path);
  return bytes.size() > 8 && std::string(bytes.begin(), bytes.begin() + 8) == "HXCPICFE";
}

// Converted to HFE and back, an image is the same bytes; the commands take
// an HFE image by its signature, and one they change stays HFE.
TEST(DiskImageFiles, ConvertsAnImageToHfeAndBackAndChangesItInItsFormat) {
  TempDir dir;
  const std::string raw = MakeImage(dir, {{"PIANO", disk::fkBank, 1, 2, 3, Content(5, 1)},
                                          {"BELL", disk::fkVoice, 0, 1, 40, Content(41, 2)}});
  const std::string hfe = dir.File("test.HFE");
  const TInstrumentResult made = ConvertDiskImageFile(raw, hfe, false);
  ASSERT_TRUE(made.Ok()) << made.Error;
  EXPECT_EQ(made.Written, std::vector<std::string>{hfe});
  EXPECT_TRUE(IsHfeFile(hfe));
  ASSERT_TRUE(ConvertDiskImageFile(hfe, dir.File("back.img"), false).Ok());
  EXPECT_EQ(ReadFile(dir.File("back.img")), ReadFile(raw));

  EXPECT_EQ(ConvertDiskImageFile(raw, hfe, false).Problem, TInstrumentProblem::ipFileExists);
  EXPECT_TRUE(ConvertDiskImageFile(raw, hfe, true).Ok());
  const TInstrumentResult otherName = ConvertDiskImageFile(raw, dir.File("test.dsk"), false);
  EXPECT_FALSE(otherName.Ok());
  EXPECT_FALSE(PathTaken(dir.File("test.dsk")));

  std::filesystem::copy_file(hfe, dir.File("hfe-named.img"));
  EXPECT_EQ(NamesOf(ListDiskImageFile(dir.File("hfe-named.img"))),
            (std::vector<std::string>{"PIANO", "BELL"}));

  std::filesystem::create_directory(dir.File("out"));
  ASSERT_TRUE(ExtractDiskFiles(hfe, {"BELL"}, dir.File("out"), false).Ok());
  ASSERT_TRUE(RemoveFromDiskImage(hfe, {"BELL"}).Ok());
  EXPECT_TRUE(IsHfeFile(hfe));
  EXPECT_EQ(NamesOf(ListDiskImageFile(hfe)), std::vector<std::string>{"PIANO"});
  const TInstrumentResult added = AddToDiskImage(hfe, {dir.File("out/BELL.fzv")});
  ASSERT_TRUE(added.Ok()) << added.Error;
  EXPECT_TRUE(IsHfeFile(hfe));
  EXPECT_EQ(NamesOf(ListDiskImageFile(hfe)), (std::vector<std::string>{"PIANO", "BELL"}));
}

// The side 0 halves of a track's blocks, wiped: no flux there.
void WipeSide0(Bytes& hfe, size_t cylinder, size_t fromBlock, size_t blocks) {
  const size_t track = 2 + cylinder * 82;
  for (size_t b = fromBlock; b < fromBlock + blocks; ++b)
    std::fill_n(hfe.begin() + static_cast<std::ptrdiff_t>((track + b) * 512), 256, 0);
}

// What cannot be read damages the files that hold it; such an image is not
// converted or written back, which would hide the loss behind fresh CRCs.
TEST(DiskImageFiles, AnHfeImageWithUnreadableSectorsIsListedButNeitherConvertedNorChanged) {
  TempDir dir;
  const std::string raw = MakeImage(dir, {{"LONG", disk::fkVoice, 0, 1, 59, Content(60, 4)},
                                          {"SHORT", disk::fkVoice, 0, 1, 1, Content(2, 5)}});
  const std::string hfe = dir.File("test.hfe");
  ASSERT_TRUE(ConvertDiskImageFile(raw, hfe, false).Ok());
  Bytes bytes = ReadFile(hfe);
  WipeSide0(bytes, 1, 20, 10);
  WriteFile(hfe, bytes);

  const TDiskListing listing = ListDiskImageFile(hfe);
  ASSERT_TRUE(listing.Image) << listing.Error;
  ASSERT_EQ(listing.Image->Files.size(), 2u);
  EXPECT_NE(listing.Image->Files[0].Damage.find("cannot be read from the image"),
            std::string::npos);
  EXPECT_EQ(listing.Image->Files[1].Damage, "");
  EXPECT_TRUE(std::any_of(
      listing.Image->Notes.begin(), listing.Image->Notes.end(),
      [](const std::string& note) { return note.rfind("cylinder 1 head 0 sector", 0) == 0; }));

  const TInstrumentResult converted = ConvertDiskImageFile(hfe, dir.File("back.img"), false);
  EXPECT_NE(converted.Error.find("has sectors that cannot be read"), std::string::npos);
  EXPECT_NE(converted.Error.find(hfe + ": cylinder 1 head 0 sector"), std::string::npos);
  EXPECT_FALSE(PathTaken(dir.File("back.img")));
  const TInstrumentResult removed = RemoveFromDiskImage(hfe, {"SHORT"});
  EXPECT_NE(removed.Error.find("cannot be read"), std::string::npos) << removed.Error;
  EXPECT_EQ(ReadFile(hfe), bytes);

  WipeSide0(bytes, 0, 0, 40);
  WriteFile(hfe, bytes);
  EXPECT_NE(ListDiskImageFile(hfe).Error.find("its disk head and directory cannot be read"),
            std::string::npos);
}

}  // namespace
}  // namespace tolmira
