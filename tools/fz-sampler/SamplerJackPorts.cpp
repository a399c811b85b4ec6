// The sampler's ports on JACK: one client with an "in" and an "out" port, so
// that the names read NAME:in and NAME:out.
#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <deque>
#include <stdexcept>

#include "SamplerPorts.h"
#include "devices/jack/JackLibrary.h"

namespace tolmira::sim {

namespace {

void Quiet(const char*) {}

constexpr size_t kOutgoingBytes = size_t{4} << 20;

class TJackPorts : public TSamplerPorts {
 public:
  explicit TJackPorts(const std::string& name) {
    // libjack's own complaints would only repeat ours.
    jack_set_error_function(Quiet);
    jack_set_info_function(Quiet);
    for (int attempt = 1;; ++attempt) {
      Open(name);
      if (jack::ProcessCallbackRuns(client_, runs_)) return;
      jack_deactivate(client_);
      jack_client_close(client_);
      if (attempt == jack::kClientOpenAttempts)
        throw std::runtime_error("JACK does not run the client's periods");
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

  // What the ring has no room for waits here for the next wake.
  void Send(const std::vector<uint8_t>& message) override {
    Retry();
    if (waiting_.empty() && outgoing_.Push(message.data(), message.size())) return;
    waiting_.push_back(message);
    blocked_ = true;
  }

 private:
  void Open(const std::string& name) {
    runs_ = 0;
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
    // Never waits on the loop from here; what does not fit goes next period.
    const size_t largest = jack_midi_max_event_size(out);
    bool sent = false;
    while (const size_t length = ports->outgoing_.FrontLength()) {
      if (length > largest) {
        // One that does not fit an empty buffer never will.
        ports->outgoing_.DropFront();
        continue;
      }
      jack_midi_data_t* place = jack_midi_event_reserve(out, 0, length);
      if (!place) break;
      ports->outgoing_.PopFront(place);
      sent = true;
    }
    if (sent && ports->blocked_) ports->Wake();
    ports->runs_.fetch_add(1, std::memory_order_release);
    return 0;
  }

  void Retry() override {
    while (!waiting_.empty() && outgoing_.Push(waiting_.front().data(), waiting_.front().size()))
      waiting_.pop_front();
    blocked_ = !waiting_.empty();
  }

  static void Shutdown(void* self) { static_cast<TJackPorts*>(self)->StopServer(); }

  jack_client_t* client_ = nullptr;
  jack_port_t* in_ = nullptr;
  jack_port_t* out_ = nullptr;
  rt::TMessageRing outgoing_{kOutgoingBytes};
  std::deque<std::vector<uint8_t>> waiting_;
  std::atomic<bool> blocked_{false};
  std::atomic<uint64_t> runs_{0};
};

}  // namespace

std::unique_ptr<TSamplerPorts> OpenJackPorts(const std::string& name) {
  return std::make_unique<TJackPorts>(name);
}

}  // namespace tolmira::sim
