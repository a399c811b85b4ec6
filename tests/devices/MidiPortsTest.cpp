// The MIDI ports against ports of this process on the JACK server.
#include <RtMidi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DeviceTestSupport.h"
#include "MidiIn.h"
#include "MidiOut.h"

namespace tolmira {
namespace {

using devicetest::IndexOf;
using devicetest::WaitFor;
using Bytes = std::vector<uint8_t>;

Bytes SysEx(size_t length, uint8_t seed) {
  Bytes message(length);
  for (size_t i = 0; i < length; ++i) message[i] = static_cast<uint8_t>((i * 7 + seed) & 0x7F);
  message.front() = 0xF0;
  message.back() = 0xF7;
  return message;
}

const Bytes kNoteOn = {0x90, 0x3C, 0x7F};

// The other end of the cable: a virtual output and input of our own on JACK,
// named after this process so that tests running side by side keep apart.
class Peer {
 public:
  Peer() : tag_("midi-test-" + std::to_string(getpid())) {
    out_ = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, tag_ + "-o");
    out_->openVirtualPort("out");
    in_ = std::make_unique<RtMidiIn>(RtMidi::UNIX_JACK, tag_ + "-i");
    in_->ignoreTypes(false, false, false);
    in_->setCallback(&Peer::OnInput, this);
    in_->openVirtualPort("in");
  }
  ~Peer() {
    if (in_) in_->cancelCallback();
  }

  // As the ports list them.
  std::string OutputName() const { return "JACK: " + tag_ + "-o:out"; }
  std::string InputName() const { return "JACK: " + tag_ + "-i:in"; }

  void Send(const Bytes& message) { out_->sendMessage(&message); }
  std::vector<Bytes> Received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  void DropOutput() { out_.reset(); }
  void DropInput() { in_.reset(); }

 private:
  static void OnInput(double, std::vector<unsigned char>* message, void* self) {
    auto* peer = static_cast<Peer*>(self);
    std::lock_guard lock(peer->mutex_);
    peer->received_.push_back(*message);
  }

  std::string tag_;
  std::unique_ptr<RtMidiOut> out_;
  std::unique_ptr<RtMidiIn> in_;
  std::mutex mutex_;
  std::vector<Bytes> received_;
};

// Everything a port told its owner.
struct TLog {
  std::vector<Bytes> sysEx;
  std::vector<std::array<uint8_t, 3>> shortMessages;
  std::vector<uintptr_t> handles;
  std::vector<std::string> errors;
  int opens = 0;
  int closes = 0;
  int done = 0;
};

void Attach(TMidiIn& port, TLog& log) {
  port.OnMidiIn = [&log](TMidiIn&, PMidiInfo data) {
    log.handles.push_back(data->DeviceHandle);
    if (data->SysEx)
      log.sysEx.emplace_back(data->SysExData, data->SysExData + data->SysExLength);
    else
      log.shortMessages.push_back({data->Status, data->Data1, data->Data2});
  };
  port.OnMidiInError = [&log](TMidiIn&, const std::string& text) { log.errors.push_back(text); };
  port.OnMidiOpen = [&log](TMidiIn&) { ++log.opens; };
  port.OnMidiClose = [&log](TMidiIn&) { ++log.closes; };
}

void Attach(TMidiOut& port, TLog& log) {
  port.OnMidiOut = [&log](TMidiOut&) { ++log.done; };
  port.OnMidiOutError = [&log](TMidiOut&, const std::string& text) { log.errors.push_back(text); };
  port.OnMidiOpen = [&log](TMidiOut&) { ++log.opens; };
  port.OnMidiClose = [&log](TMidiOut&) { ++log.closes; };
}

class MidiPortsTest : public testing::Test {
 protected:
  // An input port on the peer's output, open and started.
  void StartInput() {
    const int index = IndexOf(in, peer.OutputName());
    ASSERT_GE(index, 0) << peer.OutputName() << " is not listed";
    in.SetDeviceID(static_cast<unsigned>(index));
    ASSERT_TRUE(in.Open()) << (inLog.errors.empty() ? "" : inLog.errors.back());
    in.Start();
    ASSERT_EQ(in.State(), msStarted);
  }
  // An output port on the peer's input, open.
  void OpenOutput() {
    const int index = IndexOf(out, peer.InputName());
    ASSERT_GE(index, 0) << peer.InputName() << " is not listed";
    out.SetDeviceID(index);
    ASSERT_TRUE(out.Open()) << (outLog.errors.empty() ? "" : outLog.errors.back());
    ASSERT_TRUE(WaitFor([&] { return out.State() == mosOpen; }));
  }

  Peer peer;
  // Made after the peer, so that they list its ports.
  TMidiIn in;
  TMidiOut out;
  TLog inLog;
  TLog outLog;

