#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "audio/Audio.h"
#include "streams/Formats.h"

namespace tolmira {
namespace {

using testsupport::Bytes;
using testsupport::TempDir;
using testsupport::WriteFile;

// Text has no byte from 80 up, so no decoder can find a frame header in it.
Bytes Nonsense() {
  const std::string line = "This is no sound at all, only words in a row.\n";
  std::string text;
  while (text.size() < 4096) text += line;
  return Bytes(text.begin(), text.end());
}

// Every registered format, through its own class and through the any-format
// opener the window and the command line use: an empty file and a file of
// words are not valid, read nothing and describe nothing.
TEST(RegisteredFormats, EmptyAndNonsenseFilesAreNotValid) {
  const TFormatList& registry = FormatList();
  ASSERT_GT(registry.FormatCount(), 0);
  TempDir dir;
  for (const TFormatList::Entry& entry : registry.Entries()) {
    for (const auto& [name, bytes] : {std::pair{"empty", Bytes{}}, {"nonsense", Nonsense()}}) {
      SCOPED_TRACE(std::string(name) + "." + entry.Extension);
      const std::string path = dir.File(std::string(name) + "." + entry.Extension);
      WriteFile(path, bytes);

      const auto stream = entry.Descriptor.StreamClass->Create(path, nullptr);
      EXPECT_FALSE(stream && stream->IsValid());

      TAudio audio;
      audio.Open(path, nullptr);
      EXPECT_FALSE(audio.IsValid());
      EXPECT_EQ(audio.Description(), "");
      char buffer[256];
      EXPECT_EQ(audio.Read(buffer, sizeof buffer), 0);
    }
  }
}

}  // namespace
}  // namespace tolmira
