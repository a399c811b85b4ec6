#pragma once

#include "devices/midi/MidiSystem.h"

namespace tolmira::midi {

// JACK's MIDI ports, through our own libjack layer: every port of ours is a
// port of one client that the process shares (TJackMidiClient).
TMidiSystem& JackSystem();

// The longest message a JACK output takes; longer ones are refused.
constexpr size_t kJackMessageLimit = 16000;

}  // namespace tolmira::midi
