// fz-sampler: the simulated Casio FZ sampler of TFZSampler on real MIDI ports,
// for trying a transfer without a sampler and for the end-to-end tests.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "FZSampler.h"
#include "SamplerPorts.h"
#include "fz/DumpFileNames.h"

namespace tolmira::sim {

namespace {

constexpr char kUsage[] =
    "Usage: fz-sampler [OPTIONS]\n"
    "\n"
    "A simulated Casio FZ sampler on MIDI ports of its own, NAME:in and NAME:out on\n"
    "JACK (NAME in / NAME out on ALSA). It takes the dumps it is sent and sends a dump\n"
    "when asked, and tells what happens in short lines on stdout. It holds the handshake\n"
    "as Casio documents it: no answer to a send request, and an error (73) after a data\n"
    "block means \"send it again\", both ways.\n"
    "\n"
    "  --api=jack|alsa         the MIDI system (jack)\n"
    "  --name=NAME             the client name (fz-sampler)\n"
    "  --channel=1..16         its MIDI channel (1); messages of other channels are ignored\n"
    "  --store=DIR             write every dump received into DIR as dump-N.fzv/.fzb/.fzf\n"
    "  --send=FILE             an FZ dump file in its memory, sent for a dump request of\n"
    "                          its kind; the first is also sent for each line on stdin\n"
    "                          (may be given for each kind)\n"
    "  --delay=MS              also send the first once, MS milliseconds after the start\n"
    "  --pace                  behave as at the end of a 31250-baud MIDI cable\n"
    "  --ack-request           acknowledge the send request, and take every error as the\n"
    "                          end, as the sampler Tolmira first spoke to did\n"
    "  --abort-at=N            answer (or replace) data block N with an error and give up\n"
    "  --bad-checksum-at=N[xK] send data block N with a wrong checksum (K copies of it)\n"
    "  --err-at=N[xK]          answer data block N with an error (K copies of it)\n"
    "  --silent-from=N         fall silent at data block N\n"
    "  --foreign-channel[=C]   send its own messages on channel C (its own + 1)\n";

constexpr double kBaud = 31250.0;
// Ten bits for a byte at 31250 baud make 320 microseconds a byte.
constexpr double kBitsPerByte = 10.0;  // start bit, 8 data bits, stop bit

struct TOptions {
  std::string Api = "jack";
  std::string Name = "fz-sampler";
  // Counted from 1 as users do; the sampler and the wire take it from 0, so one is subtracted at
  // each hand-over.
  int Channel = 1;
  std::string StoreDir;
  // Order matters: the first file is the one that a line on stdin or --delay sends.
  std::vector<std::string> SendFiles;
  // -1 means that no delay was asked for, since 0 is a valid delay.
  int DelayMs = -1;
  bool Pace = false;
  TSamplerHandshake Handshake = TSamplerHandshake::Casio;
  TSamplerFaults Faults;
};

// Exits with status 2. As it never returns, callers can use it in the middle of a check and go on
// as if the check had passed.
[[noreturn]] void UsageError(const std::string& message) {
  std::cerr << "fz-sampler: " << message << "\n\n" << kUsage;
  std::exit(2);
}

// Takes a whole decimal number within min and max or ends the program. errno has to be cleared
// first, because strtol sets it on overflow but never resets it. The test for empty text is needed
// as well, since strtol then stops at the terminator and the text would pass as 0.
int Number(const std::string& option, const std::string& text, int min, int max) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || value < min || value > max)
    UsageError(option + " takes a number from " + std::to_string(min) + " to " +
               std::to_string(max));
  return static_cast<int>(value);
}

// "N" or "NxK": a block number and a count of copies.
void BlockAndCopies(const std::string& option, const std::string& text, int& block, int& copies) {
  // Without an x, find gives npos and substr takes the whole text. So "3x2" is block 3 with 2
  // copies and "3" is block 3 with 1 copy, while "3x" hands Number an empty text and ends in a
  // usage error.
  const size_t x = text.find('x');
  block = Number(option, text.substr(0, x), 1, 65535);
  copies = x == std::string::npos ? 1 : Number(option + " (copies)", text.substr(x + 1), 1, 65535);
}

