#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tolmira::rt {

// Whole messages from one thread to one other, without locks or allocation
// on either side: a device's real-time thread and the thread that owns the
// device exchange MIDI, or notes of played buffers, through it. A message
// goes in whole or not at all.
class TMessageRing {
 public:
  // Bytes of room, rounded up to a power of two; each message also takes four.
  explicit TMessageRing(size_t capacity);
  TMessageRing(const TMessageRing&) = delete;
  TMessageRing& operator=(const TMessageRing&) = delete;

  // The producer's side; false, with nothing written, when the message does
  // not fit now or is empty.
  bool Push(const uint8_t* data, size_t length);
  // One message made of two parts, the first of them possibly empty.
  bool Push(const uint8_t* head, size_t headLength, const uint8_t* data, size_t length);

  // Either side: nothing is in the ring now.
  bool Empty() const;

  // The consumer's side: the length of the oldest message, 0 when there is none.
  size_t FrontLength() const;
  // Copies the oldest message (FrontLength bytes) and forgets it.
  void PopFront(uint8_t* to);
  // Forgets the oldest message unread.
  void DropFront();

 private:
  void CopyIn(size_t position, const uint8_t* from, size_t length);
  void CopyOut(size_t position, uint8_t* to, size_t length) const;

  std::unique_ptr<uint8_t[]> bytes_;
  size_t mask_;
  // Both only grow; their difference is the bytes in use.
  alignas(64) std::atomic<size_t> read_{0};
  alignas(64) std::atomic<size_t> write_{0};
};

}  // namespace tolmira::rt
