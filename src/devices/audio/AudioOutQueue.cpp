/*
 * Hands the player's buffers to the device thread as pointers in a ring, without copying samples
 * on the way in. Render first carries out a pending Clear, then copies from entry after entry,
 * fills what is left of the period with silence and publishes the new count of finished buffers. A
 * changed count signals the eventfd, which brings the notice to the owner's event loop. Reset
 * comes before the first Push or Render, as it creates the ring.
 */
#include "devices/audio/AudioOutQueue.h"

#include <QSocketNotifier>
#include <algorithm>

namespace tolmira {

TDeviceQueue::TDeviceQueue() = default;
TDeviceQueue::~TDeviceQueue() = default;

void TDeviceQueue::Reset(size_t capacity, unsigned channels) {
  // Each entry also takes the ring's four bytes of length.
  ring_ = std::make_unique<rt::TMessageRing>(std::max<size_t>(capacity, 1) * (sizeof(TEntry) + 4));
  channels_ = std::clamp(channels, 1u, kMaxChannels);
  pushed_ = 0;
  clearedBelow_.store(0, std::memory_order_relaxed);
  playing_ = false;
  position_ = 0;
  taken_.store(0, std::memory_order_release);
}

void TDeviceQueue::Push(const float* samples, size_t frames) {
  const TEntry entry{samples, frames};
  // A buffer the ring refuses gets no number, so pushed_ stays in step with what the device will
  // count.
  if (ring_->Push(reinterpret_cast<const uint8_t*>(&entry), sizeof entry)) ++pushed_;
}

void TDeviceQueue::Clear() { clearedBelow_.store(pushed_, std::memory_order_release); }

void TDeviceQueue::SetNotice(QObject* owner, std::function<void()> notice) {
  notifier_ = std::make_unique<QSocketNotifier>(wake_.Fd(), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, owner,
                   [this, notice = std::move(notice)] {
                     // Drained first, so that a signal arriving while the notice runs wakes the
                     // owner again.
                     wake_.Drain();
                     notice();
                   });
}

void TDeviceQueue::DropCleared() {
  const uint64_t below = clearedBelow_.load(std::memory_order_acquire);
  uint64_t taken = taken_.load(std::memory_order_relaxed);
  if (taken >= below) return;
  // With taken 3, below 5 and a buffer playing, number 3 is the current one and only number 4
  // leaves the ring.
  for (; taken < below; ++taken) {
    // The buffer being played was taken out of the ring already.
    if (playing_)
      playing_ = false;
    else
      ring_->DropFront();
  }
  taken_.store(taken, std::memory_order_release);
}

bool TDeviceQueue::TakeNext() {
  if (playing_) return true;
  if (ring_->FrontLength() != sizeof(TEntry)) return false;
  ring_->PopFront(reinterpret_cast<uint8_t*>(&current_));
  playing_ = true;
  position_ = 0;
  return true;
}

void TDeviceQueue::RenderSilence(float* const* out, size_t stride, size_t from,
                                 size_t frames) const {
  for (unsigned c = 0; c < channels_; ++c)
    for (size_t f = from; f < frames; ++f) out[c][f * stride] = 0.0f;
}

void TDeviceQueue::Render(float* const* out, size_t stride, size_t frames) {
  calls_.fetch_add(1, std::memory_order_relaxed);
  const uint64_t before = taken_.load(std::memory_order_relaxed);
  DropCleared();
  const unsigned channels = channels_;
  uint64_t finished = 0;
  size_t done = 0;
  while (done < frames && TakeNext()) {
    // With 256 frames wanted and 100 left in this buffer, the next one supplies up to 156.
    const size_t take = std::min(frames - done, current_.Frames - position_);
    const float* from = current_.Samples + position_ * channels;
    for (size_t f = 0; f < take; ++f, from += channels)
      for (unsigned c = 0; c < channels; ++c) out[c][(done + f) * stride] = from[c];
    done += take;
    position_ += take;
    if (position_ == current_.Frames) {
      playing_ = false;
      ++finished;
    }
  }
  RenderSilence(out, stride, done, frames);
  // Read again because DropCleared may have raised it; comparing with before covers drops and
  // finished buffers alike.
  const uint64_t taken = taken_.load(std::memory_order_relaxed) + finished;
  if (finished > 0) taken_.store(taken, std::memory_order_release);
  if (taken != before) PostNotice();
}

}  // namespace tolmira
