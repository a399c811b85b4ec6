#include "devices/jack/JackLibrary.h"

#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace tolmira::jack {

namespace {

template <class TFunction>
void Resolve(void* library, const char* name, TFunction& function) {
  function = reinterpret_cast<TFunction>(dlsym(library, name));
}

void Quiet(const char*) {}

// Periods a healthy client may miss from a loaded machine's scheduler.
constexpr jack_nframes_t kStalledPeriods = 40;
// A server that runs no period for this long is not ours to judge.
constexpr auto kPatience = std::chrono::milliseconds(3000);

TJackApi Load() {
  TJackApi found;
  void* library = dlopen("libjack.so.0", RTLD_LAZY);
  if (!library) return found;
  Resolve(library, "jack_client_open", found.ClientOpen);
  Resolve(library, "jack_client_close", found.ClientClose);
  Resolve(library, "jack_activate", found.Activate);
  Resolve(library, "jack_deactivate", found.Deactivate);
  Resolve(library, "jack_set_process_callback", found.SetProcessCallback);
  Resolve(library, "jack_on_shutdown", found.OnShutdown);
  Resolve(library, "jack_get_sample_rate", found.GetSampleRate);
  Resolve(library, "jack_get_buffer_size", found.GetBufferSize);
  Resolve(library, "jack_get_ports", found.GetPorts);
  Resolve(library, "jack_port_by_name", found.PortByName);
  Resolve(library, "jack_port_flags", found.PortFlags);
  Resolve(library, "jack_port_register", found.PortRegister);
  Resolve(library, "jack_port_name", found.PortName);
  Resolve(library, "jack_port_get_buffer", found.PortGetBuffer);
  Resolve(library, "jack_port_connected_to", found.PortConnectedTo);
  Resolve(library, "jack_port_get_all_connections", found.PortGetAllConnections);
  Resolve(library, "jack_connect", found.Connect);
  Resolve(library, "jack_disconnect", found.Disconnect);
  Resolve(library, "jack_free", found.Free);
  Resolve(library, "jack_get_client_name", found.GetClientName);
  Resolve(library, "jack_port_connected", found.PortConnected);
  Resolve(library, "jack_port_disconnect", found.PortDisconnect);
  Resolve(library, "jack_midi_get_event_count", found.MidiGetEventCount);
  Resolve(library, "jack_midi_event_get", found.MidiEventGet);
  Resolve(library, "jack_midi_clear_buffer", found.MidiClearBuffer);
  Resolve(library, "jack_midi_event_reserve", found.MidiEventReserve);
  Resolve(library, "jack_midi_max_event_size", found.MidiMaxEventSize);
  Resolve(library, "jack_last_frame_time", found.LastFrameTime);
  decltype(&jack_set_error_function) setError = nullptr;
  decltype(&jack_set_info_function) setInfo = nullptr;
  Resolve(library, "jack_set_error_function", setError);
  Resolve(library, "jack_set_info_function", setInfo);
  if (setError) setError(Quiet);
  if (setInfo) setInfo(Quiet);
  return found;
}

}  // namespace

bool TJackApi::Complete() const {
  return ClientOpen && ClientClose && Activate && Deactivate && SetProcessCallback && OnShutdown &&
         GetSampleRate && GetBufferSize && GetPorts && PortByName && PortFlags && PortRegister &&
         PortName && PortGetBuffer && PortConnectedTo && PortGetAllConnections && Connect &&
         Disconnect && Free && GetClientName && PortConnected && PortDisconnect &&
         MidiGetEventCount && MidiEventGet && MidiClearBuffer && MidiEventReserve &&
         MidiMaxEventSize && LastFrameTime;
}

bool IsPipeWireLibrary() {
  static const bool pipeWire = [] {
    Dl_info info{};
    const void* function = reinterpret_cast<const void*>(Jack().ClientOpen);
    return function && dladdr(function, &info) != 0 && info.dli_fname &&
           std::strstr(info.dli_fname, "pipewire") != nullptr;
  }();
  return pipeWire;
}

bool ProcessCallbackRuns(jack_client_t* client, const std::atomic<uint64_t>& runs) {
  // PipeWire's libjack has no such table, and runs a client only once it is
  // linked to something that runs.
  if (IsPipeWireLibrary()) return true;
  const TJackApi& jack = Jack();
  // The first frame of the period under way changes once a period, when the
  // server runs one. jack_frame_time is no count: it is the server's clock
  // filter's guess, which runs on while a period is held up, and slows down
  // after the server has been held up often.
  jack_nframes_t periodStart = jack.LastFrameTime(client);
  jack_nframes_t periods = 0;
  auto giveUp = std::chrono::steady_clock::now() + kPatience;
  while (runs.load(std::memory_order_acquire) == 0) {
    // Each change is at least one period; one missed by this thread only
    // makes the wait longer.
    const jack_nframes_t frame = jack.LastFrameTime(client);
    if (frame != periodStart) {
      periodStart = frame;
      if (++periods >= kStalledPeriods) return false;
      giveUp = std::chrono::steady_clock::now() + kPatience;
    } else if (std::chrono::steady_clock::now() >= giveUp) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

const TJackApi& Jack() {
  static const TJackApi api = Load();
  return api;
}

std::vector<std::string> TakeNames(const char** names) {
  std::vector<std::string> taken;
  if (!names) return taken;
  for (const char** name = names; *name; ++name) taken.emplace_back(*name);
  Jack().Free(names);
  return taken;
}

}  // namespace tolmira::jack
