#include "MidiSystems.h"

#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <mutex>

#include "MidiErrors.h"
#include "MidiJackWatch.h"

#if __has_include(<dlfcn.h>) && __has_include(<unistd.h>)
#define TOLMIRA_POSIX 1
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace tolmira::midi {

namespace {

constexpr char kInputClient[] = "tolmira-in";
constexpr char kOutputClient[] = "tolmira-out";
constexpr char kInputPort[] = "in";
constexpr char kOutputPort[] = "out";
constexpr int kJackCheckMs = 250;
constexpr int kOtherCheckMs = 1000;
constexpr int kConnectionCheckMs = 2;
constexpr int kFlushMarginMs = 2;
// A connection that never shows (the device went at once) does not hold the port up.
constexpr int kConnectionChecks = 500;

#ifdef TOLMIRA_POSIX
// alsa-lib's own handler type, so that its header is not needed.
using TAlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err,
                                   const char* fmt, ...);

void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
#endif

// alsa-lib prints every failure ("ALSA lib seq_hw.c: ... open /dev/snd/seq
// failed") on the console; the ports report failures in their own texts.
void QuietLibraries() {
  static std::once_flag once;
  std::call_once(once, [] {
#ifdef TOLMIRA_POSIX
    if (void* library = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD)) {
      using TSetHandler = int (*)(TAlsaErrorHandler);
      auto setHandler = reinterpret_cast<TSetHandler>(dlsym(library, "snd_lib_error_set_handler"));
      if (setHandler) setHandler(QuietAlsa);
    }
#endif
  });
}

bool AlsaSequencerPresent() {
#ifdef TOLMIRA_POSIX
  // Without it RtMidi's ALSA back end fails, after printing its complaint.
  return access("/dev/snd/seq", R_OK | W_OK) == 0;
#else
  return true;
#endif
}

void SwallowErrors(RtMidiError::Type, const std::string&, void*) {}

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

