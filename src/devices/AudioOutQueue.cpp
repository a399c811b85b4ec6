/*
 * Passes converted buffers from the player to the device thread through a ring guarded by a mutex.
 * Push adds at the tail; Render copies out at the head, fills what is missing with silence, counts
 * the buffers it finished and then has the owner's thread told.
 */
#include "AudioOutQueue.h"

#include <algorithm>

namespace tolmira {

void TDeviceQueue::Reset(size_t capacity, unsigned channels) {
  std::lock_guard lock(mutex_);
  ring_.assign(capacity, {});
  head_ = 0;
  count_ = 0;
  channels_ = std::clamp(channels, 1u, kMaxChannels);
  finished_ = 0;
}

// Keeps only the pointer, so the samples must stay in place while they are queued. The caller must
// keep the number of entries within the capacity given to Reset. With 17 places, head 15 and 4
// queued, the new entry goes to place 2.
void TDeviceQueue::Push(const float* samples, size_t frames) {
  std::lock_guard lock(mutex_);
  TEntry& entry = ring_[(head_ + count_) % ring_.size()];
  entry = {samples, frames, 0};
  ++count_;
}

void TDeviceQueue::Clear() {
  std::lock_guard lock(mutex_);
  count_ = 0;
}

void TDeviceQueue::SetNotice(QObject* owner, std::function<void()> notice) {
  owner_ = owner;
  notice_ = std::move(notice);
}

void TDeviceQueue::PostNotice() {
  if (noticePending_.exchange(true)) return;
  QMetaObject::invokeMethod(owner_, notice_, Qt::QueuedConnection);
}

void TDeviceQueue::Render(float* const* out, size_t stride, size_t frames) {
  calls_.fetch_add(1, std::memory_order_relaxed);
  size_t done = 0;
  unsigned finished = 0;
  {
    std::lock_guard lock(mutex_);
    const unsigned channels = channels_;
    while (done < frames && count_ > 0) {
      TEntry& entry = ring_[head_];
      const size_t take = std::min(frames - done, entry.Frames - entry.Position);
      const float* from = entry.Samples + entry.Position * channels;
      for (size_t f = 0; f < take; ++f, from += channels)
        for (unsigned c = 0; c < channels; ++c) out[c][(done + f) * stride] = from[c];
      done += take;
      entry.Position += take;
      if (entry.Position == entry.Frames) {
        head_ = (head_ + 1) % ring_.size();
        --count_;
        ++finished;
      }
    }
    for (unsigned c = 0; c < channels; ++c)
      for (size_t f = done; f < frames; ++f) out[c][f * stride] = 0.0f;
  }
  if (finished > 0) {
    // Counted before the notice goes out, so its handler finds these buffers finished.
    finished_.fetch_add(finished);
    PostNotice();
  }
}

}  // namespace tolmira
