#pragma once

#include <RtAudio.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolmira {

class TDeviceQueue;

// One audio output of one sound system, as RtAudio numbers it at this moment.
struct TOutputDevice {
  RtAudio::Api Api = RtAudio::UNSPECIFIED;
  std::string Name;         // the system's own name, e.g. "system" for JACK
  std::string DisplayName;  // "JACK: system"
  unsigned Index = 0;       // RtAudio's device number within its system
  unsigned Channels = 0;
  std::vector<unsigned> SampleRates;
  unsigned PreferredRate = 0;
  bool IsDefault = false;
};

// The outputs of every sound system that answers: JACK when a JACK server
// runs, PulseAudio when a Pulse server accepts a connection, ALSA when the
// kernel has sound devices. A system that fails to answer has no outputs.
// JACK is asked directly, the others through RtAudio.
std::vector<TOutputDevice> ListOutputDevices();

// The system's default output: JACK's when a JACK server runs, else
// PulseAudio's when a Pulse server answers, else ALSA's default.
std::optional<TOutputDevice> DefaultOutputDevice();

// The listed output of that system and name as it is numbered now.
std::optional<TOutputDevice> FindOutputDevice(RtAudio::Api api, const std::string& name);

// The rate a stream of `rate` frames per second is best played at: the rate
// itself when the device takes it, else the device's own.
unsigned ChooseOutputRate(const TOutputDevice& device, unsigned rate);

// A running output: from its opening until it is destroyed the device plays
// what the queue holds, silence otherwise.
class TOutputStream {
 public:
  virtual ~TOutputStream() = default;
  // The device has gone (its server has shut down).
  virtual bool Lost() const = 0;
  // Waits until the device has sounded everything it was given: a sound
  // server keeps a buffer of its own, which closing the stream would drop.
  virtual void Drain() {}
};

// Opens the device at this rate for the queue's channel count. Throws
// std::runtime_error with the system's text when it cannot.
std::unique_ptr<TOutputStream> OpenOutputStream(const TOutputDevice& device, unsigned rate,
                                                TDeviceQueue& queue);

}  // namespace tolmira