  void SetUp() override {
    Attach(in, inLog);
    Attach(out, outLog);
  }
};

TEST_F(MidiPortsTest, ListsDevicesBySystemClientAndPort) {
  EXPECT_GE(IndexOf(in, peer.OutputName()), 0);
  EXPECT_GE(IndexOf(out, peer.InputName()), 0);
  const int index = IndexOf(in, peer.OutputName());
  in.SetDeviceID(static_cast<unsigned>(index));
  EXPECT_EQ(in.ProductName(), peer.OutputName());

  // A number past the list: the input port keeps it, the output port keeps its device.
  out.SetDeviceID(IndexOf(out, peer.InputName()));
  in.SetDeviceID(static_cast<unsigned>(in.NoOfDevs()));
  out.SetDeviceID(out.NoOfDevs());
  EXPECT_EQ(in.DeviceID(), static_cast<unsigned>(in.NoOfDevs()));
  EXPECT_EQ(out.DeviceID(), IndexOf(out, peer.InputName()));
  EXPECT_EQ(inLog.errors,
            std::vector<std::string>{"Error 2 : There is no MIDI device of this number"});
  EXPECT_EQ(outLog.errors, inLog.errors);
  EXPECT_FALSE(in.Open());
  EXPECT_EQ(in.MIDIINHandle(), 0u);
}

TEST_F(MidiPortsTest, LongSysExArrivesInPiecesOfBufferSize) {
  ASSERT_EQ(in.BufferSize(), 512);
  StartInput();
  const Bytes message = SysEx(1000, 3);
  peer.Send(message);
  peer.Send(kNoteOn);
  ASSERT_TRUE(WaitFor([&] { return !inLog.shortMessages.empty(); }));
  ASSERT_EQ(inLog.sysEx.size(), 2u);
  EXPECT_EQ(inLog.sysEx[0], Bytes(message.begin(), message.begin() + 512));
  EXPECT_EQ(inLog.sysEx[1], Bytes(message.begin() + 512, message.end()));
  EXPECT_EQ(inLog.shortMessages[0], (std::array<uint8_t, 3>{0x90, 0x3C, 0x7F}));
  for (uintptr_t handle : inLog.handles) EXPECT_EQ(handle, in.MIDIINHandle());
  EXPECT_NE(in.MIDIINHandle(), 0u);
  EXPECT_TRUE(inLog.errors.empty());
}

TEST_F(MidiPortsTest, FilterLeavesOutOneKindOfInput) {
  StartInput();
  const Bytes message = SysEx(136, 1);
  // What the filter drops goes first; the marker after it is delivered.
  in.SetFilter(mfSysexOnly);
  peer.Send(kNoteOn);
  peer.Send(message);
  ASSERT_TRUE(WaitFor([&] { return !inLog.sysEx.empty(); }));
  EXPECT_TRUE(inLog.shortMessages.empty());

  in.SetFilter(mfMessagesOnly);
  peer.Send(message);
  peer.Send(kNoteOn);
  ASSERT_TRUE(WaitFor([&] { return !inLog.shortMessages.empty(); }));
  EXPECT_EQ(inLog.sysEx.size(), 1u);
}

TEST_F(MidiPortsTest, NothingIsDeliveredAfterStop) {
  StartInput();
  // A second port on the same device tells when JACK has handed input to both.
  TMidiIn witness;
  TLog witnessLog;
  Attach(witness, witnessLog);
  witness.SetDeviceID(static_cast<unsigned>(IndexOf(witness, peer.OutputName())));
  ASSERT_TRUE(witness.Open());
  witness.Start();
  ASSERT_TRUE(WaitFor([&] { return witnessLog.opens == 1 && inLog.opens == 1; }));
  const Bytes first = SysEx(20, 1);
  peer.Send(first);
  ASSERT_TRUE(WaitFor([&] { return inLog.sysEx.size() == 1 && witnessLog.sysEx.size() == 1; }));

  in.Stop();
  EXPECT_EQ(in.State(), msOpened);
  // The second message leaves in a later period than the first arrived in.
  peer.Send(SysEx(20, 2));
  ASSERT_TRUE(WaitFor([&] { return witnessLog.sysEx.size() == 2; }));
  peer.Send(SysEx(20, 3));
  ASSERT_TRUE(WaitFor([&] { return witnessLog.sysEx.size() == 3; }));
  EXPECT_TRUE(in.Close());
  ASSERT_TRUE(WaitFor([&] { return in.State() == msClosed; }));
  EXPECT_EQ(inLog.sysEx, std::vector<Bytes>{first});
}

TEST_F(MidiPortsTest, InputNoticesArriveAfterTheCall) {
  StartInput();
  // Open set the state at once, its notice comes through the event loop.
  EXPECT_EQ(inLog.opens, 0);
  ASSERT_TRUE(WaitFor([&] { return inLog.opens == 1; }));

  // Closing while started: stopped at once, closed when the notice comes.
  EXPECT_TRUE(in.Close());
  EXPECT_EQ(in.State(), msOpened);
  EXPECT_EQ(inLog.closes, 0);
  ASSERT_TRUE(WaitFor([&] { return in.State() == msClosed; }));
  EXPECT_EQ(inLog.closes, 1);
  EXPECT_EQ(in.MIDIINHandle(), 0u);
  EXPECT_TRUE(inLog.errors.empty());
  // And it opens again.
  EXPECT_TRUE(in.Open());
}

TEST_F(MidiPortsTest, OutputNoticesArriveAfterTheCall) {
  out.SetDeviceID(IndexOf(out, peer.InputName()));
  ASSERT_TRUE(out.Open());
  EXPECT_EQ(out.State(), mosClosed);
  EXPECT_NE(out.MIDIOutHandle(), 0u);
  ASSERT_TRUE(WaitFor([&] { return out.State() == mosOpen; }));
  EXPECT_EQ(outLog.opens, 1);

  out.Close();
  EXPECT_EQ(out.State(), mosOpen);
  ASSERT_TRUE(WaitFor([&] { return out.State() == mosClosed; }));
  EXPECT_EQ(outLog.closes, 1);
  EXPECT_EQ(out.MIDIOutHandle(), 0u);
  EXPECT_TRUE(outLog.errors.empty());
}

TEST_F(MidiPortsTest, InputRefusesWhatItsStateDoesNotAllow) {
  in.Start();
  EXPECT_EQ(in.State(), msClosed);
  StartInput();
  const unsigned device = in.DeviceID();
  EXPECT_FALSE(in.Open());
  in.SetDeviceID(device + 1);
  in.SetBufferSize(256);
  EXPECT_EQ(in.DeviceID(), device);
  EXPECT_EQ(in.BufferSize(), 512);
  EXPECT_EQ(inLog.errors, (std::vector<std::string>{
                              "You must open the device before calling this method",
                              "Error 4 : The device is already open",
                              "You can not change this property if State <> msClosed",
                              "You can not change this property if State <> msClosed",
                          }));
  EXPECT_EQ(in.State(), msStarted);
}

TEST_F(MidiPortsTest, OutputRefusesWhatItsStateDoesNotAllow) {
  const Bytes message = SysEx(7, 0);
  out.SendSysEx(message.data(), static_cast<int>(message.size()));
  OpenOutput();
  const int device = out.DeviceID();
  out.SendSysEx(message.data(), 0);
  out.SendSysEx(nullptr, 7);
  EXPECT_FALSE(out.Open());
  out.SetDeviceID(device == 0 ? 1 : 0);
  EXPECT_EQ(out.DeviceID(), device);
  const Bytes tooLong = SysEx(20000, 0);
  out.SendSysEx(tooLong.data(), static_cast<int>(tooLong.size()));
  ASSERT_EQ(outLog.errors.size(), 6u);
  for (size_t i : {0, 1, 2}) EXPECT_EQ(outLog.errors[i].rfind("Error 5 : ", 0), 0u) << i;
  EXPECT_EQ(outLog.errors[3], "Error 4 : The device is already open");
  EXPECT_EQ(outLog.errors[4], outLog.errors[3]);
  EXPECT_EQ(outLog.errors[5].rfind("Error 10 : ", 0), 0u) << outLog.errors[5];
  EXPECT_EQ(outLog.done, 0);
}

TEST_F(MidiPortsTest, SendSysExCopiesAndTellsEachMessageDone) {
  OpenOutput();
  Bytes first = SysEx(136, 1);
  const Bytes original = first;
  const Bytes second = SysEx(7, 2);
  out.SendSysEx(first.data(), static_cast<int>(first.size()));
  std::fill(first.begin(), first.end(), 0);
  out.SendSysEx(second.data(), static_cast<int>(second.size()));
  EXPECT_EQ(outLog.done, 0);
  ASSERT_TRUE(WaitFor([&] { return outLog.done == 2 && peer.Received().size() == 2; }));
  EXPECT_EQ(peer.Received(), (std::vector<Bytes>{original, second}));
  EXPECT_TRUE(outLog.errors.empty());
}

TEST_F(MidiPortsTest, DeviceThatGoesAwayClosesThePort) {
  StartInput();
  OpenOutput();
  peer.DropOutput();
  peer.DropInput();
  ASSERT_TRUE(WaitFor([&] { return in.State() == msClosed && out.State() == mosClosed; }));
  EXPECT_EQ(inLog.errors, std::vector<std::string>{"Error 6 : The device is no longer there"});
  EXPECT_EQ(outLog.errors, inLog.errors);
  EXPECT_EQ(inLog.closes, 1);
  EXPECT_EQ(outLog.closes, 1);
  // Closing again changes nothing and reports nothing.
  EXPECT_TRUE(in.Close());
  out.Close();
  EXPECT_EQ(inLog.errors.size(), 1u);
}

}  // namespace
}  // namespace tolmira
