#include "devices/midi/MidiRtSystems.h"

#include <RtMidi.h>

#include <QSocketNotifier>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "devices/midi/MidiErrors.h"
#include "devices/midi/MidiEventPost.h"
#include "rt/MessageRing.h"
#include "rt/WakeFd.h"

#if __has_include(<dlfcn.h>) && __has_include(<unistd.h>)
#define TOLMIRA_POSIX 1
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace tolmira::midi {

namespace {

constexpr char kInputClient[] = "tolmira-in";
constexpr char kOutputClient[] = "tolmira-out";
constexpr char kInputPort[] = "in";
constexpr char kOutputPort[] = "out";
constexpr int kCheckMs = 1000;
// Input waiting for the event loop beyond this counts as an overflow.
constexpr size_t kInputRingBytes = size_t{4} << 20;

#ifdef TOLMIRA_POSIX
// alsa-lib's own handler type, so that its header is not needed.
using TAlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err,
                                   const char* fmt, ...);

void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

void* AlsaLibrary() { return dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD); }
#endif

// alsa-lib prints every failure ("ALSA lib seq_hw.c: ... open /dev/snd/seq
// failed") on the console; the ports report failures in their own texts.
void QuietLibraries() {
  static std::once_flag once;
  std::call_once(once, [] {
#ifdef TOLMIRA_POSIX
    if (void* library = AlsaLibrary()) {
      using TSetHandler = int (*)(TAlsaErrorHandler);
      auto setHandler = reinterpret_cast<TSetHandler>(dlsym(library, "snd_lib_error_set_handler"));
      if (setHandler) setHandler(QuietAlsa);
    }
#endif
  });
}

// Why the ALSA sequencer cannot be opened now; empty when it can. Asked of
// alsa-lib itself where RtMidi brought it in.
std::string AlsaSequencerFailure() {
#ifdef TOLMIRA_POSIX
  QuietLibraries();
  void* library = AlsaLibrary();
  using TOpen = int (*)(void** handle, const char* name, int streams, int mode);
  using TClose = int (*)(void* handle);
  auto open = library ? reinterpret_cast<TOpen>(dlsym(library, "snd_seq_open")) : nullptr;
  auto close = library ? reinterpret_cast<TClose>(dlsym(library, "snd_seq_close")) : nullptr;
  if (open && close) {
    constexpr int kDuplex = 3;  // SND_SEQ_OPEN_DUPLEX
    void* sequencer = nullptr;
    const int result = open(&sequencer, "default", kDuplex, 0);
    if (result < 0) return std::strerror(-result);
    close(sequencer);
    return {};
  }
  // Without it RtMidi's ALSA back end fails, after printing its complaint.
  if (access("/dev/snd/seq", R_OK | W_OK) != 0) return std::strerror(errno);
#endif
  return {};
}

void SwallowErrors(RtMidiError::Type, const std::string&, void*) {}

// The first text RtMidi reports through its error callback after Clear.
// RtMidi calls it on the thread of the call that failed.
class TRtMidiErrors {
 public:
  static void Callback(RtMidiError::Type type, const std::string& text, void* self) {
    if (type == RtMidiError::DEBUG_WARNING) return;
    auto* errors = static_cast<TRtMidiErrors*>(self);
    std::lock_guard lock(errors->mutex_);
    if (errors->text_.empty()) errors->text_ = text.empty() ? "no details" : text;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    text_.clear();
  }
  std::string Take() {
    std::lock_guard lock(mutex_);
    std::string text;
    text.swap(text_);
    return text;
  }

 private:
  std::mutex mutex_;
  std::string text_;
};

template <class TPort>
std::unique_ptr<TPort> CreatePort(RtMidi::Api api, const char* clientName, std::string& error) {
  QuietLibraries();
  try {
    auto port = std::make_unique<TPort>(api, clientName);
    port->setErrorCallback(SwallowErrors, nullptr);
    return port;
  } catch (const RtMidiError& failure) {
    error = failure.getMessage();
    return nullptr;
  }
}

