/*
 * Registers stub stream classes in a fresh TFormatList per test and checks order, lookup and
 * duplicates, telling the classes apart by address.
 */
#include <gtest/gtest.h>

#include "streams/AudioStream.h"

namespace tolmira {
namespace {

class NamedClass : public TAudioStreamClass {
 public:
  explicit NamedClass(std::string_view name) : name_(name) {}
  std::string_view Name() const override { return name_; }
  std::unique_ptr<TAudioStream> Create(const std::string&, const tWAVEFORMATEX*) const override {
    return nullptr;
  }

 private:
  // A view, not a copy: the text given must outlive the object, as the literals below do.
  std::string_view name_;
};

const NamedClass kA("A"), kB("B");

TEST(FormatList, KeepsAlphabeticalOrderAndFindsWithoutCase) {
  TFormatList list;
  list.RegisterFormat("WAV", "Wave files", kB, 1);
  list.RegisterFormat("fzb", "Bank", kA, 0);
  list.RegisterFormat("Mp3", "mp3", kB, 0);
  ASSERT_EQ(list.FormatCount(), 3);
  // Extensions come back in lower case and sorted, whatever the case and order of registering.
  EXPECT_EQ(list.Entries()[0].Extension, "fzb");
  EXPECT_EQ(list.Entries()[1].Extension, "mp3");
  EXPECT_EQ(list.Entries()[2].Extension, "wav");
  for (auto ext : {"WAV", "Wav", "wav"}) EXPECT_EQ(list.FindFormat(ext), &kB) << ext;
  EXPECT_TRUE(list.IsRegistered("FZB"));
  EXPECT_EQ(list.FormatAt(0), &kA);
  // With three entries, an index outside 0 to 2 gives null on either side.
  EXPECT_EQ(list.FormatAt(3), nullptr);
  EXPECT_EQ(list.FormatAt(-1), nullptr);
}

TEST(FormatList, EmptyOrUnknownExtensionIsNotRegistered) {
  TFormatList list;
  list.RegisterFormat("wav", "Wave files", kB, 1);
  EXPECT_FALSE(list.IsRegistered(""));
  EXPECT_EQ(list.FindFormat(""), nullptr);
  EXPECT_FALSE(list.IsRegistered("fze"));
}

TEST(FormatList, RegisteringTwiceGivesTwoEntriesAndTheFirstWins) {
  TFormatList list;
  list.RegisterFormat("wav", "one", kA, 1);
  list.RegisterFormat("wav", "two", kB, 0);
  EXPECT_EQ(list.FormatCount(), 2);
  // Both entries stay counted, but lookup returns the class registered first.
  EXPECT_EQ(list.FindFormat("wav"), &kA);
}

}  // namespace
}  // namespace tolmira
