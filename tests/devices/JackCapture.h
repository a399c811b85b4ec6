#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "devices/jack/JackLibrary.h"

namespace devicetest {

namespace jack = tolmira::jack;

// A JACK client with two audio inputs: the player lists it as an output that
// no one else plays to, and its process callback keeps every frame it gets.
class TJackCapture {
 public:
  static constexpr size_t kCapacity = 48000 * 20;

  TJackCapture() : left_(kCapacity), right_(kCapacity) {
    for (int attempt = 0; attempt < jack::kClientOpenAttempts && Name.empty(); ++attempt) Open();
  }
  // Left open: closing a client can hang libjack (see AudioOutJack.h).
  ~TJackCapture() {
    if (!Name.empty()) jack::Jack().Deactivate(client_);
  }

  size_t Frames() const { return count_.load(std::memory_order_acquire); }
  // Process callbacks run to their end.
  uint64_t Runs() const { return runs_.load(std::memory_order_acquire); }
  // A kept sample as the 16-bit value it was converted from.
  int Left(size_t frame) const { return Value(left_[frame]); }
  int Right(size_t frame) const { return Value(right_[frame]); }

  std::string Name;  // empty when no client would run

 private:
  static int Value(float sample) { return static_cast<int>(std::lround(sample * 32768.0f)); }

  void Open() {
    const jack::TJackApi& api = jack::Jack();
    jack_status_t status{};
    client_ = api.ClientOpen("rt-capture", JackNoStartServer, &status);
    if (!client_) return;
    in_[0] = api.PortRegister(client_, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    in_[1] = api.PortRegister(client_, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    api.SetProcessCallback(client_, &TJackCapture::Process, this);
    if (!in_[0] || !in_[1] || api.Activate(client_) != 0) return;
    if (!jack::ProcessCallbackRuns(client_, runs_)) {
      api.Deactivate(client_);
      return;
    }
    Name = api.GetClientName(client_);
  }

  static int Process(jack_nframes_t frames, void* arg) {
    auto& self = *static_cast<TJackCapture*>(arg);
    const auto* left = static_cast<const float*>(jack::Jack().PortGetBuffer(self.in_[0], frames));
    const auto* right = static_cast<const float*>(jack::Jack().PortGetBuffer(self.in_[1], frames));
    const size_t count = self.count_.load(std::memory_order_relaxed);
    const size_t take = std::min<size_t>(frames, kCapacity - count);
    std::copy_n(left, take, self.left_.begin() + static_cast<ptrdiff_t>(count));
    std::copy_n(right, take, self.right_.begin() + static_cast<ptrdiff_t>(count));
    self.count_.store(count + take, std::memory_order_release);
    self.runs_.fetch_add(1, std::memory_order_release);
    return 0;
  }

  jack_client_t* client_ = nullptr;
  jack_port_t* in_[2] = {};
  std::vector<float> left_;
  std::vector<float> right_;
  std::atomic<size_t> count_{0};
  std::atomic<uint64_t> runs_{0};
};

}  // namespace devicetest
