/*
 * Runs one MIDI input device as a small state machine and turns its raw bytes into messages for
 * the handlers. Open leads from msClosed to msOpened, Start to msStarted, Stop back to msOpened,
 * and Close queues the step to msClosed. Bytes enter from the port through Arrived, pass the
 * assembler into the ready queue and leave through Deliver. The port pointer, not the state, tells
 * whether the device is still held, since Close and a loss drop it before the state becomes
 * msClosed.
 */
#include "devices/midi/MidiIn.h"

#include <QMetaObject>
#include <deque>

#include "devices/midi/MidiErrors.h"
#include "devices/midi/MidiSystems.h"
#include "midi/SysExAssembler.h"

namespace tolmira {

namespace {

constexpr int kDefaultBufferSize = 512;

constexpr char kNotOpened[] = "You must open the device before calling this method";
constexpr char kNotClosed[] = "You can not change this property if State <> msClosed";
constexpr char kOverflow[] = "MIDI IN overflow";
constexpr char kInvalidSysEx[] = "Invalid System Exclusive message";

uintptr_t NextHandle() {
  // Counting starts at 1, which leaves 0 to mean no open device.
  static uintptr_t last = 0;
  return ++last;
}

}  // namespace

struct TMidiIn::TImpl {
  explicit TImpl(TMidiIn& self) : owner(self), assembler(kDefaultBufferSize) {}

  void Report(const TDeviceError& error) {
    if (owner.OnMidiInError) owner.OnMidiInError(owner, error);
  }

  bool Open();
  void Start();
  void Stop();
  bool Close();
  void SetDeviceID(unsigned id);
  void SetBufferSize(int size);

  void ReleaseDevice();
  void PostClosed();
  void Opened();
  void DeviceLost(TDeviceErrorKind kind);
  void Arrived(const uint8_t* data, size_t length);
  void Deliver(const TMidiInEvent& event);

