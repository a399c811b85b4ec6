#pragma once

#include <signal.h>

#include <QSocketNotifier>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace tolmira::cli {

// Signals reach the event loop through a pipe: the handler only writes a
// byte, and onInterrupt runs in the loop. A guard that is once lets a second
// signal end the program the usual way. One at a time.
class TInterrupts {
 public:
  TInterrupts(std::function<void()> onInterrupt, std::initializer_list<int> caught, bool once);
  ~TInterrupts();
  TInterrupts(const TInterrupts&) = delete;
  TInterrupts& operator=(const TInterrupts&) = delete;

 private:
  int fds_[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier_;
  std::vector<std::pair<int, struct sigaction>> previous_;
};

}  // namespace tolmira::cli
