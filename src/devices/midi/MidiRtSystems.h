#pragma once

#include <vector>

#include "devices/midi/MidiSystem.h"

namespace tolmira::midi {

// The systems RtMidi reaches other than JACK (the ALSA sequencer on Linux),
// the ALSA sequencer first; made once.
std::vector<TMidiSystem*> RtMidiSystems();

}  // namespace tolmira::midi