// RtMidi's names of every port of a system other than JACK, through a client
// made for the purpose.
std::vector<std::string> SystemPortNames(RtMidi::Api api, TDirection direction) {
  std::string ignored;
  if (direction == TDirection::Input) {
    auto port = CreatePort<RtMidiIn>(api, kInputClient, ignored);
    return port ? PortNames(*port) : std::vector<std::string>{};
  }
  auto port = CreatePort<RtMidiOut>(api, kOutputClient, ignored);
  return port ? PortNames(*port) : std::vector<std::string>{};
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

std::string DisplayName(RtMidi::Api api, const std::string& name) {
  switch (api) {
    case RtMidi::UNIX_JACK:
      return "JACK: " + name;
    case RtMidi::LINUX_ALSA:
      return AlsaDisplayName(name);
    default:
      return RtMidi::getApiDisplayName(api) + ": " + name;
  }
}

std::vector<std::string> DeviceNames(RtMidi::Api api, TDirection direction) {
  if (api == RtMidi::UNIX_JACK)
    return TJackWatch::Instance().MidiPorts(direction == TDirection::Input);
  if (api == RtMidi::LINUX_ALSA && !AlsaSequencerPresent()) return {};
  return SystemPortNames(api, direction);
}

// The compiled systems, the ALSA sequencer first and JACK second.
std::vector<RtMidi::Api> Systems() {
  std::vector<RtMidi::Api> compiled;
  RtMidi::getCompiledApi(compiled);
  auto rank = [](RtMidi::Api api) {
    return api == RtMidi::LINUX_ALSA ? 0 : api == RtMidi::UNIX_JACK ? 1 : 2;
  };
  std::stable_sort(compiled.begin(), compiled.end(),
                   [&](RtMidi::Api a, RtMidi::Api b) { return rank(a) < rank(b); });
  compiled.erase(std::remove(compiled.begin(), compiled.end(), RtMidi::RTMIDI_DUMMY),
                 compiled.end());
  return compiled;
}

// The system can take a client now; otherwise the reason as an error text.
bool SystemReachable(const TDevice& device, std::string& error) {
  if (device.Api == RtMidi::UNIX_JACK && !TJackWatch::Instance().Available()) {
    error = MidiErrorText(meNoSystem, "no JACK server is running");
    return false;
  }
  if (device.Api == RtMidi::LINUX_ALSA && !AlsaSequencerPresent()) {
    error = MidiErrorText(meNoSystem, "the ALSA sequencer cannot be opened");
    return false;
  }
  return true;
}

// A port name of our own that no other port has: the pid keeps processes
// apart, the count the ports of one process.
std::string UniquePortName(const char* base) {
  static unsigned count = 0;
  return std::string(base) + "-" + std::to_string(getpid()) + "-" + std::to_string(++count);
}

// JACK: a port of our own, connected by name through the watch. RtMidi's
// openPort takes a position in a list that other programs change at any
// moment, and would then connect to whatever port has moved there.
template <class TPort>
bool OpenOnJack(TPort& port, const TDevice& device, const char* base, TDirection direction,
                TRtMidiErrors& errors, std::string& ourPort, std::string& error) {
  const std::string name = UniquePortName(base);
  errors.Clear();
  port.openVirtualPort(name);
  std::string failure = errors.Take();
  TJackWatch& watch = TJackWatch::Instance();
  const std::string ours = failure.empty() ? watch.PortNamed(name) : std::string();
  if (ours.empty()) {
    error = MidiErrorText(meOpenFailed, failure);
    return false;
  }
  const bool input = direction == TDirection::Input;
  if (!watch.Connect(input ? device.SystemName : ours, input ? ours : device.SystemName, failure)) {
    error =
        MidiErrorText(watch.PortExists(device.SystemName) ? meOpenFailed : meDeviceGone, failure);
    return false;
  }
  ourPort = ours;
  return true;
}

// Other systems: RtMidi's position of the device, looked up by name just
// before and checked just after, since ports may come and go meanwhile.
template <class TPort>
bool OpenByPosition(TPort& port, const TDevice& device, const char* portName, TRtMidiErrors& errors,
                    std::string& error) {
  const std::vector<std::string> names = PortNames(port);
  const auto found = std::find(names.begin(), names.end(), device.SystemName);
  if (found == names.end()) {
    error = MidiErrorText(meDeviceGone);
    return false;
  }
  const auto position = static_cast<unsigned>(found - names.begin());
  // Only what opening says counts, not what listing said.
  errors.Clear();
  port.openPort(position, portName);
  const std::string failure = errors.Take();
  if (!failure.empty() || !port.isPortOpen()) {
    error = MidiErrorText(meOpenFailed, failure);
    return false;
  }
  if (port.getPortName(position) != device.SystemName) {
    error = MidiErrorText(meOpenFailed, "the list of devices changed while it was opened");
    return false;
  }
  return true;
}

template <class TPort>
bool OpenByName(TPort& port, const TDevice& device, const char* portName, TDirection direction,
                TRtMidiErrors& errors, std::string& ourPort, std::string& error) {
  if (device.Api == RtMidi::UNIX_JACK)
    return OpenOnJack(port, device, portName, direction, errors, ourPort, error);
  return OpenByPosition(port, device, portName, errors, error);
}

template <class TPort>
void Release(std::unique_ptr<TPort> port, bool serverGone, std::shared_ptr<void> keep) {
  if (!port) return;
  if (serverGone) {
    struct TGrave {
      std::vector<TPort*> Ports;
      std::vector<std::shared_ptr<void>> Kept;
    };
    static auto* grave = new TGrave;
    grave->Ports.push_back(port.release());
    grave->Kept.push_back(std::move(keep));
    return;
  }
  port->closePort();
  port.reset();
}

// A port on the device's system, prepared, then opened on the device by name.
template <class TPort, class TPrepare>
std::unique_ptr<TPort> OpenPort(const TDevice& device, const char* client, const char* portBase,
                                TDirection direction, TRtMidiErrors& errors, std::string& ourPort,
                                std::string& error, TPrepare prepare) {
  if (!SystemReachable(device, error)) return nullptr;
  std::string detail;
  auto port = CreatePort<TPort>(device.Api, client, detail);
  if (!port) {
    error = MidiErrorText(meNoSystem, detail);
    return nullptr;
  }
  port->setErrorCallback(TRtMidiErrors::Callback, &errors);
  prepare(*port);
  if (!OpenByName(*port, device, portBase, direction, errors, ourPort, error)) return nullptr;
  return port;
}

}  // namespace

std::vector<TDevice> ListDevices(TDirection direction) {
  QuietLibraries();
  std::vector<TDevice> devices;
  for (RtMidi::Api api : Systems())
    for (const std::string& name : DeviceNames(api, direction))
      devices.push_back({api, name, DisplayName(api, name)});
  return devices;
}

void TRtMidiErrors::Callback(RtMidiError::Type type, const std::string& text, void* self) {
  if (type == RtMidiError::DEBUG_WARNING) return;
  auto* errors = static_cast<TRtMidiErrors*>(self);
  std::lock_guard lock(errors->mutex_);
  if (errors->text_.empty()) errors->text_ = text.empty() ? "no details" : text;
}

void TRtMidiErrors::Clear() {
  std::lock_guard lock(mutex_);
  text_.clear();
}

std::string TRtMidiErrors::Take() {
  std::lock_guard lock(mutex_);
  std::string text;
  text.swap(text_);
  return text;
}

