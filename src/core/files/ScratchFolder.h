#pragma once

#include <string>

namespace tolmira {

// A folder of its own under the system's temporary folder, for files the
// user never sees (a sound converted on its way onto a disk, a file of a disk
// image opened to play it); removed with everything in it.
class TScratchFolder {
 public:
  // Raises ECoreError (File) when it cannot be made.
  explicit TScratchFolder(const std::string& prefix = "tolmira_");
  ~TScratchFolder();
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace tolmira
