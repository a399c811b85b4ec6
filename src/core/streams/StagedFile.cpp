/*
 * Writes a new file in a temporary folder beside its final place, then moves it there in one step.
 * TStagedFile makes the folder, the caller fills the file at Path(), and Commit passes both names
 * to PutInPlace; the destructor removes the folder, so a file not committed by then goes with it.
 * Staging beside the target normally keeps both names on one file system, which rename and link
 * need.
 */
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
  // These two errors mean that the file system or the kernel lacks the flag, so the link is tried;
  // any other, such as EEXIST, is final.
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
    // Only a taken name is worth another suffix; an error such as EACCES would come back with the
    // next one too.
    if (errno != EEXIST) return {};
  }
  return {};
}

TStagedFile::TStagedFile(const std::string& finalPath) : finalPath_(finalPath) {
  const std::string parent = ExtractFileDir(finalPath);
  folder_ =
      CreateUniquelyNamed((parent == "/" ? "" : parent) + "/.tolmira-",
                          [](const std::string& name) { return ::mkdir(name.c_str(), 0700) == 0; });
  if (folder_.empty())
    throw ECoreError(TCoreErrorKind::File, FileErrorText("Cannot create file", finalPath, errno));
  stagedPath_ = folder_ + "/" + ExtractFileName(finalPath);
}

TStagedFile::~TStagedFile() {
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void TStagedFile::Commit(bool replaceExisting) {
  PutInPlace(stagedPath_, finalPath_, replaceExisting);
}

namespace {

bool SyncPath(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  // close stands first so that the descriptor is released even when fsync has failed.
  return ::close(fd) == 0 && synced;
}

// The replaced file's permission bits, and its owner where we may give it.
bool TakeOverAttributes(const std::string& path, const struct stat& old) {
  if (::chmod(path.c_str(), old.st_mode & 07777) != 0) return false;
  if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
    // Only root may give the file back to its owner; the content matters more.
    if (::chown(path.c_str(), old.st_uid, old.st_gid) != 0) {
    }
  }
  return true;
}

}  // namespace

bool PathTaken(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

bool IsWriteProtected(const std::string& path) {
  // Opening for writing asks the permission bits with the rights file access
  // runs under; nothing is created, truncated or waited for.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return false;
  }
  // A missing file (ENOENT) also fails to open but does not count as protected.
  return errno == EACCES || errno == EPERM || errno == EROFS;
}

std::string WriteProtectedText(const std::string& path) {
  return "Cannot replace \"" + path + "\": it is write-protected";
}

void PutInPlace(const std::string& from, const std::string& to, bool replaceExisting) {
  // The content has to reach the disk before the name does, or a crash could leave the final name
  // on incomplete data.
  if (!SyncPath(from, O_RDONLY))
    throw ECoreError(TCoreErrorKind::File, FileErrorText("Cannot write file", to, errno));
  struct stat old {};
  const bool replacing = replaceExisting && ::stat(to.c_str(), &old) == 0;
  if (replacing) {
    // rename asks for rights on the folder, not on the file it replaces, so without this test a
    // read-only file would be replaced.
    if (IsWriteProtected(to)) throw ECoreError(TCoreErrorKind::File, WriteProtectedText(to));
    // Done before the move, so the final name does not show the new file with other permission
    // bits.
    if (!TakeOverAttributes(from, old))
      throw ECoreError(TCoreErrorKind::File, FileErrorText("Cannot create file", to, errno));
  }
  const bool moved =
      replaceExisting ? ::rename(from.c_str(), to.c_str()) == 0 : RenameNoReplace(from, to);
  if (!moved)
    throw ECoreError(TCoreErrorKind::File, FileErrorText("Cannot create file", to, errno));
  const std::string folder = ExtractFileDir(to);
  // Makes the new name itself durable; the file is already in place, so a failure here is not
  // raised.
  SyncPath(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY);
}

}  // namespace tolmira
