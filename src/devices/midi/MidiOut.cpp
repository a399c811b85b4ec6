#include "devices/midi/MidiOut.h"

#include <QMetaObject>

#include "devices/midi/MidiErrors.h"
#include "devices/midi/MidiSystems.h"

namespace tolmira {

namespace {

uintptr_t NextHandle() {
  static uintptr_t last = 0;
  return ++last;
}

}  // namespace

struct TMidiOut::TImpl {
  explicit TImpl(TMidiOut& self) : owner(self) {}

  void Report(const TDeviceError& error) {
    if (owner.OnMidiOutError) owner.OnMidiOutError(owner, error);
  }

  bool Open();
  void Close();
  void SendSysEx(const uint8_t* data, int length);
  void SetDeviceID(int id);

  void Opened();
  void PostDone();
  void Done();
  void Flushed();
  void PostClosed(uintptr_t closedHandle);
  void DeviceLost(TDeviceErrorKind kind);
  void Shut(bool deviceLost);

  TMidiOut& owner;
  std::vector<midi::TDevice> devices;
  int deviceId = 0;
  std::string productName;
  TMidiOutState state = mosClosed;
  uintptr_t handle = 0;
  // The open device, from an accepted Open to Close or the device's loss.
  std::unique_ptr<midi::TMidiPort> port;
  // The longest message the device's system takes, 0 for any.
  size_t messageLimit = 0;
  std::string systemName;
  bool openNoticeDue = false;
  // Close has been asked for; the device goes once what was sent has left.
  bool closing = false;
};

bool TMidiOut::TImpl::Open() {
  if (state == mosOpen || port) {
    Report(MidiError(TDeviceErrorKind::AlreadyOpen));
    return false;
  }
  if (deviceId < 0 || static_cast<size_t>(deviceId) >= devices.size()) {
    handle = 0;
    Report(MidiError(TDeviceErrorKind::NoSuchDevice));
    return false;
  }
  const midi::TDevice& chosen = devices[static_cast<size_t>(deviceId)];
  midi::TPortEvents events;
  // Open once what is sent reaches the device.
  events.Ready = [this] { Opened(); };
  events.Lost = [this](TDeviceErrorKind kind) { DeviceLost(kind); };
  events.Sent = [this](size_t count) {
    for (size_t i = 0; i < count; ++i) Done();
  };
  events.SendFailed = [this](const std::string& detail) {
    Report(MidiError(TDeviceErrorKind::SendRefused, detail));
  };
  events.Flushed = [this] { Flushed(); };
  TDeviceError error{};
  auto opened =
      chosen.System->Open(chosen, midi::TDirection::Output, &owner, std::move(events), error);
  if (!opened) {
    handle = 0;
    Report(error);
    return false;
  }
  port = std::move(opened);
  messageLimit = chosen.System->MessageLimit();
  systemName = chosen.System->Name();
  handle = NextHandle();
  closing = false;
  openNoticeDue = true;
  return true;
}

void TMidiOut::TImpl::Opened() {
  if (!openNoticeDue) return;
  openNoticeDue = false;
  state = mosOpen;
  if (owner.OnMidiOpen) owner.OnMidiOpen(owner);
}

void TMidiOut::TImpl::PostDone() {
  QMetaObject::invokeMethod(
      &owner, [this] { Done(); }, Qt::QueuedConnection);
}

void TMidiOut::TImpl::Done() {
  if (state == mosOpen && owner.OnMidiOut) owner.OnMidiOut(owner);
}

void TMidiOut::TImpl::PostClosed(uintptr_t closedHandle) {
  QMetaObject::invokeMethod(
      &owner,
      [this, closedHandle] {
        state = mosClosed;
        // A new Open may have come before this notice.
        if (handle == closedHandle && !port) handle = 0;
        if (owner.OnMidiClose) owner.OnMidiClose(owner);
      },
      Qt::QueuedConnection);
}

// Every message handed back gets its done notice before the close notice; a
// device that is still there is let go only once what was sent has left it,
// after the done notices of those messages.
void TMidiOut::TImpl::Shut(bool deviceLost) {
  // The open notice comes first, as it would have.
  if (openNoticeDue)
    QMetaObject::invokeMethod(
        &owner, [this] { Opened(); }, Qt::QueuedConnection);
  const size_t unsent = port->TakeBack(deviceLost);
  for (size_t i = 0; i < unsent; ++i) PostDone();
  if (deviceLost) {
    port.reset();
    PostClosed(handle);
    return;
  }
  closing = true;
  port->Flush();
}

void TMidiOut::TImpl::Flushed() {
  if (!closing || !port) return;
  port.reset();
  PostClosed(handle);
}

void TMidiOut::TImpl::Close() {
  if (port && !closing) Shut(false);
}

void TMidiOut::TImpl::DeviceLost(TDeviceErrorKind kind) {
  if (!port || closing) return;
  Shut(true);
  Report(MidiError(kind));
}

void TMidiOut::TImpl::SendSysEx(const uint8_t* data, int length) {
  if (state != mosOpen || !port || closing || !data || length <= 0) {
    Report(MidiError(TDeviceErrorKind::NotOpen));
    return;
  }
  const auto size = static_cast<size_t>(length);
  if (messageLimit != 0 && size > messageLimit) {
    Report(MidiError(TDeviceErrorKind::TooLong,
                     systemName + " carries at most " + std::to_string(messageLimit) + " bytes"));
    return;
  }
  port->Send(data, size);
}

void TMidiOut::TImpl::SetDeviceID(int id) {
  if (state == mosOpen || port) {
    Report(MidiError(TDeviceErrorKind::AlreadyOpen));
    return;
  }
  if (id < 0 || static_cast<size_t>(id) >= devices.size()) {
    Report(MidiError(TDeviceErrorKind::NoSuchDevice));
    return;
  }
  deviceId = id;
  productName = devices[static_cast<size_t>(id)].DisplayName;
}

TMidiOut::TMidiOut(QObject* owner) : QObject(owner), impl_(std::make_unique<TImpl>(*this)) {
  impl_->devices = midi::ListDevices(midi::TDirection::Output);
  if (!impl_->devices.empty()) impl_->SetDeviceID(0);
}

TMidiOut::~TMidiOut() {
  // No notices and no error texts from here: the owner is going away.
  OnMidiOutError = nullptr;
  impl_->port.reset();
}

bool TMidiOut::Open() { return impl_->Open(); }
void TMidiOut::Close() { impl_->Close(); }
void TMidiOut::SendSysEx(const uint8_t* data, int length) { impl_->SendSysEx(data, length); }

void TMidiOut::GetDeviceNames(std::vector<std::string>& list) const {
  list.clear();
  for (const auto& device : impl_->devices) list.push_back(device.DisplayName);
}

uintptr_t TMidiOut::MIDIOutHandle() const { return impl_->handle; }
TMidiOutState TMidiOut::State() const { return impl_->state; }
int TMidiOut::NoOfDevs() const { return static_cast<int>(impl_->devices.size()); }
int TMidiOut::DeviceID() const { return impl_->deviceId; }
void TMidiOut::SetDeviceID(int id) { impl_->SetDeviceID(id); }
std::string TMidiOut::ProductName() const { return impl_->productName; }
// The MIDI systems tell nothing of these; every device they offer is a port
// to other equipment or programs, which passes all channels through.
uint16_t TMidiOut::PID() const { return 0; }
uint16_t TMidiOut::MID() const { return 0; }
uint16_t TMidiOut::DriverVersion() const { return 0; }
uint16_t TMidiOut::Voices() const { return 0; }
uint16_t TMidiOut::Notes() const { return 0; }
uint16_t TMidiOut::ChannelMask() const { return 0xFFFF; }
TMidiOutTechnology TMidiOut::Technology() const { return mtMidiPort; }
TMidiOutSupport TMidiOut::Support() const { return {}; }

}  // namespace tolmira
