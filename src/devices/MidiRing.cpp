/*
 * Carries messages without a lock from one writing thread to one reading thread, and gives a
 * descriptor that becomes readable on a signal. Push stores a length header and the bytes, then
 * moves the write position; the reader asks FrontLength, then takes the message with PopFront or
 * skips it with DropFront. Each position is moved by one side only, so a second writer or reader
 * would break the ring.
 */
#include "MidiRing.h"

#include <algorithm>
#include <cstring>

#if defined(__linux__)
#include <sys/eventfd.h>
#include <unistd.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tolmira::midi {

namespace {

using TLength = uint32_t;
constexpr size_t kHeader = sizeof(TLength);

size_t PowerOfTwoAtLeast(size_t value) {
  size_t size = 64;
  while (size < value) size *= 2;
  return size;
}

}  // namespace

// The size is a power of two so that a mask turns a position into an index: a capacity of 100
// gives 128 bytes and the mask 127.
TMidiRing::TMidiRing(size_t capacity)
    : bytes_(new uint8_t[PowerOfTwoAtLeast(capacity)]), mask_(PowerOfTwoAtLeast(capacity) - 1) {}

// What passes the end goes on at the start: in a ring of 64 bytes, 4 bytes at position 126 start
// at index 62, so 2 go there and 2 to index 0.
void TMidiRing::CopyIn(size_t position, const uint8_t* from, size_t length) {
  const size_t start = position & mask_;
  const size_t first = std::min(length, mask_ + 1 - start);
  std::memcpy(bytes_.get() + start, from, first);
  std::memcpy(bytes_.get(), from + first, length - first);
}

void TMidiRing::CopyOut(size_t position, uint8_t* to, size_t length) const {
  const size_t start = position & mask_;
  const size_t first = std::min(length, mask_ + 1 - start);
  std::memcpy(to, bytes_.get() + start, first);
  std::memcpy(to + first, bytes_.get(), length - first);
}

bool TMidiRing::Push(const uint8_t* data, size_t length) {
  // FrontLength answers 0 for an empty ring, so no message may have that length.
  if (length == 0 || length > UINT32_MAX) return false;
  const size_t write = write_.load(std::memory_order_relaxed);
  // Positions run on and are masked only on access; their unsigned difference is the fill even
  // after they overflow.
  const size_t used = write - read_.load(std::memory_order_acquire);
  if (kHeader + length > mask_ + 1 - used) return false;
  const auto header = static_cast<TLength>(length);
  CopyIn(write, reinterpret_cast<const uint8_t*>(&header), kHeader);
  CopyIn(write + kHeader, data, length);
  // Stored after the copies, so a reader that sees the new position sees the bytes too.
  write_.store(write + kHeader + length, std::memory_order_release);
  return true;
}

bool TMidiRing::Empty() const {
  return read_.load(std::memory_order_acquire) == write_.load(std::memory_order_acquire);
}

size_t TMidiRing::FrontLength() const {
  const size_t read = read_.load(std::memory_order_relaxed);
  if (write_.load(std::memory_order_acquire) == read) return 0;
  TLength header = 0;
  CopyOut(read, reinterpret_cast<uint8_t*>(&header), kHeader);
  return header;
}

// The buffer must have room for FrontLength() bytes; the writer gets the space back only after the
// copy.
void TMidiRing::PopFront(uint8_t* to) {
  const size_t length = FrontLength();
  if (length == 0) return;
  const size_t read = read_.load(std::memory_order_relaxed);
  CopyOut(read + kHeader, to, length);
  read_.store(read + kHeader + length, std::memory_order_release);
}

void TMidiRing::DropFront() {
  const size_t length = FrontLength();
  if (length == 0) return;
  read_.store(read_.load(std::memory_order_relaxed) + kHeader + length, std::memory_order_release);
}

#if defined(__linux__)

TWakeFd::TWakeFd() {
  read_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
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
  // One read takes the whole count, however many signals made it up.
  [[maybe_unused]] ssize_t got = read(read_, &count, sizeof count);
}

#else

TWakeFd::TWakeFd() {
  int ends[2];
  if (pipe(ends) != 0) return;
  // Drain reads until the pipe is empty, and on a blocking pipe that last read would hang.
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
  while (read(read_, bytes, sizeof bytes) > 0) {
  }
}

#endif

}  // namespace tolmira::midi
