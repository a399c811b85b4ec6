#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "streams/FileNames.h"

// The audio files of one folder, as the main window and the command line list
// them. Which extensions count is the caller's business (the format registry).
namespace tolmira {

struct TListedFile {
  std::string DisplayName;  // the file name
  std::string FullPath;     // folder, "/" and the name
  int64_t Size = 0;         // 0 for a folder
  bool IsFolder = false;
};

// Extensions are passed without the dot; isRegistered must ignore letter case.
using TExtensionTest = std::function<bool(std::string_view extension)>;

// The entries of folder, in the order the file system gives them, whose
// extension passes isRegistered. Names beginning with "." (hidden files) are
// left out; a folder with a registered extension is listed like a file. Only
// files and folders are listed (links followed): a broken link, a pipe or a
// device would only fail or hang when opened. A folder that cannot be read, or
// an empty folder path, gives an empty list. The files come in NaturalLess
// order of their names.
// Names as a file manager orders them: letter case ignored, a run of digits
// by its value ("voice2" before "voice10"); names that compare equal so are
// ordered by their bytes.
bool NaturalLess(std::string_view a, std::string_view b);

std::vector<TListedFile> ListAudioFiles(const std::string& folder,
                                        const TExtensionTest& isRegistered);

// An SFZ instrument: listed beside the audio files, though no stream reads it.
bool IsInstrumentExtension(std::string_view extension);

// An FZ floppy disk image: an HFE file, or an .img of the raw disk's size
// (an .img of any other size is some other machine's).
bool IsDiskImageExtension(std::string_view extension);
bool IsDiskImageFile(const TListedFile& file);

// What the window and the command line list of a folder: the audio files
// isAudio takes, instruments and disk images, as ListAudioFiles lists them.
std::vector<TListedFile> ListFolderFiles(const std::string& folder, const TExtensionTest& isAudio);

}  // namespace tolmira
