// The commands that take instruments, a dump's banks as SFZ files and back.
#include <filesystem>
#include <iostream>
#include <set>

#include "CliCommand.h"
#include "convert/DumpToSfz.h"
#include "convert/SfzToDump.h"

namespace tolmira::cli {

namespace {

constexpr char kFZToSfzSynopsis[] = "DUMP... --to=DIR [--replace]";
constexpr char kSfzToFZSynopsis[] =
    "SOURCE -o OUT.fzf|OUT.fzb [--replace] [--memory=1M|2M|none] [--fit]";

// Shared by both commands, which is why the command name and its synopsis are passed in. Gives
// back the usage status so that callers can return the call directly.
int Usage(const char* command, const char* synopsis, const std::string& problem) {
  std::cerr << "tolmira-cli: " << problem << "\nUsage: tolmira-cli " << command << ' ' << synopsis
            << '\n';
  return kExitUsage;
}

// Each warning once, however many files give it.
class TWarnings {
 public:
  // insert tells through its second member whether the text was new, so a repeat is dropped in the
  // same step that remembers it. Texts are compared whole: two warnings that differ in a file name
  // are both shown.
  void Show(const std::vector<std::string>& warnings) {
    for (const std::string& warning : warnings)
      if (shown_.insert(warning).second) std::cerr << "tolmira-cli: warning: " << warning << '\n';
  }

 private:
  std::set<std::string> shown_;
};

// Lists the written files before looking at the outcome, so files that came out ahead of a failure
// are named as well.
bool Report(const TInstrumentResult& result, TWarnings& warnings, bool fitted = false) {
  for (const std::string& file : result.Written) std::cout << file << '\n';
  // Flushed before anything goes to stderr, so on a terminal the file names stand above the
  // warnings about them.
  std::cout << std::flush;
  warnings.Show(result.Warnings);
  if (result.Ok()) return true;
  std::cerr << "tolmira-cli: " << result.Error;
  // The hints continue the error's own line, which is why the newline comes only after both tests.
  if (result.Problem == TInstrumentProblem::ipFileExists) std::cerr << "; --replace replaces it";
  if (result.Problem == TInstrumentProblem::ipTooLargeForMemory && !fitted)
    std::cerr << " (--fit lowers the voices' rate until it fits)";
  std::cerr << '\n';
  return false;
}

int FZToSfz(const TArguments& args) {
  // A missing --to and an empty one are treated alike, as a usage error; a path that is no
  // directory is an ordinary failure instead, and the folder is not created.
  const std::optional<std::string> folder = args.Value("--to");
  if (!folder || folder->empty())
    return Usage("fz2sfz", kFZToSfzSynopsis, "--to names the folder to write into");
  std::error_code error;
  if (!std::filesystem::is_directory(*folder, error)) {
    std::cerr << "tolmira-cli: " << *folder << " is no folder\n";
    return kExitFailure;
  }
  // One object for the whole run, so a warning that several dumps give is printed for the first of
  // them only.
  TWarnings warnings;
  bool allDone = true;
  for (const std::string& dump : args.Operands) {
    try {
      // Report and the conversion stand left of &&, so they run for each dump even after an
      // earlier one has failed.
      allDone = Report(ConvertDumpToSfz(dump, *folder, args.Has("--replace")), warnings) && allDone;
    } catch (const std::exception& failure) {
      // An exception costs only the dump that raised it; the loop goes on, and the failure is kept
      // for the exit status.
      std::cerr << failure.what() << '\n';
      allDone = false;
    }
  }
  return allDone ? kExitOk : kExitFailure;
}

int SfzToFZ(const TArguments& args) {
  TSfzToDumpOptions options;
  // Looked up by its long name, although the message speaks of -o: the command table lists both
  // spellings in one entry, "--output=,-o".
  const std::optional<std::string> output = args.Value("--output");
  // The name is judged before any work is done, because its extension chooses between a full dump
  // and a bank dump.
  if (!output || !IsInstrumentDumpName(*output))
    return Usage("sfz2fz", kSfzToFZSynopsis,
                 "-o names the dump to write: OUT.fzf for a full dump, OUT.fzb for a bank dump");
  options.Output = *output;
  options.Replace = args.Has("--replace");
  options.Fit = args.Has("--fit");
  const std::optional<TSamplerMemory> memory = SamplerMemoryOf(args);
  if (!memory) return Usage("sfz2fz", kSfzToFZSynopsis, "--memory takes 1M, 2M or none");
  options.Memory = *memory;
  TWarnings warnings;
  // Passing options.Fit suppresses the advice to use --fit when it was already given. With a
  // single source there is no loop to keep going, so an exception is not caught here but goes on
  // to the caller.
  return Report(ConvertSfzToDump(args.Operands[0], options), warnings, options.Fit) ? kExitOk
                                                                                    : kExitFailure;
}

}  // namespace

const std::vector<TCommand>& InstrumentCommands() {
  // Built once, on the first call. Options ending in = take a value; --replace and --fit are plain
  // switches, read with Has.
  static const std::vector<TCommand> commands = {
      {"fz2sfz",
       kFZToSfzSynopsis,
       "Take every voice of each voice, bank or full dump out as a WAV file in DIR (the part "
       "that sounds, 16-bit at its rate, with a smpl chunk that keeps its original key and "
       "sustain loop), named NAME-NN-VOICE.wav after the dump, the voice's number and its "
       "name; and write an SFZ file for each bank, NAME-bank1.sfz, NAME-bank2.sfz, ..., whose "
       "regions play the voices over the bank's key and velocity ranges from its original keys "
       "(a voice dump gives NAME.sfz from the voices' own keys). Envelopes, filter and LFO are "
       "not kept. Prints each file written; nothing of a dump is written when one of its files "
       "exists, unless --replace.",
       1,
       {"--to=", "--replace"},
       FZToSfz,
       true},
      {"sfz2fz",
       kSfzToFZSynopsis,
       "Make one bank of FZ voices of an instrument: an SFZ file (its regions' samples, key "
       "and velocity ranges, pitch_keycenter and sustain loops) or a folder of sound files (WAV, "
       "AIFF, FLAC, MP3...), one voice each, whose root note is the smpl chunk's unity note, "
       "an AIFF's base note or a note name in the file "
       "name (\"Piano C4.wav\", C4 = 60), the keys between two roots shared halfway. OUT.fzf "
       "is a full dump of the bank, OUT.fzb a bank dump. Voices are resampled to the FZ rate "
       "and named after their samples; a bank holds 64 voices. A bank larger than the "
       "sampler's memory (--memory, else the window's setting, 2M unless changed) is refused, "
       "unless --fit lowers the "
       "voices' rate until it fits. What the FZ cannot keep is named in a warning.",
       1,
       {"--output=,-o", "--replace", "--memory=", "--fit"},
       SfzToFZ},
  };
  return commands;
}

}  // namespace tolmira::cli