TOptions ParseOptions(int argc, char** argv) {
  TOptions options;
  // Kept apart from the number, because the default channel depends on --channel, which may come
  // later on the command line.
  bool foreignGiven = false;
  int foreign = -1;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (word == "--help" || word == "-h") {
      std::cout << kUsage;
      std::exit(0);
    }
    // rfind from position 0 can match only at the start, so this is a prefix test.
    if (word.rfind("--", 0) != 0) UsageError("unexpected argument '" + word + "'");
    std::string name = word;
    std::optional<std::string> value;
    if (const size_t equals = word.find('='); equals != std::string::npos) {
      name = word.substr(0, equals);
      value = word.substr(equals + 1);
    }
    // Yields the part after '=' or else the next word, which it consumes by advancing i. An option
    // must therefore call it no more than once.
    const auto take = [&]() -> std::string {
      if (value) return *value;
      if (i + 1 >= argc) UsageError(name + " needs a value");
      return argv[++i];
    };
    // A switch given with a value, as in "--pace=1", fails this test and ends up as an unknown
    // option.
    if (name == "--pace" && !value) {
      options.Pace = true;
    } else if (name == "--ack-request" && !value) {
      options.Handshake = TSamplerHandshake::AckRequest;
    } else if (name == "--foreign-channel") {
      foreignGiven = true;
      // The value is optional, so it is taken only from the '=' form; a separate next word could
      // not be told from another argument.
      if (value) foreign = Number(name, *value, 1, 16) - 1;
    } else if (name == "--api") {
      options.Api = take();
      if (options.Api != "jack" && options.Api != "alsa") UsageError("--api is jack or alsa");
    } else if (name == "--name") {
      options.Name = take();
      if (options.Name.empty()) UsageError("--name needs a name");
    } else if (name == "--channel") {
      options.Channel = Number(name, take(), 1, 16);
    } else if (name == "--store") {
      options.StoreDir = take();
    } else if (name == "--send") {
      options.SendFiles.push_back(take());
    } else if (name == "--delay") {
      options.DelayMs = Number(name, take(), 0, 3600000);
    } else if (name == "--abort-at") {
      options.Faults.AbortAtBlock = Number(name, take(), 1, 65535);
    } else if (name == "--bad-checksum-at") {
      BlockAndCopies(name, take(), options.Faults.BadChecksumAtBlock,
                     options.Faults.BadChecksumCopies);
    } else if (name == "--err-at") {
      BlockAndCopies(name, take(), options.Faults.ErrAtBlock, options.Faults.ErrCopies);
    } else if (name == "--silent-from") {
      options.Faults.SilentFromBlock = Number(name, take(), 1, 65535);
    } else {
      UsageError("unknown option '" + word + "'");
    }
  }
  // Options that depend on each other are settled after the loop, so their order does not matter.
  // The result counts from 0: channel 1 gives 1 % 16 = 1, shown as channel 2, and channel 16 gives
  // 0, shown as channel 1.
  if (foreignGiven) options.Faults.ForeignChannel = foreign >= 0 ? foreign : options.Channel % 16;
  if (options.DelayMs >= 0 && options.SendFiles.empty()) UsageError("--delay needs --send");
  if (!options.StoreDir.empty() && !std::filesystem::is_directory(options.StoreDir))
    UsageError("--store needs an existing folder: " + options.StoreDir);
  return options;
}

const char* KindName(uint8_t kind) {
  switch (kind) {
    case fz::dkFull:
      return "full dump";
    case fz::dkVoice:
      return "voice dump";
    case fz::dkBank:
      return "bank dump";
    case fz::dkKind3:
      return "kind 3 dump";
    default:
      return "dump of unknown kind";
  }
}

// The receive's extensions; ".fz" for a kind it has none for.
std::string KindExtension(uint8_t kind) {
  const std::string extension = fz::ExtensionForKind(kind);
  return extension.empty() ? ".fz" : extension;
}

