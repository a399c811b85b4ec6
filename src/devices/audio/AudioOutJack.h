#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tolmira {

class TDeviceQueue;
struct TJackLink;

// A JACK client with audio inputs that the player can play into ("system"
// for the sound card).
struct TJackDevice {
  std::string Name;
  unsigned Channels = 0;
  bool Physical = false;
};

struct TJackServer {
  unsigned Rate = 0;
  std::vector<TJackDevice> Devices;  // in the server's port order
};

// The JACK server that JACK_DEFAULT_SERVER names (or the default one), none
// when it does not answer. Never starts a server.
std::optional<TJackServer> AskJackServer();

// Plays a device queue on a JACK device. The player talks to JACK itself
// rather than through RtAudio 5, whose JACK back end hands its xrun callback
// a pointer into a dead stack frame and closes a client for every question.
// Its clients are kept for the whole run and reused: libjack cancels a
// closing client's notice thread, which can die holding a library lock and
// leave every later close in the process waiting for ever.
class TJackOutput {
 public:
  // Throws std::runtime_error with a text when the server or the device
  // cannot be used. The queue must already have its channel count.
  TJackOutput(const std::string& device, TDeviceQueue& queue);
  ~TJackOutput();
  TJackOutput(const TJackOutput&) = delete;
  TJackOutput& operator=(const TJackOutput&) = delete;

  // The server has shut down this client.
  bool Lost() const;

 private:
  void WaitForConnections(unsigned channels, const std::vector<std::string>& targets);

  TJackLink* link_;
};

}  // namespace tolmira
