#pragma once

#include <string>

namespace tolmira {

// What a device reports, by what went wrong. The MIDI ports' kinds keep the
// numbers their texts show ("Error 4 : ..."); 4 and 5 are those users of the
// ports know from the system's codes for a device that is already allocated
// and for an invalid handle.
enum class TDeviceErrorKind : int {
  SystemFailed = 1,     // the MIDI system failed; its own words follow
  NoSuchDevice = 2,     // no device of that number
  NoSystem = 3,         // the device's MIDI system cannot be reached
  AlreadyOpen = 4,      // the port is already open
  NotOpen = 5,          // the port is not open, or there is nothing to send
  DeviceGone = 6,       // the device went away while open
  ServerStopped = 7,    // the JACK server stopped while the port was open
  OpenRefused = 8,      // the system refused to open the device
  SendRefused = 9,      // the system refused a message
  TooLong = 10,         // a message longer than the system carries
  BufferTooSmall = 11,  // a receive buffer size below one byte
  // Without a number in their texts:
  WrongState = 100,    // a call the port or the player cannot take in its state
  InputOverflow,       // input was dropped for want of room
  BrokenSysEx,         // a System Exclusive message that does not end as one must
  NoOutput,            // no audio output, or not the one chosen
  FormatNotSupported,  // a wave format the player cannot play
  OutputFailed,        // the audio output cannot be opened on the device
  OutputStopped,       // the audio output stopped while open
};

// A device's one error: its kind, and the text the user reads.
struct TDeviceError {
  TDeviceErrorKind Kind = TDeviceErrorKind::SystemFailed;
  std::string Text;
};

}  // namespace tolmira