std::string PositionText(const fz::TSendRequestFields& request) {
  // Slots count from 0 in the message and from 1 in the text, so slot 0 reads "1". A kind other
  // than a bank uses the voice position.
  const uint8_t slot = request.Kind == fz::dkBank ? request.BankPosition : request.VoicePosition;
  return slot == fz::kNoPosition ? "none" : std::to_string(slot + 1);
}

// std::endl flushes each line, so a program reading stdout through a pipe sees it at once and not
// when a buffer fills.
void Say(const std::string& line) { std::cout << line << std::endl; }

// The time these bytes take on a MIDI cable.
TClock::duration WireTime(size_t bytes) {
  // Three bytes take 3 * 10 / 31250 s = 0.96 ms.
  const std::chrono::duration<double> seconds(static_cast<double>(bytes) * kBitsPerByte / kBaud);
  return std::chrono::duration_cast<TClock::duration>(seconds);
}

// One sampler and its conversation with the computer. With pacing it keeps
// the time of a 31250-baud cable: a message counts as received only once its
// bytes could have crossed the cable since the sampler last spoke (the
// computer answers what it hears), and each answer leaves only once its own
// bytes would have crossed. The latency of the system under the ports then
// hides inside the wire time instead of adding to it.
class TSession {
 public:
  TSession(const TOptions& options, TSamplerPorts& ports)
      : options_(options),
        ports_(ports),
        images_(ReadImages(options.SendFiles)),
        sampler_(Fresh()) {}

  // Queues a message with the time at which it counts as received; Run handles it once that time
  // has come.
  void Arrive(const TArrived& message) {
    TClock::time_point due = message.Time;
    // The cable is taken as busy until the later of the last message out and the last one in. If
    // that was at 10 ms, a 3-byte message arriving at 10.2 ms is due at 10.96 ms, while one
    // arriving at 12 ms stays at 12 ms. Counting from lastIn_ too keeps messages sent back to back
    // from sharing the same wire time.
    if (options_.Pace)
      due = std::max(due, std::max(lastOut_, lastIn_) + WireTime(message.Bytes.size()));
    lastIn_ = due;
    inputs_.push_back({due, message.Bytes});
  }

  // Sends the first --send file, as the sampler's panel would.
  void SendDump() {
    if (images_.empty()) return;
    const TImage& first = images_.front();
    // A new sampler drops whatever transfer was under way and starts the counters and faults from
    // the beginning.
    sampler_ = Fresh();
    reportedSilence_ = false;
    // This yields just the opening of the dump. The data blocks follow later as answers to the
    // computer's acknowledgements, through Handle.
    const TMessages header = sampler_.StartDump(first.Bytes);
    // The header can be read without a length check, as ReadImages refuses a file that ends before
    // it does.
    Say("sending " + first.Path + ": " +
        KindName(fz::TFZHeader::FromBytes(first.Bytes.data() + fz::kHeaderOffset).Kind) + ", " +
        std::to_string(sampler_.BlocksToSend()) + " data blocks");
    Schedule(header, TClock::now());
  }

  // Handles what is due by now.
  void Run(TClock::time_point now) {
    while (!inputs_.empty() && inputs_.front().Due <= now) {
      const TTimed input = std::move(inputs_.front());
      inputs_.pop_front();
      // The due time is passed on and not the current time, so a late wake-up of the loop does not
      // add to the paced times.
      Handle(input.Bytes, input.Due);
    }
    while (!outputs_.empty() && outputs_.front().Due <= now) {
      ports_.Send(outputs_.front().Bytes);
      outputs_.pop_front();
    }
  }

  // The earlier of the two queue fronts, or nothing when both are empty, which lets the main loop
  // wait without a timeout.
  std::optional<TClock::time_point> NextDue() const {
    std::optional<TClock::time_point> next;
    if (!inputs_.empty()) next = inputs_.front().Due;
    if (!outputs_.empty() && (!next || outputs_.front().Due < *next)) next = outputs_.front().Due;
    return next;
  }

 private:
  struct TTimed {
    TClock::time_point Due;
    TBytes Bytes;
  };

