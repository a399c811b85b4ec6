/*
 * Lists one folder's own entries, not those of its subfolders, by extension and sorts them by
 * name. ListFolderFiles widens the caller's extension test with instruments and disk images, hands
 * it to ListAudioFiles, then removes the images whose size does not fit, since a size is known
 * only once the entry has been examined. The order comes from NaturalLess, which settles the ties
 * that NaturalCompare leaves.
 */
#include "files/FileListing.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "disk/FZDiskImage.h"
#include "streams/AudioStream.h"
#include "streams/FileNames.h"

namespace tolmira {

namespace fs = std::filesystem;

namespace {

std::string JoinPath(const std::string& folder, const std::string& name) {
  // folder must not be empty, as back() needs a character; ListAudioFiles returns before that.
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
  // An unreadable size still lists the file, with size 0.
  file.Size = error ? 0 : static_cast<int64_t>(size);
  return true;
}

}  // namespace

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// -1, 0 or 1 as a comes before, with or after b.
int NaturalCompare(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      // Runs of digits by their value: leading zeros left out, then the
      // longer run is the larger, then digit by digit.
      size_t ai = i, bj = j;
      while (ai < a.size() && a[ai] == '0') ++ai;
      while (bj < b.size() && b[bj] == '0') ++bj;
      size_t ae = ai, be = bj;
      while (ae < a.size() && IsDigit(a[ae])) ++ae;
      while (be < b.size() && IsDigit(b[be])) ++be;
      // Only lengths and characters are compared, so no run is too long for an integer: in
      // "voice007" and "voice12" the runs left are "7" and "12", 1 digit against 2.
      if (ae - ai != be - bj) return ae - ai < be - bj ? -1 : 1;
      if (const int digits = a.substr(ai, ae - ai).compare(b.substr(bj, be - bj)); digits != 0)
        return digits < 0 ? -1 : 1;
      // Each side skips its own run, zeros included: after "a01" and "a1" i is 3 and j is 2.
      i = ae;
      j = be;
      continue;
    }
    const char x = Lower(a[i]), y = Lower(b[j]);
    // Unsigned, so that bytes above 7F come after ASCII even where char is signed.
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

}  // namespace

bool NaturalLess(std::string_view a, std::string_view b) {
  const int order = NaturalCompare(a, b);
  // "a01" and "a1" tie above; by bytes "a01" comes first, so two different names never count as
  // equal.
  return order != 0 ? order < 0 : a < b;
}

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
    // Tested on the name alone, before DescribeEntry has to ask the file system.
    if (extension.empty() || !isRegistered(extension)) continue;
    TListedFile file;
    if (!DescribeEntry(*entries, file)) continue;
    file.DisplayName = name;
    file.FullPath = JoinPath(folder, name);
    files.push_back(std::move(file));
  }
  std::sort(files.begin(), files.end(), [](const TListedFile& a, const TListedFile& b) {
    return NaturalLess(a.DisplayName, b.DisplayName);
  });
  return files;
}

bool IsInstrumentExtension(std::string_view extension) { return LowerAscii(extension) == "sfz"; }

bool IsDiskImageExtension(std::string_view extension) {
  const std::string lower = LowerAscii(extension);
  return lower == "img" || lower == "hfe";
}

bool IsDiskImageFile(const TListedFile& file) {
  if (file.IsFolder) return false;
  const std::string extension = LowerAscii(ExtensionOf(file.FullPath));
  return extension == "hfe" ||
         (extension == "img" && file.Size == static_cast<int64_t>(disk::kImageSize));
}

std::vector<TListedFile> ListFolderFiles(const std::string& folder, const TExtensionTest& isAudio) {
  std::vector<TListedFile> files = ListAudioFiles(folder, [&](std::string_view extension) {
    return isAudio(extension) || IsInstrumentExtension(extension) ||
           IsDiskImageExtension(extension);
  });
  // A folder named "x.img" goes here too, since IsDiskImageFile refuses folders, unless isAudio
  // takes the extension; one named "x.sfz" stays.
  std::erase_if(files, [&](const TListedFile& file) {
    const std::string extension = ExtensionOf(file.FullPath);
    return IsDiskImageExtension(extension) && !isAudio(extension) && !IsDiskImageFile(file);
  });
  return files;
}

}  // namespace tolmira
