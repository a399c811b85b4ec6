/*
 * Checks folder listing, name order, extension parsing, rename offers and size text, the listings
 * against real entries on disk. Each listing test fills a TempDir of its own and hands WavOrFzv to
 * the lister as the rule for accepted extensions. The first test sorts its rows because only
 * membership matters there; the tests about order compare names just as they came back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "TestSupport.h"
#include "files/FileListing.h"
#include "files/SizeText.h"
#include "streams/AudioStream.h"
#include "streams/FileNames.h"

namespace tolmira {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// The registry's answer for wav and fzv: any letter case.
bool WavOrFzv(std::string_view extension) {
  std::string lower = LowerAscii(extension);
  return lower == "wav" || lower == "fzv";
}

using Row = std::tuple<std::string, std::string, int64_t, bool>;

// Tuples give the rows == and an order, so a whole listing is compared at once. The sort is by
// bytes, capitals first, which is why the expected rows put "Sample.WAV" before "link.wav".
std::vector<Row> SortedRows(const std::vector<TListedFile>& files) {
  std::vector<Row> rows;
  for (const TListedFile& f : files)
    rows.emplace_back(f.DisplayName, f.FullPath, f.Size, f.IsFolder);
  std::sort(rows.begin(), rows.end());
  return rows;
}

TEST(ListAudioFiles, ListsRegisteredFilesAndFoldersOnly) {
  TempDir dir;
  testsupport::WriteFile(dir.File("Sample.WAV"), testsupport::Bytes(10, 0));
  testsupport::WriteFile(dir.File("voice.fzv"), testsupport::Bytes(3, 0));
  testsupport::WriteFile(dir.File("noext"), {});
  testsupport::WriteFile(dir.File("trailing."), {});
  testsupport::WriteFile(dir.File("trailing.wav."), {});
  testsupport::WriteFile(dir.File(".hidden.fzv"), {});
  testsupport::WriteFile(dir.File("song.mp3"), {});
  testsupport::WriteFile(dir.File("wav"), {});
  // A folder is held to the same extension rule: "old.wav" is expected with size 0, "folder" is
  // not expected.
  fs::create_directory(dir.Path() / "old.wav");
  fs::create_directory(dir.Path() / "folder");
  // A link counts as its target, hence size 10; the dangling link and the pipe match by extension
  // but must not appear.
  fs::create_symlink(dir.File("Sample.WAV"), dir.File("link.wav"));
  fs::create_symlink(dir.File("gone"), dir.File("broken.wav"));
  ASSERT_EQ(::mkfifo(dir.File("pipe.wav").c_str(), 0600), 0);

  const std::string folder = dir.Path().string();
  const std::vector<Row> expected = {
      {"Sample.WAV", folder + "/Sample.WAV", 10, false},
      {"link.wav", folder + "/link.wav", 10, false},
      {"old.wav", folder + "/old.wav", 0, true},
      {"voice.fzv", folder + "/voice.fzv", 3, false},
  };
  EXPECT_EQ(SortedRows(ListAudioFiles(folder, WavOrFzv)), expected);
  EXPECT_EQ(SortedRows(ListAudioFiles(folder + "/", WavOrFzv)), expected) << "no doubled /";
}

// Beside the sounds: instruments, HFE images, and .img files only of the FZ
// disk's size (other machines' images share the extension).
TEST(ListFolderFiles, AddsInstrumentsAndDiskImagesOfTheFZsSize) {
  TempDir dir;
  testsupport::WriteFile(dir.File("Sample.wav"), testsupport::Bytes(10, 0));
  testsupport::WriteFile(dir.File("Strings.SFZ"), {});
  // 1310720 is 80 cylinders x 2 heads x 8 sectors x 1024 bytes; "pc.img" has the extension but not
  // the size and must be dropped.
  testsupport::WriteFile(dir.File("FZ.IMG"), testsupport::Bytes(1310720, 0));
  testsupport::WriteFile(dir.File("pc.img"), testsupport::Bytes(1474560, 0));
  testsupport::WriteFile(dir.File("gotek.hfe"), testsupport::Bytes(512, 0));
  fs::create_directory(dir.Path() / "folder.img");
  std::vector<std::string> names;
  for (const TListedFile& file : ListFolderFiles(dir.Path().string(), WavOrFzv))
    names.push_back(file.DisplayName);
  // Compared unsorted, so order counts too: "gotek.hfe" stands before "Sample.wav", where a byte
  // comparison would put it last.
  EXPECT_EQ(names, (std::vector<std::string>{"FZ.IMG", "gotek.hfe", "Sample.wav", "Strings.SFZ"}));
}

TEST(ListAudioFiles, NamesComeInTheOrderOfAFileManager) {
  TempDir dir;
  for (const char* name : {"voice10.fzv", "Voice2.fzv", "voice2.fzv", "b.wav", "A.wav",
                           "voice02.fzv", "voice1.fzv", "pad 10b.wav", "pad 9z.wav"})
    testsupport::WriteFile(dir.File(name), {});
  std::vector<std::string> names;
  for (const TListedFile& file : ListAudioFiles(dir.Path().string(), WavOrFzv))
    names.push_back(file.DisplayName);
  // Digit runs compare by value, so "pad 9z" comes before "pad 10b". "Voice2", "voice02" and
  // "voice2" agree in letters and value, yet still need one fixed order.
  EXPECT_EQ(names,
            (std::vector<std::string>{"A.wav", "b.wav", "pad 9z.wav", "pad 10b.wav", "voice1.fzv",
                                      "Voice2.fzv", "voice02.fzv", "voice2.fzv", "voice10.fzv"}));
}

// std::sort has undefined behaviour with a comparison that breaks these laws, so every pair and
// triple of the 13 names is tried.
TEST(NaturalLess, IsAStrictOrder) {
  const std::vector<std::string> names = {"",    "a",    "A",  "a1", "a01", "a001", "a2",
                                          "a10", "a10b", "ab", "B",  "z9",  "é"};
  for (const std::string& a : names) {
    EXPECT_FALSE(NaturalLess(a, a)) << a;
    for (const std::string& b : names) {
      if (a == b) continue;
      // Exactly one direction must hold for two different names, so even "a1" and "a01" may not
      // tie.
      EXPECT_NE(NaturalLess(a, b), NaturalLess(b, a)) << a << " / " << b;
      for (const std::string& c : names) {
        if (NaturalLess(a, b) && NaturalLess(b, c)) {
          EXPECT_TRUE(NaturalLess(a, c)) << a << " / " << b << " / " << c;
        }
      }
    }
  }
}

TEST(ListAudioFiles, SizesBeyondThirtyTwoBitsAreKept) {
  TempDir dir;
  testsupport::WriteFile(dir.File("big.wav"), {});
  // 3221225472 is above the signed 32-bit limit of 2147483647, so a size narrowed to that type
  // would turn negative. The shift itself needs the 64-bit operand.
  const int64_t threeGiB = int64_t{3} << 30;
  fs::resize_file(dir.File("big.wav"), threeGiB);  // sparse: takes no space
  std::vector<TListedFile> files = ListAudioFiles(dir.Path().string(), WavOrFzv);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].Size, threeGiB);
  EXPECT_EQ(SizeText(files[0].Size), "3072.00 MB");
}

TEST(ListAudioFiles, AFolderThatCannotBeReadGivesNoRows) {
  TempDir dir;
  testsupport::WriteFile(dir.File("file.wav"), {});
  EXPECT_TRUE(ListAudioFiles(dir.File("missing"), WavOrFzv).empty());
  EXPECT_TRUE(ListAudioFiles(dir.File("file.wav"), WavOrFzv).empty());
  EXPECT_TRUE(ListAudioFiles("", WavOrFzv).empty());

  // A folder without permissions: it is there, but its names cannot be read.
  const fs::path locked = dir.Path() / "locked";
  fs::create_directory(locked);
  testsupport::WriteFile((locked / "inside.wav").string(), {});
  fs::permissions(locked, fs::perms::none);
  testsupport::UnprivilegedFileAccess nobody;
  std::error_code error;
  // Root is not held back by permission bits, so the probe proves the folder is really closed
  // before the empty list counts as evidence. With the error_code argument a refusal is reported,
  // not thrown.
  fs::directory_iterator probe(locked, error);
  ASSERT_EQ(error, std::errc::permission_denied) << "the folder can be read after all";
  EXPECT_TRUE(ListAudioFiles(locked.string(), WavOrFzv).empty());
}

TEST(ExtensionOf, TakesTheTextAfterTheLastDotOfTheName) {
  // A dot in a folder name does not count but a leading dot does: "/v1.0/noext" gives nothing,
  // ".fzv" gives "fzv".
  const std::pair<const char*, const char*> cases[] = {
      {"Sample.WAV", "WAV"}, {"x.tar.gz", "gz"},  {"/a/b.fzv", "fzv"}, {"noext", ""},
      {"trailing.", ""},     {"/v1.0/noext", ""}, {".fzv", "fzv"},
  };
  for (const auto& [path, extension] : cases) EXPECT_EQ(ExtensionOf(path), extension) << path;
}

TEST(Rename, OffersTheStoredNameWithTheFilesExtensionAndKeepsIt) {
  auto known = [](std::string_view extension) { return WavOrFzv(extension); };
  // Each row is file, stored name, offer. "V1.2" still gains ".fzv" since "2" is no known
  // extension, and an empty stored name falls back to the file's own.
  const std::tuple<const char*, const char*, const char*> offers[] = {
      {"tone44.fzv", "tone44.fzv.fzv", "tone44.fzv"},
      {"FZ_5E0006C3.fzv", "PIANO", "PIANO.fzv"},
      {"FZ_5E0006C3.fzv", "V1.2", "V1.2.fzv"},
      {"Sample.wav", "", "Sample.wav"},
      {"x.fzv", ".fzv", ".fzv.fzv"},
  };
  for (const auto& [file, stored, offer] : offers)
    EXPECT_EQ(RenameOffer(file, stored, known), offer) << file << " " << stored;
  const std::tuple<const char*, const char*, const char*> typed[] = {
      {"strings", "tone.fzv", "strings.fzv"},
      {"strings.wav", "tone.fzv", "strings.wav"},
      {"strings", "noext", "strings"},
  };
  for (const auto& [name, file, result] : typed) EXPECT_EQ(RenamedName(name, file), result) << name;
}

TEST(SizeText, ChoosesTheUnitBySignedComparison) {
  // A unit changes only above its limit: 1024 stays in bytes, 1025 / 1024 shows as 1.00 KB, and
  // 1048575 rounds up to 1024.00 KB. Negative sizes lie below every limit and stay in bytes;
  // compared as unsigned they would be huge.
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0 B"},
      {1024, "1024 B"},
      {1025, "1.00 KB"},
      {1536, "1.50 KB"},
      {1048575, "1024.00 KB"},
      {1048576, "1024.00 KB"},
      {1048577, "1.00 MB"},
      {int64_t{3} << 30, "3072.00 MB"},
      {-5, "-5 B"},
      {-2000000, "-2000000 B"},
  };
  for (const auto& [size, text] : cases) EXPECT_EQ(SizeText(size), text) << size;
}

}  // namespace
}  // namespace tolmira
