// The MIDI ports against ports of this process on the JACK server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "DeviceTestSupport.h"
#include "SamplerPorts.h"
#include "devices/midi/MidiIn.h"
#include "devices/midi/MidiOut.h"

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

// A short System Exclusive message that carries a number, so that a gap or a
// change of order in a stream of them shows.
Bytes Numbered(int number) {
  return {0xF0, 0x7D, static_cast<uint8_t>((number >> 7) & 0x7F),
          static_cast<uint8_t>(number & 0x7F), 0xF7};
}

std::vector<Bytes> NumberedFrom(int first, int last) {
  std::vector<Bytes> messages;
  for (int number = first; number <= last; ++number) messages.push_back(Numbered(number));
  return messages;
}

int NumberOf(const Bytes& message) {
  return message.size() == 5 ? (message[2] << 7) | message[3] : -1;
}

// The other end of the cable: one JACK client of our own through libjack,
// as the fz-sampler program has it, with an output and an input, named after
// this process so that tests running side by side keep apart.
class Peer {
 public:
  Peer() : Peer("midi-test-" + std::to_string(getpid())) {}
  explicit Peer(const std::string& name)
      : ports_(sim::OpenJackPorts(name)), wake_(ports_->WakeFd(), QSocketNotifier::Read) {
    QObject::connect(&wake_, &QSocketNotifier::activated, [this] {
      ports_->DrainWake();
      for (sim::TArrived& arrived : ports_->TakeArrived())
        received_.push_back(std::move(arrived.Bytes));
    });
  }

  // As the ports list them.
  std::string OutputName() const { return "JACK: " + outName_; }
  std::string InputName() const { return "JACK: " + inName_; }

  void Send(const Bytes& message) { ports_->Send(message); }
  const std::vector<Bytes>& Received() const { return received_; }
  // The client and both its ports go.
  void Drop() {
    wake_.setEnabled(false);
    ports_.reset();
  }

 private:
  std::unique_ptr<sim::TSamplerPorts> ports_;
  QSocketNotifier wake_;
  const std::string outName_ = ports_->OutName();
  const std::string inName_ = ports_->InName();
  std::vector<Bytes> received_;
};

// Everything a port told its owner.
struct TLog {
  std::vector<Bytes> sysEx;
  std::vector<std::array<uint8_t, 3>> shortMessages;
  std::vector<uintptr_t> handles;
  std::vector<std::string> errors;
  std::vector<TDeviceErrorKind> kinds;
  int opens = 0;
  int closes = 0;
  int done = 0;

  void Add(const TDeviceError& error) {
    errors.push_back(error.Text);
    kinds.push_back(error.Kind);
  }
};

void Attach(TMidiIn& port, TLog& log) {
  port.OnMidiIn = [&log](TMidiIn&, PMidiInfo data) {
    log.handles.push_back(data->DeviceHandle);
    if (data->SysEx)
      log.sysEx.emplace_back(data->SysExData, data->SysExData + data->SysExLength);
    else
      log.shortMessages.push_back({data->Status, data->Data1, data->Data2});
  };
  port.OnMidiInError = [&log](TMidiIn&, const TDeviceError& error) { log.Add(error); };
  port.OnMidiOpen = [&log](TMidiIn&) { ++log.opens; };
  port.OnMidiClose = [&log](TMidiIn&) { ++log.closes; };
}

void Attach(TMidiOut& port, TLog& log) {
  port.OnMidiOut = [&log](TMidiOut&) { ++log.done; };
  port.OnMidiOutError = [&log](TMidiOut&, const TDeviceError& error) { log.Add(error); };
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
    ASSERT_TRUE(WaitFor([&] { return out.State() == mosOpen; }))
        << testing::PrintToString(outLog.errors);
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
  EXPECT_EQ(inLog.kinds, std::vector{TDeviceErrorKind::NoSuchDevice});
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
  ASSERT_TRUE(WaitFor([&] { return out.State() == mosOpen; }))
      << testing::PrintToString(outLog.errors);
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
  EXPECT_EQ(inLog.kinds, (std::vector{TDeviceErrorKind::WrongState, TDeviceErrorKind::AlreadyOpen,
                                      TDeviceErrorKind::WrongState, TDeviceErrorKind::WrongState}));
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
  EXPECT_EQ(outLog.kinds, (std::vector{TDeviceErrorKind::NotOpen, TDeviceErrorKind::NotOpen,
                                       TDeviceErrorKind::NotOpen, TDeviceErrorKind::AlreadyOpen,
                                       TDeviceErrorKind::AlreadyOpen, TDeviceErrorKind::TooLong}));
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
  peer.Drop();
  ASSERT_TRUE(WaitFor([&] { return in.State() == msClosed && out.State() == mosClosed; }));
  EXPECT_EQ(inLog.errors, std::vector<std::string>{"Error 6 : The device is no longer there"});
  EXPECT_EQ(outLog.errors, inLog.errors);
  EXPECT_EQ(inLog.kinds, std::vector{TDeviceErrorKind::DeviceGone});
  EXPECT_EQ(inLog.closes, 1);
  EXPECT_EQ(outLog.closes, 1);
  // Closing again changes nothing and reports nothing.
  EXPECT_TRUE(in.Close());
  out.Close();
  EXPECT_EQ(inLog.errors.size(), 1u);
}

