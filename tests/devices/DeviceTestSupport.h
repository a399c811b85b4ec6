#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

namespace devicetest {

// Runs the event loop until done() holds or the time is up; true when done.
// The limit only stops a broken test from hanging: tests wait for events.
inline bool WaitFor(const std::function<bool()>& done, int limitMs = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

}  // namespace devicetest
