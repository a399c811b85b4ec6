#pragma once

#include <functional>
#include <string>

namespace tolmira {

// A new file is written under a hidden folder beside its final place and moved
// there only when complete, so a failed write never leaves half a file under
// the final name and never touches a file that is already there. The staged
// file keeps the final file name, which some formats record inside the file.
class TStagedFile {
 public:
  // Raises EFileError naming finalPath when its folder cannot be written.
  explicit TStagedFile(const std::string& finalPath);
  ~TStagedFile();
  TStagedFile(const TStagedFile&) = delete;
  TStagedFile& operator=(const TStagedFile&) = delete;

  const std::string& Path() const { return stagedPath_; }
  const std::string& FinalPath() const { return finalPath_; }
  // Moves the file to its final name; an existing file there is replaced only
  // when asked. Raises EFileError when the move fails.
  void Commit(bool replaceExisting);

 private:
  std::string finalPath_;
  std::string folder_;
  std::string stagedPath_;
};

// Renames without ever replacing an existing file; false with errno set.
bool RenameNoReplace(const std::string& from, const std::string& to);

// Makes a new file or folder under prefix + eight random hexadecimal digits:
// create(name) makes it exclusively, false with errno set. A name that is
// taken is followed by another, up to a hundred; returns the name made, or
// an empty string with errno set.
std::string CreateUniquelyNamed(const std::string& prefix,
                                const std::function<bool(const std::string&)>& create);

}  // namespace tolmira
