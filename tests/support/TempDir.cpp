#include "TempDir.h"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>

namespace testsupport {

namespace {

std::filesystem::path BaseFolder(TempDir::Storage storage) {
  std::error_code ec;
  if (storage == TempDir::Storage::Memory && std::filesystem::is_directory("/dev/shm", ec))
    return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

}  // namespace

TempDir::TempDir(const std::string& purpose, Storage storage) {
  std::string pattern = (BaseFolder(storage) / ("tolmira-" + purpose + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a temporary folder");
  path_ = pattern;
  // Open to others, as the tests that give up root's rights reach their files.
  namespace fs = std::filesystem;
  fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave folders without permissions behind; give them back first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

}  // namespace testsupport
