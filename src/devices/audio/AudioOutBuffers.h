#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace tolmira {

class TDeviceQueue;

// One buffer as the user filled it, and the same audio as the device takes it.
struct TPlayerBuffer {
  std::vector<uint8_t> Data;
  int Length = 0;  // bytes queued
  std::vector<float> Samples;
  bool Tail = false;  // the resampler's last samples: no user buffer of its own
};

// The player's buffers and which of them the device holds: they are queued
// in the order the device plays them and come back in that order, each once,
// when the device is done with it or has let go of them all.
class TPlayerBuffers {
 public:
  // `count` empty buffers, nothing queued, nothing handed back yet.
  void Assign(size_t count);
  // Frees every buffer; none may be queued.
  void Release();
  TPlayerBuffer& operator[](size_t index) { return buffers_[index]; }
  size_t Count() const { return buffers_.size(); }
  TPlayerBuffer& TailBuffer() { return tail_; }

  // A queue just reset: nothing is queued on it.
  void Restart();
  void Enqueue(TPlayerBuffer& buffer, TDeviceQueue& queue);
  size_t Queued() const { return queued_.size(); }
  // The oldest queued buffer once the device is done with it, else null.
  TPlayerBuffer* NextTaken(const TDeviceQueue& queue);
  // The oldest queued buffer, whether or not the device is done with it:
  // only after the device has let go of the queue.
  TPlayerBuffer* NextQueued();

 private:
  std::vector<TPlayerBuffer> buffers_;
  TPlayerBuffer tail_;
  std::deque<TPlayerBuffer*> queued_;
  // The number, in the queue's order, of the oldest queued buffer.
  uint64_t handedBack_ = 0;
};

}  // namespace tolmira
