#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "CliCommand.h"
#include "app/FileListing.h"
#include "app/SizeText.h"
#include "audio/Audio.h"
#include "streams/Conversions.h"
#include "streams/FZFormat.h"
#include "streams/Formats.h"

namespace tolmira::cli {

namespace {

int Formats(const TArguments&) {
  for (const auto& entry : FormatList().Entries())
    std::cout << entry.Extension << '\t' << entry.Descriptor.Description << '\t'
              << int(entry.Descriptor.Flag) << '\n';
  return kExitOk;
}

int List(const TArguments& args) {
  const std::string& folder = args.Operands[0];
  // The window shows an unreadable folder as an empty list; here it is an error.
  std::error_code error;
  std::filesystem::directory_iterator probe(folder, error);
  if (error) {
    std::cerr << "Cannot open folder \"" << folder << "\". " << error.message() << '\n';
    return kExitFailure;
  }
  const TFormatList& registry = FormatList();
  auto registered = [&](std::string_view ext) { return registry.IsRegistered(ext); };
  for (const TListedFile& file : ListAudioFiles(folder, registered))
    std::cout << file.DisplayName << '\t' << SizeText(file.Size) << '\t' << file.FullPath << '\n';
  return kExitOk;
}

int Info(const TArguments& args) {
  TAudio source;
  source.Open(args.Operands[0], nullptr);
  if (!source.IsValid()) {
    std::cout << "?\n";
    return kExitFailure;
  }
  std::cout << ConsoleLines(source.Description()) << '\n';
  return kExitOk;
}

// More files than this get a progress line on a terminal.
constexpr size_t kFilesWithoutProgress = 3;

bool Report(const TConversion& conversion) {
  if (conversion.Result != TConvertResult::Done) return false;
  std::cout << conversion.OutputName << std::endl;
  return true;
}

// Each file in turn: one that fails says why on stderr and the others are
// still converted.
int ConvertEach(const std::vector<std::string>& files, bool (*convert)(const std::string&)) {
  const bool progress = files.size() > kFilesWithoutProgress && ::isatty(STDERR_FILENO);
  bool allDone = true;
  for (size_t i = 0; i < files.size(); ++i) {
    if (progress)
      std::cerr << "\rConverting " << i + 1 << " of " << files.size() << "\x1b[K" << std::flush;
    try {
      allDone = convert(files[i]) && allDone;
    } catch (const std::exception& error) {
      if (progress) std::cerr << "\r\x1b[K";
      std::cerr << error.what() << '\n';
      allDone = false;
    }
  }
  if (progress) std::cerr << "\r\x1b[K" << std::flush;
  return allDone ? kExitOk : kExitFailure;
}

bool WavToFZOne(const std::string& source) { return Report(ConvertWavToFZ(source)); }

// Only FZ dumps, as the window offers it only for them: any other readable
// file would become a WAV of itself. A file that cannot be opened is left to
// the conversion, which names the reason.
bool FZToWavOne(const std::string& source) {
  std::error_code error;
  if (std::filesystem::is_regular_file(source, error) && !fz::IsAudioDumpFile(source)) {
    std::cerr << "tolmira-cli: " << source << " is not an FZ dump file" << '\n';
    return false;
  }
  return Report(ConvertFZToWav(source));
}

int WavToFZ(const TArguments& args) { return ConvertEach(args.Operands, WavToFZOne); }
int FZToWav(const TArguments& args) { return ConvertEach(args.Operands, FZToWavOne); }

}  // namespace

const std::vector<TCommand>& FileCommands() {
  static const std::vector<TCommand> commands = {
      {"formats",
       "",
       "List the registered file formats: extension, description and 1 when "
       "the "
       "format can be written, in registry order.",
       0,
       {},
       Formats},
      {"list",
       "DIR",
       "List the audio files of the folder DIR as the main window does: name, "
       "size "
       "and full path, tab-separated.",
       1,
       {},
       List},
      {"info",
       "FILE",
       "Describe FILE as Properties does; prints ? and fails when the file is "
       "not recognised.",
       1,
       {},
       Info},
      {"wav2fz",
       "FILE... [--replace]",
       "Convert each readable audio file to an FZ voice dump beside it (mono, 16 bits, the "
       "source's rate). An existing output file is replaced only with --replace; otherwise the "
       "next free numbered name is taken. The source itself and a write-protected file are "
       "never replaced. Prints the name of each new file; a file that fails says why on stderr "
       "and the others are still converted, the exit status being 1.",
       1,
       {"--replace"},
       WavToFZ,
       true},
      {"fz2wav",
       "FILE... [--replace]",
       "Convert the first voice of each FZ dump to a WAV file beside it. An existing output "
       "file is replaced only with --replace, never the source itself or a write-protected "
       "file. Prints the name of each new file; the others are still converted when one fails, "
       "the exit status being 1.",
       1,
       {"--replace"},
       FZToWav,
       true},
  };
  return commands;
}

}  // namespace tolmira::cli
