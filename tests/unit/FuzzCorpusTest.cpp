// Every input of every fuzz target's corpus, through the target's own entry:
// what once needed a fix stays fixed in every build, sanitizers or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <string>

#include "FuzzEntries.h"
#include "TestSupport.h"

// The target's name in a test's description, not its bytes.
void PrintTo(const TFuzzEntry& entry, std::ostream* out) { *out << entry.Corpus; }

namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = TOLMIRA_FUZZ_CORPUS;

TEST(FuzzCorpus, EveryTargetHasACorpusAndEveryCorpusATarget) {
  std::set<std::string> targets, corpora;
  for (const TFuzzEntry& entry : FuzzEntries()) targets.insert(entry.Corpus);
  for (const auto& folder : fs::directory_iterator(kCorpus))
    corpora.insert(folder.path().filename().string());
  EXPECT_FALSE(targets.empty());
  EXPECT_EQ(targets, corpora);
}

class FuzzCorpusReplay : public testing::TestWithParam<TFuzzEntry> {};

TEST_P(FuzzCorpusReplay, EveryInputRunsThroughTheTarget) {
  const fs::path folder = kCorpus / GetParam().Corpus;
  int inputs = 0;
  for (const auto& file : fs::directory_iterator(folder)) {
    SCOPED_TRACE(file.path().string());
    const testsupport::Bytes bytes = testsupport::ReadFile(file.path().string());
    // A copy of the exact size, as the fuzzer hands it over, so the sanitizer
    // sees a read past the end.
    auto input = std::make_unique<uint8_t[]>(std::max<size_t>(bytes.size(), 1));
    std::copy(bytes.begin(), bytes.end(), input.get());
    EXPECT_EQ(GetParam().Run(input.get(), bytes.size()), 0);
    ++inputs;
  }
  EXPECT_GT(inputs, 0) << folder;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpusReplay, testing::ValuesIn(FuzzEntries()),
                         [](const testing::TestParamInfo<TFuzzEntry>& param) {
                           return std::string(param.param.Corpus);
                         });

}  // namespace
