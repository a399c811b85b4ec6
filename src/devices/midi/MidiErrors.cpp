#include "devices/midi/MidiErrors.h"

#include <cstdio>

namespace tolmira {

namespace {

const char* CodeText(int code) {
  switch (code) {
    case meSystemError:
      return "The MIDI system reported an error";
    case meBadDeviceID:
      return "There is no MIDI device of this number";
    case meNoSystem:
      return "The MIDI system of this device is not running";
    case meAllocated:
      return "The device is already open";
    case meInvalidHandle:
      return "The device is not open, or there is no data to send";
    case meDeviceGone:
      return "The device is no longer there";
    case meServerStopped:
      return "The JACK server has stopped";
    case meOpenFailed:
      return "The MIDI system cannot open the device";
    case meSendFailed:
      return "The MIDI system cannot send the message";
    case meTooLong:
      return "The message is longer than the MIDI system can carry";
    case meBadBufferSize:
      return "A buffer must hold at least one byte";
    default:
      return nullptr;
  }
}

}  // namespace

std::string MidiErrorText(int code, const std::string& detail) {
  const char* text = CodeText(code);
  if (!text) return "Unknown error";
  char head[32];
  std::snprintf(head, sizeof head, "Error %d : ", code);
  std::string message = head;
  message += text;
  if (!detail.empty()) message += " (" + detail + ")";
  return message;
}

}  // namespace tolmira
