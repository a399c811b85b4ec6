#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

// A fresh folder of the process, removed with everything in it afterwards.
// On disk it lies under the system's temporary folder; in memory under
// /dev/shm when there is one, for tests that write files by the thousand.
class TempDir {
 public:
  enum class Storage { Disk, Memory };
  // The folder's name begins with "tolmira-" and the purpose.
  explicit TempDir(const std::string& purpose = "test", Storage storage = Storage::Disk);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Full path of a file in the folder, as text.
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace testsupport
