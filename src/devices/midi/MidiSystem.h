#pragma once

#include <QObject>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/DeviceError.h"

// The interface that each MIDI system under the ports stands behind: its
// devices, and a port of ours opened on one of them.
namespace tolmira::midi {

enum class TDirection { Input, Output };

class TMidiSystem;

struct TDevice {
  // The system the device belongs to; systems last for the whole run.
  TMidiSystem* System = nullptr;
  // The system's name of the port, by which it is found again when opened.
  std::string SystemName;
  // System, client and port, e.g. "JACK: fz-sampler:out", "ALSA: 24:0 UM-ONE MIDI 1".
  std::string DisplayName;
};

// What an open port tells its owner. Each runs in the owner's thread, in its
// event loop, never inside the call that caused it, and none after the port
// is destroyed.
struct TPortEvents {
  // Data now flows between the port and the device.
  std::function<void()> Ready;
  // DeviceGone or ServerStopped, once.
  std::function<void(TDeviceErrorKind kind)> Lost;
  // Input: bytes as the system delivered them, in order.
  std::function<void(const uint8_t* data, size_t length)> Received;
  // Input: some of it was dropped for want of room.
  std::function<void()> Overflowed;
  // Output: this many more messages have left for the device.
  std::function<void(size_t count)> Sent;
  // Output: one message could not be sent; it does not count as sent.
  std::function<void(const std::string& detail)> SendFailed;
  // Output, after Flush: everything sent has left.
  std::function<void()> Flushed;
};

// A port of ours, open on one device; destroying it lets the device go.
class TMidiPort {
 public:
  virtual ~TMidiPort() = default;
  // Input: hand on what arrives from now on, or drop it.
  virtual void Accept(bool accept) = 0;
  // Output: queues a copy of one whole message.
  virtual void Send(const uint8_t* data, size_t length) = 0;
  // Output: forgets the messages not yet handed to the system and says how
  // many; those handed over still leave, and Sent tells of them. With
  // everything, the port is about to go: the count includes those handed
  // over that Sent has not told of, and Sent tells no more.
  virtual size_t TakeBack(bool everything) = 0;
  // Output: Flushed follows once what was sent has left.
  virtual void Flush() = 0;
};

class TMidiSystem {
 public:
  virtual ~TMidiSystem() = default;
  // "ALSA", "JACK": how error texts name it.
  virtual std::string Name() const = 0;
  // The devices a port of this direction can open, in the system's order;
  // none when the system cannot be reached.
  virtual std::vector<TDevice> ListDevices(TDirection direction) = 0;
  // Why the system offers no devices now; empty when it can be reached.
  virtual std::string NoDevicesReason(TDirection direction) = 0;
  // The longest message an output takes; 0 for no limit.
  virtual size_t MessageLimit() const = 0;
  // Opens a port of ours on the device; on failure nullptr and the error.
  // Events go through owner's event loop.
  virtual std::unique_ptr<TMidiPort> Open(const TDevice& device, TDirection direction,
                                          QObject* owner, TPortEvents events,
                                          TDeviceError& error) = 0;
};

}  // namespace tolmira::midi