  struct TImage {
    std::string Path;
    TBytes Bytes;
  };

  // The dump files of its memory; a file that is unreadable or too short
  // ends the program before any port opens.
  static std::vector<TImage> ReadImages(const std::vector<std::string>& paths) {
    std::vector<TImage> images;
    for (const std::string& path : paths) {
      std::ifstream file(path, std::ios::binary);
      if (!file) UsageError("cannot read " + path);
      TBytes bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
      if (bytes.size() < static_cast<size_t>(fz::kHeaderOffset) + fz::kHeaderSize)
        UsageError(path + " is too short for an FZ dump");
      images.push_back({path, std::move(bytes)});
    }
    return images;
  }

  // Builds a sampler with its counters at the start and the files of --send put back in its
  // memory. Replacing sampler_ with it is how a transfer is reset; reportedSilence_ has to be
  // cleared along with it.
  TFZSampler Fresh() const {
    TFZSampler sampler(static_cast<uint8_t>(options_.Channel - 1), options_.Faults,
                       options_.Handshake);
    for (const TImage& image : images_) sampler.Remember(image.Bytes);
    return sampler;
  }

  // A send request (remote load) on its channel; a dump request (remote
  // save) starts a dump from memory instead and does not start afresh.
  bool OurSendRequest(const TBytes& m) const {
    // The length test comes before the fields are read, and && stops at the first failure. The
    // channel test keeps a request meant for another device from resetting a transfer in progress.
    return fz::IsCasioMessage(m.data(), m.size()) && m.size() >= fz::kSendRequestLength &&
           m[fz::kChannelOffset] == fz::ChannelByte(static_cast<uint8_t>(options_.Channel - 1)) &&
           m[fz::kCommandOffset] == fz::cmSendRequest &&
           fz::ParseSendRequest(m.data()).Mode != fz::kSaveMode;
  }

  void Handle(const TBytes& message, TClock::time_point at) {
    // Every send request starts a transfer afresh, faults and all.
    if (OurSendRequest(message)) {
      sampler_ = Fresh();
      reportedSilence_ = false;
    }
    // Taken after a possible reset and before Feed. Taken earlier, it would hold the totals of the
    // previous transfer, and the differences in Tell would be wrong.
    const TCounts before = Counts();
    const TMessages answers = sampler_.Feed(message);
    Tell(message, before, answers);
    Schedule(answers, at);
  }

  // Puts messages in the output queue, in order, to leave from the given time on.
  void Schedule(const TMessages& messages, TClock::time_point at) {
    for (const TBytes& m : messages) {
      TClock::time_point due = at;
      // Each message starts when the one before has crossed. Two 3-byte messages for an input at
      // 20 ms on an idle cable leave at 20.96 ms and 21.92 ms.
      if (options_.Pace) due = std::max(at, lastOut_) + WireTime(m.size());
      // Arrive uses this too, as the earliest moment at which the computer could begin its reply.
      lastOut_ = due;
      outputs_.push_back({due, m});
    }
  }

  // What the sampler had done before a message, to tell what it did.
  struct TCounts {
    TSamplerPhase Phase;
    int Received, Sent, Resent, Aborts, Errors, Checksums, DumpRequests;
  };

  TCounts Counts() const {
    // The values are matched to the fields by position, and as nearly all are ints the compiler
    // would not notice two of them swapped. Keep this order the same as in TCounts.
    return {sampler_.Phase(),          sampler_.BlocksReceived(), sampler_.BlocksSent(),
            sampler_.BlocksResent(),   sampler_.AbortsSent(),     sampler_.ErrorsSent(),
            sampler_.ChecksumErrors(), sampler_.DumpRequests()};
  }

