#pragma once

#include <QObject>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace tolmira {

// The one thing the device's real-time thread and the player share: the
// converted buffers in the order the device plays them, and counters. The
// player fills it on its own thread; the device thread only copies out of it
// and posts a notice when buffers are finished.
class TDeviceQueue {
 public:
  static constexpr unsigned kMaxChannels = 8;

  // Player side. Reset before the device runs: it sizes the ring, which is
  // never reallocated while the device takes from it.
  void Reset(size_t capacity, unsigned channels);
  void Push(const float* samples, size_t frames);
  // Drops every queued buffer (a device reset); they count as not finished.
  void Clear();
  unsigned Channels() const { return channels_; }
  uint64_t Finished() const { return finished_.load(); }
  uint64_t Calls() const { return calls_.load(std::memory_order_relaxed); }
  // The notice goes to owner's thread; at most one is pending at a time.
  void SetNotice(QObject* owner, std::function<void()> notice);
  void TakeNotice() { noticePending_ = false; }
  void PostNotice();

  // Device side: fills frames of `channels_` samples, writing channel c of
  // frame f at out[c][f * stride]; silence where nothing is queued. Allocates
  // nothing.
  void Render(float* const* out, size_t stride, size_t frames);

 private:
  struct TEntry {
    const float* Samples = nullptr;
    size_t Frames = 0;
    size_t Position = 0;
  };
  std::mutex mutex_;
  std::vector<TEntry> ring_;
  size_t head_ = 0;
  size_t count_ = 0;
  unsigned channels_ = 2;
  std::atomic<uint64_t> finished_{0};
  std::atomic<uint64_t> calls_{0};
  std::atomic<bool> noticePending_{false};
  QObject* owner_ = nullptr;
  std::function<void()> notice_;
};

}  // namespace tolmira