  TMidiIn& owner;
  std::vector<midi::TDevice> devices;
  unsigned deviceId = 0;
  std::string productName;
  int bufferSize = kDefaultBufferSize;
  TMidiState state = msClosed;
  TMidiFilter filter = mfAll;
  uintptr_t handle = 0;
  // The open device; null again from Close, or from the device's loss, on.
  std::unique_ptr<midi::TMidiPort> port;
  // The open notice is still to come.
  bool openNoticeDue = false;
  TSysExAssembler assembler;
  // Complete input not yet handed on; a handler that runs the event loop
  // takes the next one from here, so the order holds.
  std::deque<TMidiInEvent> ready;
};

bool TMidiIn::TImpl::Open() {
  // Still true after Close until its queued notice has run, so a reopen has to wait for
  // OnMidiClose.
  if (state != msClosed) {
    Report(MidiError(TDeviceErrorKind::AlreadyOpen));
    return false;
  }
  // Also catches an empty list: with no devices even the initial id 0 is refused.
  if (deviceId >= devices.size()) {
    handle = 0;
    Report(MidiError(TDeviceErrorKind::NoSuchDevice));
    return false;
  }
  const midi::TDevice& chosen = devices[deviceId];
  midi::TPortEvents events;
  // The open notice once what the device sends reaches the port.
  events.Ready = [this] { Opened(); };
  events.Lost = [this](TDeviceErrorKind kind) { DeviceLost(kind); };
  events.Received = [this](const uint8_t* data, size_t length) { Arrived(data, length); };
  events.Overflowed = [this] { Report({TDeviceErrorKind::InputOverflow, kOverflow}); };
  TDeviceError error{};
  auto opened =
      chosen.System->Open(chosen, midi::TDirection::Input, &owner, std::move(events), error);
  if (!opened) {
    handle = 0;
    Report(error);
    return false;
  }
  port = std::move(opened);
  handle = NextHandle();
  state = msOpened;
  openNoticeDue = true;
  return true;
}

void TMidiIn::TImpl::Opened() {
  // The port's Ready and the call queued by ReleaseDevice both end here; the flag lets only one
  // through.
  if (!openNoticeDue) return;
  openNoticeDue = false;
  if (owner.OnMidiOpen) owner.OnMidiOpen(owner);
}

void TMidiIn::TImpl::Start() {
  if (state != msOpened) {
    Report({TDeviceErrorKind::WrongState, kNotOpened});
    return;
  }
  if (!port) {
    // Closed already; only its notice is still to come.
    Report(MidiError(TDeviceErrorKind::NotOpen));
    return;
  }
  // Cleared before the port accepts anything, so no half message of an earlier run joins the new
  // one.
  assembler.Reset();
  ready.clear();
  port->Accept(true);
  state = msStarted;
}

void TMidiIn::TImpl::Stop() {
  if (state != msStarted) return;
  if (port) port->Accept(false);
  assembler.Reset();
  ready.clear();
  state = msOpened;
}

bool TMidiIn::TImpl::Close() {
  if (state == msClosed) return true;
  if (state == msStarted) Stop();
  // A close, or the loss of the device, is already under way.
  if (!port) return true;
  ReleaseDevice();
  PostClosed();
  return true;
}

// A Ready still queued by the port dies with it, so the open notice is queued anew here. Call this
// before PostClosed, whose notice must come second.
void TMidiIn::TImpl::ReleaseDevice() {
  port.reset();
  // The open notice comes first, as it would have.
  if (openNoticeDue)
    QMetaObject::invokeMethod(
        &owner, [this] { Opened(); }, Qt::QueuedConnection);
}

// State and handle change only when the queued call runs. Until then State gives msOpened, and a
// second Close returns true without a second notice.
void TMidiIn::TImpl::PostClosed() {
  QMetaObject::invokeMethod(
      &owner,
      [this] {
        state = msClosed;
        handle = 0;
        if (owner.OnMidiClose) owner.OnMidiClose(owner);
      },
      Qt::QueuedConnection);
}

// Ends as Close does, but reports an error as well; the handler gets it first because the close
// notice waits in the event loop.
void TMidiIn::TImpl::DeviceLost(TDeviceErrorKind kind) {
  if (!port) return;
  Stop();
  ReleaseDevice();
  PostClosed();
  Report(MidiError(kind));
}

void TMidiIn::TImpl::Arrived(const uint8_t* data, size_t length) {
  if (state != msStarted) return;
  std::vector<TMidiInEvent> events;
  assembler.Feed(data, length, events);
  for (TMidiInEvent& event : events) ready.push_back(std::move(event));
  // Suppose A and B are ready and the handler of A runs the event loop, where C arrives: the
  // nested call delivers B and C, and this loop then finds the queue empty. The state is checked
  // each time because a handler may stop the input.
  while (!ready.empty() && state == msStarted) {
    // Moved out first, as a handler that calls Stop empties the queue while this event is still in
    // use.
    const TMidiInEvent event = std::move(ready.front());
    ready.pop_front();
    Deliver(event);
  }
}

// Events the filter excludes are dropped silently, but a broken System Exclusive message is
// reported whatever the filter.
void TMidiIn::TImpl::Deliver(const TMidiInEvent& event) {
  TMidiInfo info;
  info.DeviceHandle = handle;
  switch (event.Kind) {
    case TMidiInEvent::ekSysExPiece:
      if (filter == mfMessagesOnly || !owner.OnMidiIn) return;
      info.SysEx = true;
      info.SysExData = event.SysEx.data();
      info.SysExLength = static_cast<int>(event.SysEx.size());
      break;
    case TMidiInEvent::ekShortMessage:
      if (filter == mfSysexOnly || !owner.OnMidiIn) return;
      info.Status = event.Status;
      info.Data1 = event.Data1;
      info.Data2 = event.Data2;
      break;
    case TMidiInEvent::ekBrokenSysEx:
      Report({TDeviceErrorKind::BrokenSysEx, kInvalidSysEx});
      return;
  }
  owner.OnMidiIn(owner, &info);
}

void TMidiIn::TImpl::SetDeviceID(unsigned id) {
  if (state != msClosed) {
    Report({TDeviceErrorKind::WrongState, kNotClosed});
    return;
  }
  // Kept even when out of range: DeviceID reads it back, ProductName stays as it was and Open
  // refuses it.
  deviceId = id;
  if (id >= devices.size()) {
    Report(MidiError(TDeviceErrorKind::NoSuchDevice));
    return;
  }
  productName = devices[id].DisplayName;
}

void TMidiIn::TImpl::SetBufferSize(int size) {
  // Stop has reset the assembler before the state becomes msClosed, so the piece size does not
  // change under a half message.
  if (state != msClosed) {
    Report({TDeviceErrorKind::WrongState, kNotClosed});
    return;
  }
  if (size < 1) {
    Report(MidiError(TDeviceErrorKind::BufferTooSmall));
    return;
  }
  bufferSize = size;
  assembler.SetPieceSize(static_cast<size_t>(size));
}

TMidiIn::TMidiIn(QObject* owner) : QObject(owner), impl_(std::make_unique<TImpl>(*this)) {
  // Read once, so device numbers hold for the life of this object and devices that appear later
  // are not listed.
  impl_->devices = midi::ListDevices(midi::TDirection::Input);
  if (!impl_->devices.empty()) impl_->SetDeviceID(0);
}

TMidiIn::~TMidiIn() {
  // No notices and no error texts from here: the owner is going away.
  OnMidiInError = nullptr;
  impl_->Stop();
  impl_->port.reset();
}

bool TMidiIn::Open() { return impl_->Open(); }
void TMidiIn::Start() { impl_->Start(); }
void TMidiIn::Stop() { impl_->Stop(); }
bool TMidiIn::Close() { return impl_->Close(); }

void TMidiIn::GetDeviceNames(std::vector<std::string>& list) const {
  list.clear();
  for (const auto& device : impl_->devices) list.push_back(device.DisplayName);
}

uintptr_t TMidiIn::MIDIINHandle() const { return impl_->handle; }
TMidiState TMidiIn::State() const { return impl_->state; }
int TMidiIn::NoOfDevs() const { return static_cast<int>(impl_->devices.size()); }
int TMidiIn::BufferSize() const { return impl_->bufferSize; }
void TMidiIn::SetBufferSize(int size) { impl_->SetBufferSize(size); }
unsigned TMidiIn::DeviceID() const { return impl_->deviceId; }
void TMidiIn::SetDeviceID(unsigned id) { impl_->SetDeviceID(id); }
TMidiFilter TMidiIn::Filter() const { return impl_->filter; }
void TMidiIn::SetFilter(TMidiFilter filter) { impl_->filter = filter; }
// The MIDI systems tell none of these three.
uint16_t TMidiIn::DriverVersion() const { return 0; }
uint16_t TMidiIn::ManuID() const { return 0; }
uint16_t TMidiIn::ProductID() const { return 0; }
std::string TMidiIn::ProductName() const { return impl_->productName; }

}  // namespace tolmira
