#include "devices/audio/AudioOutJack.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "devices/audio/AudioOutQueue.h"
#include "devices/jack/JackLibrary.h"

namespace tolmira {

namespace {

constexpr char kClientName[] = "Tolmira";
// A safety net for a server that does not take the connections.
constexpr int kConnectWaitMs = 2000;

using jack::Jack;
using jack::TJackApi;

std::string ServerName() {
  const char* name = std::getenv("JACK_DEFAULT_SERVER");
  return name && *name ? name : "default";
}

// The audio input ports of every client, by full name, in the server's order.
std::vector<std::string> InputPorts(jack_client_t* client) {
  return jack::TakeNames(
      Jack().GetPorts(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput));
}

std::string ClientOf(const std::string& port) { return port.substr(0, port.find(':')); }

}  // namespace

// One client of one server, with its output ports. The process callback plays
// whichever queue is attached, silence otherwise.
struct TJackLink {
  jack_client_t* Client = nullptr;
  std::string Server;
  std::atomic<bool> Dead{false};
  // Periods the process callback has run.
  std::atomic<uint64_t> Runs{0};
  bool InUse = false;
  // Ports are only ever added: each is in place before the count takes it in.
  std::array<jack_port_t*, TDeviceQueue::kMaxChannels> Ports{};
  std::atomic<size_t> PortCount{0};
  std::vector<std::string> Targets;  // the device input each port was connected to by us
  // The player's thread holds it to change Queue; the process callback only
  // tries it, and plays silence for the period when it cannot have it.
  std::mutex Mutex;
  TDeviceQueue* Queue = nullptr;
};

namespace {

int Process(jack_nframes_t frames, void* arg) {
  TJackLink& link = *static_cast<TJackLink*>(arg);
  float* out[TDeviceQueue::kMaxChannels];
  const size_t ports = link.PortCount.load(std::memory_order_acquire);
  for (size_t i = 0; i < ports; ++i)
    out[i] = static_cast<float*>(Jack().PortGetBuffer(link.Ports[i], frames));
  size_t played = 0;
  std::unique_lock lock(link.Mutex, std::try_to_lock);
  if (lock.owns_lock() && link.Queue && link.Queue->Channels() <= ports) {
    link.Queue->Render(out, 1, frames);
    played = link.Queue->Channels();
  }
  for (size_t i = played; i < ports; ++i) std::fill_n(out[i], frames, 0.0f);
  link.Runs.fetch_add(1, std::memory_order_release);
  return 0;
}

void Shutdown(void* arg) { static_cast<TJackLink*>(arg)->Dead = true; }

// Every link ever opened, for the whole run and past it: the process ends
// with its clients open, and their threads may still call back while it does.
// Only the player's thread uses the list.
std::vector<TJackLink*>& Links() {
  static auto* links = new std::vector<TJackLink*>;
  return *links;
}

// At exit the clients leave the server's graph, so the server does not wait
// for a process that has gone; they are not closed (see the header).
void LeaveGraphs() {
  for (TJackLink* link : Links())
    if (!link->Dead) Jack().Deactivate(link->Client);
}

TJackLink* OpenLinkOnce() {
  const TJackApi& jack = Jack();
  jack_status_t status{};
  jack_client_t* client = jack.ClientOpen(kClientName, JackNoStartServer, &status);
  if (!client) return nullptr;
  auto* link = new TJackLink;
  link->Client = client;
  link->Server = ServerName();
  jack.SetProcessCallback(client, Process, link);
  jack.OnShutdown(client, Shutdown, link);
  if (jack.Activate(client) != 0) {
    // Left open: closing is what can hang (see the header).
    link->Dead = true;
  }
  Links().push_back(link);
  return link->Dead ? nullptr : link;
}

TJackLink* OpenLink() {
  const TJackApi& jack = Jack();
  if (!jack.Complete()) return nullptr;
  static const bool leaveAtExit = std::atexit(LeaveGraphs) == 0;
  (void)leaveAtExit;
  for (int attempt = 1; attempt <= jack::kClientOpenAttempts; ++attempt) {
    TJackLink* link = OpenLinkOnce();
    if (!link || jack::ProcessCallbackRuns(link->Client, link->Runs)) return link;
    // A client whose process callback never runs plays nothing; it leaves
    // the graph and stays unused.
    if (!link->Dead) jack.Deactivate(link->Client);
    link->Dead = true;
  }
  return nullptr;
}

// A live link of the current server: an idle one when there is, else a new one.
TJackLink* FindLink(bool forUse) {
  const std::string server = ServerName();
  TJackLink* any = nullptr;
  for (TJackLink* link : Links()) {
    if (link->Dead || link->Server != server) continue;
    if (!link->InUse) return link;
    any = link;
  }
  if (!forUse && any) return any;
  return OpenLink();
}

}  // namespace

std::optional<TJackServer> AskJackServer() {
  TJackLink* link = FindLink(false);
  if (!link) return std::nullopt;
  const TJackApi& jack = Jack();
  TJackServer server;
  server.Rate = jack.GetSampleRate(link->Client);
  for (const std::string& port : InputPorts(link->Client)) {
    const std::string name = ClientOf(port);
    auto device = std::find_if(server.Devices.begin(), server.Devices.end(),
                               [&](const TJackDevice& d) { return d.Name == name; });
    if (device == server.Devices.end()) {
      server.Devices.push_back({name, 0, false});
      device = server.Devices.end() - 1;
    }
    ++device->Channels;
    if (jack_port_t* p = jack.PortByName(link->Client, port.c_str()))
      device->Physical = device->Physical || (jack.PortFlags(p) & JackPortIsPhysical) != 0;
  }
  return server;
}

TJackOutput::TJackOutput(const std::string& device, TDeviceQueue& queue) : link_(FindLink(true)) {
  if (!link_) throw std::runtime_error("The JACK server does not answer");
  const TJackApi& jack = Jack();
  std::vector<std::string> targets;
  for (const std::string& port : InputPorts(link_->Client))
    if (ClientOf(port) == device) targets.push_back(port);
  const unsigned channels = queue.Channels();
  if (targets.size() < channels)
    throw std::runtime_error("The JACK device \"" + device + "\" has " +
                             std::to_string(targets.size()) + " inputs, " +
                             std::to_string(channels) + " are needed");

  for (size_t count = link_->PortCount; count < channels; ++count) {
    const std::string name = "out_" + std::to_string(count + 1);
    jack_port_t* port = jack.PortRegister(link_->Client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                          JackPortIsOutput, 0);
    if (!port) throw std::runtime_error("JACK refused a new output port");
    link_->Ports[count] = port;
    link_->PortCount.store(count + 1, std::memory_order_release);
  }
  const size_t ports = link_->PortCount;
  bool connected = false;
  // Each output goes to the device input of the same number. Connections
  // made for an earlier device are undone; ones that others made are kept.
  link_->Targets.resize(ports);
  for (size_t i = 0; i < ports; ++i) {
    const std::string wanted = i < channels ? targets[i] : std::string();
    std::string& made = link_->Targets[i];
    if (!made.empty() && made != wanted) {
      jack.Disconnect(link_->Client, jack.PortName(link_->Ports[i]), made.c_str());
      made.clear();
    }
    if (wanted.empty() || jack.PortConnectedTo(link_->Ports[i], wanted.c_str())) continue;
    const int result = jack.Connect(link_->Client, jack.PortName(link_->Ports[i]), wanted.c_str());
    if (result != 0 && result != EEXIST)
      throw std::runtime_error("JACK cannot connect to \"" + wanted + "\"");
    made = wanted;
    connected = true;
  }
  if (connected) WaitForConnections(channels, targets);
  std::lock_guard lock(link_->Mutex);
  link_->Queue = &queue;
  link_->InUse = true;
}

// A connection carries sound only from the period after it is in the graph
// the server runs, and each may get there in a period of its own: until all
// are, a channel would start later than the others.
void TJackOutput::WaitForConnections(unsigned channels, const std::vector<std::string>& targets) {
  const TJackApi& jack = Jack();
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectWaitMs);
  auto inGraph = [&] {
    for (unsigned i = 0; i < channels; ++i)
      if (!jack.PortConnectedTo(link_->Ports[i], targets[i].c_str())) return false;
    return true;
  };
  while (!link_->Dead && !inGraph() && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const uint64_t after =
      link_->Runs.load(std::memory_order_acquire) + jack::kPeriodsAfterConnecting;
  while (!link_->Dead && link_->Runs.load(std::memory_order_acquire) < after &&
         std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TJackOutput::~TJackOutput() {
  {
    std::lock_guard lock(link_->Mutex);
    link_->Queue = nullptr;
  }
  link_->InUse = false;
}

bool TJackOutput::Lost() const { return link_->Dead; }

}  // namespace tolmira
