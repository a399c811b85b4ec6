#include "MidiOut.h"

#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "MidiErrors.h"
#include "MidiSystems.h"

namespace tolmira {

namespace {

using TClock = std::chrono::steady_clock;

// RtMidi's JACK back end queues what it is given in a ring of 16 KB that the
// server empties once a period, and drops what does not fit without a word.
// Messages therefore leave at most this fast, after a burst of this size;
// a real MIDI cable carries 3125 bytes a second.
constexpr double kBytesPerSecond = 128.0 * 1024;
constexpr double kBurstBytes = 8.0 * 1024;

uintptr_t NextHandle() {
  static uintptr_t last = 0;
  return ++last;
}

// What the sending thread shares with the port.
struct TOutputQueue {
  midi::TRtMidiErrors Errors;
  std::mutex Mutex;
  std::condition_variable Wake;
  std::deque<std::vector<uint8_t>> Messages;
  bool Stopping = false;
};

// Limits the rate at which bytes go to the system.
class TThrottle {
 public:
  // When a message of this length may go.
  TClock::time_point Earliest(size_t length) {
    Refill(TClock::now());
    // A long message waits for a full allowance, so that it fits whole.
    const double needed = std::min(static_cast<double>(length), kBurstBytes);
    if (tokens_ >= needed) return TClock::now();
    const auto wait = std::chrono::duration<double>((needed - tokens_) / kBytesPerSecond);
    return TClock::now() + std::chrono::duration_cast<TClock::duration>(wait);
  }
  void Spend(size_t length) {
    Refill(TClock::now());
    tokens_ -= static_cast<double>(length);
  }

 private:
  void Refill(TClock::time_point now) {
    const double elapsed = std::chrono::duration<double>(now - last_).count();
    tokens_ = std::min(kBurstBytes, tokens_ + elapsed * kBytesPerSecond);
    last_ = now;
  }
  double tokens_ = kBurstBytes;
  TClock::time_point last_ = TClock::now();
};

}  // namespace

struct TMidiOut::TImpl {
  explicit TImpl(TMidiOut& self) : owner(self) {}

  void Report(const std::string& text) {
    if (owner.OnMidiOutError) owner.OnMidiOutError(owner, text);
  }

  bool Open();
  void Close();
  void SendSysEx(const uint8_t* data, int length);
  void SetDeviceID(int id);

  void SendLoop(RtMidiOut* device, std::shared_ptr<TOutputQueue> shared);
  std::deque<std::vector<uint8_t>> StopSending();
  void ReleaseDevice();
  void PostDone(const std::string& error);
  void Done(const std::string& error);
  void PostClosed(uintptr_t closedHandle);
  void DeviceLost(uint64_t serial, int code);
  void Shut(bool deviceLost);

