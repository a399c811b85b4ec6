/*
 * Makes a descriptor readable on Signal, through an eventfd counter on Linux and a pipe elsewhere.
 * Both are set non-blocking, and several signals before a Drain merge into one wake-up.
 */
#include "rt/WakeFd.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/eventfd.h>
#include <unistd.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tolmira::rt {

#if defined(__linux__)

TWakeFd::TWakeFd() {
  read_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // One descriptor serves both ends, so the destructor closes only read_.
  write_ = read_;
}

TWakeFd::~TWakeFd() {
  if (read_ >= 0) close(read_);
}

void TWakeFd::Signal() {
  const uint64_t one = 1;
  // A counter at its limit is readable already.
  [[maybe_unused]] ssize_t written = write(write_, &one, sizeof one);
}

void TWakeFd::Drain() {
  uint64_t count = 0;
  // One read takes the whole count and sets it back to zero.
  [[maybe_unused]] ssize_t got = read(read_, &count, sizeof count);
}

#else

TWakeFd::TWakeFd() {
  int ends[2];
  if (pipe(ends) != 0) return;
  for (int end : ends) fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
  read_ = ends[0];
  write_ = ends[1];
}

TWakeFd::~TWakeFd() {
  if (read_ >= 0) close(read_);
  if (write_ >= 0) close(write_);
}

void TWakeFd::Signal() {
  const char byte = 1;
  // A full pipe is readable already.
  [[maybe_unused]] ssize_t written = write(write_, &byte, 1);
}

void TWakeFd::Drain() {
  char bytes[64];
  // An emptied non-blocking pipe returns -1, which ends the loop.
  while (read(read_, bytes, sizeof bytes) > 0) {
  }
}

#endif

}  // namespace tolmira::rt
