#pragma once

#include <RtMidi.h>

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The MIDI systems under the ports: one list of devices over every system
// that can be reached, opening a device by its name, and noticing when an
// open device or its JACK server goes away. Used by TMidiIn and TMidiOut only.
namespace tolmira::midi {

enum class TDirection { Input, Output };

struct TDevice {
  RtMidi::Api Api = RtMidi::UNSPECIFIED;
  // RtMidi's name of the port, by which it is found again when opened.
  std::string SystemName;
  // System, client and port, e.g. "JACK: fz-sampler:out", "ALSA: 24:0 UM-ONE MIDI 1".
  std::string DisplayName;
};

// The devices a port of this direction can open: the ALSA sequencer's first,
// then JACK's. A system that cannot be reached adds none.
std::vector<TDevice> ListDevices(TDirection direction);

// The first text RtMidi reports through its error callback after Clear.
// RtMidi calls it on the thread of the call that failed.
class TRtMidiErrors {
 public:
  static void Callback(RtMidiError::Type type, const std::string& text, void* self);
  void Clear();
  std::string Take();

 private:
  std::mutex mutex_;
  std::string text_;
};

// Opens the device as our own port; on failure nullptr and the error text.
// ourPort is the full name of our port on JACK, empty elsewhere.
// The input port delivers to callback(user) on RtMidi's thread, System
// Exclusive and timing messages included.
std::unique_ptr<RtMidiIn> OpenInput(const TDevice& device, TRtMidiErrors& errors,
                                    RtMidiIn::RtMidiCallback callback, void* user,
                                    std::string& ourPort, std::string& error);
std::unique_ptr<RtMidiOut> OpenOutput(const TDevice& device, TRtMidiErrors& errors,
                                      std::string& ourPort, std::string& error);

// Closes and frees a port. One whose JACK server has stopped is never touched
// again: libjack frees the clients of a stopped server when the next client
// opens, so closing it could use freed memory. It is kept, with what its
// callbacks point to, for the rest of the run.
void ReleasePort(std::unique_ptr<RtMidiIn> port, bool serverGone, std::shared_ptr<void> keep);
void ReleasePort(std::unique_ptr<RtMidiOut> port, bool serverGone, std::shared_ptr<void> keep);

// How long a message handed to RtMidi may take to leave for the device: its
// JACK back end writes it out in the next period of the server; others have
// sent it when sendMessage returns.
int FlushMilliseconds(const TDevice& device);

// The largest message RtMidi's JACK output takes; longer ones it drops unsent.
constexpr size_t kJackMessageLimit = 16000;

// Tells ready, through the event loop, once the port just opened on the
// device carries data: JACK makes a new connection part of the graph it runs
// a period or more after the request, and a message sent before that is
// lost. Ready at once when there is no port of ours to look for (other
// systems), and after a second at most.
class TConnectionWait {
 public:
  TConnectionWait(QObject* owner, const TDevice& device, std::string ourPort,
                  std::function<void()> ready);
  ~TConnectionWait();
  TConnectionWait(const TConnectionWait&) = delete;
  TConnectionWait& operator=(const TConnectionWait&) = delete;

  // Ready now, if not yet (the port closes).
  void Finish();

 private:
  void Check();

  QObject* owner_;
  TDevice device_;
  std::string ourPort_;
  std::function<void()> ready_;
  QObject* timer_ = nullptr;
  int checks_ = 0;
  bool done_ = false;
};

// Watches one open device from the owner's thread and tells onLost, once and
// through the event loop, meDeviceGone or meServerStopped.
class TDeviceWatch {
 public:
  TDeviceWatch(QObject* owner, const TDevice& device, TDirection direction,
               std::function<void(int code)> onLost);
  ~TDeviceWatch();
  TDeviceWatch(const TDeviceWatch&) = delete;
  TDeviceWatch& operator=(const TDeviceWatch&) = delete;

  // The device's JACK server has stopped since it was opened.
  bool ServerGone() const;

 private:
  void Check();

  QObject* owner_;
  TDevice device_;
  TDirection direction_;
  std::function<void(int code)> onLost_;
  uint64_t jackGeneration_ = 0;
  int listener_ = 0;
  QObject* timer_ = nullptr;
  bool reported_ = false;
};

}  // namespace tolmira::midi