TEST_F(MidiPortsTest, MessageSentFromTheOpenNoticeArrives) {
  // Each round opens the ports anew and sends from the open notice itself:
  // nothing may go out on a connection the server does not run yet.
  constexpr int kRounds = 10;
  in.SetDeviceID(static_cast<unsigned>(IndexOf(in, peer.OutputName())));
  out.SetDeviceID(IndexOf(out, peer.InputName()));
  in.OnMidiOpen = [&](TMidiIn&) { peer.Send(Numbered(++inLog.opens)); };
  out.OnMidiOpen = [&](TMidiOut& port) {
    const Bytes message = Numbered(++outLog.opens);
    port.SendSysEx(message.data(), static_cast<int>(message.size()));
  };
  for (int round = 1; round <= kRounds; ++round) {
    ASSERT_TRUE(in.Open());
    in.Start();
    ASSERT_TRUE(out.Open());
    const auto got = static_cast<size_t>(round);
    ASSERT_TRUE(WaitFor([&] { return inLog.sysEx.size() == got && peer.Received().size() == got; }))
        << "round " << round << ": in " << inLog.sysEx.size() << ", out " << peer.Received().size();
    EXPECT_TRUE(in.Close());
    out.Close();
    ASSERT_TRUE(WaitFor([&] { return in.State() == msClosed && out.State() == mosClosed; }));
  }
  EXPECT_EQ(inLog.sysEx, NumberedFrom(1, kRounds));
  EXPECT_EQ(peer.Received(), NumberedFrom(1, kRounds));
  EXPECT_TRUE(inLog.errors.empty());
  EXPECT_TRUE(outLog.errors.empty());
}

TEST_F(MidiPortsTest, PortsThatComeAndGoDisturbNoOtherPort) {
  // A steady input and output carry numbered messages both ways while other
  // ports of this process open and close on the same devices.
  constexpr int kMessages = 600;
  constexpr int kRounds = 20;
  StartInput();
  OpenOutput();
  ASSERT_TRUE(WaitFor([&] { return inLog.opens == 1; }));
  int toIn = 0;
  int toOut = 0;
  QElapsedTimer pace;
  pace.start();
  // One message each way at most every millisecond, while the loop runs.
  auto sendSome = [&] {
    if (pace.elapsed() < 1) return;
    pace.restart();
    if (toIn < kMessages) peer.Send(Numbered(++toIn));
    if (toOut < kMessages) {
      const Bytes message = Numbered(++toOut);
      out.SendSysEx(message.data(), static_cast<int>(message.size()));
    }
  };
  for (int round = 0; round < kRounds; ++round) {
    TMidiIn otherIn;
    TMidiOut otherOut;
    TLog otherInLog;
    TLog otherOutLog;
    Attach(otherIn, otherInLog);
    Attach(otherOut, otherOutLog);
    otherIn.SetDeviceID(static_cast<unsigned>(IndexOf(otherIn, peer.OutputName())));
    otherOut.SetDeviceID(IndexOf(otherOut, peer.InputName()));
    ASSERT_TRUE(otherIn.Open());
    otherIn.Start();
    ASSERT_TRUE(otherOut.Open());
    ASSERT_TRUE(WaitFor([&] {
      sendSome();
      return otherInLog.opens == 1 && otherOut.State() == mosOpen;
    }));
    EXPECT_TRUE(otherIn.Close());
    otherOut.Close();
    ASSERT_TRUE(WaitFor([&] {
      sendSome();
      return otherIn.State() == msClosed && otherOut.State() == mosClosed;
    }));
    // What the other input got is an unbroken run of the peer's messages.
    for (size_t i = 1; i < otherInLog.sysEx.size(); ++i)
      ASSERT_EQ(NumberOf(otherInLog.sysEx[i]), NumberOf(otherInLog.sysEx[i - 1]) + 1)
          << "round " << round;
    EXPECT_TRUE(otherInLog.errors.empty()) << otherInLog.errors.front();
    EXPECT_TRUE(otherOutLog.errors.empty()) << otherOutLog.errors.front();
  }
  ASSERT_TRUE(WaitFor([&] {
    sendSome();
    return inLog.sysEx.size() >= kMessages && peer.Received().size() >= kMessages &&
           outLog.done == kMessages;
  }));
  EXPECT_EQ(inLog.sysEx, NumberedFrom(1, kMessages));
  EXPECT_EQ(peer.Received(), NumberedFrom(1, kMessages));
  EXPECT_TRUE(inLog.errors.empty());
  EXPECT_TRUE(outLog.errors.empty());
}

}  // namespace
}  // namespace tolmira
