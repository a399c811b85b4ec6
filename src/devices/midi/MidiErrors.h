#pragma once

#include <string>

namespace tolmira {

// The codes of the MIDI ports' error texts. 4 and 5 keep the numbers that
// users of the ports know from the system's codes for a device that is
// already allocated and for an invalid handle.
enum TMidiErrorCode : int {
  meSystemError = 1,     // the MIDI system failed; its own words follow
  meBadDeviceID = 2,     // no device of that number
  meNoSystem = 3,        // the device's MIDI system cannot be reached
  meAllocated = 4,       // the port is already open
  meInvalidHandle = 5,   // the port is not open, or there is nothing to send
  meDeviceGone = 6,      // the device went away while open
  meServerStopped = 7,   // the JACK server stopped while the port was open
  meOpenFailed = 8,      // the system refused to open the device
  meSendFailed = 9,      // the system refused a message
  meTooLong = 10,        // a message longer than the system carries
  meBadBufferSize = 11,  // a receive buffer size below one byte
};

// "Error %d : %s" with the code's text, and the system's detail after it in
// brackets when there is one; "Unknown error" for a code without a text.
std::string MidiErrorText(int code, const std::string& detail = {});

}  // namespace tolmira
