#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include "FZSampler.h"
#include "TestSupport.h"
#include "fz/FZDump.h"
#include "fz/Transfer.h"

namespace tolmira {
namespace {

using testsupport::Bytes;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

class Cable : public TTransferOutput {
 public:
  bool IsOpen() const override { return open; }
  void SendSysEx(const uint8_t* data, int32_t length) override {
    toSampler.emplace_back(data, data + length);
  }
  bool open = true;
  std::deque<Bytes> toSampler;
};

class User : public TTransferUser {
 public:
  void ShowMessage(const std::string& text) override {
    boxes.push_back(text);
    log.push_back("box:" + text);
  }
  void SetCaption(const std::string& text) override { caption = text; }
  void EnableTransmit(bool enabled) override { transmit = enabled; }
  void EnableHalt(bool enabled) override { halt = enabled; }
  void EnableExit(bool enabled) override { exit = enabled; }
  void ProcessMessages() override { log.push_back("process"); }
  void StartTimer(int milliseconds, std::function<void()> expired) override {
    timers.push_back(milliseconds);
    timer = std::move(expired);
  }
  // The running timer's time has come.
  bool Expire() {
    if (!timer) return false;
    auto expired = std::move(timer);
    timer = nullptr;
    expired();
    return true;
  }

  std::vector<int> timers;
  std::function<void()> timer;
  std::vector<std::string> boxes;
  std::vector<std::string> log;
  std::string caption = "Transmit";
  bool transmit = false, halt = false, exit = true;
};

// The transfer logic as the dialog drives it, with the simulated sampler on
// the other end of the cable.
class Rig {
 public:
  explicit Rig(sim::TFZSampler theSampler = sim::TFZSampler()) : sampler(theSampler) {
    EXPECT_TRUE(transfer.SetDumpType("FZ"));
    transfer.OnEnded = [this](const TTransferEnd& end) { ends.push_back(end); };
  }
  void Deliver(const sim::TMessages& messages) {
    for (const auto& m : messages) {
      ++fromSampler;
      transfer.MidiInData(true, m.data(), static_cast<int32_t>(m.size()));
    }
  }
  // One message across to the sampler and its answers back, or else the
  // end of the pause.
  bool Step() {
    if (cable.toSampler.empty()) return user.Expire();
    Bytes m = cable.toSampler.front();
    cable.toSampler.pop_front();
    Deliver(sampler.Feed(m));
    return true;
  }
  void Pump() {
    while (Step()) {
    }
  }
  void OpenInput() { transfer.InputOpened(); }
  // Transmits: a send of image from a file in dir, or a receive into dir,
  // handed the sampler's start of image.
  void Start(bool send, const Bytes& image, const TempDir& dir) {
    if (send) {
      WriteFile(dir.File("v.fzv"), image);
      ASSERT_TRUE(transfer.PrepareSend(dir.File("v.fzv")));
    } else {
      transfer.PrepareReceive(dir.Path().string());
    }
    OpenInput();
    transfer.Transmit();
    if (!send) Deliver(sampler.StartDump(image));
  }

