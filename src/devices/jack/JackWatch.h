#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tolmira::midi {

// This process's view of the JACK server, through a client of its own that
// has no ports and takes no part in the server's periods: it lists and
// connects MIDI ports without opening a client each time, and hears at once
// when the server stops. The JACK MIDI system asks it. One per process, used
// from the GUI thread.
class TJackWatch : public QObject {
 public:
  static TJackWatch& Instance();

  // A server answers; connects, or connects again after a stop, when needed.
  bool Available();
  // Counts the connections to a server: a port opened under one generation
  // belongs to that server.
  uint64_t Generation() const { return generation_; }
  // That generation's server is still running.
  bool Alive(uint64_t generation) const;
  // Full names of the MIDI ports that send (outputs) or take (inputs), in
  // JACK's order.
  std::vector<std::string> MidiPorts(bool outputs);
  // Both ask the current server only: false, or nothing, when it has stopped.
  bool PortExists(const std::string& name) const;
  // The ports connected to this one in the graph the server runs now (a new
  // connection is there only once it carries data).
  std::vector<std::string> Connections(const std::string& name) const;
  // The full name of the one port whose own name is this; empty when none is.
  std::string PortNamed(const std::string& shortName) const;
  // Connects two ports by their full names; the reason when it cannot.
  bool Connect(const std::string& source, const std::string& destination, std::string& failure);
  // The length of the server's period in seconds; 0 when it has stopped.
  double PeriodSeconds() const;

  // Called on this object's thread when the server has stopped.
  int AddListener(std::function<void()> listener);
  void RemoveListener(int id);

  // From libjack's threads.
  void PostNotify();

 private:
  struct TClientState {
    std::atomic<bool> Dead{false};
  };

  TJackWatch() = default;
  void Notify();
  void CloseAtExit();
  static void Abandon(TClientState* state);

  void* client_ = nullptr;
  TClientState* state_ = nullptr;
  uint64_t generation_ = 0;
  std::atomic<bool> notifyPosted_{false};
  std::atomic<bool> closed_{false};
  std::map<int, std::function<void()>> listeners_;
  int nextListener_ = 1;
};

}  // namespace tolmira::midi
