/*
 * Carries signals from a handler into the Qt event loop through a non-blocking pipe, whose write
 * end the handler finds in g_interruptWrite. The constructor has pipe and notifier ready before it
 * installs a handler, and the destructor puts the old handlers back before it closes the pipe.
 */
#include "Interrupts.h"

#include <fcntl.h>
#include <unistd.h>

namespace tolmira::cli {

namespace {

int g_interruptWrite = -1;

void OnInterrupt(int) {
  const char byte = 1;
  // write is among the few calls permitted in a signal handler; its result is taken only to quiet
  // the compiler.
  [[maybe_unused]] ssize_t written = ::write(g_interruptWrite, &byte, 1);
}

}  // namespace

TInterrupts::TInterrupts(std::function<void()> onInterrupt, std::initializer_list<int> caught,
                         bool once) {
  // Without a pipe no handler is installed, so the signals keep the effect they had.
  if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) return;
  g_interruptWrite = fds_[1];
  notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated,
                   [read = fds_[0], onInterrupt = std::move(onInterrupt)] {
                     char buffer[16];
                     // Empties the pipe, so signals that piled up give one call of onInterrupt.
                     // The loop ends because a read on the empty non-blocking pipe returns -1
                     // instead of waiting.
                     while (::read(read, buffer, sizeof buffer) > 0) {
                     }
                     onInterrupt();
                   });
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  // SA_RESETHAND restores the default action once the handler has been entered, which is how a
  // second signal gets through.
  action.sa_flags = SA_RESTART | (once ? SA_RESETHAND : 0);
  sigemptyset(&action.sa_mask);
  for (int signal : caught) {
    struct sigaction old {};
    // Only signals whose handler was really replaced are remembered, so the destructor restores
    // exactly those.
    if (::sigaction(signal, &action, &old) == 0) previous_.emplace_back(signal, old);
  }
}

TInterrupts::~TInterrupts() {
  for (const auto& [signal, old] : previous_) ::sigaction(signal, &old, nullptr);
  notifier_.reset();
  g_interruptWrite = -1;
  for (int& fd : fds_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace tolmira::cli
