#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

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

// The place of a device in a MIDI port's list, -1 when it is not listed.
template <class TPort>
int IndexOf(const TPort& port, const std::string& name) {
  std::vector<std::string> names;
  port.GetDeviceNames(names);
  const auto found = std::find(names.begin(), names.end(), name);
  return found == names.end() ? -1 : static_cast<int>(found - names.begin());
}

}  // namespace devicetest
