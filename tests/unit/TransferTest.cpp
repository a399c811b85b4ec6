#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <regex>

#include "FZSampler.h"
#include "TestSupport.h"
#include "fz/Transfer.h"

namespace tolmira {
namespace {

using testsupport::Bytes;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

Bytes Padded(Bytes bytes) {
  bytes.resize((bytes.size() + 63) / 64 * 64, 0);
  return bytes;
}

// Time that moves only when the test lets it: the earliest timer's call comes
// when nothing else is under way, as on a quiet cable.
class FakeClock : public TTransferClock {
 public:
  int64_t NowMs() const override { return now; }
  void StartTimer(TTransferTimer timer, int milliseconds, std::function<void()> expired) override {
    timers[timer] = {now + milliseconds, std::move(expired)};
  }
  void StopTimer(TTransferTimer timer) override { timers.erase(timer); }
  // Moves on to the earliest timer and calls it; false when none runs.
  bool Next() {
    if (timers.empty()) return false;
    auto earliest = timers.begin();
    for (auto t = timers.begin(); t != timers.end(); ++t)
      if (t->second.first < earliest->second.first) earliest = t;
    now = earliest->second.first;
    auto expired = std::move(earliest->second.second);
    timers.erase(earliest);
    expired();
    return true;
  }

  int64_t now = 0;
  std::map<TTransferTimer, std::pair<int64_t, std::function<void()>>> timers;
};

// The output port: what goes to the sampler waits on the cable.
class FakeOutput : public TTransferOutput {
 public:
  bool IsOpen() const override { return open; }
  void SendSysEx(const uint8_t* data, int32_t length) override {
    toSampler.emplace_back(data, data + length);
    ++sent;
  }
  bool open = true;
  int sent = 0;
  std::deque<Bytes> toSampler;
};

const char* StateName(TTransferState state) {
  switch (state) {
    case TTransferState::Unprepared:
      return "unprepared";
    case TTransferState::Prepared:
      return "prepared";
    case TTransferState::Ready:
      return "ready";
    case TTransferState::Waiting:
      return "waiting";
    case TTransferState::Moving:
      return "moving";
    case TTransferState::Ending:
      return "ending";
    case TTransferState::Ended:
      return "ended";
  }
  return "?";
}

const char* ProblemName(TTransferProblemKind kind) {
  switch (kind) {
    case TTransferProblemKind::Protocol:
      return "protocol";
    case TTransferProblemKind::InputPort:
      return "in";
    case TTransferProblemKind::OutputPort:
      return "out";
    case TTransferProblemKind::TooLarge:
      return "too large";
    case TTransferProblemKind::LargerThan1M:
      return "over 1M";
    case TTransferProblemKind::Silence:
      return "silence";
    case TTransferProblemKind::PortLost:
      return "port lost";
    case TTransferProblemKind::Folder:
      return "folder";
    case TTransferProblemKind::File:
      return "file";
  }
  return "?";
}

// The number in a received file's name is chosen at random.
std::string WithoutNumbers(const std::string& text) {
  return std::regex_replace(text, std::regex("FZ_[0-9A-F]{8}"), "FZ_#");
}

const char* ResultName(TTransferResult result) {
  switch (result) {
    case TTransferResult::Success:
      return "success";
    case TTransferResult::Halted:
      return "halted";
    case TTransferResult::Failed:
      return "failed";
  }
  return "?";
}

// The engine on a fake port pair and a fake clock, with the simulated sampler
// at the other end of the cable. The log names every state, problem and end
// in turn; the progress events are kept apart.
class Rig {
 public:
  explicit Rig(TTransferSettings settings, sim::TFZSampler theSampler = sim::TFZSampler())
      : sampler(theSampler), transfer(std::move(settings), output, clock) {
    transfer.OnStateChanged = [this](TTransferState state) { log.push_back(StateName(state)); };
    transfer.OnProblem = [this](const TTransferProblem& problem) {
      log.push_back(std::string(ProblemName(problem.Kind)) + ": " + WithoutNumbers(problem.Text));
      if (!problem.Hint.empty()) hints.push_back(problem.Hint);
    };
    transfer.OnEnded = [this](const TTransferEnd& end) {
      log.push_back(std::string("end: ") + ResultName(end.Result) +
                    (end.Reason.empty() ? "" : ", " + end.Reason) +
                    (end.Aftermath.empty() ? "" : " / " + WithoutNumbers(end.Aftermath)));
      ends.push_back(end);
    };
    transfer.OnProgress = [this](const TTransferProgress& p) { progress.push_back(p); };
  }
  void Deliver(const sim::TMessages& messages) {
    for (const auto& m : messages) {
      ++fromSampler;
      transfer.Received(m.data(), static_cast<int32_t>(m.size()));
    }
  }
  // One message across to the sampler and its answers back, or else the
  // next timer.
  bool Step() {
    if (output.toSampler.empty()) return clock.Next();
    Bytes m = output.toSampler.front();
    output.toSampler.pop_front();
    toSamplerLog.push_back(m);
    Deliver(sampler.Feed(m));
    return true;
  }
  void Pump() {
    for (int i = 0; i < 100000 && Step(); ++i) {
    }
  }
  // Prepared with the ports ready, and started.
  void PrepareAndStart() {
    ASSERT_TRUE(transfer.Prepare());
    transfer.PortsReady(true);
    ASSERT_TRUE(transfer.Start());
  }
  // The log without the states before the start.
  std::vector<std::string> FromStart() const {
    const auto waiting = std::find(log.begin(), log.end(), "waiting");
    return {waiting, log.end()};
  }

