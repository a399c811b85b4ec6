#include "SamplerPorts.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

namespace tolmira::sim {

TSamplerPorts::TSamplerPorts() {
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot make a pipe");
}

TSamplerPorts::~TSamplerPorts() {
  close(wake_[0]);
  close(wake_[1]);
}

std::vector<TArrived> TSamplerPorts::TakeArrived() {
  std::lock_guard lock(mutex_);
  std::vector<TArrived> taken;
  taken.swap(arrived_);
  return taken;
}

void TSamplerPorts::DrainWake() {
  char buffer[256];
  while (read(wake_[0], buffer, sizeof buffer) > 0) {
  }
}

void TSamplerPorts::Arrive(const uint8_t* data, size_t length) {
  {
    std::lock_guard lock(mutex_);
    arrived_.push_back({TClock::now(), std::vector<uint8_t>(data, data + length)});
  }
  Wake();
}

void TSamplerPorts::StopServer() {
  serverStopped_ = true;
  Wake();
}

void TSamplerPorts::Wake() {
  const char byte = 1;
  // A full pipe already wakes the loop.
  [[maybe_unused]] ssize_t written = write(wake_[1], &byte, 1);
}

}  // namespace tolmira::sim
