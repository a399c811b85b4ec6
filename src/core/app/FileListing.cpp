/*
 * Lists the entries of one folder whose extension passes the caller's test, without descending
 * into subfolders. Each name is filtered first, and only the survivors are looked up on disk for
 * their kind and size. File system errors are taken as codes, so a folder that cannot be opened
 * gives an empty list. The result keeps the order of the directory iterator, which is unspecified.
 */
#include "app/FileListing.h"

#include <filesystem>
#include <system_error>

#include "streams/FileNames.h"

namespace tolmira {

namespace fs = std::filesystem;

namespace {

// Needs a folder that is not empty, which ListAudioFiles ensures by returning early. The root "/"
// and "a.wav" give "/a.wav", without a doubled slash.
std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Follows links; false for anything but a file or a folder.
bool DescribeEntry(const fs::directory_entry& entry, TListedFile& file) {
  std::error_code error;
  fs::file_status status = entry.status(error);
  if (error) return false;
  if (fs::is_directory(status)) {
    file.IsFolder = true;
    file.Size = 0;
    return true;
  }
  if (!fs::is_regular_file(status)) return false;
  uintmax_t size = entry.file_size(error);
  // A file whose size cannot be read is still listed, with size 0.
  file.Size = error ? 0 : static_cast<int64_t>(size);
  return true;
}

}  // namespace

std::vector<TListedFile> ListAudioFiles(const std::string& folder,
                                        const TExtensionTest& isRegistered) {
  std::vector<TListedFile> files;
  if (folder.empty()) return files;
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  // An error while reading on keeps what was listed so far.
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    std::string name = entries->path().filename().string();
    if (name.empty() || name.front() == '.') continue;
    std::string extension = ExtensionOf(name);
    // Applies to folders too, since it comes before the kind is known: a subfolder is listed only
    // if its name carries a registered extension.
    if (extension.empty() || !isRegistered(extension)) continue;
    TListedFile file;
    if (!DescribeEntry(*entries, file)) continue;
    file.DisplayName = name;
    file.FullPath = JoinPath(folder, name);
    files.push_back(std::move(file));
  }
  return files;
}

}  // namespace tolmira
