#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace tolmira::jack {

// The libjack functions the wave output and the MIDI ports call. libjack is
// already in the process through RtAudio and RtMidi; its functions are looked
// up rather than linked so the build needs nothing more.
struct TJackApi {
  decltype(&jack_client_open) ClientOpen = nullptr;
  decltype(&jack_client_close) ClientClose = nullptr;
  decltype(&jack_activate) Activate = nullptr;
  decltype(&jack_deactivate) Deactivate = nullptr;
  decltype(&jack_set_process_callback) SetProcessCallback = nullptr;
  decltype(&jack_on_shutdown) OnShutdown = nullptr;
  decltype(&jack_get_sample_rate) GetSampleRate = nullptr;
  decltype(&jack_get_buffer_size) GetBufferSize = nullptr;
  decltype(&jack_get_ports) GetPorts = nullptr;
  decltype(&jack_port_by_name) PortByName = nullptr;
  decltype(&jack_port_flags) PortFlags = nullptr;
  decltype(&jack_port_register) PortRegister = nullptr;
  decltype(&jack_port_name) PortName = nullptr;
  decltype(&jack_port_get_buffer) PortGetBuffer = nullptr;
  decltype(&jack_port_connected_to) PortConnectedTo = nullptr;
  decltype(&jack_port_get_all_connections) PortGetAllConnections = nullptr;
  decltype(&jack_connect) Connect = nullptr;
  decltype(&jack_disconnect) Disconnect = nullptr;
  decltype(&jack_free) Free = nullptr;
  decltype(&jack_get_client_name) GetClientName = nullptr;
  decltype(&jack_port_connected) PortConnected = nullptr;
  decltype(&jack_port_disconnect) PortDisconnect = nullptr;
  decltype(&jack_midi_get_event_count) MidiGetEventCount = nullptr;
  decltype(&jack_midi_event_get) MidiEventGet = nullptr;
  decltype(&jack_midi_clear_buffer) MidiClearBuffer = nullptr;
  decltype(&jack_midi_event_reserve) MidiEventReserve = nullptr;
  decltype(&jack_midi_max_event_size) MidiMaxEventSize = nullptr;
  decltype(&jack_last_frame_time) LastFrameTime = nullptr;

  // Every function was found; otherwise JACK is treated as absent.
  bool Complete() const;
};

// Looked up once; libjack's own console messages are silenced, since a
// server that does not run is an answer, and the callers say in their error
// texts what went wrong.
const TJackApi& Jack();

// jack2 (1.9.21) keeps one table of wake-ups for all the clients of a
// process, which each client brings up to date from the server's notices of
// others coming and going. A client opened while such a notice is still on
// its way to another client of the process can be bound to the wake-up of one
// that has just left: it is in the graph, yet its process callback never
// runs, and nothing tells. Called after activating, with the count of the
// callback's runs: false when the server has run kStalledPeriods periods and
// the callback not once (the caller gives the client up and opens another);
// true once it has run, or when the server itself does not move on. A server
// that waits for every client (jackd --sync) holds each period up to its
// timeout for such a client, so the answer then takes that many timeouts.
bool ProcessCallbackRuns(jack_client_t* client, const std::atomic<uint64_t>& runs);

// libjack is PipeWire's, not jack2's.
bool IsPipeWireLibrary();

// How often a client is opened when its process callback does not run;
// after that the open fails.
constexpr int kClientOpenAttempts = 3;

// Periods of a client after a connection of its ports shows in the graph
// before the connection surely carries data: the period under way may have
// begun before it.
constexpr uint64_t kPeriodsAfterConnecting = 2;

// The names of a list that libjack handed over (ports, connections), which
// is freed here; none for a null list.
std::vector<std::string> TakeNames(const char** names);

}  // namespace tolmira::jack
