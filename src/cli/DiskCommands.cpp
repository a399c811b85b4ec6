// tolmira-cli disk: the FZ's floppy disk images, as a Gotek drive reads them.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "convert/DiskImageFiles.h"
#include "disk/DiskImageFormats.h"

namespace tolmira::cli {

namespace {

// Shared by the usage message and the command table, so the two cannot differ.
constexpr char kDiskSynopsis[] =
    "list IMAGE | extract IMAGE [NAME...] --to=DIR [--replace] [--second=IMAGE2] | "
    "new IMAGE --label=TEXT [--replace] | add IMAGE FILE... [--second=IMAGE2] | remove IMAGE "
    "NAME... | convert IMAGE OUTPUT.img|OUTPUT.hfe [--replace]";

// Returns the exit status as well, so that a caller can print the problem and leave in one
// statement.
int Usage(const std::string& problem) {
  std::cerr << "tolmira-cli: " << problem << "\nUsage: tolmira-cli disk " << kDiskSynopsis << '\n';
  return kExitUsage;
}

// Each line of text on its own line of standard error.
void PrintLines(const std::string& text) {
  // For "a\nb" the first pass prints "a" and goes on from 2; the second finds no line feed, so min
  // puts the end at 3 and the loop stops. Empty text prints nothing, and a final line feed adds no
  // blank line.
  size_t from = 0;
  while (from < text.size()) {
    const size_t end = std::min(text.find('\n', from), text.size());
    std::cerr << "tolmira-cli: " << text.substr(from, end - from) << '\n';
    from = end + 1;
  }
}

// Only the paths written go to standard output, which keeps it fit for a script to read; all else
// goes to standard error. The paths are printed even when the result is a failure, since some
// files may be listed before the error.
int Report(const TInstrumentResult& result) {
  // As the window's information boxes: the text alone.
  for (const std::string& notice : result.Notices) std::cerr << ConsoleLines(notice) << '\n';
  for (const std::string& written : result.Written) std::cout << written << '\n';
  // Flushed so that the paths come before the warnings and the error when both streams share a
  // terminal.
  std::cout << std::flush;
  for (const std::string& warning : result.Warnings) PrintLines("warning: " + warning);
  if (result.Ok()) return kExitOk;
  PrintLines(result.Error);
  return kExitFailure;
}

int List(const std::string& image) {
  const TDiskListing listing = ListDiskImageFile(image);
  // Without an image there is nothing to list, and Error is printed in its place.
  if (!listing.Image) {
    PrintLines(listing.Error);
    return kExitFailure;
  }
  const disk::TDiskImage& disk = *listing.Image;
  std::cout << "label\t" << disk.Label << '\n';
  // Damage does not stop the listing: every file still gets its row, and only the exit status
  // tells of it at the end. The disk's notes are printed too, but leave the status alone.
  bool damaged = false;
  for (const disk::TDiskFile& file : disk.Files) {
    // Entry 0 is shown as 1. The size is that of the whole sectors the file takes up.
    std::cout << file.Entry + 1 << '\t' << file.Name << '\t' << disk::KindName(file.Kind) << '\t'
              << file.Sectors.size() * disk::kSectorSize << '\n';
    if (!file.Damage.empty()) {
      PrintLines(image + ": " + file.Name + ": " + file.Damage);
      damaged = true;
    }
  }
  std::cout << "free\t" << disk.FreeSectors * disk::kSectorSize << '\n';
  for (const std::string& note : disk.Notes) PrintLines(image + ": " + note);
  return damaged ? kExitFailure : kExitOk;
}

// Needs at least one operand, the least count given in the table below. The image is asked for
// before the action is looked at, so an unknown action without an image is told about the image
// first. Each action then checks its own operands, and a wrong call returns before any image is
// touched.
int Disk(const TArguments& args) {
  const std::string& action = args.Operands[0];
  if (args.Operands.size() < 2) return Usage("disk " + action + " names an image");
  const std::string& image = args.Operands[1];
  // The check above guarantees two operands, so begin() + 2 is at most end(); with exactly two,
  // rest is empty.
  const std::vector<std::string> rest(args.Operands.begin() + 2, args.Operands.end());
  if (action == "list") {
    if (!rest.empty()) return Usage("extra operand '" + rest.front() + "'");
    return List(image);
  }
  if (action == "extract") {
    // Both a missing and an empty folder are refused. Names may be left out here, unlike for add
    // and remove.
    const std::optional<std::string> folder = args.Value("--to");
    if (!folder || folder->empty()) return Usage("--to names the folder to write into");
    return Report(ExtractDiskFiles(image, rest, *folder, args.Has("--replace"),
                                   args.Value("--second").value_or("")));
  }
  if (action == "new") {
    const std::optional<std::string> label = args.Value("--label");
    if (!label) return Usage("--label names the disk");
    if (!rest.empty()) return Usage("extra operand '" + rest.front() + "'");
    return Report(NewDiskImageFile(image, *label, args.Has("--replace")));
  }
  if (action == "add") {
    if (rest.empty()) return Usage("disk add names the files to add");
    return Report(AddToDiskImage(image, rest, args.Value("--second").value_or("")));
  }
  if (action == "remove") {
    if (rest.empty()) return Usage("disk remove names the files to remove");
    return Report(RemoveFromDiskImage(image, rest));
  }
  if (action == "convert") {
    if (rest.size() != 1) return Usage("disk convert names the image and the image to write");
    // Checked before converting, so a wrong extension ends with the usage status 2, not the
    // failure status 1.
    if (!DiskImageFormatOfName(rest.front()))
      return Usage("disk convert writes an .img or an .hfe image, not '" + rest.front() + "'");
    return Report(ConvertDiskImageFile(image, rest.front(), args.Has("--replace")));
  }
  return Usage("disk takes list, extract, new, add, remove or convert, not '" + action + "'");
}

}  // namespace

const std::vector<TCommand>& DiskCommands() {
  // Built on the first call and kept until the program ends, so the reference returned stays good.
  // One operand is the least and more are let through, because the count depends on the action;
  // the options are likewise one list for all the actions.
  static const std::vector<TCommand> commands = {
      {"disk",
       kDiskSynopsis,
       "The FZ's floppy disk images, raw (.img, 1310720 bytes) or HFE (HxC's format, known by "
       "its signature), as a Gotek drive reads them. list "
       "prints the label, then each file: its place in the directory, name, kind (full, "
       "voice, bank, effect, sequence, program) and bytes, then the bytes free. extract writes "
       "the named files (every voice, bank and full dump when none is named) as dump files in "
       "DIR, named after their names on the disk; an existing file gets the next numbered "
       "name unless --replace; a full dump that goes on to a second disk is joined from "
       "--second. new makes an empty, formatted image. add puts dump files on the disk (a full "
       "dump as FULL-DATA-FZ, one larger than the disk going on to --second; WAV files, SFZ "
       "instruments and folders of samples are converted on the way); remove takes files off it. A "
       "change that cannot be made leaves the image "
       "as it was, and a changed image keeps its format. convert writes the image as OUTPUT, "
       "raw or HFE after its extension; an existing OUTPUT is replaced only with --replace.",
       1,
       {"--to=", "--replace", "--second=", "--label="},
       Disk,
       true},
  };
  return commands;
}

}  // namespace tolmira::cli
