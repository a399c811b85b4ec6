/*
 * Lists, extracts, adds and removes files on disk images, makes new images and converts them
 * between raw and HFE. ReadImage turns either format into raw bytes plus a parsed TDiskImage;
 * changes are made to those bytes in memory, and WriteBackBytes encodes them for the file's own
 * format once the steps have succeeded, so a refused change leaves the image file as it was.
 * Expected failures are recorded in a TInstrumentResult, which callers test with Ok(), while files
 * that cannot be read raise ECoreError. A full dump may span two images, split on adding and
 * joined on extraction.
 */
#include "convert/DiskImageFiles.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "convert/Conversions.h"
#include "convert/SfzToDump.h"
#include "disk/DiskImageFormats.h"
#include "files/ScratchFolder.h"
#include "fz/DumpFileNames.h"
#include "streams/AudioStream.h"
#include "streams/FZFormat.h"
#include "streams/FZVoiceName.h"
#include "streams/FileNames.h"
#include "streams/FileStream.h"
#include "streams/StagedFile.h"

namespace tolmira {

namespace {

namespace fs = std::filesystem;

// An image, raw or HFE, is a few megabytes at the most.
constexpr std::uintmax_t kMaxImageFileSize = 8 << 20;
// The largest dump a disk holds, with room to spare for a file that is none.
constexpr std::uintmax_t kMaxDumpFileSize = 4 << 20;

// Fails in two ways: a file over the limit gives an empty vector and a text in error, while one
// that cannot be opened or read throws. An empty file is no failure, so callers have to test
// error, not the vector.
std::vector<uint8_t> ReadWholeFile(const std::string& path, std::uintmax_t limit,
                                   std::string& error) {
  std::error_code code;
  const std::uintmax_t size = fs::file_size(path, code);
  if (code)
    throw ECoreError(TCoreErrorKind::File, FileErrorText("Cannot open file", path, code.value()));
  if (size > limit) {
    error = path + " is too large (" + std::to_string(size) + " bytes)";
    return {};
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes(size);
  // A stream need not set errno, so it is cleared here and EIO stands in when the failed read left
  // it at zero.
  errno = 0;
  if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
    throw ECoreError(TCoreErrorKind::File,
                     FileErrorText("Cannot read file", path, errno != 0 ? errno : EIO));
  return bytes;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// A disk's name as a file name: no folder separators, no control characters,
// nothing hidden.
std::string SafeDiskFileName(const std::string& name) {
  std::string safe = name;
  // The cast keeps bytes from 0x80 up from counting as control characters where char is signed.
  // A/B becomes A_B.
  for (char& c : safe)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  if (!safe.empty() && safe.front() == '.') safe.front() = '_';
  return safe.empty() ? "file" : safe;
}

bool IsDump(uint8_t kind) { return kind <= disk::fkBank; }

// Blocks a file's counts call for, without its head: four voices share one, so 1 bank, 5 voices
// and 100 waves give 1 + 2 + 100 = 103. The counts are widened first so that the sum cannot wrap.
uint64_t BlocksOfCounts(const disk::TDiskFile& file) {
  return uint64_t{file.Banks} + (uint64_t{file.Voices} + 3) / 4 + file.Waves;
}

// Bytes 1000 to 1015 of a dump hold the file header; a file from a disk
// whose bytes there are the sampler's own gets one from its head's counts.
void EnsureDumpHeader(std::vector<uint8_t>& content, const disk::TDiskFile& file) {
  if (content.size() < fz::kHeaderOffset + fz::kHeaderSize) return;
  const fz::TFZHeader header = fz::TFZHeader::FromBytes(content.data() + fz::kHeaderOffset);
  if (header.Identifier == fz::kFileIdentifier && header.Kind == file.Kind) return;
  fz::TFZHeader::Make(file.Kind, static_cast<uint8_t>(file.Banks),
                      static_cast<uint8_t>(file.Voices), file.Waves)
      .ToBytes(content.data() + fz::kHeaderOffset);
}

// The next free name in folder: the name itself, then NAME0, NAME1, ...
std::string FreeName(const std::string& folder, const std::string& stem, const std::string& ext,
                     bool mayReplace) {
  const std::string first = (fs::path(folder) / (stem + ext)).string();
  if (mayReplace || !PathTaken(first)) return first;
  for (unsigned n = 0;; ++n) {
    const std::string next = (fs::path(folder) / (stem + std::to_string(n) + ext)).string();
    if (!PathTaken(next)) return next;
  }
}

// The raw image in bytes, whichever format the file is in (an HFE image is
// known by its signature, not its name); how says which, and what of it
// could not be read.
disk::TDiskImage ReadImage(const std::string& path, std::vector<uint8_t>& bytes,
                           TInstrumentResult& result, TImageFileReading* how = nullptr) {
  // After a failure the returned image is empty, just like a blank disk, so callers have to test
  // result.Ok() before using it. bytes starts as the file's contents and is decoded to the raw
  // image in place.
  std::string error;
  bytes = ReadWholeFile(path, kMaxImageFileSize, error);
  if (!error.empty()) {
    result.Fail(error);
    return {};
  }
  TImageFileReading format = DecodeImageFileBytes(bytes);
  if (!format.Refusal.empty()) {
    result.Fail(path + ": " + format.Refusal);
    return {};
  }
  disk::TDiskReading reading = disk::ReadDiskImage(bytes.data(), bytes.size());
  if (!reading.Image) {
    result.Fail(path + ": " + reading.Refusal);
    return {};
  }
  // Uses format, so it has to come before the move into how.
  MarkUnreadableSectors(*reading.Image, format);
  if (how) *how = std::move(format);
  return std::move(*reading.Image);
}

// The changed image as its file is to hold it: in the format the file is in,
// or a new file's name asks for. An HFE image with sectors that cannot be
// read is not written back: fresh CRCs over their zeros would hide the loss.
std::vector<uint8_t> WriteBackBytes(const std::string& path, const std::vector<uint8_t>& raw,
                                    TInstrumentResult& result) {
  // The raw bytes no longer tell which format they came from, so an existing file is read again
  // just for that; its contents in held are dropped. The name decides only for a new file, with
  // raw as the fallback.
  TImageFileReading how;
  how.Format = DiskImageFormatOfName(path).value_or(TDiskImageFormat::Raw);
  if (PathTaken(path)) {
    std::vector<uint8_t> held;
    ReadImage(path, held, result, &how);
    if (!result.Ok()) return {};
  }
  if (!how.Problems.empty()) {
    result.Fail(path + " has sectors that cannot be read, which writing it would hide: extract " +
                "its files to a new image instead");
    return {};
  }
  return EncodeImageFileBytes(raw, how.Format);
}

// The rest of a full dump that goes on to a second disk.
bool JoinSecondDisk(const std::string& second, std::vector<uint8_t>& content,
                    TInstrumentResult& result) {
  // Takes the first undamaged full dump with disk number 1 and appends its content; nothing is
  // appended on failure.
  std::vector<uint8_t> bytes;
  const disk::TDiskImage image = ReadImage(second, bytes, result);
  if (!result.Ok()) return false;
  for (const disk::TDiskFile& file : image.Files) {
    if (file.Kind != disk::fkFull || file.DiskNumber != 1 || !file.Damage.empty()) continue;
    const std::vector<uint8_t> rest = disk::FileContent(bytes.data(), bytes.size(), file);
    content.insert(content.end(), rest.begin(), rest.end());
    return true;
  }
  result.Fail(second + " holds no second part of a full dump");
  return false;
}

bool Named(const disk::TDiskFile& file, const std::vector<std::string>& names) {
  // Without names all dumps are chosen but not other kinds of file, which have to be named.
  if (names.empty()) return IsDump(file.Kind);
  return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
    return LowerAscii(Trimmed(name)) == LowerAscii(file.Name);
  });
}

// A dump's name on a disk: FULL-DATA-FZ for a full dump, else the name its
// voice or bank keeps, else its file's.
std::string DiskNameOf(const std::string& path, const std::vector<uint8_t>& dump,
                       const fz::TFZHeader& header) {
  if (header.Kind == fz::dkFull) return disk::kFullDumpName;
  std::string kept;
  // Tried in order: the bank's name, the name stored past the banks, the file's own name. Without
  // banks bankArea is 0 and the second offset counts from the start of the dump. The size tests
  // take in the whole name field, so a short dump is not read past its end.
  const size_t bankArea = size_t{header.BankCount} * fz::kBlockSize;
  if (header.Kind == fz::dkBank && dump.size() >= 0x282 + fz::kNameFieldSize)
    kept = fz::StoredFZName(dump.data() + 0x282);
  if (kept.empty() && dump.size() >= bankArea + 0xB2 + fz::kNameFieldSize)
    kept = fz::StoredFZName(dump.data() + bankArea + 0xB2);
  return Trimmed(fz::FZName(kept.empty() ? ExtractFileStem(path) : kept));
}

// The name, or with a number added (cut to make room) where it is taken.
std::string UnusedDiskName(const std::string& name, const std::set<std::string>& taken) {
  // taken holds lower-case names, so PIANO and Piano clash. A second PIANO becomes PIANO2; a name
  // that fills the field loses its last characters to the number, so the result stays within
  // kNameLength.
  if (!taken.count(LowerAscii(name))) return name;
  for (unsigned n = 2;; ++n) {
    const std::string number = std::to_string(n);
    const std::string candidate =
        Trimmed(name.substr(0, disk::kNameLength - std::min(number.size(), disk::kNameLength))) +
        number;
    if (!taken.count(LowerAscii(candidate))) return candidate;
  }
}

// What is added for a file: the dump itself, or one converted into scratch.
std::string DumpToAdd(const std::string& path, const std::string& scratch,
                      TInstrumentResult& result) {
  std::error_code code;
  const std::string ext = LowerAscii(ExtractFileExt(path));
  // An error from is_directory reads as no folder, so a missing path goes on to the tests below.
  if (fs::is_directory(path, code) || ext == ".sfz") {
    TSfzToDumpOptions options;
    options.Output =
        (fs::path(scratch) / (ExtractFileStem(fs::path(path).lexically_normal().string()) + ".fzb"))
            .string();
    TInstrumentResult made = ConvertSfzToDump(path, options);
    result.Warnings.insert(result.Warnings.end(), made.Warnings.begin(), made.Warnings.end());
    if (!made.Ok()) result.Fail(made.Error, made.Problem);
    return made.Ok() ? options.Output : std::string();
  }
  if (fz::IsAudioDumpFile(path)) return path;
  // A sound is converted beside a copy of itself, so nothing is written
  // beside the user's file and the voice keeps the file's name.
  const std::string copy = (fs::path(scratch) / ExtractFileName(path)).string();
  // Two files of one name from different folders share this copy's path. Overwriting loses
  // nothing, as the earlier copy has already been converted and its voice lies beside it under
  // another extension.
  fs::copy_file(path, copy, fs::copy_options::overwrite_existing, code);
  if (code)
    throw ECoreError(TCoreErrorKind::File, FileErrorText("Cannot read file", path, code.value()));
  // The scratch folder is the program's own: a voice there from another
  // file of the same name is kept and this one numbered.
  const TConversion conversion = ConvertWavToFZ(copy, TOverwritePolicy::Keeping());
  result.Warnings.insert(result.Warnings.end(), conversion.Warnings.begin(),
                         conversion.Warnings.end());
  if (conversion.Result == TConvertResult::Done) return conversion.OutputName;
  if (conversion.Result == TConvertResult::TooLargeForMemory) {
    result.Fail(conversion.Refusal);
    return {};
  }
  result.Notices.push_back(conversion.Refusal);
  result.Fail(path + " is no FZ dump and no sound Tolmira reads");
  return {};
}

// A full dump larger than the disk's free sectors fills them, and the rest
// of its samples goes to a second disk with disk number 1 and the same counts
// in its head; false, and why, when it cannot.
bool SplitOverTwoDisks(const std::string& file, const std::string& image,
                       const std::string& secondImage, const std::vector<uint8_t>& bytes,
                       disk::TNewDiskFile& added, uint64_t parameterBlocks,
                       std::vector<uint8_t>& second, TInstrumentResult& result) {
  // Read from bytes and not from the file, so files added earlier in the same run count as used
  // space.
  const disk::TDiskReading now = disk::ReadDiskImage(bytes.data(), bytes.size());
  const uint64_t free = now.Image ? now.Image->FreeSectors : 0;
  const uint64_t blocks = added.Content.size() / disk::kSectorSize;
  // The one sector beyond the content is for the file's head: 10 blocks need 11 free.
  if (blocks + 1 <= free) return true;
  const std::string sizes = std::to_string((blocks + 1) * disk::kSectorSize) + " bytes, " +
                            std::to_string(free * disk::kSectorSize) + " free on " + image;
  if (secondImage.empty()) {
    result.Fail(ExtractFileName(file) + " takes two disks (" + sizes +
                "): --second names the image for the rest");
    return false;
  }
  // The first disk keeps the banks and voices; the second only samples.
  if (free < parameterBlocks + 2) {
    result.Fail(ExtractFileName(file) + " cannot start on " + image + ": " + sizes);
    return false;
  }
  // With 3 parameter blocks the test above asks for at least 5 free sectors: the head, the 3
  // blocks and one of samples. With 8 free, a dump of 10 blocks keeps 7 here and sends 3 to the
  // second disk.
  const size_t firstPart = static_cast<size_t>(free - 1) * disk::kSectorSize;
  // Copied while added still has the whole content; the copy also carries over the name, kind and
  // counts.
  disk::TNewDiskFile rest = added;
  rest.DiskNumber = 1;
  rest.Content.assign(added.Content.begin() + static_cast<std::ptrdiff_t>(firstPart),
                      added.Content.end());
  added.Content.resize(firstPart);
  // An existing second image is added to, a new one gets the first disk's label. Either way second
  // is changed in memory only, and AddFilesOneByOne writes it.
  if (PathTaken(secondImage)) {
    ReadImage(secondImage, second, result);
    if (!result.Ok()) return false;
  } else {
    second = disk::NewDiskImage(now.Image ? now.Image->Label : "");
  }
  const std::string refusal = disk::AddDiskFile(second, rest);
  if (!refusal.empty()) {
    result.Fail(ExtractFileName(file) + " cannot go on to " + secondImage + ": " + refusal);
    return false;
  }
  return true;
}

}  // namespace

TDiskListing ListDiskImageFile(const std::string& path) {
  TDiskListing listing;
  TInstrumentResult result;
  std::vector<uint8_t> bytes;
  disk::TDiskImage image = ReadImage(path, bytes, result);
  if (result.Ok())
    listing.Image = std::move(image);
  else
    listing.Error = result.Error;
  return listing;
}

namespace {

// The files of the disk that chosen picks, each as a dump file in folder.
void ExtractChosen(const std::string& image, const std::vector<uint8_t>& bytes,
                   const disk::TDiskImage& disk,
                   const std::function<bool(const disk::TDiskFile&)>& chosen,
                   const std::string& folder, bool replace, const std::string& secondImage,
                   TInstrumentResult& result, std::vector<std::string>& errors) {
  // Names used in this run, in lower case, so that names differing only in case count as one, as
  // some file systems hold them to be.
  std::set<std::string> written;
  for (const disk::TDiskFile& file : disk.Files) {
    // Parts with another disk number are the rest of a dump and are reached through JoinSecondDisk
    // instead.
    if (!chosen(file) || file.DiskNumber != 0) continue;
    // One bad file is noted and passed over, so the others still come out.
    if (!file.Damage.empty()) {
      errors.push_back(image + ": " + file.Name + ": " + file.Damage);
      continue;
    }
    std::vector<uint8_t> content = disk::FileContent(bytes.data(), bytes.size(), file);
    if (IsDump(file.Kind)) {
      // The counts cover the whole dump: 103 blocks counted but 80 sectors held means the rest is
      // on another disk.
      if (file.Kind == disk::fkFull && content.size() / disk::kSectorSize < BlocksOfCounts(file)) {
        if (secondImage.empty()) {
          errors.push_back(file.Name + " continues on a second disk: name its image with --second");
          continue;
        }
        // A result of its own, so that a bad second image costs this file alone and the loop goes
        // on.
        TInstrumentResult joined;
        if (!JoinSecondDisk(secondImage, content, joined)) {
          errors.push_back(joined.Error);
          continue;
        }
      }
      EnsureDumpHeader(content, file);
    }
    const std::string stem = SafeDiskFileName(file.Name);
    const std::string ext = DiskFileExtension(file.Kind);
    // A second file of one name never replaces the first.
    const bool again = written.count(LowerAscii(stem + ext)) != 0;
    // With two files called PIANO of one kind the first may replace an old file, and the second
    // gets PIANO0 or the next free number.
    const std::string path = FreeName(folder, stem, ext, replace && !again);
    written.insert(LowerAscii(stem + ext));
    WriteWholeFile(path, content, replace && !again);
    result.Written.push_back(path);
  }
}

// Puts one error on each line. With no errors the text is empty, and Fail is relied on to take
// that as no failure.
void FailWith(const std::vector<std::string>& errors, TInstrumentResult& result) {
  std::string error;
  for (const std::string& e : errors) error += (error.empty() ? "" : "\n") + e;
  result.Fail(error);
}

}  // namespace

TInstrumentResult ExtractDiskFiles(const std::string& image, const std::vector<std::string>& names,
                                   const std::string& folder, bool replace,
                                   const std::string& secondImage) {
  TInstrumentResult result;
  std::vector<uint8_t> bytes;
  const disk::TDiskImage disk = ReadImage(image, bytes, result);
  if (!result.Ok()) return result;
  std::vector<std::string> errors;
  // A missing name is an error, but the names that are there are still extracted.
  for (const std::string& name : names)
    if (std::none_of(disk.Files.begin(), disk.Files.end(), [&](const disk::TDiskFile& f) {
          return LowerAscii(f.Name) == LowerAscii(Trimmed(name));
        }))
      errors.push_back(name + " is not on " + image);
  // What was written before the exception stays listed in result.Written, since those files are in
  // the folder.
  try {
    ExtractChosen(
        image, bytes, disk, [&](const disk::TDiskFile& file) { return Named(file, names); }, folder,
        replace, secondImage, result, errors);
  } catch (const ECoreError& error) {
    result.Fail(error.what());
    return result;
  }
  FailWith(errors, result);
  return result;
}

TInstrumentResult ExtractDiskEntry(const std::string& image, size_t entry,
                                   const std::string& folder, bool replace) {
  TInstrumentResult result;
  std::vector<uint8_t> bytes;
  const disk::TDiskImage disk = ReadImage(image, bytes, result);
  if (!result.Ok()) return result;
  std::vector<std::string> errors;
  ExtractChosen(
      image, bytes, disk, [&](const disk::TDiskFile& file) { return file.Entry == entry; }, folder,
      replace, {}, result, errors);
  // Entries count from 0 and messages from 1, so entry 0 is called file 1.
  if (errors.empty() && result.Written.empty())
    errors.push_back("No file " + std::to_string(entry + 1) + " is on " + image);
  FailWith(errors, result);
  return result;
}

TInstrumentResult NewDiskImageFile(const std::string& image, const std::string& label,
                                   bool replace) {
  TInstrumentResult result;
  result.Fail(ExistingFileRefusal({image}, replace), TInstrumentProblem::ipFileExists);
  if (!result.Ok()) return result;
  // In the format its name asks for: "disk new X.hfe" makes an HFE image.
  WriteWholeFile(image,
                 EncodeImageFileBytes(disk::NewDiskImage(label),
                                      DiskImageFormatOfName(image).value_or(TDiskImageFormat::Raw)),
                 replace);
  result.Written.push_back(image);
  return result;
}

namespace {

// Works on bytes in memory and writes at the end, so a file refused halfway leaves both images as
// they were. The early returns may leave names in Written, which AddToDiskImage clears.
TInstrumentResult AddFilesOneByOne(const std::string& image, const std::vector<std::string>& files,
                                   const std::string& secondImage) {
  TInstrumentResult result;
  std::vector<uint8_t> second;
  std::vector<uint8_t> bytes;
  const disk::TDiskImage disk = ReadImage(image, bytes, result);
  if (!result.Ok()) return result;
  std::set<std::string> taken;
  for (const disk::TDiskFile& file : disk.Files) taken.insert(LowerAscii(file.Name));

  // Declared outside the loop: a converted dump has to last until it is read, and voices of one
  // name are numbered against those already there.
  TScratchFolder scratch("FZ_disk_");
  for (const std::string& file : files) {
    const std::string dumpPath = DumpToAdd(file, scratch.Path(), result);
    if (!result.Ok()) return result;
    std::string error;
    std::vector<uint8_t> dump = ReadWholeFile(dumpPath, kMaxDumpFileSize, error);
    if (!error.empty()) {
      result.Fail(error);
      return result;
    }
    const fz::TFZHeader header = fz::TFZHeader::FromBytes(dump.data() + fz::kHeaderOffset);
    // Rounds up to whole sectors with zeros: 2 sectors and 1 byte become 3 sectors.
    dump.resize((dump.size() + disk::kSectorSize - 1) / disk::kSectorSize * disk::kSectorSize, 0);
    const uint64_t blocks = dump.size() / disk::kSectorSize;
    // Four voices to a block, rounded up: 1 bank and 6 voices make 1 + 2 = 3.
    const uint64_t parameterBlocks = header.BankCount + (header.VoiceCount + 3) / 4;
    disk::TNewDiskFile added;
    added.Name = header.Kind == fz::dkFull ? disk::kFullDumpName
                                           : UnusedDiskName(DiskNameOf(file, dump, header), taken);
    added.Kind = header.Kind;
    added.Banks = header.BankCount;
    added.Voices = header.VoiceCount;
    // Counted from the dump's size before any split, so both parts name the total: 40 blocks with
    // 3 for parameters give 37. A dump no longer than its parameters gives 0 rather than wrapping.
    added.Waves = static_cast<uint16_t>(blocks > parameterBlocks ? blocks - parameterBlocks : 0);
    added.Content = std::move(dump);
    // Only a full dump may go on to a second disk; other kinds are left to AddDiskFile, whose
    // refusal is reported below.
    if (added.Kind == fz::dkFull &&
        !SplitOverTwoDisks(file, image, secondImage, bytes, added, parameterBlocks, second, result))
      return result;
    const std::string refusal = disk::AddDiskFile(bytes, added);
    if (!refusal.empty()) {
      result.Fail(ExtractFileName(file) + " cannot be added to " + image + ": " + refusal);
      return result;
    }
    taken.insert(LowerAscii(added.Name));
    result.Written.push_back(added.Name);
  }
  // Both images are encoded before either file is touched, so a failure there changes neither.
  const std::vector<uint8_t> written = WriteBackBytes(image, bytes, result);
  const std::vector<uint8_t> secondWritten = result.Ok() && !second.empty()
                                                 ? WriteBackBytes(secondImage, second, result)
                                                 : std::vector<uint8_t>();
  if (!result.Ok()) {
    result.Written.clear();
    return result;
  }
  if (!second.empty()) {
    // The second image goes first: if this write throws, the first image does not yet hold a dump
    // whose rest is missing.
    WriteWholeFile(secondImage, secondWritten, true);
    result.Written.push_back(std::string(disk::kFullDumpName) + " (the rest, on " + secondImage +
                             ")");
  }
  WriteWholeFile(image, written, true);
  return result;
}

}  // namespace

// A change that fails writes nothing, so it names nothing as written.
TInstrumentResult AddToDiskImage(const std::string& image, const std::vector<std::string>& files,
                                 const std::string& secondImage) {
  TInstrumentResult result = AddFilesOneByOne(image, files, secondImage);
  if (!result.Ok()) result.Written.clear();
  return result;
}

namespace {

TInstrumentResult RemoveNamesOneByOne(const std::string& image,
                                      const std::vector<std::string>& names) {
  TInstrumentResult result;
  std::vector<uint8_t> bytes;
  // disk stays as it was before the first removal while bytes changes, so Entry is right only as
  // long as RemoveDiskFile leaves the other entries in place.
  const disk::TDiskImage disk = ReadImage(image, bytes, result);
  if (!result.Ok()) return result;
  for (const std::string& name : names) {
    const auto found = std::find_if(
        disk.Files.begin(), disk.Files.end(),
        [&](const disk::TDiskFile& f) { return LowerAscii(f.Name) == LowerAscii(Trimmed(name)); });
    if (found == disk.Files.end()) {
      result.Fail(name + " is not on " + image);
      return result;
    }
    const std::string refusal = disk::RemoveDiskFile(bytes, found->Entry);
    if (!refusal.empty()) {
      result.Fail(name + ": " + refusal);
      return result;
    }
    result.Written.push_back(found->Name);
  }
  const std::vector<uint8_t> written = WriteBackBytes(image, bytes, result);
  if (!result.Ok()) {
    result.Written.clear();
    return result;
  }
  WriteWholeFile(image, written, true);
  return result;
}

}  // namespace

// A change that fails writes nothing, so it names nothing as written.
TInstrumentResult RemoveFromDiskImage(const std::string& image,
                                      const std::vector<std::string>& names) {
  TInstrumentResult result = RemoveNamesOneByOne(image, names);
  if (!result.Ok()) result.Written.clear();
  return result;
}

TInstrumentResult ConvertDiskImageFile(const std::string& image, const std::string& output,
                                       bool replace) {
  TInstrumentResult result;
  // No fallback to raw here, unlike for a new image: a name without a known extension is refused
  // before anything is read.
  const std::optional<TDiskImageFormat> format = DiskImageFormatOfName(output);
  if (!format) {
    result.Fail(output + ": a disk image is named .img (raw) or .hfe (HFE)");
    return result;
  }
  result.Fail(ExistingFileRefusal({output}, replace), TInstrumentProblem::ipFileExists);
  if (!result.Ok()) return result;
  std::vector<uint8_t> bytes;
  TImageFileReading how;
  const disk::TDiskImage disk = ReadImage(image, bytes, result, &how);
  if (!result.Ok()) return result;
  // Unreadable sectors stop the conversion, while damaged files below only give warnings: the new
  // image could not show which sectors had been lost.
  if (!how.Problems.empty()) {
    std::string error = image + " has sectors that cannot be read:";
    for (const std::string& problem : how.Problems) error += "\n" + image + ": " + problem;
    result.Fail(error);
    return result;
  }
  // The chains are the disk's own: they go over as they are.
  for (const disk::TDiskFile& file : disk.Files)
    if (!file.Damage.empty())
      result.Warnings.push_back(image + ": " + file.Name + ": " + file.Damage);
  WriteWholeFile(output, EncodeImageFileBytes(bytes, *format), replace);
  result.Written.push_back(output);
  return result;
}

// Goes by entry and not by name, so it can pick one of two files that share a name.
TInstrumentResult RemoveDiskEntry(const std::string& image, size_t entry) {
  TInstrumentResult result;
  std::vector<uint8_t> bytes;
  const disk::TDiskImage disk = ReadImage(image, bytes, result);
  if (!result.Ok()) return result;
  const auto found = std::find_if(disk.Files.begin(), disk.Files.end(),
                                  [&](const disk::TDiskFile& f) { return f.Entry == entry; });
  if (found == disk.Files.end()) {
    result.Fail("No file " + std::to_string(entry + 1) + " is on " + image);
    return result;
  }
  if (const std::string refusal = disk::RemoveDiskFile(bytes, entry); !refusal.empty()) {
    result.Fail(found->Name + ": " + refusal);
    return result;
  }
  const std::vector<uint8_t> written = WriteBackBytes(image, bytes, result);
  if (!result.Ok()) return result;
  WriteWholeFile(image, written, true);
  result.Written.push_back(found->Name);
  return result;
}

// The disk's kinds of dump are the dumps' own kinds.
constexpr bool SameKind(disk::TFileKind file, fz::TDumpKind dump) {
  return static_cast<int>(file) == static_cast<int>(dump);
}
static_assert(SameKind(disk::fkFull, fz::dkFull) && SameKind(disk::fkVoice, fz::dkVoice) &&
              SameKind(disk::fkBank, fz::dkBank));

std::string DiskFileExtension(uint8_t kind) {
  return kind <= disk::fkBank ? fz::ExtensionForKind(kind) : ".bin";
}

// Picks a free name and replaces nothing: where STRINGS.img is taken the image becomes
// STRINGS0.img. The label is made fit for a file name, while the disk is given it unchanged. The
// bytes need no encoding, as .img is the raw format.
TInstrumentResult NewDiskImageInFolder(const std::string& folder, const std::string& label) {
  TInstrumentResult result;
  const std::string image = FreeName(folder, SafeFileName(Trimmed(label)), ".img", false);
  WriteWholeFile(image, disk::NewDiskImage(label), false);
  result.Written.push_back(image);
  return result;
}

}  // namespace tolmira
