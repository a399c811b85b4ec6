/*
 * Turns MIDI error kinds into readable text: the kind's number, a fixed sentence and, when there
 * is one, a detail in brackets. A kind goes through MidiError to MidiErrorText, which takes the
 * sentence from KindText; nothing is kept between calls.
 */
#include "devices/midi/MidiErrors.h"

#include <cstdio>

namespace tolmira {

namespace {

const char* KindText(TDeviceErrorKind kind) {
  switch (kind) {
    case TDeviceErrorKind::SystemFailed:
      return "The MIDI system reported an error";
    case TDeviceErrorKind::NoSuchDevice:
      return "There is no MIDI device of this number";
    case TDeviceErrorKind::NoSystem:
      return "The MIDI system of this device is not running";
    case TDeviceErrorKind::AlreadyOpen:
      return "The device is already open";
    case TDeviceErrorKind::NotOpen:
      return "The device is not open, or there is no data to send";
    case TDeviceErrorKind::DeviceGone:
      return "The device is no longer there";
    case TDeviceErrorKind::ServerStopped:
      return "The JACK server has stopped";
    case TDeviceErrorKind::OpenRefused:
      return "The MIDI system cannot open the device";
    case TDeviceErrorKind::SendRefused:
      return "The MIDI system cannot send the message";
    case TDeviceErrorKind::TooLong:
      return "The message is longer than the MIDI system can carry";
    case TDeviceErrorKind::BufferTooSmall:
      return "A buffer must hold at least one byte";
    // Null marks a kind outside this table, such as the WrongState, InputOverflow and BrokenSysEx
    // that MidiIn.cpp reports with texts of its own.
    default:
      return nullptr;
  }
}

}  // namespace

std::string MidiErrorText(TDeviceErrorKind kind, const std::string& detail) {
  const char* text = KindText(kind);
  if (!text) return "Unknown error";
  // Holds the longest int: 6 characters, up to 11 for the number, 3 more and the closing zero make
  // 21.
  char head[32];
  std::snprintf(head, sizeof head, "Error %d : ", static_cast<int>(kind));
  std::string message = head;
  message += text;
  if (!detail.empty()) message += " (" + detail + ")";
  return message;
}

TDeviceError MidiError(TDeviceErrorKind kind, const std::string& detail) {
  return {kind, MidiErrorText(kind, detail)};
}

}  // namespace tolmira