  FakeOutput output;
  FakeClock clock;
  sim::TFZSampler sampler;
  TTransfer transfer;
  std::vector<std::string> log;
  std::vector<std::string> hints;
  std::vector<TTransferProgress> progress;
  std::vector<TTransferEnd> ends;
  std::vector<Bytes> toSamplerLog;
  int fromSampler = 0;
};

TTransferSettings SendOf(const std::string& path) {
  TTransferSettings settings;
  settings.Path = path;
  return settings;
}

TTransferSettings ReceiveInto(const TempDir& dir) {
  TTransferSettings settings;
  settings.Direction = TTransferDirection::Receive;
  settings.Path = dir.Path().string();
  return settings;
}

const std::vector<std::string> kWholeDump = {"waiting", "moving", "ending", "ended",
                                             "end: success"};

// Each flow from the start, as the events tell it.
TEST(Transfer, EachFlowTellsItsStatesProblemsAndEnd) {
  struct Case {
    const char* name;
    bool send;
    sim::TSamplerFaults faults;
    std::optional<uint8_t> request;
    // What the test does once the transfer runs: a number of steps of the
    // cable, then halt or lose a port; -1 lets it run.
    int stepsBeforeAct;
    enum { None, Halt, LosePort } act;
    std::vector<std::string> events;
  };
  sim::TSamplerFaults errAt5, abortAt3, silentFrom4, badChecksumAt3;
  errAt5.ErrAtBlock = 5;
  abortAt3.AbortAtBlock = 3;
  silentFrom4.SilentFromBlock = 4;
  badChecksumAt3.BadChecksumAtBlock = 3;
  badChecksumAt3.BadChecksumCopies = TFZDump::kDefaultRetries + 1;
  const Case cases[] = {
      {"send", true, {}, {}, -1, Case::None, kWholeDump},
      {"receive", false, {}, {}, -1, Case::None, kWholeDump},
      {"dump request", false, {}, fz::dkVoice, -1, Case::None, kWholeDump},
      {"ERR and resend", true, errAt5, {}, -1, Case::None, kWholeDump},
      {"abort",
       true,
       abortAt3,
       {},
       -1,
       Case::None,
       {"waiting", "moving", "ended", "end: failed, Error reported from sampler",
        "protocol: FZ protocol error : Error reported from sampler"}},
      // Halted after the dump header: the sampler may keep what it got.
      {"halt",
       true,
       {},
       {},
       5,
       Case::Halt,
       {"waiting", "moving", "ended",
        "end: halted / The sampler may hold an incomplete voice: delete it there or send it "
        "again"}},
      // Halted in the pause after the send request: the sampler has nothing.
      {"halt before the header", true, {}, {}, 1, Case::Halt, {"waiting", "ended", "end: halted"}},
      // A receive keeps what came under a name the list shows, or nothing.
      {"receive halted",
       false,
       {},
       {},
       5,
       Case::Halt,
       {"waiting", "moving", "ended", "end: halted / What arrived is kept in FZ_#.partial.fzv"}},
      {"receive halted before its first block",
       false,
       {},
       {},
       0,
       Case::Halt,
       {"waiting", "moving", "ended", "end: halted"}},
      {"receive of damaged blocks",
       false,
       badChecksumAt3,
       {},
       -1,
       Case::None,
       {"waiting", "moving", "ended",
        "end: failed, Checksum error / What arrived is kept in FZ_#.partial.fzv",
        "protocol: FZ protocol error : Checksum error"}},
      // The sampler falls silent: the silence limit ends the transfer as a
      // halt does.
      {"silence",
       true,
       silentFrom4,
       {},
       -1,
       Case::None,
       {"waiting", "moving", "ended",
        "end: failed, No answer from the sampler for 2 s / The sampler may hold an incomplete "
        "voice: delete it there or send it again",
        "silence: No answer from the sampler for 2 s"}},
      {"port lost",
       false,
       {},
       {},
       5,
       Case::LosePort,
       {"waiting", "moving", "port lost: a MIDI port has closed; the transfer cannot go on"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // A voice of one wave block: 32 data blocks either way.
    const Bytes image = sim::MakeDumpImage(fz::dkVoice, 0, 1, 1, 2048);
    WriteFile(dir.File("v.fzv"), image);
    TTransferSettings settings = c.send ? SendOf(dir.File("v.fzv")) : ReceiveInto(dir);
    settings.DumpRequest = c.request;
    settings.SilenceLimitSeconds = 2;
    Rig rig(settings, sim::TFZSampler(0, c.faults));
    rig.sampler.Remember(image);
    ASSERT_NO_FATAL_FAILURE(rig.PrepareAndStart());
    if (!c.send && !c.request) rig.Deliver(rig.sampler.StartDump(image));
    if (c.stepsBeforeAct >= 0) {
      for (int i = 0; i < c.stepsBeforeAct; ++i) rig.Step();
      if (c.act == Case::Halt) rig.transfer.Halt();
      if (c.act == Case::LosePort) {
        rig.output.open = false;
        rig.transfer.PortLost();
      }
    }
    rig.Pump();
    EXPECT_EQ(rig.FromStart(), c.events);
    const bool whole = c.events == kWholeDump;
    if (whole) {
      // Byte for byte either way, and every block counted.
      if (c.send) {
        EXPECT_EQ(rig.sampler.ReceivedData(), image);
      } else {
        EXPECT_EQ(ReadFile(rig.ends.at(0).ReceivedFile), image);
      }
      EXPECT_EQ(rig.ends.at(0).Counts.Blocks, 32);
      EXPECT_EQ(rig.ends.at(0).Counts.Total, 32);
      EXPECT_EQ(rig.ends.at(0).Counts.Resends, c.faults.ErrAtBlock ? 1 : 0);
    }
    const bool ended = std::any_of(c.events.begin(), c.events.end(),
                                   [](const std::string& e) { return e.rfind("end: ", 0) == 0; });
    EXPECT_EQ(rig.transfer.Running(), !ended);
    if (ended && !whole) {
      // Every end of ours tells the sampler that the dump is over.
      const auto end = fz::BuildShortMessage(0, fz::cmEndOfDump);
      if (c.faults.AbortAtBlock == 0) {
        EXPECT_EQ(rig.toSamplerLog.back(), Bytes(end.begin(), end.end()));
      }
      // What a receive kept is what came, without a header; nothing else
      // is left in its folder.
      const TTransferEnd& last = rig.ends.at(0);
      std::vector<std::string> left;
      for (const auto& entry : fs::directory_iterator(dir.Path()))
        if (entry.path().filename() != "v.fzv") left.push_back(entry.path().string());
      if (c.send || last.PartialFile.empty()) {
        EXPECT_TRUE(left.empty()) << left.front();
      } else {
        EXPECT_EQ(left, std::vector<std::string>{last.PartialFile});
        EXPECT_EQ(ReadFile(last.PartialFile),
                  Bytes(image.begin(), image.begin() + 64 * last.Counts.Blocks));
      }
    }
  }
}

TEST(Transfer, ASendCountsWhatCrossesTheCable) {
  TempDir dir;
  WriteFile(dir.File("voice.fzv"), sim::MakeDumpImage(1, 0, 1, 2, 2048));
  for (const auto handshake : {sim::TSamplerHandshake::Casio, sim::TSamplerHandshake::AckRequest}) {
    const bool casio = handshake == sim::TSamplerHandshake::Casio;
    SCOPED_TRACE(casio ? "Casio's sampler" : "one that acknowledges the request");
    Rig rig(SendOf(dir.File("voice.fzv")), sim::TFZSampler(0, {}, handshake));
    ASSERT_NO_FATAL_FAILURE(rig.PrepareAndStart());
    // The send request is counted while it goes out, then the counts begin.
    ASSERT_EQ(rig.progress.size(), 1u);
    EXPECT_EQ(BytesText(rig.progress[0].SentBytes, rig.progress[0].ReceivedBytes),
              "Sent: 11  Received: 0");
    rig.Pump();
    // The dump header goes out when the pause has passed, whatever came.
    const auto header = std::find_if(rig.progress.begin(), rig.progress.end(),
                                     [](const TTransferProgress& p) { return p.SentBytes == 16; });
    ASSERT_NE(header, rig.progress.end());
    EXPECT_EQ(header->ReceivedBytes, casio ? 0 : 7);
    EXPECT_EQ(header->ElapsedSeconds, 1.0);
    // The last acknowledge ends it and is counted after the last progress.
    EXPECT_EQ(rig.progress.back().SentBytes, 4375);
    EXPECT_EQ(rig.progress.back().ReceivedBytes, casio ? 224 : 231);
    const TTransferProgress& counts = rig.ends.at(0).Counts;
    EXPECT_EQ(counts.SentBytes, 4375);
    EXPECT_EQ(counts.ReceivedBytes, casio ? 231 : 238);
    EXPECT_EQ(BytesText(counts.WireSent, counts.WireReceived),
              casio ? "Sent: 4386  Received: 231" : "Sent: 4386  Received: 238");
    EXPECT_EQ(rig.fromSampler, casio ? 33 : 34);
    // Nothing more from the same transfer.
    EXPECT_FALSE(rig.transfer.Start());
    EXPECT_TRUE(rig.output.toSampler.empty());
  }
}

// The last block of a file whose size is no multiple of 64 goes out padded
// with zeros, and counts.
TEST(Transfer, TheLastShortBlockOfAFileIsSentPaddedAndCounted) {
  TempDir dir;
  const Bytes image = sim::MakeDumpImage(fz::dkVoice, 0, 1, 2, 2000);
  WriteFile(dir.File("short.fzv"), image);
  Rig rig(SendOf(dir.File("short.fzv")));
  ASSERT_NO_FATAL_FAILURE(rig.PrepareAndStart());
  EXPECT_EQ(rig.transfer.Progress().Total, 32);
  rig.Pump();
  ASSERT_EQ(rig.ends.size(), 1u);
  EXPECT_EQ(rig.ends[0].Result, TTransferResult::Success);
  EXPECT_EQ(rig.sampler.BlocksReceived(), 32);
  EXPECT_EQ(rig.sampler.ReceivedData(), Padded(image));
  EXPECT_EQ(rig.ends[0].Counts.Blocks, 32);
  EXPECT_EQ(rig.ends[0].Counts.Total, 32);
}

// A sampler that never answers (on another channel, it hears nothing of
// ours): the silence limit ends the transfer that long after our last
// message, a send's dump header and a dump request alike; the pause before
// the header is ours, not the sampler's silence. A receive that waits for
// the dump started on the sampler's panel waits as long as it takes.
TEST(Transfer, TheSilenceLimitCountsFromTheLastMessageEitherWay) {
  struct Case {
    const char* name;
    bool send;
    std::optional<uint8_t> request;
    double limit;
    std::optional<int64_t> toldAtMs;
    const char* told;
  } cases[] = {
      {"send", true, {}, 1.5, 1000 + 1500, "No answer from the sampler for 1.5 s"},
      {"send, a limit shorter than the pause",
       true,
       {},
       0.5,
       1000 + 500,
       "No answer from the sampler for 0.5 s"},
      {"dump request", false, fz::dkBank, 1.5, 1500, "No answer from the sampler for 1.5 s"},
      {"receive from the panel", false, {}, 1.5, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir.File("v.fzv"), sim::MakeDumpImage(1, 0, 1, 2, 2048));
    TTransferSettings settings = c.send ? SendOf(dir.File("v.fzv")) : ReceiveInto(dir);
    settings.DumpRequest = c.request;
    settings.SilenceLimitSeconds = c.limit;
    Rig rig(settings, sim::TFZSampler(9));
    ASSERT_NO_FATAL_FAILURE(rig.PrepareAndStart());
    rig.Pump();
    if (c.toldAtMs) {
      EXPECT_EQ(rig.log.back(), std::string("silence: ") + c.told);
      EXPECT_EQ(rig.ends.at(0).Reason, c.told);
      // The dump header went out.
      if (c.send) {
        EXPECT_EQ(rig.toSamplerLog.at(1)[5], fz::cmDumpHeader);
      }
      EXPECT_EQ(rig.ends.at(0).Hint,
                "On channel 1: check the cable and the sampler's MIDI channel");
      EXPECT_EQ(rig.clock.now, *c.toldAtMs);
      // The end of dump stops the sampler, if it hears us after all.
      EXPECT_EQ(rig.toSamplerLog.back()[5], fz::cmEndOfDump);
    } else {
      EXPECT_EQ(rig.FromStart(), std::vector<std::string>{"waiting"});
      EXPECT_TRUE(rig.transfer.Running());
    }
    EXPECT_EQ(rig.fromSampler, 0);
  }
}

// From five seconds of silence on, every second is told with the channel in
// use, counted by the clock: a late timer tells the time as it is. The limit
// ends it; without one it goes on until Halt.
TEST(Transfer, SilenceIsToldEverySecondWithTheChannelInUse) {
  TempDir dir;
  WriteFile(dir.File("v.fzv"), sim::MakeDumpImage(1, 0, 1, 2, 2048));
  for (const double limit : {8.0, 0.0}) {
    SCOPED_TRACE(limit);
    TTransferSettings settings = SendOf(dir.File("v.fzv"));
    settings.Channel = 3;
    settings.SilenceLimitSeconds = limit;
    Rig rig(settings, sim::TFZSampler(9));
    ASSERT_NO_FATAL_FAILURE(rig.PrepareAndStart());
    std::vector<int64_t> toldAt;
    std::vector<std::string> told;
    rig.transfer.OnProblem = [&](const TTransferProblem& problem) {
      rig.log.push_back(problem.Text);
      told.push_back(problem.Text);
      toldAt.push_back(rig.clock.now);
      EXPECT_EQ(problem.Hint, "On channel 3: check the cable and the sampler's MIDI channel");
    };
    // The dump header at 1 s is the last message; the third notice is late.
    while (rig.clock.now < 20000 && rig.transfer.Running()) {
      if (toldAt.size() == 2 && rig.clock.timers.count(TTransferTimer::Silence))
        rig.clock.timers[TTransferTimer::Silence].first += 1500;
      if (!rig.Step()) break;
    }
    if (limit > 0) {
      EXPECT_EQ(rig.FromStart(),
                (std::vector<std::string>{"waiting", "No answer from the sampler for 5 s",
                                          "No answer from the sampler for 6 s", "ended",
                                          "end: failed, No answer from the sampler for 8 s / The "
                                          "sampler may hold an incomplete voice: delete it there "
                                          "or send it again",
                                          "No answer from the sampler for 8 s"}));
      EXPECT_EQ(toldAt, (std::vector<int64_t>{6000, 7000, 9500}));
    } else {
      // After the late one the count goes on at the whole seconds.
      ASSERT_EQ(told.size(), 14u);
      EXPECT_EQ(std::vector<std::string>(told.begin(), told.begin() + 4),
                (std::vector<std::string>{
                    "No answer from the sampler for 5 s", "No answer from the sampler for 6 s",
                    "No answer from the sampler for 8 s", "No answer from the sampler for 9 s"}));
      EXPECT_EQ(std::vector<int64_t>(toldAt.begin(), toldAt.begin() + 4),
                (std::vector<int64_t>{6000, 7000, 9500, 10000}));
      EXPECT_EQ(told.back(), "No answer from the sampler for 19 s");
      EXPECT_TRUE(rig.transfer.Running());
    }
  }
}

// An FZ sends and takes every message on its own channel: a receive answers
// on the channel of the sampler's dump header, whatever the settings say;
// they give the channel of a dump request and of a send.
TEST(Transfer, AReceiveAnswersOnTheSamplersOwnChannel) {
  struct Case {
    const char* name;
    std::optional<uint8_t> request;
    int channel;  // of the settings
  } cases[] = {
      {"started on the sampler's panel, channel 1 set", {}, 1},
      {"started on the sampler's panel, channel 12 set", {}, 12},
      {"asked for on its channel", fz::dkVoice, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Bytes image = sim::MakeDumpImage(fz::dkVoice, 0, 1, 2, 2048);
    TTransferSettings settings = ReceiveInto(dir);
    settings.Channel = c.channel;
    settings.DumpRequest = c.request;
    Rig rig(settings, sim::TFZSampler(4));  // channel 5
    rig.sampler.Remember(image);
    ASSERT_NO_FATAL_FAILURE(rig.PrepareAndStart());
    if (!c.request) rig.Deliver(rig.sampler.StartDump(image));
    rig.Pump();
    EXPECT_EQ(rig.FromStart(), kWholeDump);
    ASSERT_FALSE(rig.toSamplerLog.empty());
    for (const Bytes& m : rig.toSamplerLog) EXPECT_EQ(m[4], 0x74);
    EXPECT_EQ(ReadFile(rig.ends.at(0).ReceivedFile), image);
  }
}

// The memory position's range follows the kind in the file's header, not
// its name; a full dump sends no position.
TEST(Transfer, ChannelAndPositionReachTheSamplerInTheKindsRange) {
  struct Case {
    const char* name;
    uint8_t kind;
    int channel, position;  // as set
    int positionMax;
    uint8_t channelByte, bankByte, voiceByte;
  } cases[] = {
      {"voice.fzv", 1, 1, 1, 64, 0x70, 0x7F, 0x00},
      {"voice.fzv", 1, 16, 64, 64, 0x7F, 0x7F, 0x3F},
      {"voice.fzv", 1, 40, 100, 64, 0x7F, 0x7F, 0x3F},  // kept inside the ranges
      {"bank.fzb", 2, 3, 9, 8, 0x72, 0x07, 0x7F},
      {"bank.fzv", 2, 3, 12, 8, 0x72, 0x07, 0x7F},
      {"voice.fzb", 1, 3, 12, 64, 0x72, 0x7F, 0x0B},
      {"full.fzf", 0, 2, 5, 64, 0x71, 0x7F, 0x7F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.channel) + " " +
                 std::to_string(c.position));
    TempDir dir;
    WriteFile(dir.File(c.name), sim::MakeDumpImage(c.kind, c.kind == 1 ? 0 : 1, 2, 2, 4096));
    TTransferSettings settings = SendOf(dir.File(c.name));
    settings.Channel = c.channel;
    settings.Position = c.position;
    Rig rig(settings, sim::TFZSampler(static_cast<uint8_t>(c.channelByte - 0x70)));
    ASSERT_TRUE(rig.transfer.Prepare());
    EXPECT_EQ(rig.transfer.PositionMax(), c.positionMax);
    rig.transfer.PortsReady(true);
    ASSERT_TRUE(rig.transfer.Start());
    ASSERT_FALSE(rig.output.toSampler.empty());
    EXPECT_EQ(rig.output.toSampler.front()[4], c.channelByte);
    rig.Pump();
    EXPECT_EQ(rig.FromStart(), kWholeDump);
    EXPECT_EQ(rig.sampler.LoadRequest().BankPosition, c.bankByte);
    EXPECT_EQ(rig.sampler.LoadRequest().VoicePosition, c.voiceByte);
    EXPECT_EQ(rig.sampler.ReceivedHeader().BankPosition, c.bankByte);
    EXPECT_EQ(rig.sampler.ReceivedHeader().VoicePosition, c.voiceByte);
  }
}

// Before the start the channel, the position and a receive's dump request
// may change, each inside its range; the request's kind sets the range.
TEST(Transfer, ADumpRequestGoesOutOnTheChannelAndPositionSetBeforeTheStart) {
  TempDir dir;
  const Bytes image = sim::MakeDumpImage(fz::dkVoice, 0, 1, 1, 2048);
  Rig rig(ReceiveInto(dir), sim::TFZSampler(6));
  rig.sampler.Remember(image);
  ASSERT_TRUE(rig.transfer.Prepare());
  EXPECT_EQ(rig.transfer.PositionMax(), std::nullopt) << "a receive that waits";
  rig.transfer.SetDumpRequest(fz::dkFull);
  EXPECT_EQ(rig.transfer.PositionMax(), 0);
  rig.transfer.SetDumpRequest(fz::dkVoice);
  EXPECT_EQ(rig.transfer.PositionMax(), 64);
  rig.transfer.SetPosition(70);
  EXPECT_EQ(rig.transfer.Settings().Position, 64);
  rig.transfer.SetPosition(2);
  rig.transfer.SetChannel(0);
  EXPECT_EQ(rig.transfer.Settings().Channel, 1);
  rig.transfer.SetChannel(7);
  rig.transfer.PortsReady(true);
  ASSERT_TRUE(rig.transfer.Start());
  rig.transfer.SetChannel(3);
  ASSERT_EQ(rig.output.toSampler.size(), 1u);
  EXPECT_EQ(rig.output.toSampler.front(),
            (Bytes{0xF0, 0x44, 0x02, 0x00, 0x76, 0x7F, 0x7F, 0x01, 0x01, 0x00, 0xF7}));
  rig.Pump();
  EXPECT_EQ(rig.FromStart(), kWholeDump);
  EXPECT_EQ(ReadFile(rig.ends.at(0).ReceivedFile), image);
}

// A file is refused before a message goes out: no FZ dump, or more than the
// sampler's memory holds; one larger than an FZ with 1 MB holds is warned of.
TEST(Transfer, PrepareRefusesOrWarnsBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    Bytes image;
    TSamplerMemory memory;
    bool accepted;
    std::vector<std::string> told;
  } cases[] = {
      {"noise",
       Bytes(2048, 0x55),
       TSamplerMemory::sm2M,
       false,
       {"protocol: FZ protocol error : File format not supported"}},
      {"kind 4",
       sim::MakeDumpImage(4, 0, 1, 2, 2048),
       TSamplerMemory::sm2M,
       false,
       {"protocol: FZ protocol error : File format not supported"}},
      {"too large",
       sim::MakeDumpImage(1, 0, 1, 2100, 2048),
       TSamplerMemory::sm2M,
       false,
       {"too large: v.fzv needs 2100 wave blocks of sampler memory, more than the 2048 of an FZ "
        "with 2 MB"}},
      {"over 1 MB",
       sim::MakeDumpImage(1, 0, 1, 1500, 2048),
       TSamplerMemory::sm2M,
       true,
       {"over 1M: v.fzv needs 1500 wave blocks of sampler memory: an FZ with 1 MB holds 1024, so "
        "only one with 2 MB can load it",
        "prepared", "ready"}},
      {"unchecked",
       sim::MakeDumpImage(1, 0, 1, 2100, 2048),
       TSamplerMemory::smNone,
       true,
       {"prepared", "ready"}},
      {"kind 3",
       sim::MakeDumpImage(3, 0, 0, 0, 1024),
       TSamplerMemory::sm2M,
       true,
       {"prepared", "ready"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir.File("v.fzv"), c.image);
    TTransferSettings settings = SendOf(dir.File("v.fzv"));
    settings.Memory = c.memory;
    Rig rig(settings);
    EXPECT_EQ(rig.transfer.Prepare(), c.accepted);
    rig.transfer.PortsReady(true);
    EXPECT_EQ(rig.log, c.told);
    EXPECT_EQ(rig.transfer.Start(), c.accepted);
    if (!c.accepted) {
      EXPECT_TRUE(rig.output.toSampler.empty());
    }
  }
  TempDir dir;
  Rig missing(SendOf(dir.File("missing.fzv")));
  EXPECT_THROW(missing.transfer.Prepare(), ECoreError);
}

// The transfer can start only while both ports carry data, and once.
TEST(Transfer, StartIsOfferedWhileThePortsAreReady) {
  TempDir dir;
  Rig rig(ReceiveInto(dir));
  rig.transfer.PortsReady(true);
  EXPECT_FALSE(rig.transfer.Start()) << "not prepared";
  ASSERT_TRUE(rig.transfer.Prepare());
  rig.transfer.PortsReady(false);
  EXPECT_FALSE(rig.transfer.Start());
  rig.transfer.PortsReady(true);
  ASSERT_TRUE(rig.transfer.Start());
  rig.transfer.PortsReady(false);
  EXPECT_FALSE(rig.transfer.Start());
  EXPECT_EQ(rig.log, (std::vector<std::string>{"ready", "prepared", "ready", "waiting"}));
  rig.transfer.PortError(true, "Error 5 : bad");
  rig.transfer.PortError(false, "Error 2 : gone");
  EXPECT_EQ(rig.log.back(), "in: MIDI In error : Error 2 : gone");
  EXPECT_EQ(rig.log[rig.log.size() - 2], "out: MIDI Out error : Error 5 : bad");
}

TEST(Transfer, MessagesAreDroppedOutsideATransferOrWithoutAnOpenPort) {
  TempDir dir;
  const Bytes image = sim::MakeDumpImage(1, 0, 1, 2, 2048);
  Rig rig(ReceiveInto(dir));
  ASSERT_TRUE(rig.transfer.Prepare());
  rig.transfer.PortsReady(true);
  // A dump header before the start: not for the engine, no file, no answer.
  rig.Deliver(rig.sampler.StartDump(image));
  EXPECT_EQ(rig.transfer.Progress().ReceivedBytes, 0);
  EXPECT_TRUE(rig.output.toSampler.empty());
  EXPECT_TRUE(fs::is_empty(dir.Path()));

  // With the port closed the answers are dropped without a word and the
  // transfer waits.
  ASSERT_TRUE(rig.transfer.Start());
  rig.output.open = false;
  rig.Deliver(rig.sampler.StartDump(image));
  EXPECT_EQ(rig.transfer.Progress().ReceivedBytes, 16);
  EXPECT_EQ(rig.transfer.Progress().SentBytes, 0);
  EXPECT_EQ(rig.output.sent, 0);
  EXPECT_TRUE(rig.transfer.Running());

  // After a halt, what the sampler still says is dropped; a receive that
  // got no data block leaves no file.
  rig.output.open = true;
  rig.transfer.Halt();
  const int sent = rig.output.sent;
  rig.Deliver(rig.sampler.StartDump(image));
  EXPECT_EQ(rig.output.sent, sent);
  EXPECT_EQ(rig.ends.at(0).Counts.WireReceived, 16);
  EXPECT_EQ(rig.ends.at(0).PartialFile, "");
  EXPECT_TRUE(fs::is_empty(dir.Path()));
}

// A folder that takes no new file is found before the sampler is spoken
// to; one that turns so after Prepare ends the receive at its start, before
// its dump request goes out.
TEST(Transfer, AReceiveWithNowhereToWriteEndsBeforeItsFirstMessage) {
  TempDir dir;
  const fs::path locked = dir.Path() / "locked";
  fs::create_directory(locked);
  fs::permissions(locked, fs::perms::owner_write, fs::perm_options::remove);
  const std::string refusal =
      "Cannot create a file in \"" + locked.string() + "\". Permission denied";
  {
    TTransferSettings settings = ReceiveInto(dir);
    settings.Path = locked.string();
    Rig rig(settings);
    {
      testsupport::UnprivilegedFileAccess nobody;
      EXPECT_FALSE(rig.transfer.Prepare());
    }
    rig.transfer.PortsReady(true);
    EXPECT_FALSE(rig.transfer.Start());
    EXPECT_EQ(rig.log, std::vector<std::string>{"folder: " + refusal});
  }
  {
    TTransferSettings settings = ReceiveInto(dir);
    settings.Path = locked.string();
    settings.DumpRequest = fz::dkVoice;
    Rig rig(settings);
    ASSERT_TRUE(rig.transfer.Prepare());
    rig.transfer.PortsReady(true);
    {
      testsupport::UnprivilegedFileAccess nobody;
      EXPECT_TRUE(rig.transfer.Start());
    }
    EXPECT_EQ(rig.FromStart(),
              (std::vector<std::string>{"waiting", "ended", "end: failed, " + refusal,
                                        "file: " + refusal}));
    EXPECT_EQ(rig.output.sent, 0);
  }
  EXPECT_TRUE(fs::is_empty(locked));
}

// An ended transfer does not start again, from its own end's event or after:
// a second transfer is a new engine.
TEST(Transfer, AnEndedTransferDoesNotStartAgain) {
  TempDir dir;
  const Bytes image = sim::MakeDumpImage(fz::dkVoice, 0, 1, 1, 2048);
  WriteFile(dir.File("v.fzv"), image);
  Rig rig(SendOf(dir.File("v.fzv")));
  bool startedFromTheEnd = true;
  rig.transfer.OnEnded = [&](const TTransferEnd&) { startedFromTheEnd = rig.transfer.Start(); };
  ASSERT_NO_FATAL_FAILURE(rig.PrepareAndStart());
  rig.Pump();
  const size_t sent = rig.toSamplerLog.size();
  EXPECT_FALSE(startedFromTheEnd);
  EXPECT_FALSE(rig.transfer.Start());
  rig.Pump();
  EXPECT_EQ(rig.transfer.State(), TTransferState::Ended);
  EXPECT_EQ(rig.toSamplerLog.size(), sent);
  EXPECT_EQ(rig.sampler.ReceivedData(), image);
}

TEST(Transfer, ProgressLines) {
  struct Case {
    TTransferProgress progress;
    std::string line;
  } cases[] = {
      {{1200, 2736, 0, 0, 0, 0, 0, 52.3}, "block 1200 of 2736, 00:52 elapsed, 01:07 left"},
      {{0, 2736, 0, 0, 0, 0, 0, 0}, "block 0 of 2736, 00:00 elapsed"},
      // A receive before the dump header.
      {{0, 0, 0, 0, 0, 0, 0, 3}, "block 0, 00:03 elapsed"},
      {{10, 20, 1, 0, 0, 0, 0, 3725},
       "block 10 of 20, 1:02:05 elapsed, 1:02:05 left, 1 block resent"},
      {{20, 20, 2, 0, 0, 0, 0, 61}, "block 20 of 20, 01:01 elapsed, 00:00 left, 2 blocks resent"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgressLine(c.progress), c.line);
  EXPECT_EQ(ResendsText(0), "");
}

}  // namespace
}  // namespace tolmira