  // Works out what happened from the message, the counts before it and the sampler's state now,
  // and puts it into words. Apart from the stored file and the silence flag it changes nothing, so
  // the answers are the same with or without it.
  void Tell(const TBytes& message, const TCounts& was, const TMessages& answers) {
    if (!fz::IsCasioMessage(message.data(), message.size())) return;
    const uint8_t command = message[fz::kCommandOffset];
    const TSamplerPhase before = was.Phase;
    const TSamplerPhase now = sampler_.Phase();
    // The block in question is the one after those already received: with 4 received, it is block
    // 5.
    const std::string next = std::to_string(was.Received + 1);
    // The checksum case has to come first, since such a block also raises the count of errors or
    // aborts and would otherwise be told as a plain one.
    if (sampler_.ChecksumErrors() > was.Checksums)
      Say("checksum error in data block " + next +
          (sampler_.ErrorsSent() > was.Errors ? ", ERR sent" : ", abort sent"));
    else if (sampler_.ErrorsSent() > was.Errors)
      Say("ERR sent for data block " + next);
    else if (sampler_.AbortsSent() > was.Aborts)
      Say(command == fz::cmAcknowledge && before == TSamplerPhase::Dumping
              ? "abort sent in place of data block " + std::to_string(was.Sent + 1)
              : "abort sent after " + std::to_string(was.Received) + " data blocks");
    if (sampler_.BlocksResent() > was.Resent)
      Say("data block " + std::to_string(sampler_.BlocksSent()) + " sent again");
    if (sampler_.DumpRequests() > was.DumpRequests)
      Say(std::string("dump request: ") + KindName(sampler_.DumpRequest().Kind) + ", position " +
          PositionText(sampler_.DumpRequest()) + "; sending " +
          std::to_string(sampler_.BlocksToSend()) + " data blocks");
    else if (command == fz::cmSendRequest && message.size() >= fz::kSendRequestLength &&
             fz::ParseSendRequest(message.data()).Mode == fz::kSaveMode)
      Say("dump request refused: nothing of that kind in memory");
    if (command == fz::cmSendRequest && now == TSamplerPhase::LoadRequested)
      Say(std::string("send request: ") + KindName(sampler_.LoadRequest().Kind) + ", position " +
          PositionText(sampler_.LoadRequest()));
    if (command == fz::cmDumpHeader && now == TSamplerPhase::Loading) {
      const auto& h = sampler_.ReceivedHeader();
      Say(std::string("dump header: ") + KindName(h.Kind) + ", " + std::to_string(h.BankCount) +
          " banks, " + std::to_string(h.VoiceCount) + " voices, block count " +
          std::to_string(h.BlockCount));
    }
    // Testing the phase on both sides ties the store to the moment of completion, so a repeated
    // end of dump, which finds the phase at Loaded already, writes no second file.
    if (command == fz::cmEndOfDump && before == TSamplerPhase::Loading &&
        now == TSamplerPhase::Loaded)
      Store();
    if (command == fz::cmEndOfDump && now == TSamplerPhase::Idle && before != TSamplerPhase::Idle)
      Say("end of dump from the computer: the transfer was stopped");
    if (command == fz::cmAbort && now == TSamplerPhase::Aborted && before != TSamplerPhase::Aborted)
      Say("abort from the computer");
    if (command == fz::cmAcknowledge && before == TSamplerPhase::Dumping &&
        now == TSamplerPhase::Dumped)
      Say("sent " + std::to_string(sampler_.BlocksSent()) + " data blocks and the end of dump");
    // The count must have gone up by one, so a block sent again is not told here. With no such
    // fault set the number is 0, which a count just raised cannot equal.
    if (command == fz::cmAcknowledge && sampler_.BlocksSent() == was.Sent + 1 &&
        sampler_.BlocksSent() == options_.Faults.BadChecksumAtBlock)
      Say("data block " + std::to_string(sampler_.BlocksSent()) + " sent with a bad checksum");
    // No answer in a phase where blocks or acknowledgements should flow is the sign of the silence
    // fault. It is told once for a transfer, as the computer may repeat its message.
    const bool expected = now == TSamplerPhase::Loading || now == TSamplerPhase::Dumping;
    if (answers.empty() && expected && !reportedSilence_ && options_.Faults.SilentFromBlock != 0 &&
        (command == fz::cmDataBlock || command == fz::cmAcknowledge)) {
      reportedSilence_ = true;
      Say("silent from data block " + std::to_string(options_.Faults.SilentFromBlock));
    }
  }