std::unique_ptr<RtMidiIn> OpenInput(const TDevice& device, TRtMidiErrors& errors,
                                    RtMidiIn::RtMidiCallback callback, void* user,
                                    std::string& ourPort, std::string& error) {
  return OpenPort<RtMidiIn>(device, kInputClient, kInputPort, TDirection::Input, errors, ourPort,
                            error, [&](RtMidiIn& port) {
                              // System Exclusive is what the transfer is made of; RtMidi
                              // drops it unless told.
                              port.ignoreTypes(false, false, false);
                              port.setCallback(callback, user);
                            });
}

std::unique_ptr<RtMidiOut> OpenOutput(const TDevice& device, TRtMidiErrors& errors,
                                      std::string& ourPort, std::string& error) {
  return OpenPort<RtMidiOut>(device, kOutputClient, kOutputPort, TDirection::Output, errors,
                             ourPort, error, [](RtMidiOut&) {});
}

void ReleasePort(std::unique_ptr<RtMidiIn> port, bool serverGone, std::shared_ptr<void> keep) {
  Release(std::move(port), serverGone, std::move(keep));
}

void ReleasePort(std::unique_ptr<RtMidiOut> port, bool serverGone, std::shared_ptr<void> keep) {
  Release(std::move(port), serverGone, std::move(keep));
}

int FlushMilliseconds(const TDevice& device) {
  if (device.Api != RtMidi::UNIX_JACK) return 0;
  // Two periods, in case the client is a period late.
  const double period = TJackWatch::Instance().PeriodSeconds();
  return static_cast<int>(std::ceil(2000 * period)) + kFlushMarginMs;
}

TConnectionWait::TConnectionWait(QObject* owner, const TDevice& device, std::string ourPort,
                                 std::function<void()> ready)
    : owner_(owner), device_(device), ourPort_(std::move(ourPort)), ready_(std::move(ready)) {
  if (ourPort_.empty()) {
    Finish();
    return;
  }
  auto* timer = new QTimer(owner_);
  QObject::connect(timer, &QTimer::timeout, [this] { Check(); });
  timer->start(kConnectionCheckMs);
  timer_ = timer;
  Check();
}

TConnectionWait::~TConnectionWait() { delete timer_; }

void TConnectionWait::Finish() {
  if (done_) return;
  done_ = true;
  // It may be the timer's own signal that got here.
  if (timer_) {
    static_cast<QTimer*>(timer_)->stop();
    timer_->deleteLater();
    timer_ = nullptr;
  }
  QMetaObject::invokeMethod(owner_, ready_, Qt::QueuedConnection);
}

void TConnectionWait::Check() {
  if (done_) return;
  const auto connected = TJackWatch::Instance().Connections(device_.SystemName);
  const bool ours = std::find(connected.begin(), connected.end(), ourPort_) != connected.end();
  if (ours || ++checks_ >= kConnectionChecks) Finish();
}

TDeviceWatch::TDeviceWatch(QObject* owner, const TDevice& device, TDirection direction,
                           std::function<void(int code)> onLost)
    : owner_(owner), device_(device), direction_(direction), onLost_(std::move(onLost)) {
  const bool jack = device_.Api == RtMidi::UNIX_JACK;
  if (jack) {
    TJackWatch& watch = TJackWatch::Instance();
    jackGeneration_ = watch.Generation();
    listener_ = watch.AddListener([this] { Check(); });
  }
  auto* timer = new QTimer(owner_);
  QObject::connect(timer, &QTimer::timeout, [this] { Check(); });
  timer->start(jack ? kJackCheckMs : kOtherCheckMs);
  timer_ = timer;
}

TDeviceWatch::~TDeviceWatch() {
  if (listener_ != 0) TJackWatch::Instance().RemoveListener(listener_);
  delete timer_;
}

bool TDeviceWatch::ServerGone() const {
  return device_.Api == RtMidi::UNIX_JACK && !TJackWatch::Instance().Alive(jackGeneration_);
}

void TDeviceWatch::Check() {
  if (reported_) return;
  int code = 0;
  if (device_.Api == RtMidi::UNIX_JACK) {
    if (ServerGone())
      code = meServerStopped;
    else if (!TJackWatch::Instance().PortExists(device_.SystemName))
      code = meDeviceGone;
  } else {
    const auto names = SystemPortNames(device_.Api, direction_);
    if (std::find(names.begin(), names.end(), device_.SystemName) == names.end())
      code = meDeviceGone;
  }
  if (code == 0) return;
  reported_ = true;
  // Through the event loop: the port may free this watch in its handler.
  QMetaObject::invokeMethod(
      owner_, [onLost = onLost_, code] { onLost(code); }, Qt::QueuedConnection);
}

}  // namespace tolmira::midi
