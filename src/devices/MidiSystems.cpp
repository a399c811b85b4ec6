/*
 * Joins the MIDI systems into one list of devices and brings the events of a port to its owner
 * through the event loop. Device lists and reasons for having none are gathered system by system,
 * in the fixed order of Systems(). A TEventPost queues each call with only a weak hold on the
 * handlers, so destroying it silences what is still waiting.
 */
#include "MidiSystems.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>

#include "MidiJack.h"
#include "MidiRtSystems.h"

namespace tolmira::midi {

namespace {

// Made once, never destroyed: devices point to them for the whole run.
const std::vector<TMidiSystem*>& Systems() {
  static const auto* systems = [] {
    auto* all = new std::vector<TMidiSystem*>(RtMidiSystems());
    all->push_back(&JackSystem());
    return all;
  }();
  return *systems;
}

}  // namespace

std::vector<TDevice> ListDevices(TDirection direction) {
  std::vector<TDevice> devices;
  for (TMidiSystem* system : Systems()) {
    std::vector<TDevice> found = system->ListDevices(direction);
    devices.insert(devices.end(), found.begin(), found.end());
  }
  return devices;
}

std::vector<std::string> NoDevicesReasons(TDirection direction) {
  std::vector<std::string> reasons;
  for (TMidiSystem* system : Systems()) {
    std::string reason = system->NoDevicesReason(direction);
    if (!reason.empty()) reasons.push_back(std::move(reason));
  }
  return reasons;
}

// The system is found by the start of the display name: "JACK: fz-sampler:out" belongs to the one
// named "JACK". A name that fits none gives an empty text.
std::string NoDevicesReasonFor(const std::string& displayName, TDirection direction) {
  for (TMidiSystem* system : Systems())
    if (displayName.rfind(system->Name() + ": ", 0) == 0) return system->NoDevicesReason(direction);
  return {};
}

TEventPost::TEventPost(QObject* owner, TPortEvents events)
    : owner_(owner), events_(std::make_shared<TPortEvents>(std::move(events))) {}

TEventPost::~TEventPost() {
  delete timer_;
  // Calls still queued find nothing to run.
  events_.reset();
}

void TEventPost::Post(std::function<void(const TPortEvents&)> call) {
  QMetaObject::invokeMethod(
      owner_,
      [weak = std::weak_ptr<TPortEvents>(events_), call = std::move(call)] {
        // The lock keeps the handlers alive during the call, even if one of them destroys this
        // object.
        if (auto events = weak.lock()) call(*events);
      },
      Qt::QueuedConnection);
}

void TEventPost::PostReady() {
  Post([](const TPortEvents& events) {
    if (events.Ready) events.Ready();
  });
}

void TEventPost::PostFlushed() {
  Post([](const TPortEvents& events) {
    if (events.Flushed) events.Flushed();
  });
}

// Polls check on the owner's timer; 0 means the device is still there, and the first other value
// is passed to Lost, once.
void TEventPost::WatchLoss(int intervalMs, std::function<int()> check) {
  check_ = std::move(check);
  auto* timer = new QTimer(owner_);
  QObject::connect(timer, &QTimer::timeout, [this] { CheckLoss(); });
  timer->start(intervalMs);
  timer_ = timer;
}

void TEventPost::CheckLoss() {
  if (lossReported_ || !check_) return;
  const int code = check_();
  if (code == 0) return;
  lossReported_ = true;
  // Through the event loop: the owner may destroy the port in its handler.
  Post([code](const TPortEvents& events) {
    if (events.Lost) events.Lost(code);
  });
}

// An object must not be deleted while its own signal is being delivered. In that case it is cut
// off and disabled at once, so that it cannot fire again, and deleted later by the event loop.
void ReleaseNotifier(QObject* notifier, bool inItsSignal) {
  if (!notifier) return;
  if (!inItsSignal) {
    delete notifier;
    return;
  }
  QObject::disconnect(notifier, nullptr, nullptr, nullptr);
  if (auto* socket = qobject_cast<QSocketNotifier*>(notifier)) socket->setEnabled(false);
  notifier->deleteLater();
}

}  // namespace tolmira::midi
