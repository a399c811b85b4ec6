#pragma once

#include <functional>
#include <string>

namespace tolmira {

// Every whole file the program writes (converted files, the settings file,
// received dumps) is put in place here: written beside its final place,
// flushed to the disk, and moved there only when complete, so a failed write
// never leaves half a file under the final name.

// Moves the complete file at from to to, after flushing it to the disk, and
// flushes the folder. An existing file at to is replaced only when asked,
// never when it is write-protected, and then the new file keeps its
// permission bits (and its owner, where the process may give it). Raises
// ECoreError (File) naming to.
void PutInPlace(const std::string& from, const std::string& to, bool replaceExisting);

// Something is at path, a broken link too: the name is taken.
bool PathTaken(const std::string& path);

// The file exists and this process may not write it: its permission bits
// say so, as they do to a user (root writes every file).
bool IsWriteProtected(const std::string& path);
std::string WriteProtectedText(const std::string& path);

// A new file is written under a hidden folder beside its final place. The
// staged file keeps the final file name, which some formats record inside
// the file.
class TStagedFile {
 public:
  // Raises ECoreError (File) naming finalPath when its folder cannot be written.
  explicit TStagedFile(const std::string& finalPath);
  ~TStagedFile();
  TStagedFile(const TStagedFile&) = delete;
  TStagedFile& operator=(const TStagedFile&) = delete;

  const std::string& Path() const { return stagedPath_; }
  const std::string& FinalPath() const { return finalPath_; }
  // Puts the file in place under its final name.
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
