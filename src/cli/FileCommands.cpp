#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>

#include "CliCommand.h"
#include "app/FileListing.h"
#include "app/SizeText.h"
#include "audio/Audio.h"
#include "convert/Conversions.h"
#include "streams/FZFormat.h"
#include "streams/FZStream.h"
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
int ConvertEach(const std::vector<std::string>& files,
                const std::function<bool(const std::string&)>& convert) {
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

constexpr char kWavToFZSynopsis[] = "FILE... [--replace] [--resample] [--rate=36000|18000|9000]";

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

int WavToFZ(const TArguments& args) {
  TWavToFZOptions options;
  options.Resample = args.Has("--resample");
  if (const std::optional<std::string> rate = args.Value("--rate")) {
    const auto chosen = std::find_if(std::begin(kVoiceRates), std::end(kVoiceRates),
                                     [&](uint32_t r) { return std::to_string(r) == *rate; });
    if (chosen == std::end(kVoiceRates)) {
      std::cerr << "tolmira-cli: --rate takes 36000, 18000 or 9000\nUsage: tolmira-cli wav2fz "
                << kWavToFZSynopsis << '\n';
      return kExitUsage;
    }
    options.Rate = *chosen;
  }
  return ConvertEach(args.Operands, [&](const std::string& source) {
    return Report(ConvertWavToFZ(source, options));
  });
}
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
       kWavToFZSynopsis,
       "Convert each readable audio file to a mono 16-bit FZ voice dump beside it. The voice's "
       "rate is --rate, or the FZ rate for the source's: 36000 Hz for sources from 27001 Hz up "
       "(so 44.1 kHz gives 36 kHz), 18000 Hz from 13501 to 27000 Hz, 9000 Hz below. The "
       "samples stay as they are, so the voice plays at another pitch and length, unless "
       "--resample converts them to the voice's rate (soxr, very high quality). An existing "
       "output file is replaced only with --replace; otherwise the next free numbered name is "
       "taken. The source itself and a write-protected file are never replaced. Prints the "
       "name of each new file; a file that fails says why on stderr and the others are still "
       "converted, the exit status being 1.",
       1,
       {"--replace", "--resample", "--rate="},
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
