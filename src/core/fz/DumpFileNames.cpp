#include "fz/DumpFileNames.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace tolmira::fz {

namespace {

constexpr const char* kKindExtensions[] = {".fzf", ".fzv", ".fzb", ".fze"};
constexpr int kNameAttempts = 1000;

bool EntryExists(const std::string& path) {
  struct stat st {};
  // lstat: a dangling link still takes the name.
  return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// True when neither the stem itself nor the stem with any extension that
// the temporary file or the final rename can give is taken.
bool StemFree(const std::string& stem) {
  if (EntryExists(stem) || EntryExists(stem + kTempExtension)) return false;
  for (const char* ext : kKindExtensions)
    if (EntryExists(stem + ext)) return false;
  return true;
}

uint32_t FirstCandidate() {
  static std::mt19937 generator{std::random_device{}()};
  return static_cast<uint32_t>(generator());
}

std::string HexNumber(uint32_t n) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", n);
  return text;
}

}  // namespace

std::string ExtensionForKind(uint8_t kind) {
  return kind < std::size(kKindExtensions) ? kKindExtensions[kind] : "";
}

std::optional<TCreatedFile> CreateUniqueDumpFile(const std::string& folder) {
  return CreateUniqueDumpFile(folder, FirstCandidate());
}

std::optional<TCreatedFile> CreateUniqueDumpFile(const std::string& folder, uint32_t firstNumber) {
  uint32_t number = firstNumber;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt, ++number) {
    const std::string stem = folder + kTempPrefix + HexNumber(number);
    if (!StemFree(stem)) continue;
    const std::string path = stem + kTempExtension;
    try {
      return TCreatedFile{path, std::make_unique<TFileStream>(path, TFileMode::CreateExclusive)};
    } catch (const EFileError&) {
      // Taken since the test: try the next number; any other failure
      // (no folder, no permission, no space) will not go away.
      if (!EntryExists(path)) return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace tolmira::fz
