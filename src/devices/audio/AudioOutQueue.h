#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "rt/MessageRing.h"
#include "rt/WakeFd.h"

class QObject;
class QSocketNotifier;

namespace tolmira {

// The one thing the device's real-time thread and the player share: the
// converted buffers in the order the device plays them, and counters. The
// player pushes and clears on its own thread; the device thread copies out,
// counts the buffers it is done with and wakes the player. Neither side
// locks; the device side allocates nothing and makes no call that can block.
//
// Buffers are numbered in the order they are pushed, from 0 after Reset. The
// device is done with a buffer when it has played the last frame of it or has
// dropped it after a Clear; Taken says how many, always in push order, so
// the player hands each buffer back once. Until then the device may read the
// buffer's samples, which must stay where they are.
class TDeviceQueue {
 public:
  static constexpr unsigned kMaxChannels = 8;

  TDeviceQueue();
  ~TDeviceQueue();
  TDeviceQueue(const TDeviceQueue&) = delete;
  TDeviceQueue& operator=(const TDeviceQueue&) = delete;

  // Player side, while no device takes from the queue: room for `capacity`
  // buffers that the device is not done with, and every count back at 0.
  void Reset(size_t capacity, unsigned channels);
  // Player side; the caller never has more than `capacity` buffers unfinished.
  void Push(const float* samples, size_t frames);
  // Player side: the device drops every buffer pushed so far, the one it is
  // playing too, at the start of its next period.
  void Clear();
  unsigned Channels() const { return channels_; }
  uint64_t Taken() const { return taken_.load(std::memory_order_acquire); }
  uint64_t Calls() const { return calls_.load(std::memory_order_relaxed); }
  // The notice runs on owner's thread, in its event loop, after the device
  // has taken one or more buffers; several of them may come as one.
  void SetNotice(QObject* owner, std::function<void()> notice);
  // Either side.
  void PostNotice() { wake_.Signal(); }

  // Device side: fills frames of `channels_` samples, writing channel c of
  // frame f at out[c][f * stride]; silence where nothing is queued.
  void Render(float* const* out, size_t stride, size_t frames);

 private:
  struct TEntry {
    const float* Samples = nullptr;
    size_t Frames = 0;
  };

  // Device side.
  void DropCleared();
  bool TakeNext();
  void RenderSilence(float* const* out, size_t stride, size_t from, size_t frames) const;

  std::unique_ptr<rt::TMessageRing> ring_;
  unsigned channels_ = 2;
  // The player's: buffers pushed so far.
  uint64_t pushed_ = 0;
  // Buffers numbered below it are dropped; the player raises it.
  std::atomic<uint64_t> clearedBelow_{0};
  // The device's: the buffer it plays (number taken_) and how far.
  TEntry current_;
  bool playing_ = false;
  size_t position_ = 0;
  std::atomic<uint64_t> taken_{0};
  std::atomic<uint64_t> calls_{0};
  // An eventfd, written with write(2) from the device thread: unlike a
  // queued Qt call it allocates nothing there, and unlike a timer polling
  // the count it wakes the player at once and costs nothing while idle.
  rt::TWakeFd wake_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace tolmira
