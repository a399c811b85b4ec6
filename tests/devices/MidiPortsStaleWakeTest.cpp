// A JACK client opened while the other clients of the process have not yet
// heard that a client of another process left: libjack can bind the new
// client to the wake-up of the one that left, and its process callback never
// runs. Our clients see that and open again (here the simulated sampler's,
// which shares the check with the MIDI ports and the wave output).
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "DeviceTestSupport.h"
#include "SamplerPorts.h"

namespace tolmira {
namespace {

using devicetest::WaitFor;

// A client of another process that comes when told and goes when told.
class OtherProcessClient {
 public:
  explicit OtherProcessClient(const std::string& name) {
    if (pipe(go_) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ != 0) return;
    char step = 0;
    if (read(go_[0], &step, 1) != 1) _exit(1);
    jack_status_t status{};
    jack_client_t* client = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (read(go_[0], &step, 1) != 1) _exit(1);
    if (client) jack_client_close(client);
    _exit(client ? 0 : 1);
  }
  ~OtherProcessClient() {
    close(go_[1]);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  void Step() { ASSERT_EQ(write(go_[1], "x", 1), 1); }
  // The client has closed and its process has ended.
  bool Gone() {
    int status = 0;
    const bool ended = waitpid(pid_, &status, 0) == pid_;
    pid_ = -1;
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  int go_[2] = {-1, -1};
  pid_t pid_ = -1;
};

// A client of this process whose notices stop, in the middle of the notice
// that another client came, until it is let go: the notice that the other
// client left waits behind it.
class HeldClient {
 public:
  explicit HeldClient(const std::string& holdFor) : holdFor_(holdFor) {
    jack_status_t status{};
    client_ =
        jack_client_open(("held-" + std::to_string(getpid())).c_str(), JackNoStartServer, &status);
    if (!client_) return;
    port_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    jack_set_client_registration_callback(client_, &HeldClient::Registered, this);
    jack_activate(client_);
  }
  ~HeldClient() {
    Release();
    if (client_) jack_client_close(client_);
  }
  bool Open() const { return client_ && port_; }
  // Connects two ports of other clients.
  bool Connect(const std::string& from, const std::string& to) {
    return jack_connect(client_, from.c_str(), to.c_str()) == 0;
  }
  bool Holding() const { return holding_; }
  void Release() { released_ = true; }

 private:
  static void Registered(const char* name, int registered, void* self) {
    auto& held = *static_cast<HeldClient*>(self);
    if (!registered || held.holdFor_ != name) return;
    held.holding_ = true;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!held.released_ && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  const std::string holdFor_;
  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  std::atomic<bool> holding_{false};
  std::atomic<bool> released_{false};
};

TEST(MidiPortsStaleWakeTest, AClientOpensWhileTheOthersNoticesLag) {
  const std::string otherName = "stale-" + std::to_string(getpid());
  OtherProcessClient other(otherName);
  HeldClient held(otherName);
  ASSERT_TRUE(held.Open());
  other.Step();
  ASSERT_TRUE(WaitFor([&] { return held.Holding(); }));
  // Gone, and this process not yet told: its number is free for the next client.
  other.Step();
  ASSERT_TRUE(other.Gone());

  std::unique_ptr<sim::TSamplerPorts> ports =
      sim::OpenJackPorts("stale-ports-" + std::to_string(getpid()));
  ASSERT_TRUE(held.Connect(ports->OutName(), ports->InName()));
  const std::vector<uint8_t> message = {0xF0, 0x7D, 0x01, 0xF7};
  ports->Send(message);
  std::vector<sim::TArrived> arrived;
  EXPECT_TRUE(WaitFor([&] {
    for (sim::TArrived& one : ports->TakeArrived()) arrived.push_back(std::move(one));
    return !arrived.empty();
  }));
  held.Release();
  ASSERT_EQ(arrived.size(), 1u);
  EXPECT_EQ(arrived[0].Bytes, message);
}

}  // namespace
}  // namespace tolmira