std::vector<std::string> PortNames(RtMidi& port) {
  std::vector<std::string> names;
  const unsigned count = port.getPortCount();
  for (unsigned i = 0; i < count; ++i) names.push_back(port.getPortName(i));
  return names;
}

// RtMidi's names of every port of the system, through a client made for the
// purpose; empty, with the reason, when there is no client.
std::vector<std::string> SystemPortNames(RtMidi::Api api, TDirection direction,
                                         std::string& failure) {
  if (direction == TDirection::Input) {
    auto port = CreatePort<RtMidiIn>(api, kInputClient, failure);
    return port ? PortNames(*port) : std::vector<std::string>{};
  }
  auto port = CreatePort<RtMidiOut>(api, kOutputClient, failure);
  return port ? PortNames(*port) : std::vector<std::string>{};
}

// The device is gone once the system lists it no more.
void WatchDeviceLoss(TEventPost& post, RtMidi::Api api, const TDevice& device,
                     TDirection direction) {
  post.WatchLoss(kCheckMs, [api, direction, name = device.SystemName] {
    std::string ignored;
    const auto names = SystemPortNames(api, direction, ignored);
    return std::find(names.begin(), names.end(), name) == names.end()
               ? std::optional(TDeviceErrorKind::DeviceGone)
               : std::nullopt;
  });
}

// RtMidi names an ALSA port "client name:port name client:port"; a user
// knows it by its address and port name.
std::string AlsaDisplayName(const std::string& name) {
  const size_t space = name.rfind(' ');
  const size_t colon = name.find(':');
  if (space == std::string::npos || colon == std::string::npos || colon > space)
    return "ALSA: " + name;
  return "ALSA: " + name.substr(space + 1) + " " + name.substr(colon + 1, space - colon - 1);
}

// RtMidi's position of the device, looked up by name just before and checked
// just after, since ports may come and go meanwhile.
template <class TPort>
bool OpenByPosition(TPort& port, const TDevice& device, const char* portName, TRtMidiErrors& errors,
                    TDeviceError& error) {
  const std::vector<std::string> names = PortNames(port);
  const auto found = std::find(names.begin(), names.end(), device.SystemName);
  if (found == names.end()) {
    error = MidiError(TDeviceErrorKind::DeviceGone);
    return false;
  }
  const auto position = static_cast<unsigned>(found - names.begin());
  // Only what opening says counts, not what listing said.
  errors.Clear();
  port.openPort(position, portName);
  const std::string failure = errors.Take();
  if (!failure.empty() || !port.isPortOpen()) {
    error = MidiError(TDeviceErrorKind::OpenRefused, failure);
    return false;
  }
  if (port.getPortName(position) != device.SystemName) {
    error =
        MidiError(TDeviceErrorKind::OpenRefused, "the list of devices changed while it was opened");
    return false;
  }
  return true;
}

class TRtMidiSystem;

// Input: RtMidi's thread copies what arrives into a ring and wakes the owner.
class TRtInputPort final : public TMidiPort {
 public:
  TRtInputPort(QObject* owner, TPortEvents events)
      : post_(owner, std::move(events)), ring_(kInputRingBytes) {}
  ~TRtInputPort() override {
    // RtMidi's thread ends here, before the ring it writes to goes.
    if (port_) {
      port_->cancelCallback();
      port_->closePort();
      port_.reset();
    }
    ReleaseNotifier(notifier_, draining_);
  }