  Cable cable;
  User user;
  TTransfer transfer{cable, user};
  sim::TFZSampler sampler;
  std::vector<TTransferEnd> ends;
  int fromSampler = 0;
};

// To the sampler that acknowledges the send request, the kind Tolmira
// first spoke to.
TEST(Transfer, SendOfA2048ByteVoiceCountsWhatCrossesTheCable) {
  TempDir dir;
  const Bytes image = sim::MakeDumpImage(1, 0, 1, 2, 2048);
  WriteFile(dir.File("voice.fzv"), image);
  Rig rig{sim::TFZSampler(0, {}, sim::TSamplerHandshake::AckRequest)};
  ASSERT_TRUE(rig.transfer.PrepareSend(dir.File("voice.fzv")));
  EXPECT_FALSE(rig.user.transmit);
  rig.OpenInput();
  EXPECT_TRUE(rig.user.transmit);

  rig.transfer.Transmit();
  EXPECT_FALSE(rig.transfer.Idle());
  EXPECT_EQ(rig.user.caption, "Sent: 11  Received: 0");  // shown until the next update
  EXPECT_EQ(rig.transfer.SentBytes(), 0);
  EXPECT_FALSE(rig.user.transmit);
  EXPECT_FALSE(rig.user.exit);
  EXPECT_TRUE(rig.user.halt);
  EXPECT_EQ(rig.user.timers, std::vector<int>{1000});

  rig.Step();  // the send request and its acknowledge, which starts nothing
  EXPECT_EQ(rig.user.caption, "Sent: 0  Received: 7");
  rig.Step();  // the pause has passed: the dump header
  EXPECT_EQ(rig.user.caption, "Sent: 16  Received: 7");
  rig.Pump();

  EXPECT_EQ(rig.user.boxes, std::vector<std::string>{"Transfer successful"});
  EXPECT_EQ(rig.user.log, (std::vector<std::string>{"process", "box:Transfer successful"}));
  EXPECT_EQ(rig.user.caption, "Transmit");
  EXPECT_EQ(rig.fromSampler, 34);
  EXPECT_EQ(rig.transfer.SentBytes(), 4375);
  EXPECT_EQ(rig.transfer.ReceivedBytes(), 238);
  // Every byte, the send request and the last acknowledge too.
  EXPECT_EQ(rig.transfer.WireSent(), 4386);
  EXPECT_EQ(rig.transfer.WireReceived(), 238);
  ASSERT_EQ(rig.ends.size(), 1u);
  EXPECT_TRUE(rig.ends[0].Success);
  EXPECT_EQ(rig.transfer.Progress().Blocks, 32);
  EXPECT_EQ(rig.transfer.Progress().Total, 32);
  EXPECT_TRUE(rig.transfer.Idle());
  EXPECT_TRUE(rig.user.exit);
  EXPECT_FALSE(rig.user.halt);
  EXPECT_FALSE(rig.user.transmit);
  EXPECT_EQ(rig.user.timers, std::vector<int>{1000});
  EXPECT_EQ(rig.sampler.ReceivedData(), image);
  // No second transfer from the same logic.
  rig.OpenInput();
  rig.transfer.Transmit();
  EXPECT_FALSE(rig.user.transmit);
  EXPECT_TRUE(rig.cable.toSampler.empty());
}

// Casio's sampler says nothing to the send request: the dump header goes
// when the pause has passed.
TEST(Transfer, SendToASamplerThatNeverAnswersTheRequest) {
  TempDir dir;
  const Bytes image = sim::MakeDumpImage(1, 0, 1, 2, 2048);
  Rig rig;
  ASSERT_NO_FATAL_FAILURE(rig.Start(true, image, dir));
  rig.Step();
  EXPECT_EQ(rig.fromSampler, 0);
  rig.Pump();
  EXPECT_EQ(rig.user.boxes, std::vector<std::string>{"Transfer successful"});
  EXPECT_EQ(rig.sampler.ReceivedData(), image);
  EXPECT_EQ(rig.transfer.WireReceived(), 33 * 7);
}

TEST(Transfer, ChannelAndPositionEditsReachTheSampler) {
  struct Case {
    const char* name;
    uint8_t kind;
    int channel, position;  // set on the edits
    int positionMax;
    uint8_t channelByte, bankByte, voiceByte;
  } cases[] = {
      {"voice.fzv", 1, 0, 0, 64, 0x70, 0x7F, 0x7F},  // the form's first value 0
      {"voice.fzv", 1, 1, 1, 64, 0x70, 0x7F, 0x00},
      {"voice.fzv", 1, 16, 64, 64, 0x7F, 0x7F, 0x3F},
      {"voice.fzv", 1, 40, 100, 64, 0x7F, 0x7F, 0x3F},  // kept inside the ranges
      {"bank.fzb", 2, 3, 8, 8, 0x72, 0x07, 0x7F},
      {"bank.fzb", 2, 3, 9, 8, 0x72, 0x07, 0x7F},
      {"full.fzf", 0, 2, 5, 64, 0x71, 0x7F, 0x7F},  // a full dump has no position
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.channel) + " " +
                 std::to_string(c.position));
    TempDir dir;
    WriteFile(dir.File(c.name), sim::MakeDumpImage(c.kind, c.kind == 1 ? 0 : 1, 2, 2, 4096));
    Rig rig{sim::TFZSampler(static_cast<uint8_t>(c.channelByte - 0x70))};
    ASSERT_TRUE(rig.transfer.PrepareSend(dir.File(c.name)));
    EXPECT_EQ(rig.transfer.PositionMax(), c.positionMax);
    rig.transfer.SetChannelValue(c.channel);
    rig.transfer.SetPositionValue(c.position);
    rig.OpenInput();
    rig.transfer.Transmit();
    ASSERT_FALSE(rig.cable.toSampler.empty());
    EXPECT_EQ(rig.cable.toSampler.front()[4], c.channelByte);
    rig.Pump();
    EXPECT_EQ(rig.user.boxes, std::vector<std::string>{"Transfer successful"});
    EXPECT_EQ(rig.sampler.LoadRequest().BankPosition, c.bankByte);
    EXPECT_EQ(rig.sampler.LoadRequest().VoicePosition, c.voiceByte);
    EXPECT_EQ(rig.sampler.ReceivedHeader().BankPosition, c.bankByte);
    EXPECT_EQ(rig.sampler.ReceivedHeader().VoicePosition, c.voiceByte);
  }
}

