#pragma once

namespace tolmira::rt {

// Wakes the owner's event loop from any thread: readable once signalled,
// until drained. Signal neither allocates nor locks.
class TWakeFd {
 public:
  TWakeFd();
  ~TWakeFd();
  TWakeFd(const TWakeFd&) = delete;
  TWakeFd& operator=(const TWakeFd&) = delete;

  // -1 when the system gave none.
  int Fd() const { return read_; }
  void Signal();
  void Drain();

 private:
  int read_ = -1;
  int write_ = -1;
};

}  // namespace tolmira::rt
