#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rt/MessageRing.h"

namespace tolmira::sim {

using TClock = std::chrono::steady_clock;

struct TArrived {
  TClock::time_point Time;
  std::vector<uint8_t> Bytes;
};

// The simulated sampler's MIDI in and out: ports of its own that other
// programs connect to. What arrives is queued by the system's thread, without
// a lock, and taken by the program's loop, which WakeFd() wakes.
class TSamplerPorts {
 public:
  TSamplerPorts();
  virtual ~TSamplerPorts();
  TSamplerPorts(const TSamplerPorts&) = delete;
  TSamplerPorts& operator=(const TSamplerPorts&) = delete;

  // The names other programs see: where to send to the sampler, and where
  // the sampler's messages come from.
  virtual std::string InName() const = 0;
  virtual std::string OutName() const = 0;
  virtual void Send(const std::vector<uint8_t>& message) = 0;

  std::vector<TArrived> TakeArrived();
  // Readable when something arrived or the server stopped; the loop drains it.
  int WakeFd() const { return wake_[0]; }
  void DrainWake();
  bool ServerStopped() const { return serverStopped_; }

 protected:
  // From the system's thread, which it never blocks.
  void Arrive(const uint8_t* data, size_t length);
  void StopServer();
  void Wake();
  // The loop was woken: a system may send now what had no room before.
  virtual void Retry() {}

 private:
  int wake_[2] = {-1, -1};
  rt::TMessageRing arrived_;
  std::atomic<bool> serverStopped_{false};
};

// Both throw std::runtime_error with the reason when the system cannot be reached.
std::unique_ptr<TSamplerPorts> OpenJackPorts(const std::string& name);
std::unique_ptr<TSamplerPorts> OpenAlsaPorts(const std::string& name);

}  // namespace tolmira::sim
