// The sampler's ports on JACK: one client with an "in" and an "out" port, so
// that the names read NAME:in and NAME:out.
#include <jack/jack.h>
#include <jack/midiport.h>

#include <deque>
#include <stdexcept>

#include "SamplerPorts.h"

namespace tolmira::sim {

namespace {

void Quiet(const char*) {}

class TJackPorts : public TSamplerPorts {
 public:
  explicit TJackPorts(const std::string& name) {
    // libjack's own complaints would only repeat ours.
    jack_set_error_function(Quiet);
    jack_set_info_function(Quiet);
    jack_status_t status{};
    client_ = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (!client_) throw std::runtime_error("no JACK server is running");
    in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!in_ || !out_) {
      jack_client_close(client_);
      throw std::runtime_error("JACK refused the ports");
    }
    jack_set_process_callback(client_, &TJackPorts::Process, this);
    jack_on_shutdown(client_, &TJackPorts::Shutdown, this);
    if (jack_activate(client_) != 0) {
      jack_client_close(client_);
      throw std::runtime_error("JACK refused to start the client");
    }
  }

  ~TJackPorts() override {
    // A stopped server's client is not closed: libjack has given it up.
    if (ServerStopped()) return;
    jack_deactivate(client_);
    jack_client_close(client_);
  }

  std::string InName() const override { return jack_port_name(in_); }
  std::string OutName() const override { return jack_port_name(out_); }

  void Send(const std::vector<uint8_t>& message) override {
    std::lock_guard lock(outMutex_);
    outgoing_.push_back(message);
  }

 private:
  static int Process(jack_nframes_t frames, void* self) {
    auto* ports = static_cast<TJackPorts*>(self);
    void* in = jack_port_get_buffer(ports->in_, frames);
    const jack_nframes_t count = jack_midi_get_event_count(in);
    for (jack_nframes_t i = 0; i < count; ++i) {
      jack_midi_event_t event;
      if (jack_midi_event_get(&event, in, i) == 0) ports->Arrive(event.buffer, event.size);
    }
    void* out = jack_port_get_buffer(ports->out_, frames);
    jack_midi_clear_buffer(out);
    // Never wait on the loop from here; what does not go now goes next period.
    std::unique_lock lock(ports->outMutex_, std::try_to_lock);
    if (!lock.owns_lock()) return 0;
    bool wrote = false;
    while (!ports->outgoing_.empty()) {
      const auto& message = ports->outgoing_.front();
      const bool fits = jack_midi_event_write(out, 0, message.data(), message.size()) == 0;
      // One that does not fit an empty buffer never will.
      if (!fits && wrote) break;
      wrote = wrote || fits;
      ports->outgoing_.pop_front();
    }
    return 0;
  }

  static void Shutdown(void* self) { static_cast<TJackPorts*>(self)->StopServer(); }

  jack_client_t* client_ = nullptr;
  jack_port_t* in_ = nullptr;
  jack_port_t* out_ = nullptr;
  std::mutex outMutex_;
  std::deque<std::vector<uint8_t>> outgoing_;
};

}  // namespace

std::unique_ptr<TSamplerPorts> OpenJackPorts(const std::string& name) {
  return std::make_unique<TJackPorts>(name);
}

}  // namespace tolmira::sim
