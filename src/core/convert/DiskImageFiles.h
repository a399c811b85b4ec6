#pragma once

#include <string>
#include <vector>

#include "convert/InstrumentFiles.h"
#include "disk/FZDiskImage.h"

namespace tolmira {

// What a disk image file holds; Error says why it cannot be read at all.
struct TDiskListing {
  std::optional<disk::TDiskImage> Image;
  std::string Error;
};
// Raises ECoreError (File) when the file cannot be opened or read.
TDiskListing ListDiskImageFile(const std::string& path);

// The files of an image as dump files in folder: every voice, bank and full
// dump when names is empty, else the files of those names (effects,
// sequences and programs as their bytes, NAME.bin). Each is named after its
// name on the disk, made safe for a file name; an existing file gets the next
// numbered name unless replace, and so does a second file of one name. A
// dump without its file header at 1000 gets one made from its head's counts.
// A full dump that goes on to a second disk is joined from secondImage, or
// not written without one. A damaged file is named in Error (after the
// others are written).
TInstrumentResult ExtractDiskFiles(const std::string& image, const std::vector<std::string>& names,
                                   const std::string& folder, bool replace,
                                   const std::string& secondImage = {});

// A new, empty, formatted image; an existing file is replaced only when
// asked.
TInstrumentResult NewDiskImageFile(const std::string& image, const std::string& label,
                                   bool replace);

// Adds dump files to the image: a full dump as FULL-DATA-FZ (one a disk),
// other dumps under their voice's or bank's name, else their file's, a number
// added where the name is taken. Anything else the program reads (a WAV file,
// an SFZ instrument or a folder of samples) is converted to a voice or bank
// dump on the way. A full dump larger than the disk's free space fills it
// and goes on to secondImage (made when there is none), as the FZ saves one
// over two disks. When one file cannot be added, the images stay exactly as
// they were.
TInstrumentResult AddToDiskImage(const std::string& image, const std::vector<std::string>& files,
                                 const std::string& secondImage = {});

// Removes the files of these names and frees their sectors; when one is not
// on the disk, the image stays as it was.
TInstrumentResult RemoveFromDiskImage(const std::string& image,
                                      const std::vector<std::string>& names);

// The window's commands on one file of an open image, by its place in the
// directory (TDiskFile::Entry), so two files of one name stay apart: its
// dump file in folder, named as ExtractDiskFiles names it; and its removal.
TInstrumentResult ExtractDiskEntry(const std::string& image, size_t entry,
                                   const std::string& folder, bool replace);
TInstrumentResult RemoveDiskEntry(const std::string& image, size_t entry);

// ".fzf", ".fzv" or ".fzb" after a dump's kind; ".bin" for the others.
std::string DiskFileExtension(uint8_t kind);

// A new, empty image in folder, named after its label (made safe, numbered
// where the name is taken: an image is never replaced).
TInstrumentResult NewDiskImageInFolder(const std::string& folder, const std::string& label);

// The image in the format output's name asks for: .img raw, .hfe HFE, in
// either case (the input's format is known by its bytes). An existing output
// is replaced only when asked; an image with sectors that cannot be read is
// not converted.
TInstrumentResult ConvertDiskImageFile(const std::string& image, const std::string& output,
                                       bool replace);

}  // namespace tolmira