TEST(Transfer, ReceiveWritesTheSamplersDumpByteForByte) {
  TempDir dir;
  const Bytes image = sim::MakeDumpImage(2, 1, 3, 2, 4096);
  Rig rig;
  rig.transfer.PrepareReceive(dir.Path().string());
  rig.OpenInput();
  EXPECT_TRUE(rig.user.transmit);
  rig.transfer.Transmit();
  rig.Deliver(rig.sampler.StartDump(image));
  rig.Pump();

  EXPECT_EQ(rig.user.boxes, std::vector<std::string>{"Transfer successful"});
  const std::string name = rig.transfer.Dump()->DumpFileName();
  EXPECT_EQ(fs::path(name).extension(), ".fzb");
  EXPECT_EQ(ReadFile(name), image);
  EXPECT_EQ(rig.transfer.ReceivedBytes(), 16 + 64 * 136 + 7);
  EXPECT_EQ(rig.transfer.SentBytes(), 65 * 7);
  EXPECT_TRUE(rig.user.timers.empty());
  EXPECT_EQ(rig.transfer.WireReceived(), 16 + 64 * 136 + 7);
  EXPECT_EQ(rig.transfer.Progress().Total, 64);
}

TEST(Transfer, AReceiveWithADumpRequestAsksOnTheChannelOfTheEdit) {
  TempDir dir;
  const Bytes image = sim::MakeDumpImage(fz::dkVoice, 0, 1, 1, 2048);
  Rig rig{sim::TFZSampler(6)};
  rig.sampler.Remember(image);
  rig.transfer.PrepareReceive(dir.Path().string());
  rig.transfer.SetChannelValue(7);
  rig.transfer.SetPositionValue(70);
  rig.transfer.SetDumpRequest(fz::dkVoice);
  EXPECT_EQ(rig.transfer.PositionMax(), 64);
  EXPECT_EQ(rig.transfer.PositionValue(), 64) << "kept in the kind's range";
  rig.transfer.SetDumpRequest(fz::dkFull);
  EXPECT_EQ(rig.transfer.PositionMax(), 0);
  rig.transfer.SetDumpRequest(std::nullopt);
  EXPECT_EQ(rig.transfer.PositionMax(), 100) << "the range of a receive that waits";
  rig.transfer.SetDumpRequest(fz::dkVoice);
  rig.transfer.SetPositionValue(2);
  rig.OpenInput();
  rig.transfer.Transmit();
  ASSERT_EQ(rig.cable.toSampler.size(), 1u);
  EXPECT_EQ(rig.cable.toSampler.front(),
            (Bytes{0xF0, 0x44, 0x02, 0x00, 0x76, 0x7F, 0x7F, 0x01, 0x01, 0x00, 0xF7}));
  rig.Pump();
  EXPECT_EQ(rig.user.boxes, std::vector<std::string>{"Transfer successful"});
  EXPECT_EQ(ReadFile(rig.transfer.Dump()->DumpFileName()), image);
}

