#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

#include "devices/midi/MidiSystem.h"

namespace tolmira::midi {

// The events of a port, each run later through the owner's event loop and
// only while the port that made them lives.
class TEventPost {
 public:
  TEventPost(QObject* owner, TPortEvents events);
  ~TEventPost();
  TEventPost(const TEventPost&) = delete;
  TEventPost& operator=(const TEventPost&) = delete;

  QObject* Owner() const { return owner_; }
  const TPortEvents& Events() const { return *events_; }
  // Runs call(events) later, unless the port is gone by then.
  void Post(std::function<void(const TPortEvents&)> call);
  // Ready and Flushed, later in the same way.
  void PostReady();
  void PostFlushed();
  // Runs check() every intervalMs until the port is gone; when it gives a
  // kind, Lost follows once with it.
  void WatchLoss(int intervalMs, std::function<std::optional<TDeviceErrorKind>()> check);
  // Checks at once, as the timer would (the system told of a change).
  void CheckLoss();

 private:
  QObject* owner_;
  std::shared_ptr<TPortEvents> events_;
  std::function<std::optional<TDeviceErrorKind>()> check_;
  QObject* timer_ = nullptr;
  bool lossReported_ = false;
};

// Lets a port's notifier go; later when inside its own signal.
void ReleaseNotifier(QObject* notifier, bool inItsSignal);

}  // namespace tolmira::midi
