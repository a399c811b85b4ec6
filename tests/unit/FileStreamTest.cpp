/*
 * Opens real files with TFileStream, turning the constructor's exception into text to check each
 * refusal, and then checks the position that reading, writing and seeking share.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TestSupport.h"
#include "streams/FileStream.h"

namespace tolmira {
namespace {

using testsupport::TempDir;

std::string ErrorOf(const std::string& path, TFileMode mode) {
  try {
    TFileStream file(path, mode);
  } catch (const ECoreError& error) {
    EXPECT_EQ(error.Kind(), TCoreErrorKind::File);
    return error.what();
  }
  // Reached only when the open succeeds; the empty text then fails the caller's comparison with
  // the expected message.
  return "";
}

TEST(FileStream, RefusalsNameTheFileAndTheReason) {
  TempDir dir;
  const std::string missing = dir.File("missing.wav");
  const std::string pipe = dir.File("pipe.wav");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(ErrorOf(missing, TFileMode::OpenRead),
            "Cannot open file \"" + missing + "\". No such file or directory");
  EXPECT_EQ(ErrorOf(dir.Path().string(), TFileMode::OpenRead),
            "Cannot open file \"" + dir.Path().string() + "\". Is a directory");
  // A named pipe is refused at once instead of waiting for a writer.
  EXPECT_EQ(ErrorOf(pipe, TFileMode::OpenRead),
            "Cannot open file \"" + pipe + "\". Invalid argument");
  EXPECT_EQ(
      ErrorOf(dir.File("no/such/folder.fzv"), TFileMode::Create),
      "Cannot create file \"" + dir.File("no/such/folder.fzv") + "\". No such file or directory");
  const std::string there = dir.File("there.fzv");
  testsupport::WriteFile(there, {1, 2, 3});
  EXPECT_EQ(ErrorOf(there, TFileMode::CreateExclusive),
            "Cannot create file \"" + there + "\". File exists");
  // The refused create must leave the old three bytes in place.
  EXPECT_EQ(testsupport::ReadFile(there).size(), 3u);
}

TEST(FileStream, ReadsAndWritesAtItsPosition) {
  TempDir dir;
  const std::string path = dir.File("f.bin");
  {
    TFileStream file(path, TFileMode::Create);
    const uint8_t bytes[] = {1, 2, 3, 4};
    // Seeking past the end is allowed: four bytes written at 6 end at 10, and the gap before them
    // reads as zeros.
    file.Seek(6);
    EXPECT_EQ(file.Write(bytes, 4), 4);
    EXPECT_EQ(file.Position(), 10);
    EXPECT_EQ(file.Size(), 10);
    uint8_t back[8] = {};
    file.Seek(4);
    // From 4 only six of the ten bytes remain; back[0] lies in the gap, back[2] is offset 6, the
    // first byte written.
    EXPECT_EQ(file.Read(back, 8), 6);
    EXPECT_EQ(back[0], 0);
    EXPECT_EQ(back[2], 1);
    EXPECT_EQ(file.Read(back, 8), 0);
  }
  EXPECT_EQ(testsupport::ReadFile(path).size(), 10u);
}

}  // namespace
}  // namespace tolmira
