/*
 * Makes a uniquely named folder when constructed and deletes it with its contents when destroyed,
 * so its files live no longer than the object.
 */
#include "files/ScratchFolder.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "streams/FileStream.h"
#include "streams/StagedFile.h"

namespace tolmira {

namespace fs = std::filesystem;

TScratchFolder::TScratchFolder(const std::string& prefix) {
  std::error_code code;
  const fs::path temporary = fs::temp_directory_path(code);
  // Only this user reads the copies; mkdir raises nothing and leaves errno.
  path_ = CreateUniquelyNamed((temporary / prefix).string(), [](const std::string& name) {
    return ::mkdir(name.c_str(), 0700) == 0;
  });
  if (path_.empty())
    throw ECoreError(TCoreErrorKind::File, FileErrorText("Cannot create folder", prefix, errno));
}

TScratchFolder::~TScratchFolder() {
  std::error_code code;
  // The error_code form does not throw for a failed removal, which then leaves the rest behind.
  fs::remove_all(path_, code);
}

}  // namespace tolmira