  TMidiOut& owner;
  std::vector<midi::TDevice> devices;
  int deviceId = 0;
  std::string productName;
  TMidiOutState state = mosClosed;
  uintptr_t handle = 0;
  // The open device, from an accepted Open to Close or the device's loss.
  std::unique_ptr<RtMidiOut> port;
  std::shared_ptr<TOutputQueue> queue;
  std::thread sender;
  std::unique_ptr<midi::TDeviceWatch> watch;
  std::unique_ptr<midi::TConnectionWait> connecting;
  uint64_t serial = 0;
  // Close has been asked for; the device goes once what was sent has left.
  bool closing = false;
  // How long a message handed to the system may take to leave it.
  int flushMs = 0;
};

bool TMidiOut::TImpl::Open() {
  if (state == mosOpen || port) {
    Report(MidiErrorText(meAllocated));
    return false;
  }
  if (deviceId < 0 || static_cast<size_t>(deviceId) >= devices.size()) {
    handle = 0;
    Report(MidiErrorText(meBadDeviceID));
    return false;
  }
  const midi::TDevice& chosen = devices[static_cast<size_t>(deviceId)];
  auto opened = std::make_shared<TOutputQueue>();
  std::string ourPort;
  std::string error;
  auto device = midi::OpenOutput(chosen, opened->Errors, ourPort, error);
  if (!device) {
    handle = 0;
    Report(error);
    return false;
  }
  port = std::move(device);
  queue = std::move(opened);
  handle = NextHandle();
  closing = false;
  flushMs = midi::FlushMilliseconds(chosen);
  sender = std::thread(&TImpl::SendLoop, this, port.get(), queue);
  const uint64_t current = ++serial;
  watch = std::make_unique<midi::TDeviceWatch>(
      &owner, chosen, midi::TDirection::Output,
      [this, current](int code) { DeviceLost(current, code); });
  // Open once what is sent reaches the device.
  connecting = std::make_unique<midi::TConnectionWait>(&owner, chosen, std::move(ourPort), [this] {
    state = mosOpen;
    if (owner.OnMidiOpen) owner.OnMidiOpen(owner);
  });
  return true;
}

void TMidiOut::TImpl::SendLoop(RtMidiOut* device, std::shared_ptr<TOutputQueue> shared) {
  TThrottle throttle;
  std::unique_lock lock(shared->Mutex);
  for (;;) {
    shared->Wake.wait(lock, [&] { return shared->Stopping || !shared->Messages.empty(); });
    if (shared->Stopping) return;
    const auto due = throttle.Earliest(shared->Messages.front().size());
    if (shared->Wake.wait_until(lock, due, [&] { return shared->Stopping; })) return;
    std::vector<uint8_t> message = std::move(shared->Messages.front());
    shared->Messages.pop_front();
    lock.unlock();
    throttle.Spend(message.size());
    shared->Errors.Clear();
    device->sendMessage(message.data(), message.size());
    PostDone(shared->Errors.Take());
    lock.lock();
  }
}

// The messages not yet handed to the system come back, as a reset gives them back.
std::deque<std::vector<uint8_t>> TMidiOut::TImpl::StopSending() {
  std::deque<std::vector<uint8_t>> unsent;
  {
    std::lock_guard lock(queue->Mutex);
    queue->Stopping = true;
    unsent.swap(queue->Messages);
  }
  queue->Wake.notify_all();
  if (sender.joinable()) sender.join();
  return unsent;
}

void TMidiOut::TImpl::ReleaseDevice() {
  const bool serverGone = watch && watch->ServerGone();
  watch.reset();
  queue->Errors.Clear();
  midi::ReleasePort(std::move(port), serverGone, queue);
  const std::string failure = queue->Errors.Take();
  if (!failure.empty()) Report(MidiErrorText(meSystemError, failure));
}

void TMidiOut::TImpl::PostDone(const std::string& error) {
  QMetaObject::invokeMethod(
      &owner,
      [this, error] {
        if (flushMs == 0 || !error.empty())
          Done(error);
        else
          QTimer::singleShot(flushMs, &owner, [this, error] { Done(error); });
      },
      Qt::QueuedConnection);
}

void TMidiOut::TImpl::Done(const std::string& error) {
  if (!error.empty()) {
    Report(MidiErrorText(meSendFailed, error));
    return;
  }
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
  connecting->Finish();
  const auto unsent = StopSending();
  for (size_t i = 0; i < unsent.size(); ++i) PostDone({});
  if (deviceLost) {
    ReleaseDevice();
    PostClosed(handle);
    return;
  }
  closing = true;
  QTimer::singleShot(flushMs, &owner, [this, closed = serial] {
    if (closed != serial || !port) return;
    ReleaseDevice();
    PostClosed(handle);
  });
}

void TMidiOut::TImpl::Close() {
  if (port && !closing) Shut(false);
}

void TMidiOut::TImpl::DeviceLost(uint64_t lostSerial, int code) {
  if (lostSerial != serial || !port || closing) return;
  Shut(true);
  Report(MidiErrorText(code));
}

void TMidiOut::TImpl::SendSysEx(const uint8_t* data, int length) {
  if (state != mosOpen || !port || closing || !data || length <= 0) {
    Report(MidiErrorText(meInvalidHandle));
    return;
  }
  const auto size = static_cast<size_t>(length);
  if (devices[static_cast<size_t>(deviceId)].Api == RtMidi::UNIX_JACK &&
      size > midi::kJackMessageLimit) {
    Report(MidiErrorText(
        meTooLong, "JACK carries at most " + std::to_string(midi::kJackMessageLimit) + " bytes"));
    return;
  }
  {
    std::lock_guard lock(queue->Mutex);
    queue->Messages.emplace_back(data, data + size);
  }
  queue->Wake.notify_one();
}

void TMidiOut::TImpl::SetDeviceID(int id) {
  if (state == mosOpen || port) {
    Report(MidiErrorText(meAllocated));
    return;
  }
  if (id < 0 || static_cast<size_t>(id) >= devices.size()) {
    Report(MidiErrorText(meBadDeviceID));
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
  if (impl_->port) {
    impl_->StopSending();
    impl_->ReleaseDevice();
  }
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
// RtMidi tells nothing of these; every device it offers is a port to other
// equipment or programs, which passes all channels through.
uint16_t TMidiOut::PID() const { return 0; }
uint16_t TMidiOut::MID() const { return 0; }
uint16_t TMidiOut::DriverVersion() const { return 0; }
uint16_t TMidiOut::Voices() const { return 0; }
uint16_t TMidiOut::Notes() const { return 0; }
uint16_t TMidiOut::ChannelMask() const { return 0xFFFF; }
TMidiOutTechnology TMidiOut::Technology() const { return mtMidiPort; }
TMidiOutSupport TMidiOut::Support() const { return {}; }

}  // namespace tolmira