TEST(Transfer, FailedTransferShowsTheEndBeforeTheReason) {
  struct Case {
    const char* name;
    bool send;
    sim::TSamplerFaults faults;
    uint16_t blockCount;
    std::string reason;
  };
  sim::TSamplerFaults abortAt3, damagedAt2;
  abortAt3.AbortAtBlock = 3;
  damagedAt2.BadChecksumAtBlock = 2;
  damagedAt2.BadChecksumCopies = 100;
  const Case cases[] = {
      {"send aborted by the sampler", true, abortAt3, 2, "Error reported from sampler"},
      {"receive without data", false, {}, 0, "No data in the message"},
      {"receive with a damaged block", false, damagedAt2, 2, "Checksum error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Bytes image = sim::MakeDumpImage(1, 0, 1, c.blockCount, 2048);
    Rig rig{sim::TFZSampler(0, c.faults)};
    ASSERT_NO_FATAL_FAILURE(rig.Start(c.send, image, dir));
    rig.Pump();
    EXPECT_EQ(rig.user.log, (std::vector<std::string>{"process", "box:Transfer not successful",
                                                      "box:FZ protocol error : " + c.reason}));
    EXPECT_EQ(rig.user.caption, "Transmit");
    EXPECT_TRUE(rig.user.exit);
    EXPECT_FALSE(rig.user.halt);
    ASSERT_EQ(rig.ends.size(), 1u);
    EXPECT_FALSE(rig.ends[0].Success);
    EXPECT_EQ(rig.ends[0].Reason, c.reason);
  }
}

TEST(Transfer, RefusedFileIsReportedAndCannotBeTransmitted) {
  TempDir dir;
  WriteFile(dir.File("sound.fzv"), Bytes(2048, 0));
  Rig rig;
  EXPECT_FALSE(rig.transfer.PrepareSend(dir.File("sound.fzv")));
  EXPECT_TRUE(rig.transfer.FileInvalid());
  EXPECT_EQ(rig.user.boxes,
            std::vector<std::string>{"FZ protocol error : File format not supported"});
  rig.OpenInput();
  EXPECT_FALSE(rig.user.transmit);
  rig.transfer.Transmit();
  EXPECT_TRUE(rig.transfer.Idle());
  EXPECT_TRUE(rig.cable.toSampler.empty());
  EXPECT_THROW(rig.transfer.PrepareSend(dir.File("missing.fzv")), EFileError);
}

TEST(Transfer, HaltStopsASendOrAReceiveWithoutABox) {
  for (bool send : {true, false}) {
    SCOPED_TRACE(send ? "send" : "receive");
    TempDir dir;
    const Bytes image = sim::MakeDumpImage(1, 0, 1, 2, 2048);
    Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.Start(send, image, dir));
    for (int i = 0; i < 5; ++i) rig.Step();
    const int32_t sent = rig.transfer.SentBytes();
    rig.transfer.Halt();

    EXPECT_EQ(rig.cable.toSampler.back(), rig.transfer.Dump()->EndMessage());
    EXPECT_EQ(rig.transfer.SentBytes(), sent + 7);
    EXPECT_TRUE(rig.user.boxes.empty());
    ASSERT_EQ(rig.ends.size(), 1u);
    EXPECT_TRUE(rig.ends[0].Halted);
    EXPECT_EQ(rig.user.caption, "Transmit");
    EXPECT_TRUE(rig.transfer.Idle());
    EXPECT_TRUE(rig.user.exit);
    EXPECT_FALSE(rig.user.halt);
    EXPECT_FALSE(rig.user.transmit);
    EXPECT_FALSE(rig.transfer.Dump()->FileOpen());
    // What the sampler still says is dropped.
    const int32_t received = rig.transfer.ReceivedBytes();
    rig.Pump();
    EXPECT_EQ(rig.transfer.ReceivedBytes(), received);
    EXPECT_TRUE(rig.user.boxes.empty());
    if (!send) {
      EXPECT_EQ(fs::path(rig.transfer.Dump()->DumpFileName()).extension(), ".tmp");
      EXPECT_EQ(fs::file_size(rig.transfer.Dump()->DumpFileName()), 5u * 64);
    }
  }
}

