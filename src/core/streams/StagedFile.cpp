#include "streams/StagedFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>

#include "streams/FileNames.h"
#include "streams/FileStream.h"

namespace tolmira {

bool RenameNoReplace(const std::string& from, const std::string& to) {
#ifdef __linux__
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  // Without the flag: a hard link fails when the name exists.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

std::string CreateUniquelyNamed(const std::string& prefix,
                                const std::function<bool(const std::string&)>& create) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
    const std::string candidate = prefix + suffix;
    if (create(candidate)) return candidate;
    if (errno != EEXIST) return {};
  }
  return {};
}

TStagedFile::TStagedFile(const std::string& finalPath) : finalPath_(finalPath) {
  const std::string parent = ExtractFileDir(finalPath);
  folder_ =
      CreateUniquelyNamed((parent == "/" ? "" : parent) + "/.tolmira-",
                          [](const std::string& name) { return ::mkdir(name.c_str(), 0700) == 0; });
  if (folder_.empty()) throw EFileError(FileErrorText("Cannot create file", finalPath, errno));
  stagedPath_ = folder_ + "/" + ExtractFileName(finalPath);
}

TStagedFile::~TStagedFile() {
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void TStagedFile::Commit(bool replaceExisting) {
  bool moved = replaceExisting ? ::rename(stagedPath_.c_str(), finalPath_.c_str()) == 0
                               : RenameNoReplace(stagedPath_, finalPath_);
  if (!moved) throw EFileError(FileErrorText("Cannot create file", finalPath_, errno));
}

}  // namespace tolmira