  // Reports a completed dump and, with --store, writes it under the first free number.
  void Store() {
    const auto& h = sampler_.ReceivedHeader();
    std::string line =
        "end of dump after " + std::to_string(sampler_.BlocksReceived()) + " data blocks";
    if (options_.StoreDir.empty()) {
      Say(line);
      return;
    }
    const TBytes image = sampler_.FileImage();
    for (int n = 1; n < 100000; ++n) {
      const std::string path = (std::filesystem::path(options_.StoreDir) /
                                ("dump-" + std::to_string(n) + KindExtension(h.Kind)))
                                   .string();
      // O_EXCL makes the test for an existing file and its creation one step, so an earlier dump
      // is never overwritten, even with two samplers sharing the folder. With dump-1.fzv and
      // dump-2.fzv there, a voice becomes dump-3.fzv; numbers are counted separately for each
      // extension.
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0 && errno == EEXIST) continue;
      // Another error, such as a missing permission, would meet the next number too, so the search
      // ends.
      if (fd < 0) break;
      // Fewer bytes written than asked for count as a failure; the file stays and the line says
      // that it is incomplete.
      const bool whole =
          write(fd, image.data(), image.size()) == static_cast<ssize_t>(image.size());
      close(fd);
      Say(line + (whole ? "; stored " : "; could not write all of ") + path + " (" +
          std::to_string(image.size()) + " bytes)");
      return;
    }
    Say(line + "; cannot create a file in " + options_.StoreDir);
  }

  // Held by reference, so the options and the ports must outlive the session.
  const TOptions& options_;
  TSamplerPorts& ports_;
  // Must stay declared before sampler_: members are initialized in this order, and Fresh reads
  // images_ to fill the sampler's memory.
  const std::vector<TImage> images_;
  TFZSampler sampler_;
  std::deque<TTimed> inputs_;
  std::deque<TTimed> outputs_;
  TClock::time_point lastIn_{};
  TClock::time_point lastOut_{};
  bool reportedSilence_ = false;
};

// Lists the faults for the start-up lines, or gives an empty string when none is set. A block
// number of 0 means that the fault is off.
std::string FaultsText(const TSamplerFaults& faults) {
  std::string text;
  const auto add = [&](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
  if (faults.AbortAtBlock) add("abort at data block " + std::to_string(faults.AbortAtBlock));
  const auto copies = [](int n) -> std::string {
    return n > 1 ? " (" + std::to_string(n) + " copies)" : "";
  };
  if (faults.BadChecksumAtBlock)
    add("bad checksum in data block " + std::to_string(faults.BadChecksumAtBlock) +
        copies(faults.BadChecksumCopies));
  if (faults.ErrAtBlock)
    add("ERR for data block " + std::to_string(faults.ErrAtBlock) + copies(faults.ErrCopies));
  if (faults.SilentFromBlock)
    add("silent from data block " + std::to_string(faults.SilentFromBlock));
  // This one counts from 0, where 0 is a real channel, so a negative number stands for off.
  if (faults.ForeignChannel >= 0)
    add("its messages on channel " + std::to_string(faults.ForeignChannel + 1));
  return text;
}

// Read end and write end of a pipe that turns a signal into something ppoll can wait for. It is
// global because a signal handler gets no pointer to data of ours.
int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char byte = 1;
  // write is among the few calls allowed in a signal handler. Its result can be ignored: if the
  // pipe is full, bytes are already waiting there to wake the loop.
  [[maybe_unused]] ssize_t written = write(g_signalPipe[1], &byte, 1);
}

void CatchSignals() {
  // The pipe has to exist before the handlers are installed. Non-blocking keeps the handler from
  // hanging on a full pipe.
  if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("fz-sampler: pipe");
    std::exit(1);
  }
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // With SIGPIPE ignored, a reader of stdout that goes away causes a failed write instead of
  // killing the program.
  signal(SIGPIPE, SIG_IGN);
}