TEST(Transfer, MessagesAreDroppedOutsideATransferOrWithoutAnOpenPort) {
  TempDir dir;
  Rig rig;
  rig.transfer.PrepareReceive(dir.Path().string());
  rig.OpenInput();
  // A dump header before Transmit: not for the engine, no file, no answer.
  rig.Deliver(rig.sampler.StartDump(sim::MakeDumpImage(1, 0, 1, 2, 2048)));
  EXPECT_EQ(rig.transfer.ReceivedBytes(), 0);
  EXPECT_TRUE(rig.cable.toSampler.empty());
  EXPECT_TRUE(fs::is_empty(dir.Path()));

  // Short messages never reach the engine; with the port closed the answers
  // are dropped without a word and the transfer waits.
  rig.transfer.Transmit();
  const uint8_t noteOn[] = {0x90, 0x40, 0x7F};
  rig.transfer.MidiInData(false, noteOn, 3);
  EXPECT_EQ(rig.transfer.ReceivedBytes(), 0);
  rig.cable.open = false;
  rig.Deliver(rig.sampler.StartDump(sim::MakeDumpImage(1, 0, 1, 2, 2048)));
  EXPECT_EQ(rig.transfer.ReceivedBytes(), 16);
  EXPECT_EQ(rig.transfer.SentBytes(), 0);
  EXPECT_TRUE(rig.cable.toSampler.empty());
  EXPECT_TRUE(rig.user.boxes.empty());
}

TEST(Transfer, PortsAndDumpTypes) {
  Rig rig;
  rig.transfer.PortError(true, "Error 5 : bad");
  rig.transfer.PortError(false, "Error 2 : gone");
  EXPECT_EQ(rig.user.boxes, (std::vector<std::string>{"MIDI Out error : Error 5 : bad",
                                                      "MIDI In error : Error 2 : gone"}));
  TempDir dir;
  rig.transfer.PrepareReceive(dir.Path().string());
  rig.OpenInput();
  EXPECT_TRUE(rig.user.transmit);
  rig.transfer.InputClosed();
  EXPECT_FALSE(rig.user.transmit);
  EXPECT_EQ(rig.transfer.ChannelMin(), 1);
  EXPECT_EQ(rig.transfer.ChannelMax(), 16);

  Cable cable;
  User user;
  TTransfer lower(cable, user);
  EXPECT_TRUE(lower.SetDumpType("casio fz-1"));
  TTransfer other(cable, user);
  EXPECT_FALSE(other.SetDumpType("Roland S-50"));
  EXPECT_EQ(other.Dump(), nullptr);
  EXPECT_FALSE(other.PrepareSend(dir.File("any.fzv")));
  other.PrepareReceive(dir.Path().string());
  other.InputOpened();
  other.Transmit();
  EXPECT_TRUE(other.Idle());
  EXPECT_TRUE(cable.toSampler.empty());
}

TEST(Transfer, ProgressLines) {
  struct Case {
    TTransferProgress progress;
    double elapsed;
    std::string line;
  } cases[] = {
      {{1200, 2736, 0}, 52.3, "block 1200 of 2736, 00:52 elapsed, 01:07 left"},
      {{0, 2736, 0}, 0, "block 0 of 2736, 00:00 elapsed"},
      // A receive before the dump header.
      {{0, 0, 0}, 3, "block 0, 00:03 elapsed"},
      {{10, 20, 1}, 3725, "block 10 of 20, 1:02:05 elapsed, 1:02:05 left, 1 block resent"},
      {{20, 20, 2}, 61, "block 20 of 20, 01:01 elapsed, 00:00 left, 2 blocks resent"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgressLine(c.progress, c.elapsed), c.line);
  EXPECT_EQ(ResendsText(0), "");
}

}  // namespace
}  // namespace tolmira