  bool Open(RtMidi::Api api, const TDevice& device, TDeviceError& error) {
    std::string detail;
    port_ = CreatePort<RtMidiIn>(api, kInputClient, detail);
    if (!port_) {
      error = MidiError(TDeviceErrorKind::NoSystem, detail);
      return false;
    }
    port_->setErrorCallback(TRtMidiErrors::Callback, &errors_);
    // System Exclusive is what the transfer is made of; RtMidi drops it unless told.
    port_->ignoreTypes(false, false, false);
    port_->setCallback(&TRtInputPort::OnInput, this);
    if (!OpenByPosition(*port_, device, kInputPort, errors_, error)) return false;
    notifier_ = new QSocketNotifier(wake_.Fd(), QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, [this] { Drain(); });
    post_.PostReady();
    WatchDeviceLoss(post_, api, device, TDirection::Input);
    return true;
  }

  void Accept(bool accept) override {
    if (!accept) accepting_ = false;
    // What came before is not handed on.
    Drain(false);
    if (accept) accepting_ = true;
  }
  void Send(const uint8_t*, size_t) override {}
  size_t TakeBack(bool) override { return 0; }
  void Flush() override {}

 private:
  static void OnInput(double, std::vector<unsigned char>* message, void* self) {
    auto* port = static_cast<TRtInputPort*>(self);
    if (!port->accepting_ || !message || message->empty()) return;
    if (!port->ring_.Push(message->data(), message->size())) port->overflow_ = true;
    port->wake_.Signal();
  }

  void Drain(bool deliver = true) {
    wake_.Drain();
    // A handler may close the port, or run the event loop and come back here.
    const std::weak_ptr<int> alive = alive_;
    const bool outer = !draining_;
    draining_ = true;
    std::vector<uint8_t> message;
    while (const size_t length = ring_.FrontLength()) {
      message.resize(length);
      ring_.PopFront(message.data());
      if (deliver && post_.Events().Received) post_.Events().Received(message.data(), length);
      if (alive.expired()) return;
    }
    if (outer) draining_ = false;
    if (overflow_.exchange(false) && deliver && post_.Events().Overflowed)
      post_.Events().Overflowed();
  }

  TEventPost post_;
  TRtMidiErrors errors_;
  rt::TMessageRing ring_;
  rt::TWakeFd wake_;
  std::atomic<bool> accepting_{false};
  std::atomic<bool> overflow_{false};
  std::unique_ptr<RtMidiIn> port_;
  QSocketNotifier* notifier_ = nullptr;
  std::shared_ptr<int> alive_ = std::make_shared<int>();
  bool draining_ = false;
};

// Output: a thread of its own hands each message to RtMidi, which may block.
class TRtOutputPort final : public TMidiPort {
 public:
  TRtOutputPort(QObject* owner, TPortEvents events) : post_(owner, std::move(events)) {}
  ~TRtOutputPort() override {
    TakeBack(true);
    if (port_) port_->closePort();
  }

  bool Open(RtMidi::Api api, const TDevice& device, TDeviceError& error) {
    std::string detail;
    port_ = CreatePort<RtMidiOut>(api, kOutputClient, detail);
    if (!port_) {
      error = MidiError(TDeviceErrorKind::NoSystem, detail);
      return false;
    }
    port_->setErrorCallback(TRtMidiErrors::Callback, &errors_);
    if (!OpenByPosition(*port_, device, kOutputPort, errors_, error)) return false;
    sender_ = std::thread(&TRtOutputPort::SendLoop, this);
    post_.PostReady();
    WatchDeviceLoss(post_, api, device, TDirection::Output);
    return true;
  }

  void Accept(bool) override {}
  void Send(const uint8_t* data, size_t length) override {
    {
      std::lock_guard lock(mutex_);
      messages_.emplace_back(data, data + length);
    }
    wake_.notify_one();
  }
  // What RtMidi has taken has been sent, and its notice is on its way.
  size_t TakeBack(bool) override {
    std::deque<std::vector<uint8_t>> unsent;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      unsent.swap(messages_);
    }
    wake_.notify_all();
    if (sender_.joinable()) sender_.join();
    return unsent.size();
  }
  // RtMidi has sent a message when sendMessage returns.
  void Flush() override { post_.PostFlushed(); }

 private:
  void SendLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || !messages_.empty(); });
      if (stopping_) return;
      std::vector<uint8_t> message = std::move(messages_.front());
      messages_.pop_front();
      lock.unlock();
      errors_.Clear();
      port_->sendMessage(message.data(), message.size());
      post_.Post([failure = errors_.Take()](const TPortEvents& events) {
        if (!failure.empty()) {
          if (events.SendFailed) events.SendFailed(failure);
        } else if (events.Sent) {
          events.Sent(1);
        }
      });
      lock.lock();
    }
  }

  TEventPost post_;
  TRtMidiErrors errors_;
  std::unique_ptr<RtMidiOut> port_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::vector<uint8_t>> messages_;
  bool stopping_ = false;
  std::thread sender_;
};

