/*
 * Hands messages from the system's thread to the program's loop: Arrive puts each one with its
 * time into a ring, and a byte in a pipe makes WakeFd readable. The loop should call DrainWake
 * before TakeArrived, or the wake for a message that comes in between is lost.
 */
#include "SamplerPorts.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace tolmira::sim {

namespace {

// Room for far more than a transfer has under way.
constexpr size_t kArrivedBytes = size_t{4} << 20;
using TTicks = TClock::rep;

}  // namespace

TSamplerPorts::TSamplerPorts() : arrived_(kArrivedBytes) {
  // Non-blocking at both ends: Wake never holds up the system's thread, and DrainWake's read stops
  // once the pipe is empty.
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot make a pipe");
}

TSamplerPorts::~TSamplerPorts() {
  close(wake_[0]);
  close(wake_[1]);
}

std::vector<TArrived> TSamplerPorts::TakeArrived() {
  std::vector<TArrived> taken;
  std::vector<uint8_t> record;
  while (const size_t length = arrived_.FrontLength()) {
    record.resize(length);
    arrived_.PopFront(record.data());
    // A record with nothing after the time stamp is an empty message and is dropped.
    if (length <= sizeof(TTicks)) continue;
    TTicks ticks = 0;
    std::memcpy(&ticks, record.data(), sizeof ticks);
    taken.push_back({TClock::time_point(TClock::duration(ticks)),
                     std::vector<uint8_t>(record.begin() + sizeof ticks, record.end())});
  }
  return taken;
}

void TSamplerPorts::DrainWake() {
  char buffer[256];
  while (read(wake_[0], buffer, sizeof buffer) > 0) {
  }
  Retry();
}

// Each message with the time it came, in one record.
void TSamplerPorts::Arrive(const uint8_t* data, size_t length) {
  const TTicks ticks = TClock::now().time_since_epoch().count();
  arrived_.Push(reinterpret_cast<const uint8_t*>(&ticks), sizeof ticks, data, length);
  Wake();
}

void TSamplerPorts::StopServer() {
  // Set before the wake, so the woken loop finds it.
  serverStopped_ = true;
  Wake();
}

void TSamplerPorts::Wake() {
  const char byte = 1;
  // A full pipe already wakes the loop.
  [[maybe_unused]] ssize_t written = write(wake_[1], &byte, 1);
}

}  // namespace tolmira::sim
