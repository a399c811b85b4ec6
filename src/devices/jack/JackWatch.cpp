#include "devices/jack/JackWatch.h"

#include <QCoreApplication>
#include <cerrno>
#include <cstdlib>

#include "devices/jack/JackLibrary.h"

namespace tolmira::midi {

namespace {

constexpr char kClientName[] = "tolmira-watch";

using jack::Jack;
using jack::TJackApi;

jack_client_t* AsClient(void* client) { return static_cast<jack_client_t*>(client); }

}  // namespace

bool TJackWatch::Available() {
  if (closed_) return false;
  if (client_ && !state_->Dead) return true;
  // The client of a stopped server is left alone for good.
  if (state_) Abandon(state_);
  client_ = nullptr;
  state_ = nullptr;
  const TJackApi& jack = Jack();
  if (!jack.Complete()) return false;
  jack_status_t status{};
  jack_client_t* client = jack.ClientOpen(kClientName, JackNoStartServer, &status);
  if (!client) return false;
  auto* state = new TClientState;
  jack.OnShutdown(
      client,
      [](void* arg) {
        static_cast<TClientState*>(arg)->Dead = true;
        Instance().PostNotify();
      },
      state);
  // Not activated: a client outside the graph costs the server nothing per
  // period and is sent no notices, yet still hears of a stop.
  client_ = client;
  state_ = state;
  ++generation_;
  // Closed with the application: libjack's threads must not post to an event
  // loop that is gone, and a client that leaves without closing costs the
  // server a round of failed notices.
  static const bool closes = [] {
    if (QCoreApplication::instance())
      qAddPostRoutine([] { Instance().CloseAtExit(); });
    else
      std::atexit([] { Instance().CloseAtExit(); });
    return true;
  }();
  (void)closes;
  return true;
}

void TJackWatch::CloseAtExit() {
  closed_ = true;
  if (client_ && !state_->Dead) {
    Jack().ClientClose(AsClient(client_));
    delete state_;
  } else if (state_) {
    Abandon(state_);
  }
  client_ = nullptr;
  state_ = nullptr;
}

// libjack may still call back with the state of a client it gave up.
void TJackWatch::Abandon(TClientState* state) {
  static auto* abandoned = new std::vector<TClientState*>;
  abandoned->push_back(state);
}

std::vector<std::string> TJackWatch::MidiPorts(bool outputs) {
  if (!Available()) return {};
  return jack::TakeNames(Jack().GetPorts(AsClient(client_), nullptr, JACK_DEFAULT_MIDI_TYPE,
                                         outputs ? JackPortIsOutput : JackPortIsInput));
}

bool TJackWatch::PortExists(const std::string& name) const {
  if (!client_ || state_->Dead) return false;
  return Jack().PortByName(AsClient(client_), name.c_str()) != nullptr;
}

std::vector<std::string> TJackWatch::Connections(const std::string& name) const {
  if (!client_ || state_->Dead) return {};
  const jack_port_t* port = Jack().PortByName(AsClient(client_), name.c_str());
  if (!port) return {};
  return jack::TakeNames(Jack().PortGetAllConnections(AsClient(client_), port));
}

std::string TJackWatch::PortNamed(const std::string& shortName) const {
  if (!client_ || state_->Dead) return {};
  // Our port names are letters, digits and dashes, which a pattern takes as they are.
  const std::string pattern = ":" + shortName + "$";
  const char** ports = Jack().GetPorts(AsClient(client_), pattern.c_str(), nullptr, 0);
  if (!ports) return {};
  std::string name = ports[0] && !ports[1] ? ports[0] : "";
  Jack().Free(ports);
  return name;
}

bool TJackWatch::Connect(const std::string& source, const std::string& destination,
                         std::string& failure) {
  if (!client_ || state_->Dead) {
    failure = "the JACK server has stopped";
    return false;
  }
  const int result = Jack().Connect(AsClient(client_), source.c_str(), destination.c_str());
  if (result == 0 || result == EEXIST) return true;
  failure = "JACK cannot connect " + source + " to " + destination;
  return false;
}

double TJackWatch::PeriodSeconds() const {
  if (!client_ || state_->Dead) return 0;
  const jack_nframes_t rate = Jack().GetSampleRate(AsClient(client_));
  return rate == 0 ? 0 : static_cast<double>(Jack().GetBufferSize(AsClient(client_))) / rate;
}

TJackWatch& TJackWatch::Instance() {
  // Never destroyed: libjack's threads may call back until the very end.
  static TJackWatch* watch = new TJackWatch;
  return *watch;
}

bool TJackWatch::Alive(uint64_t generation) const {
  return generation == generation_ && client_ && !state_->Dead;
}

int TJackWatch::AddListener(std::function<void()> listener) {
  const int id = nextListener_++;
  listeners_[id] = std::move(listener);
  return id;
}

void TJackWatch::RemoveListener(int id) { listeners_.erase(id); }

void TJackWatch::PostNotify() {
  if (closed_ || notifyPosted_.exchange(true)) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        notifyPosted_ = false;
        Notify();
      },
      Qt::QueuedConnection);
}

void TJackWatch::Notify() {
  // A listener may remove others (its port closes); only those still there are called.
  std::vector<int> ids;
  for (const auto& entry : listeners_) ids.push_back(entry.first);
  for (int id : ids) {
    auto found = listeners_.find(id);
    if (found == listeners_.end()) continue;
    std::function<void()> listener = found->second;
    listener();
  }
}

}  // namespace tolmira::midi
