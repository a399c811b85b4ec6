#pragma once

#include <string>
#include <vector>

#include "devices/midi/MidiSystem.h"

// The MIDI systems that can be reached, in one place: one list of devices
// over every system, and why a system offers none. The ports open their
// devices through it; the front ends ask it why there are none.
namespace tolmira::midi {

// The ALSA sequencer's devices first, then JACK's.
std::vector<TDevice> ListDevices(TDirection direction);

// One line for each system that cannot be reached, saying why.
std::vector<std::string> NoDevicesReasons(TDirection direction);
// Why the system of the device of this display name ("JACK: ...") cannot
// be reached; empty when it can, or when no system has that name.
std::string NoDevicesReasonFor(const std::string& displayName, TDirection direction);

}  // namespace tolmira::midi
