/*
 * Keeps a first-in, first-out list of pointers to filled buffers beside the device queue and
 * matches the two by count alone.
 */
#include "devices/audio/AudioOutBuffers.h"

#include "devices/audio/AudioOutQueue.h"

namespace tolmira {

void TPlayerBuffers::Assign(size_t count) {
  buffers_.assign(count, TPlayerBuffer{});
  // These pointers led into the storage just replaced.
  queued_.clear();
}

void TPlayerBuffers::Release() {
  buffers_.clear();
  tail_ = TPlayerBuffer{};
}

void TPlayerBuffers::Restart() {
  queued_.clear();
  handedBack_ = 0;
}

void TPlayerBuffers::Enqueue(TPlayerBuffer& buffer, TDeviceQueue& queue) {
  queue.Push(buffer.Samples.data(), buffer.Samples.size() / queue.Channels());
  queued_.push_back(&buffer);
}

TPlayerBuffer* TPlayerBuffers::NextTaken(const TDeviceQueue& queue) {
  // With two buffers handed back, the third is due once Taken() reaches 3.
  if (queued_.empty() || handedBack_ >= queue.Taken()) return nullptr;
  return NextQueued();
}

TPlayerBuffer* TPlayerBuffers::NextQueued() {
  if (queued_.empty()) return nullptr;
  TPlayerBuffer* buffer = queued_.front();
  queued_.pop_front();
  ++handedBack_;
  return buffer;
}

}  // namespace tolmira
