#include "fz/DumpFileNames.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "streams/FileNames.h"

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
// the temporary file, the final rename or the partial file can give is taken.
bool StemFree(const std::string& stem) {
  if (EntryExists(stem) || EntryExists(stem + kTempExtension) || EntryExists(stem + kPartialInfix))
    return false;
  for (const char* ext : kKindExtensions)
    if (EntryExists(stem + ext) || EntryExists(stem + kPartialInfix + ext)) return false;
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

std::string PartialFileName(const std::string& tempPath, uint8_t kind) {
  return ChangeFileExt(tempPath, kPartialInfix + ExtensionForKind(kind));
}

std::optional<TCreatedFile> CreateUniqueDumpFile(const std::string& folder, int* error) {
  return CreateUniqueDumpFile(folder, FirstCandidate(), error);
}

std::optional<TCreatedFile> CreateUniqueDumpFile(const std::string& folder, uint32_t firstNumber,
                                                 int* error) {
  uint32_t number = firstNumber;
  int reason = EEXIST;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt, ++number) {
    const std::string stem = folder + kTempPrefix + HexNumber(number);
    if (!StemFree(stem)) continue;
    const std::string path = stem + kTempExtension;
    // Exclusively, and by hand for the system's reason when it fails.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    reason = fd >= 0 ? 0 : errno;
    if (fd >= 0) {
      // Made here, so opening it again empties nothing of anyone else's.
      ::close(fd);
      try {
        return TCreatedFile{path, std::make_unique<TFileStream>(path, TFileMode::Create)};
      } catch (const ECoreError&) {
        reason = errno;
        ::unlink(path.c_str());
        break;
      }
    }
    // Taken since the test: try the next number; any other failure
    // (no folder, no permission, no space) will not go away.
    if (reason != EEXIST) break;
  }
  if (error) *error = reason;
  return std::nullopt;
}

std::string FolderRefusalText(const std::string& folder, int error) {
  std::string shown = folder;
  if (shown.size() > 1 && shown.back() == '/') shown.pop_back();
  return FileErrorText("Cannot create a file in", shown, error);
}

std::string FolderRefusal(const std::string& folder) {
  int error = 0;
  auto created = CreateUniqueDumpFile(folder, &error);
  if (!created) return FolderRefusalText(folder, error);
  created->File.reset();
  ::unlink(created->Path.c_str());
  return {};
}

}  // namespace tolmira::fz
