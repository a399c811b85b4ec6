/*
 * Receives MIDI from one input device and hands it to the owner's handlers on the owner's thread.
 * RtMidi's input thread only puts copies into a locked queue and posts a call; the event loop then
 * has them assembled into events, which wait in order until they are delivered. Open connects the
 * device, Start lets input through, Stop discards what is waiting, and Close gives up the device
 * at once, while the closed state and its notice follow through the event loop. Each opening gets
 * its own queue and serial, so late calls from an earlier one are ignored.
 */
#include "MidiIn.h"

#include <QMetaObject>
#include <deque>
#include <mutex>

#include "MidiErrors.h"
#include "MidiSystems.h"
#include "fz/SysExAssembler.h"

namespace tolmira {

namespace {

constexpr int kDefaultBufferSize = 512;
// Input waiting for the event loop beyond this counts as an overflow.
constexpr size_t kQueueLimit = size_t{4} << 20;

constexpr char kNotOpened[] = "You must open the device before calling this method";
constexpr char kNotClosed[] = "You can not change this property if State <> msClosed";
constexpr char kOverflow[] = "MIDI IN overflow";
constexpr char kInvalidSysEx[] = "Invalid System Exclusive message";

uintptr_t NextHandle() {
  static uintptr_t last = 0;
  return ++last;
}

// What RtMidi's input thread shares with the port: the thread only appends
// copies of what arrives and asks the event loop to take them.
struct TInputQueue {
  midi::TRtMidiErrors Errors;
  std::mutex Mutex;
  std::deque<std::vector<uint8_t>> Messages;
  size_t Bytes = 0;
  bool Accepting = false;
  bool Overflowed = false;
  bool DrainPosted = false;
  // Null once the port has let the device go.
  QObject* Receiver = nullptr;
  std::function<void()> Drain;
};

void OnInput(double, std::vector<unsigned char>* message, void* user) {
  auto* queue = static_cast<TInputQueue*>(user);
  std::lock_guard lock(queue->Mutex);
  if (!queue->Receiver || !queue->Accepting || !message || message->empty()) return;
  // Bytes never exceeds the limit, so the subtraction cannot wrap. With 4194300 bytes waiting of
  // 4194304, a message of 4 still fits, and one of 5 is dropped and marked as an overflow.
  if (message->size() > kQueueLimit - queue->Bytes) {
    queue->Overflowed = true;
  } else {
    queue->Bytes += message->size();
    queue->Messages.emplace_back(message->begin(), message->end());
  }
  // One posted call takes everything that has gathered, so no other is posted until Drain clears
  // the flag.
  if (!queue->DrainPosted) {
    queue->DrainPosted = true;
    QMetaObject::invokeMethod(queue->Receiver, queue->Drain, Qt::QueuedConnection);
  }
}

}  // namespace

struct TMidiIn::TImpl {
  explicit TImpl(TMidiIn& self) : owner(self), assembler(kDefaultBufferSize) {}

  void Report(const std::string& text) {
    if (owner.OnMidiInError) owner.OnMidiInError(owner, text);
  }

  bool Open();
  void Start();
  void Stop();
  bool Close();
  void SetDeviceID(unsigned id);
  void SetBufferSize(int size);

