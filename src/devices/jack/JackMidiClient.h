#pragma once

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rt/MessageRing.h"
#include "rt/WakeFd.h"

namespace tolmira::midi {

// The traffic of one open port with JACK's process thread.
struct TJackStream {
  explicit TJackStream(bool output);

  const bool Output;
  // Input: what arrived, event by event. Output: whole messages to send.
  rt::TMessageRing Ring;
  // Signalled by the process thread when it changed something below.
  rt::TWakeFd Wake;
  // Input: hand on what arrives; otherwise it is dropped.
  std::atomic<bool> Accepting{false};
  // Input: the ring was full.
  std::atomic<bool> Overflowed{false};
  // Output counts, in messages: written to the port's buffer; of those, the
  // ones whose period and the next have ended (the device has them, also
  // over a connection that closes a loop, which JACK delays by a period);
  // too long for the port's buffer.
  std::atomic<uint64_t> Written{0};
  std::atomic<uint64_t> Delivered{0};
  std::atomic<uint64_t> TooLong{0};
  // The process thread's own: Written as the last period began.
  uint64_t WrittenBefore = 0;
};

struct TJackPortTable;

// The one JACK client of this process that every MIDI port of ours shares,
// opened by the first port and closed after the last. Its ports are made as
// needed and kept for later ports until the client closes: libjack walks a
// client's list of ports on its notification thread without a lock, and
// unregistering a port frees its entry under that walk. The process thread
// reads a table of the ports that is never changed once published; a table
// that has been replaced, and the streams it names, are freed only once the
// process thread can no longer be reading them. Used from one thread.
class TJackMidiClient {
 public:
  // One use more of the client of the running server, opened when there is
  // none; nullptr with the reason when JACK refuses.
  static TJackMidiClient* Acquire(std::string& error);
  // One use fewer; the last closes the client.
  void Release();

  // A port of ours of that direction with a new stream on it, which the
  // process thread serves from its next period; false when JACK refuses.
  struct TAttached {
    jack_port_t* Port = nullptr;
    std::string Name;
    std::shared_ptr<TJackStream> Stream;
  };
  bool Attach(bool output, TAttached& attached, std::string& error);
  // The port's connections are undone and its stream is let go.
  void Detach(jack_port_t* port);

  bool Connect(const std::string& source, const std::string& destination, std::string& failure);
  bool ConnectedTo(jack_port_t* port, const std::string& other) const;
  // Periods the process thread has run.
  uint64_t Cycles() const { return cycles_.load(std::memory_order_acquire); }
  // The server stopped: libjack has given the client up, and nothing of it
  // is touched again.
  bool Dead() const { return dead_.load(std::memory_order_acquire); }
  // The prefix of our ports' full names, "client:".
  std::string PortPrefix() const { return prefix_; }

  // The open client's prefix, empty when none is open.
  static std::string OpenPrefix();

 private:
  struct TPooledPort {
    jack_port_t* Port = nullptr;
    bool Output = false;
    std::string Name;
    std::shared_ptr<TJackStream> Stream;
  };
  struct TRetired {
    std::unique_ptr<const TJackPortTable> Table;
    std::vector<std::shared_ptr<TJackStream>> Streams;
    uint64_t Sequence = 0;
  };

  explicit TJackMidiClient(jack_client_t* client);
  ~TJackMidiClient();
  // A new client, activated; nullptr with the reason when JACK refuses.
  static TJackMidiClient* OpenClient(std::string& error);
  static int Process(jack_nframes_t frames, void* self);
  static void Shutdown(void* self);
  void Publish(std::vector<std::shared_ptr<TJackStream>> leaving);
  void Reclaim();

  jack_client_t* client_;
  std::string prefix_;
  std::atomic<bool> dead_{false};
  std::atomic<const TJackPortTable*> table_;
  // Odd while the process thread is inside a period.
  std::atomic<uint64_t> sequence_{0};
  std::atomic<uint64_t> cycles_{0};
  std::vector<TPooledPort> ports_;
  std::vector<TRetired> retired_;
  int uses_ = 0;
  int made_ = 0;
};

}  // namespace tolmira::midi
