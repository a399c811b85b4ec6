/*
 * Keeps each message as a four-byte length followed by its bytes, in a circular buffer addressed
 * by masking two growing positions. The producer copies length and bytes in first and then
 * publishes both with one release store of write_, so a consumer that sees the new position also
 * sees the whole message. The consumer gives room back the same way through read_.
 */
#include "rt/MessageRing.h"

#include <algorithm>
#include <cstring>

namespace tolmira::rt {

namespace {

using TLength = uint32_t;
constexpr size_t kHeader = sizeof(TLength);

// Starts at 64, so capacities 0 and 10 give 64 and 100 gives 128. Only with a power of two does
// position & mask_ equal the remainder.
size_t PowerOfTwoAtLeast(size_t value) {
  size_t size = 64;
  while (size < value) size *= 2;
  return size;
}

}  // namespace

TMessageRing::TMessageRing(size_t capacity)
    : bytes_(new uint8_t[PowerOfTwoAtLeast(capacity)]), mask_(PowerOfTwoAtLeast(capacity) - 1) {}

// A run past the buffer's end goes on at its start: with 64 bytes, 10 bytes at position 60 put 4
// at the end and 6 at the front.
void TMessageRing::CopyIn(size_t position, const uint8_t* from, size_t length) {
  const size_t start = position & mask_;
  const size_t first = std::min(length, mask_ + 1 - start);
  std::memcpy(bytes_.get() + start, from, first);
  std::memcpy(bytes_.get(), from + first, length - first);
}

void TMessageRing::CopyOut(size_t position, uint8_t* to, size_t length) const {
  const size_t start = position & mask_;
  const size_t first = std::min(length, mask_ + 1 - start);
  std::memcpy(to, bytes_.get() + start, first);
  std::memcpy(to + first, bytes_.get(), length - first);
}

bool TMessageRing::Push(const uint8_t* data, size_t length) {
  return Push(nullptr, 0, data, length);
}

bool TMessageRing::Push(const uint8_t* head, size_t headLength, const uint8_t* data,
                        size_t length) {
  const size_t total = headLength + length;
  if (total == 0 || total > UINT32_MAX) return false;
  const size_t write = write_.load(std::memory_order_relaxed);
  // Pairs with the release stores in PopFront and DropFront: room counts as free only after the
  // consumer has finished with it.
  const size_t used = write - read_.load(std::memory_order_acquire);
  if (kHeader + total > mask_ + 1 - used) return false;
  const auto header = static_cast<TLength>(total);
  CopyIn(write, reinterpret_cast<const uint8_t*>(&header), kHeader);
  if (headLength != 0) CopyIn(write + kHeader, head, headLength);
  if (length != 0) CopyIn(write + kHeader + headLength, data, length);
  write_.store(write + kHeader + total, std::memory_order_release);
  return true;
}

bool TMessageRing::Empty() const {
  return read_.load(std::memory_order_acquire) == write_.load(std::memory_order_acquire);
}

size_t TMessageRing::FrontLength() const {
  const size_t read = read_.load(std::memory_order_relaxed);
  if (write_.load(std::memory_order_acquire) == read) return 0;
  TLength header = 0;
  CopyOut(read, reinterpret_cast<uint8_t*>(&header), kHeader);
  return header;
}

// The caller's buffer must hold FrontLength() bytes. read_ moves last, because the producer may
// overwrite the room from then on.
void TMessageRing::PopFront(uint8_t* to) {
  const size_t length = FrontLength();
  if (length == 0) return;
  const size_t read = read_.load(std::memory_order_relaxed);
  CopyOut(read + kHeader, to, length);
  read_.store(read + kHeader + length, std::memory_order_release);
}

void TMessageRing::DropFront() {
  const size_t length = FrontLength();
  if (length == 0) return;
  read_.store(read_.load(std::memory_order_relaxed) + kHeader + length, std::memory_order_release);
}

}  // namespace tolmira::rt