  void ReleaseDevice();
  void PostClosed();
  void DeviceLost(uint64_t serial, int code);
  void Drain(const TInputQueue* from);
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
  std::unique_ptr<RtMidiIn> port;
  std::shared_ptr<TInputQueue> queue;
  std::unique_ptr<midi::TDeviceWatch> watch;
  std::unique_ptr<midi::TConnectionWait> connecting;
  uint64_t serial = 0;
  TSysExAssembler assembler;
  // Complete input not yet handed on; a handler that runs the event loop
  // takes the next one from here, so the order holds.
  std::deque<TMidiInEvent> ready;
};

bool TMidiIn::TImpl::Open() {
  if (state != msClosed) {
    Report(MidiErrorText(meAllocated));
    return false;
  }
  if (deviceId >= devices.size()) {
    handle = 0;
    Report(MidiErrorText(meBadDeviceID));
    return false;
  }
  const midi::TDevice& chosen = devices[deviceId];
  auto opened = std::make_shared<TInputQueue>();
  std::string ourPort;
  std::string error;
  auto device = midi::OpenInput(chosen, opened->Errors, OnInput, opened.get(), ourPort, error);
  if (!device) {
    handle = 0;
    Report(error);
    return false;
  }
  {
    // The callback is already in place here but drops input while Receiver is null; it takes the
    // same lock, so it sees both fields set or neither.
    std::lock_guard lock(opened->Mutex);
    opened->Receiver = &owner;
    opened->Drain = [this, from = opened.get()] { Drain(from); };
  }
  port = std::move(device);
  queue = std::move(opened);
  handle = NextHandle();
  state = msOpened;
  const uint64_t current = ++serial;
  watch = std::make_unique<midi::TDeviceWatch>(
      &owner, chosen, midi::TDirection::Input,
      [this, current](int code) { DeviceLost(current, code); });
  // The open notice once what the device sends reaches the port.
  connecting = std::make_unique<midi::TConnectionWait>(&owner, chosen, std::move(ourPort), [this] {
    if (owner.OnMidiOpen) owner.OnMidiOpen(owner);
  });
  return true;
}

void TMidiIn::TImpl::Start() {
  if (state != msOpened) {
    Report(kNotOpened);
    return;
  }
  if (!port) {
    // Closed already; only its notice is still to come.
    Report(MidiErrorText(meInvalidHandle));
    return;
  }
  assembler.Reset();
  ready.clear();
  {
    // DrainPosted stays as it is: a call still under way from before will clear it.
    std::lock_guard lock(queue->Mutex);
    queue->Messages.clear();
    queue->Bytes = 0;
    queue->Accepting = true;
  }
  state = msStarted;
}

// Also ends a Drain loop that is delivering further up the stack, which checks the state before
// each event.
void TMidiIn::TImpl::Stop() {
  if (state != msStarted) return;
  if (queue) {
    std::lock_guard lock(queue->Mutex);
    queue->Accepting = false;
    queue->Messages.clear();
    queue->Bytes = 0;
  }
  assembler.Reset();
  ready.clear();
  state = msOpened;
}

// Returns before the port counts as closed: port is null at once, but state stays msOpened until
// the posted notice runs, and Open is refused until then.
bool TMidiIn::TImpl::Close() {
  if (state == msClosed) return true;
  if (state == msStarted) Stop();
  // A close, or the loss of the device, is already under way.
  if (!port) return true;
  ReleaseDevice();
  PostClosed();
  return true;
}

void TMidiIn::TImpl::ReleaseDevice() {
  // The open notice comes first, as it would have.
  if (connecting) connecting->Finish();
  const bool serverGone = watch && watch->ServerGone();
  watch.reset();
  {
    // OnInput tests both fields under the same lock, so from here on it neither stores nor posts
    // anything.
    std::lock_guard lock(queue->Mutex);
    queue->Receiver = nullptr;
    queue->Accepting = false;
  }
  // Emptied first, so that errors left from earlier are not reported as a failure of the release.
  queue->Errors.Clear();
  midi::ReleasePort(std::move(port), serverGone, queue);
  const std::string failure = queue->Errors.Take();
  if (!failure.empty()) Report(MidiErrorText(meSystemError, failure));
}

// Queued so that a Close called from a handler returns first. Qt drops the call if the owner is
// destroyed before it runs, so the captured pointer is not used after that.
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

// A null port means that Close has already given up the device and posted its notice, so a second
// one must not follow. The error goes out last, when the device is already released.
void TMidiIn::TImpl::DeviceLost(uint64_t lostSerial, int code) {
  if (lostSerial != serial || !port) return;
  Stop();
  ReleaseDevice();
  PostClosed();
  Report(MidiErrorText(code));
}

void TMidiIn::TImpl::Drain(const TInputQueue* from) {
  if (queue.get() != from) return;
  std::deque<std::vector<uint8_t>> arrived;
  bool overflowed = false;
  {
    // Swapping keeps the lock short; assembling and the handlers run without it, so the input
    // thread does not wait for them.
    std::lock_guard lock(queue->Mutex);
    arrived.swap(queue->Messages);
    queue->Bytes = 0;
    overflowed = queue->Overflowed;
    queue->Overflowed = false;
    queue->DrainPosted = false;
  }
  if (overflowed) Report(kOverflow);
  // The overflow handler may have stopped or closed the port, and input gathered before a stop is
  // not delivered.
  if (state != msStarted) return;
  std::vector<TMidiInEvent> events;
  for (const auto& message : arrived) assembler.Feed(message.data(), message.size(), events);
  for (TMidiInEvent& event : events) ready.push_back(std::move(event));
  while (!ready.empty() && state == msStarted) {
    // Moved out before the handler runs: a Stop inside it empties ready, and a nested Drain takes
    // the next event, while this one stays whole.
    const TMidiInEvent event = std::move(ready.front());
    ready.pop_front();
    Deliver(event);
  }
}

// A broken SysEx is reported whatever the filter. SysExData points into the event, so it holds
// only during the handler's call.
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
      Report(kInvalidSysEx);
      return;
  }
  owner.OnMidiIn(owner, &info);
}

void TMidiIn::TImpl::SetDeviceID(unsigned id) {
  if (state != msClosed) {
    Report(kNotClosed);
    return;
  }
  // Kept even when it is out of range; Open then refuses it, and productName stays that of the
  // last good one.
  deviceId = id;
  if (id >= devices.size()) {
    Report(MidiErrorText(meBadDeviceID));
    return;
  }
  productName = devices[id].DisplayName;
}

void TMidiIn::TImpl::SetBufferSize(int size) {
  if (state != msClosed) {
    Report(kNotClosed);
    return;
  }
  if (size < 1) {
    Report(MidiErrorText(meBadBufferSize));
    return;
  }
  bufferSize = size;
  assembler.SetPieceSize(static_cast<size_t>(size));
}

TMidiIn::TMidiIn(QObject* owner) : QObject(owner), impl_(std::make_unique<TImpl>(*this)) {
  impl_->devices = midi::ListDevices(midi::TDirection::Input);
  if (!impl_->devices.empty()) impl_->SetDeviceID(0);
}

TMidiIn::~TMidiIn() {
  // No notices and no error texts from here: the owner is going away.
  OnMidiInError = nullptr;
  impl_->Stop();
  // Skipped when Close or a loss has already given up the port. No closed notice is posted.
  if (impl_->port) impl_->ReleaseDevice();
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
// RtMidi tells none of these three.
uint16_t TMidiIn::DriverVersion() const { return 0; }
uint16_t TMidiIn::ManuID() const { return 0; }
uint16_t TMidiIn::ProductID() const { return 0; }
std::string TMidiIn::ProductName() const { return impl_->productName; }

}  // namespace tolmira
