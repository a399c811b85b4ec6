/*
 * Holds the handlers of the commands that list formats and folders, describe a file and convert
 * between sound files and FZ dumps, with the table that offers them. Both conversions take one
 * path: the handler turns its options into settings, ConvertEach walks the operands, and Report
 * turns each outcome into messages and a bool, which together decide the exit status. Names of new
 * files go to stdout, while warnings, refusals, answered questions and progress go to stderr, so a
 * script can read the results alone.
 */
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>

#include "CliCommand.h"
#include "audio/Audio.h"
#include "convert/Conversions.h"
#include "files/FileListing.h"
#include "files/SizeText.h"
#include "streams/FZFormat.h"
#include "streams/FZStream.h"
#include "streams/Formats.h"
#include "voice/SamplerMemory.h"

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
  // Opened only to fill error and never iterated: the error_code overload reports an unreadable
  // folder instead of throwing, and ListFolderFiles is then given the path, not this iterator.
  std::filesystem::directory_iterator probe(folder, error);
  if (error) {
    std::cerr << "Cannot open folder \"" << folder << "\". " << error.message() << '\n';
    return kExitFailure;
  }
  const TFormatList& registry = FormatList();
  // The registry's own test serves as the filter, so the list follows the registered formats and
  // no second set of extensions has to be kept here.
  auto registered = [&](std::string_view ext) { return registry.IsRegistered(ext); };
  for (const TListedFile& file : ListFolderFiles(folder, registered))
    std::cout << file.DisplayName << '\t' << SizeText(file.Size) << '\t' << file.FullPath << '\n';
  return kExitOk;
}

int Info(const TArguments& args) {
  TAudio source;
  source.Open(args.Operands[0], nullptr);
  // The question mark goes to stdout, so a reader of the output still gets a line for the file;
  // the failure shows in the exit status.
  if (!source.IsValid()) {
    std::cout << "?\n";
    return kExitFailure;
  }
  std::cout << ConsoleLines(source.Description()) << '\n';
  return kExitOk;
}

// More files than this get a progress line on a terminal.
constexpr size_t kFilesWithoutProgress = 3;

// The question is answered by --replace, and the answer shown after it on
// stderr, which leaves stdout to the results.
TOverwritePolicy OverwriteOf(const TArguments& args) {
  // Read once and captured by value below, so the policy holds no reference to args and may
  // outlive this call.
  const bool replace = args.Has("--replace");
  return TOverwritePolicy::Asking([replace](const std::string& question) {
    std::cerr << ConsoleLines(question) << (replace ? " Yes" : " No") << '\n';
    return replace ? TReplaceAnswer::Replace : TReplaceAnswer::Keep;
  });
}

// Returns true only for Done, which is what ConvertEach counts. Past the first test, warnings and
// damage are printed before the result decides, so a conversion that ends in another result still
// shows them, and only a finished one puts its name on stdout.
bool Report(const TConversion& conversion) {
  // A file not written for a reason of its own: the reason alone, as the
  // window's information box shows it.
  if (conversion.Result == TConvertResult::SourceUnreadable ||
      conversion.Result == TConvertResult::DestinationRefused) {
    std::cerr << ConsoleLines(conversion.Refusal) << '\n';
    return false;
  }
  for (const std::string& warning : conversion.Warnings)
    std::cerr << "tolmira-cli: warning: " << warning << '\n';
  if (!conversion.Damage.empty())
    std::cerr << "tolmira-cli: warning: " << conversion.Damage << '\n';
  // A refusal text does not settle the outcome by itself: it is printed whenever there is one, and
  // the line below decides by Result alone.
  if (!conversion.Refusal.empty()) std::cerr << "tolmira-cli: " << conversion.Refusal << '\n';
  if (conversion.Result != TConvertResult::Done) return false;
  // endl flushes after each name, so a program reading through a pipe learns of a file as soon as
  // it is finished.
  std::cout << conversion.OutputName << std::endl;
  return true;
}

// Each file in turn: one that fails says why on stderr and the others are
// still converted.
int ConvertEach(const std::vector<std::string>& files,
                const std::function<bool(const std::string&)>& convert) {
  // Three files give no progress line, four do. The terminal test is on stderr because the line is
  // written there; redirected to a file, the control codes would only be clutter.
  const bool progress = files.size() > kFilesWithoutProgress && ::isatty(STDERR_FILENO);
  bool allDone = true;
  for (size_t i = 0; i < files.size(); ++i) {
    // The carriage return goes back to the start of the line and ESC [K clears the rest, so a new
    // text leaves nothing of the one before it. The index counts from 0, hence the 1 added: the
    // first of four files reads "Converting 1 of 4".
    if (progress)
      std::cerr << "\rConverting " << i + 1 << " of " << files.size() << "\x1b[K" << std::flush;
    try {
      // The call has to stand left of &&. The other way round, the first failure would make
      // allDone false and short-circuit the conversion of every later file.
      allDone = convert(files[i]) && allDone;
    } catch (const std::exception& error) {
      // Wipes the progress text first, or the message would be appended to it on the same line.
      if (progress) std::cerr << "\r\x1b[K";
      std::cerr << error.what() << '\n';
      allDone = false;
    }
  }
  if (progress) std::cerr << "\r\x1b[K" << std::flush;
  return allDone ? kExitOk : kExitFailure;
}

