/*
 * Lists the MIDI devices and moves dumps to and from the sampler. Send and Receive both run
 * Transfer, which starts from the stored settings, lays the options over them and hands the result
 * to RunTransfer with a callback that picks the ports. The helpers throw TUsageError for an option
 * value that cannot be used, and Transfer catches it in one place, before RunTransfer is called.
 * Devices are chosen later, inside the callback, since their names come from the session; a choice
 * that fails makes it return false.
 */
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "SettingsFile.h"
#include "TransferSession.h"
#include "devices/midi/MidiIn.h"
#include "devices/midi/MidiOut.h"
#include "devices/midi/MidiSystems.h"
#include "fz/FZMessages.h"
#include "settings/MyIniFiles.h"
#include "streams/FZFormat.h"
#include "voice/SamplerMemory.h"

namespace tolmira::cli {

namespace {

constexpr char kSendSynopsis[] =
    "FILE [--in=N|NAME] [--out=N|NAME] [--channel=1..16] [--position=0..64] "
    "[--memory=1M|2M|none] [--retries=N] [--timeout=SECONDS]";
constexpr char kReceiveSynopsis[] =
    "DIR [--in=N|NAME] [--out=N|NAME] [--channel=1..16] [--request=full|voice|bank "
    "[--position=N]] [--retries=N] [--timeout=SECONDS]";

// Thrown for a value that the command cannot take; main's words for it are a
// usage error.
struct TUsageError {
  std::string Message;
  // Bare pointers, so they must point to text that outlives the throw, as the literals and the
  // constexpr synopses do.
  const char* Command;
  const char* Synopsis;
};

// Takes digits and nothing else, so signs, spaces and points are refused before strtol could
// accept some of them: "12" gives 12 and "007" gives 7, while "-1", "+3" and an empty text give
// nothing.
std::optional<long> WholeNumber(const std::string& text) {
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // strtol sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would look like a failure here.
  errno = 0;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (errno != 0) return std::nullopt;
  return value;
}

int NumberIn(const TArguments& args, const char* option, int min, int max, int fallback,
             const char* command, const char* synopsis) {
  // Both limits belong to the range: with 1 to 16, "16" is taken and "17" throws. The fallback is
  // returned without a range check, so the caller answers for it.
  const auto text = args.Value(option);
  if (!text) return fallback;
  const auto value = WholeNumber(*text);
  if (!value || *value < min || *value > max)
    throw TUsageError{std::string(option) + " takes a number from " + std::to_string(min) + " to " +
                          std::to_string(max),
                      command, synopsis};
  // Cannot lose anything, as the value lies between two ints by now.
  return static_cast<int>(*value);
}

// An absent option gives an empty optional, not 0, because 0 is a value of its own here and the
// caller must tell the two apart.
std::optional<double> Timeout(const TArguments& args, const char* command, const char* synopsis) {
  const auto text = args.Value("--timeout");
  if (!text) return std::nullopt;
  char* end = nullptr;
  const double seconds = std::strtod(text->c_str(), &end);
  // end has to reach the end of the text, so "1.5" passes and "5s" does not. strtod also reads
  // "inf" and "nan", which isfinite turns away. The limit of 86400 seconds, one day, is itself
  // allowed.
  if (text->empty() || *end != '\0' || !std::isfinite(seconds) || seconds < 0 || seconds > 86400)
    throw TUsageError{"--timeout takes a number of seconds, 0 for none", command, synopsis};
  return seconds;
}

// Why each MIDI system that offers no devices has none, on standard error:
// beneath an empty list, or a device that is not there.
void SayWhySystemsOfferNone(midi::TDirection direction) {
  for (const std::string& reason : midi::NoDevicesReasons(direction))
    std::cerr << "  " << reason << '\n';
  std::cerr << std::flush;
}

// The device an option names: its number in the list, or its name or a part
// of the name that only one device has. Without the option, the settings'
// device, found by the name stored beside its number. Nothing when there is
// no such device (after saying so).
std::optional<int> ChooseDevice(const std::vector<std::string>& names,
                                const std::optional<std::string>& given,
                                const std::optional<int32_t>& stored, const std::string& storedName,
                                midi::TDirection direction) {
  const char* kind = direction == midi::TDirection::Input ? "input" : "output";
  // A long, as WholeNumber gives, so that an oversized number reaches the range check below and
  // its message unchanged instead of being cut down to an int.
  long index = 0;
  if (!given) {
    if (!stored) {
      // With a name, only its own system's reason: not another system's.
      const std::string reason = midi::NoDevicesReasonFor(storedName, direction);
      std::cerr << "tolmira-cli: the MIDI " << kind << " device '" << storedName
                << "' of the MIDI settings is not there; 'tolmira-cli ports' lists them"
                << std::endl;
      if (storedName.empty())
        SayWhySystemsOfferNone(direction);
      else if (!reason.empty())
        std::cerr << "  " << reason << std::endl;
      return std::nullopt;
    }
    // The stored index goes through the same range check as a number given on the command line.
    index = *stored;
  } else {
    // A number is tried first, so a value made of digits alone is a place in the list and never
    // part of a name.
    if (const auto number = WholeNumber(*given)) {
      index = *number;
    } else {
      // An exact name wins over partial ones. With devices "Synth" and "Synth B", the value
      // "Synth" fits both in part but picks the first, whereas "Syn" is ambiguous and refused. The
      // comparison heeds upper and lower case, and of two devices with the same name the first is
      // taken.
      const auto exact = std::find(names.begin(), names.end(), *given);
      std::vector<long> partial;
      for (size_t i = 0; i < names.size(); ++i)
        if (names[i].find(*given) != std::string::npos) partial.push_back(static_cast<long>(i));
      if (exact != names.end()) {
        index = exact - names.begin();
      } else if (partial.size() == 1) {
        index = partial.front();
      } else {
        std::cerr << "tolmira-cli: "
                  << (partial.empty()
                          ? "no MIDI " + std::string(kind) + " device is called '" + *given + "'"
                          : "'" + *given + "' fits more than one MIDI " + kind + " device")
                  << "; 'tolmira-cli ports' lists them" << std::endl;
        SayWhySystemsOfferNone(direction);
        return std::nullopt;
      }
    }
  }
  // Catches numbers that are too high, whether given or stored; an index found by name is in range
  // already. With two devices, 0 and 1 pass and 2 does not.
  if (index < 0 || index >= static_cast<long>(names.size())) {
    std::cerr << "tolmira-cli: there is no MIDI " << kind << " device " << index << " ("
              << names.size() << (names.size() == 1 ? " device" : " devices")
              << "); 'tolmira-cli ports' lists them" << std::endl;
    SayWhySystemsOfferNone(direction);
    return std::nullopt;
  }
  return static_cast<int>(index);
}

struct TRequestKind {
  const char* Name;
  uint8_t Kind;
};
// Ties each word that --request accepts to the kind byte that is stored in the settings and sets
// the limit for --position.
constexpr TRequestKind kRequestKinds[] = {
    {"full", fz::dkFull}, {"voice", fz::dkVoice}, {"bank", fz::dkBank}};

// The dump a receive asks the sampler for, and its memory position.
void ReadDumpRequest(const TArguments& args, TTransferSettings& settings, const char* command,
                     const char* synopsis) {
  const auto name = args.Value("--request");
  // Without --request, DumpRequest and Position stay as they were read. A --position alone is
  // refused instead of being silently dropped, as there is no request for it to go with.
  if (!name) {
    if (args.Value("--position"))
      throw TUsageError{"--position needs --request on a receive", command, synopsis};
    return;
  }
  const auto kind = std::find_if(std::begin(kRequestKinds), std::end(kRequestKinds),
                                 [&](const TRequestKind& k) { return *name == k.Name; });
  if (kind == std::end(kRequestKinds))
    throw TUsageError{"--request takes full, voice or bank", command, synopsis};
  // The kind has to be known before the position is read, because the highest position allowed
  // depends on it.
  settings.DumpRequest = kind->Kind;
  settings.Position =
      NumberIn(args, "--position", 0, fz::PositionMax(kind->Kind), 0, command, synopsis);
}

// The sampler memory a send is held to: --memory, else the settings'.
TSamplerMemory MemoryOf(const TArguments& args, const char* command, const char* synopsis) {
  // Turns the empty optional into a TUsageError, so that Transfer reports a bad --memory in the
  // same way as the other options.
  const std::optional<TSamplerMemory> memory = SamplerMemoryOf(args);
  if (!memory) throw TUsageError{"--memory takes 1M, 2M or none", command, synopsis};
  return *memory;
}

int Transfer(const TArguments& args, bool send) {
  const char* command = send ? "send" : "receive";
  const char* synopsis = send ? kSendSynopsis : kReceiveSynopsis;
  // The stored settings come first and the options overwrite them one by one, so what no option
  // touches keeps its stored value.
  TTransferSettings settings = ReadTransferSettings(ProgramSettingsFileName());
  settings.Direction = send ? TTransferDirection::Send : TTransferDirection::Receive;
  settings.Path = args.Operands[0];
  try {
    // Falls back to 1, not to a stored channel, unlike the retries and the time limit, which fall
    // back to the settings.
    settings.Channel = NumberIn(args, "--channel", 1, 16, 1, command, synopsis);
    if (send) {
      // As the dialog's memory position control: by the kind of the dump.
      settings.Position =
          NumberIn(args, "--position", 0, fz::SendPositionMax(settings.Path), 0, command, synopsis);
      settings.Memory = MemoryOf(args, command, synopsis);
    } else {
      ReadDumpRequest(args, settings, command, synopsis);
    }
    settings.Retries =
        NumberIn(args, "--retries", 0, kMidiRetriesMax, settings.Retries, command, synopsis);
    // --timeout=0 is a value that is present, so it replaces the stored limit; only an absent
    // option leaves that limit in force.
    settings.SilenceLimitSeconds =
        Timeout(args, command, synopsis).value_or(settings.SilenceLimitSeconds);
  } catch (const TUsageError& error) {
    std::cerr << "tolmira-cli: " << error.Message << "\nUsage: tolmira-cli " << error.Command << ' '
              << error.Synopsis << std::endl;
    return kExitUsage;
  }
  // Comes after the options, so a usage error is reported ahead of a wrong folder.
  if (!send && !std::filesystem::is_directory(settings.Path)) {
    std::cerr << "tolmira-cli: cannot receive into " << settings.Path << ": not a folder"
              << std::endl;
    return kExitFailure;
  }
  // Only a note: the receive goes on, as the option does no harm without a request.
  if (!send && !settings.DumpRequest && args.Value("--channel"))
    std::cerr << "tolmira-cli: --channel is for --request only; the answers follow the sampler's "
                 "own channel"
              << std::endl;

  // The callback fills in ports and returns true, or returns false once ChooseDevice has said what
  // is wrong. What RunTransfer returns becomes the exit status.
  return RunTransfer(settings, [&](const TPortSession& session, TTransferPorts& ports) {
    const TMidiDevices stored = ReadMidiDevices(ProgramSettingsFileName());
    // Supplies the device names for both directions and, where they were found, the places of the
    // stored devices, which ChooseDevice uses only when the option is absent.
    const TStoredPorts found = session.FindStoredPorts(stored);
    const auto inDevice = ChooseDevice(found.InNames, args.Value("--in"), found.In, stored.InName,
                                       midi::TDirection::Input);
    const auto outDevice = ChooseDevice(found.OutNames, args.Value("--out"), found.Out,
                                        stored.OutName, midi::TDirection::Output);
    // Tested after both choices, so a missing input and a missing output are reported in the same
    // run.
    if (!inDevice || !outDevice) return false;
    ports = {static_cast<unsigned>(*inDevice), *outDevice};
    return true;
  });
}

int Send(const TArguments& args) { return Transfer(args, true); }
int Receive(const TArguments& args) { return Transfer(args, false); }

void PrintDevices(const char* heading, const std::vector<std::string>& names,
                  midi::TDirection direction) {
  std::cout << heading << '\n';
  if (names.empty()) {
    // Flushed so that the reasons, which go to stderr, appear beneath this line on a terminal.
    std::cout << "(none)\n" << std::flush;
    // Why, beneath it, with the other explanations on standard error.
    SayWhySystemsOfferNone(direction);
  }
  // Counts from 0, as ChooseDevice does when it is given a number, so a printed number can be
  // passed straight to --in or --out.
  for (size_t i = 0; i < names.size(); ++i) std::cout << i << '\t' << names[i] << '\n';
}

int Ports(const TArguments&) {
  TMidiIn in;
  TMidiOut out;
  std::vector<std::string> names;
  in.GetDeviceNames(names);
  PrintDevices("Input devices:", names, midi::TDirection::Input);
  out.GetDeviceNames(names);
  PrintDevices("Output devices:", names, midi::TDirection::Output);
  return kExitOk;
}

}  // namespace

const std::vector<TCommand>& MidiCommands() {
  // Each option here ends in = because it takes a value. The help repeats defaults that Transfer
  // sets, such as channel 1 and position 0, so a change there has to be made here too.
  static const std::vector<TCommand> commands = {
      {"ports",
       "",
       "List the MIDI input and output devices of every MIDI system that can be reached (the "
       "ALSA sequencer, then JACK), numbered as --in, --out and the MIDI settings take them.",
       0,
       {},
       Ports},
      {"send",
       kSendSynopsis,
       "Send the FZ dump FILE to the sampler, as the transfer dialog does: on channel --channel "
       "(1), to memory position --position (0 for none; at most 8 for a bank dump, whatever the "
       "file is called). "
       "--in and --out choose the MIDI devices by number or name; without them the MIDI "
       "settings' devices are used. A dump whose header announces more wave blocks than the "
       "sampler's memory holds (--memory: 2M, 2048 blocks of 1024 bytes; 1M, 1024; none checks "
       "nothing; MEMORY in the settings' Convert section, 2M unless set) is refused before "
       "anything is sent; one larger than 1M is sent with a warning. The header follows the "
       "send request after a second, as the sampler gives no answer to it. A block the sampler "
       "answers with an error goes again, up "
       "to --retries times (RETRIES in the MIDI settings, 3 unless set; 0 ends at the first "
       "error). On a terminal one line on stderr shows the progress; the totals of every byte "
       "sent and received follow at the end. Ctrl-C halts the transfer (the sampler is told "
       "that the dump has ended, and may keep the part it got, which the command then says); "
       "--timeout ends it when the sampler has not answered for that many seconds (SILENCE in "
       "the MIDI settings, 60 unless set; 0 waits for ever). Exits with 0 when the transfer was "
       "successful.",
       1,
       {"--in=", "--out=", "--channel=", "--position=", "--memory=", "--retries=", "--timeout="},
       Send},
      {"receive",
       kReceiveSynopsis,
       "Receive a dump from the sampler into the folder DIR, as the transfer dialog does: start "
       "it first, then start the dump on the sampler. The new file is named FZ_ and a number, "
       "with the extension of the dump's kind. A folder that takes no new file is refused before "
       "anything is sent. A receive that is halted or fails keeps what arrived as FZ_ and a "
       "number with .partial and the extension of its kind, and says so; one that got no data "
       "leaves no file. The answers go out on the channel of the sampler's own dump header. With "
       "--request, the sampler is asked on channel --channel "
       "(1) for its dump of that kind (from memory position --position for a voice or a bank, 0 "
       "for none) instead of waiting for it; without --request, --channel is only noted. A "
       "block with a bad checksum is asked for again, up to --retries times. --in, --out, "
       "Ctrl-C and --timeout as for send; the time-out counts from the request, or else from "
       "the sampler's first message.",
       1,
       {"--in=", "--out=", "--channel=", "--request=", "--position=", "--retries=", "--timeout="},
       Receive},
  };
  return commands;
}

}  // namespace tolmira::cli
