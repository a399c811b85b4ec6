#pragma once

#include <string>

#include "devices/DeviceError.h"

namespace tolmira {

// "Error %d : %s" with the kind's number and text, and the system's detail
// after it in brackets when there is one; "Unknown error" for a kind that
// is not the MIDI ports'.
std::string MidiErrorText(TDeviceErrorKind kind, const std::string& detail = {});

// The kind with its text as above.
TDeviceError MidiError(TDeviceErrorKind kind, const std::string& detail = {});

}  // namespace tolmira
