/*
 * Runs a port's posted callbacks from its owner's event loop, outside the call that caused them.
 * Each queued call holds a weak pointer to the callbacks, so calls still waiting when the
 * TEventPost is destroyed do nothing. The timer set by WatchLoss polls for a loss and has Lost
 * posted once.
 */
#include "devices/midi/MidiEventPost.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>

namespace tolmira::midi {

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
        // The strong pointer keeps the callbacks alive until the call returns, even when it
        // destroys the port.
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

void TEventPost::WatchLoss(int intervalMs, std::function<std::optional<TDeviceErrorKind>()> check) {
  check_ = std::move(check);
  auto* timer = new QTimer(owner_);
  QObject::connect(timer, &QTimer::timeout, [this] { CheckLoss(); });
  timer->start(intervalMs);
  timer_ = timer;
}

void TEventPost::CheckLoss() {
  if (lossReported_ || !check_) return;
  const std::optional<TDeviceErrorKind> kind = check_();
  if (!kind) return;
  lossReported_ = true;
  // Through the event loop: the owner may destroy the port in its handler.
  Post([kind = *kind](const TPortEvents& events) {
    if (events.Lost) events.Lost(kind);
  });
}

void ReleaseNotifier(QObject* notifier, bool inItsSignal) {
  if (!notifier) return;
  if (!inItsSignal) {
    delete notifier;
    return;
  }
  // Deleting a sender inside its own signal would pull it from under Qt, so it is silenced now and
  // deleted by the event loop.
  QObject::disconnect(notifier, nullptr, nullptr, nullptr);
  if (auto* socket = qobject_cast<QSocketNotifier*>(notifier)) socket->setEnabled(false);
  notifier->deleteLater();
}

}  // namespace tolmira::midi