class TRtMidiSystem final : public TMidiSystem {
 public:
  explicit TRtMidiSystem(RtMidi::Api api) : api_(api) {}

  std::string Name() const override {
    return api_ == RtMidi::LINUX_ALSA ? "ALSA" : RtMidi::getApiDisplayName(api_);
  }

  std::vector<TDevice> ListDevices(TDirection direction) override {
    std::vector<TDevice> devices;
    if (api_ == RtMidi::LINUX_ALSA && !AlsaSequencerFailure().empty()) return devices;
    std::string ignored;
    for (const std::string& name : SystemPortNames(api_, direction, ignored))
      devices.push_back({this, name, DisplayName(name)});
    return devices;
  }

  std::string NoDevicesReason(TDirection direction) override {
    if (api_ == RtMidi::LINUX_ALSA) {
      const std::string failure = AlsaSequencerFailure();
      return failure.empty() ? "" : "the ALSA sequencer cannot be opened: " + failure;
    }
    std::string failure;
    SystemPortNames(api_, direction, failure);
    return failure.empty() ? "" : Name() + " cannot be opened: " + failure;
  }

  size_t MessageLimit() const override { return 0; }

  std::unique_ptr<TMidiPort> Open(const TDevice& device, TDirection direction, QObject* owner,
                                  TPortEvents events, TDeviceError& error) override {
    if (api_ == RtMidi::LINUX_ALSA && !AlsaSequencerFailure().empty()) {
      error = MidiError(TDeviceErrorKind::NoSystem, "the ALSA sequencer cannot be opened");
      return nullptr;
    }
    if (direction == TDirection::Input) {
      auto port = std::make_unique<TRtInputPort>(owner, std::move(events));
      if (!port->Open(api_, device, error)) return nullptr;
      return port;
    }
    auto port = std::make_unique<TRtOutputPort>(owner, std::move(events));
    if (!port->Open(api_, device, error)) return nullptr;
    return port;
  }

 private:
  std::string DisplayName(const std::string& name) const {
    if (api_ == RtMidi::LINUX_ALSA) return AlsaDisplayName(name);
    return Name() + ": " + name;
  }

  RtMidi::Api api_;
};

}  // namespace

std::vector<TMidiSystem*> RtMidiSystems() {
  std::vector<RtMidi::Api> compiled;
  RtMidi::getCompiledApi(compiled);
  // JACK has a system of its own; the dummy has no devices.
  compiled.erase(std::remove_if(compiled.begin(), compiled.end(),
                                [](RtMidi::Api api) {
                                  return api == RtMidi::UNIX_JACK || api == RtMidi::RTMIDI_DUMMY;
                                }),
                 compiled.end());
  std::stable_partition(compiled.begin(), compiled.end(),
                        [](RtMidi::Api api) { return api == RtMidi::LINUX_ALSA; });
  // Never destroyed, as the devices that point to them.
  static auto* made = new std::vector<std::unique_ptr<TMidiSystem>>;
  std::vector<TMidiSystem*> systems;
  for (RtMidi::Api api : compiled) {
    made->push_back(std::make_unique<TRtMidiSystem>(api));
    systems.push_back(made->back().get());
  }
  return systems;
}

}  // namespace tolmira::midi