// Needs a due time that is set. A time already past becomes zero, as ppoll rejects a negative
// timeout; 1.5 s left gives 1 s and 500000000 ns.
timespec Until(std::optional<TClock::time_point> due) {
  const auto left = std::max(TClock::duration::zero(), *due - TClock::now());
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  return {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

// Opens the ports and runs the loop until a signal ends it with 0 or a failure with 1.
int Run(const TOptions& options) {
  std::unique_ptr<TSamplerPorts> ports;
  try {
    ports = options.Api == "alsa" ? OpenAlsaPorts(options.Name) : OpenJackPorts(options.Name);
  } catch (const std::exception& error) {
    std::cerr << "fz-sampler: " << error.what() << '\n';
    return 1;
  }
  CatchSignals();
  const char* system = options.Api == "alsa" ? "ALSA" : "JACK";
  Say(std::string("ports on ") + system + ": in " + ports->InName() + ", out " + ports->OutName() +
      "; channel " + std::to_string(options.Channel) +
      (options.Pace ? "; paced at 31250 baud" : "") +
      (options.Handshake == TSamplerHandshake::AckRequest ? "; acknowledges the send request"
                                                          : ""));
  if (const std::string faults = FaultsText(options.Faults); !faults.empty())
    Say("faults: " + faults);
  TSession session(options, *ports);
  std::optional<TClock::time_point> sendAt;
  // The delay changes only this hint and the extra send; lines on stdin start a dump in both
  // cases.
  if (options.DelayMs >= 0)
    sendAt = TClock::now() + std::chrono::milliseconds(options.DelayMs);
  else if (!options.SendFiles.empty())
    Say("a line on stdin sends " + options.SendFiles.front());
  Say("ready");

  // Without a file to send there is nothing for a line to start, so stdin is left alone.
  bool stdinOpen = !options.SendFiles.empty();
  for (;;) {
    // poll skips an entry whose descriptor is -1. Without that, a stdin at its end would be ready
    // all the time and the loop would spin.
    pollfd fds[3] = {{g_signalPipe[0], POLLIN, 0},
                     {ports->WakeFd(), POLLIN, 0},
                     {stdinOpen ? 0 : -1, POLLIN, 0}};
    std::optional<TClock::time_point> due = session.NextDue();
    if (sendAt && (!due || *sendAt < *due)) due = sendAt;
    timespec timeout{};
    if (due) timeout = Until(due);
    // No due time means a null timeout, a wait without limit. An interrupted call goes on with the
    // revents still 0, and the next round finds the signal's byte in the pipe.
    if (ppoll(fds, 3, due ? &timeout : nullptr, nullptr) < 0 && errno != EINTR) {
      std::perror("fz-sampler: poll");
      return 1;
    }
    if (fds[0].revents) return 0;
    // Drained before the messages are taken, so that the wake for one arriving in between stays
    // pending for the next round. In the other order it could be lost and the message left
    // waiting.
    if (fds[1].revents) ports->DrainWake();
    if (ports->ServerStopped()) {
      Say("the JACK server has stopped");
      return 1;
    }
    for (const TArrived& message : ports->TakeArrived()) session.Arrive(message);
    if (fds[2].revents) {
      char buffer[256];
      const ssize_t got = read(0, buffer, sizeof buffer);
      // End of file or an error stops the watching of stdin; the loop below then has nothing to go
      // through, and the sampler keeps running.
      if (got <= 0) stdinOpen = false;
      for (ssize_t i = 0; i < got; ++i)
        if (buffer[i] == '\n') session.SendDump();
    }
    if (sendAt && *sendAt <= TClock::now()) {
      // Cleared so that the delayed dump goes out once and no longer shortens the timeout.
      sendAt.reset();
      session.SendDump();
    }
    // Comes last and reads the clock anew, so that messages queued in this round and already due
    // are dealt with before the next wait.
    session.Run(TClock::now());
  }
}

}  // namespace

}  // namespace tolmira::sim

int main(int argc, char** argv) {
  const tolmira::sim::TOptions options = tolmira::sim::ParseOptions(argc, argv);
  return tolmira::sim::Run(options);
}