constexpr char kWavToFZSynopsis[] =
    "FILE... [--replace] [--no-resample] [--rate=36000|18000|9000] [--memory=1M|2M|none]";

// Only FZ dumps, as the window offers it only for them: any other readable
// file would become a WAV of itself. A file that cannot be opened is left to
// the conversion, which names the reason.
bool FZToWavOne(const std::string& source, const TOverwritePolicy& overwrite) {
  // With an error_code, is_regular_file gives false for a missing path instead of throwing; &&
  // then skips the dump test and the path goes on to ConvertFZToWav.
  std::error_code error;
  if (std::filesystem::is_regular_file(source, error) && !fz::IsAudioDumpFile(source)) {
    std::cerr << "tolmira-cli: " << source << " is not an FZ dump file" << '\n';
    return false;
  }
  return Report(ConvertFZToWav(source, overwrite));
}

// Returns the usage status itself, so a check in WavToFZ can print its message and leave in one
// return statement.
int UsageOfWavToFZ(const std::string& problem) {
  std::cerr << "tolmira-cli: " << problem << "\nUsage: tolmira-cli wav2fz " << kWavToFZSynopsis
            << '\n';
  return kExitUsage;
}

// Checks all its options before ConvertEach starts, so a bad value ends in a usage message with no
// file converted.
int WavToFZ(const TArguments& args) {
  TWavToFZOptions options;
  // Resampling is the default; --resample is still taken.
  options.Resample = !args.Has("--no-resample");
  // By itself --resample changes nothing, since resampling is already on; the test is only for
  // both options together, which contradict each other.
  if (args.Has("--resample") && !options.Resample)
    return UsageOfWavToFZ("--resample and --no-resample exclude each other");
  // An empty optional stands for a value that cannot be used, and is answered with the usage text.
  const std::optional<TSamplerMemory> memory = SamplerMemoryOf(args);
  if (!memory) return UsageOfWavToFZ("--memory takes 1M, 2M or none");
  options.Memory = *memory;
  if (const std::optional<std::string> rate = args.Value("--rate")) {
    // Compares text, not numbers: each rate is written out in digits and must equal the value
    // exactly. So "18000" can match, while "018000" and "18k" match nothing, and no parsing or
    // overflow has to be handled. Without --rate, options.Rate keeps its initial value.
    const auto chosen = std::find_if(std::begin(kVoiceRates), std::end(kVoiceRates),
                                     [&](uint32_t r) { return std::to_string(r) == *rate; });
    if (chosen == std::end(kVoiceRates)) return UsageOfWavToFZ("--rate takes 36000, 18000 or 9000");
    options.Rate = *chosen;
  }
  const TOverwritePolicy overwrite = OverwriteOf(args);
  // The lambda holds overwrite and options by reference, which is enough because ConvertEach has
  // made its last call before these locals go.
  return ConvertEach(args.Operands, [&](const std::string& source) {
    return Report(ConvertWavToFZ(source, overwrite, options));
  });
}

int FZToWav(const TArguments& args) {
  const TOverwritePolicy overwrite = OverwriteOf(args);
  return ConvertEach(args.Operands,
                     [&](const std::string& source) { return FZToWavOne(source, overwrite); });
}

}  // namespace

const std::vector<TCommand>& FileCommands() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. An option listed with a trailing = carries a value, which the handler reads with Value
  // under the name without it; the others are switches tested with Has. List and Info read
  // Operands[0] without a test of their own, so they must be reached with at least one operand,
  // the 1 in their entries.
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
       "List the audio files and SFZ instruments of the folder DIR as the main window does: name, "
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
       "Convert each readable audio file to a mono 16-bit FZ voice dump beside it, every sample "
       "ffmpeg decodes of it; a damaged file is converted as far as it can be read, with a "
       "warning. The voice's "
       "rate is --rate, or the FZ rate for the source's: 36000 Hz for sources from 27001 Hz up "
       "(so 44.1 kHz gives 36 kHz), 18000 Hz from 13501 to 27000 Hz, 9000 Hz below. A source "
       "at another rate is resampled to the voice's (soxr, very high quality), so the voice "
       "plays at its pitch and length; --no-resample keeps the samples as they are, and the "
       "voice then plays at another pitch and length. The first loop of a WAV file's smpl "
       "chunk becomes the voice's sustain loop and its unity note the voice's original key, as "
       "an AIFF file's sustain loop between its INST chunk's markers and its base note do; "
       "the voice is named after the file (12 ASCII characters). A voice larger than the "
       "sampler's memory (--memory, else the window's setting, 2M unless changed: 2048 "
       "wave blocks of 512 samples; 1M: 1024; none checks nothing) is refused, one larger than 1M "
       "is written with a warning. "
       "An existing "
       "output file is replaced only with --replace; otherwise the next free numbered name is "
       "taken. The source itself and a write-protected file are never replaced. Prints the "
       "name of each new file; a file that fails says why on stderr and the others are still "
       "converted, the exit status being 1.",
       1,
       {"--replace", "--resample", "--no-resample", "--rate=", "--memory="},
       WavToFZ,
       true},
      {"fz2wav",
       "FILE... [--replace]",
       "Convert the first voice of each FZ dump to a WAV file beside it, its samples byte for "
       "byte, with a smpl chunk after them that keeps the voice's original key and its "
       "sustain loop. An existing output "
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
