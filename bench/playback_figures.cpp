// Figures of playback through the JACK server that JACK_DEFAULT_SERVER names
// (scripts/run-bench starts a private one): the process's CPU time while a
// 30-second WAV plays, and how long after Play the first sound reaches the
// device, seen by a JACK client of our own listening to the player's output.
#include <jack/jack.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Playback.h"

namespace {

using Clock = std::chrono::steady_clock;

void PutU16(std::ofstream& out, uint16_t v) { out.put(char(v & 0xFF)).put(char(v >> 8)); }
void PutU32(std::ofstream& out, uint32_t v) {
  PutU16(out, uint16_t(v & 0xFFFF));
  PutU16(out, uint16_t(v >> 16));
}

// 44.1 kHz 16-bit stereo, a square wave that is loud from its first sample.
void WriteWav(const std::string& path, double seconds) {
  const uint32_t frames = uint32_t(44100 * seconds);
  const uint32_t bytes = frames * 4;
  std::ofstream out(path, std::ios::binary);
  out.write("RIFF", 4);
  PutU32(out, 36 + bytes);
  out.write("WAVEfmt ", 8);
  PutU32(out, 16);
  PutU16(out, 1);
  PutU16(out, 2);
  PutU32(out, 44100);
  PutU32(out, 176400);
  PutU16(out, 4);
  PutU16(out, 16);
  out.write("data", 4);
  PutU32(out, bytes);
  std::vector<char> data(bytes);
  for (uint32_t f = 0; f < frames; ++f) {
    const int16_t v = (f / 50) % 2 ? -8000 : 8000;
    for (int c = 0; c < 2; ++c) {
      data[f * 4 + c * 2] = char(v & 0xFF);
      data[f * 4 + c * 2 + 1] = char((v >> 8) & 0xFF);
    }
  }
  out.write(data.data(), std::streamsize(data.size()));
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Listens to the player's first output port and notes when sound first comes.
class TListener {
 public:
  TListener() {
    client_ = jack_client_open("tolmira-bench-ear", JackNoStartServer, nullptr);
    if (!client_) return;
    port_ = jack_port_register(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client_, Process, this);
    jack_activate(client_);
    // The player's ports appear when it first opens the device; connect at once.
    watcher_ = std::thread([this] {
      while (!stop_ && !connected_) {
        if (jack_port_by_name(client_, "Tolmira:out_1"))
          connected_ = jack_connect(client_, "Tolmira:out_1", jack_port_name(port_)) == 0;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  }
  ~TListener() {
    stop_ = true;
    if (watcher_.joinable()) watcher_.join();
    // Out of the graph before the process ends; closing a client can hang.
    if (client_) jack_deactivate(client_);
  }
  bool Ready() const { return client_ && port_; }
  void Arm() {
    heard_ = false;
    armed_ = true;
  }
  // Milliseconds from `from` to the first sound, or -1.
  double HeardAfter(Clock::time_point from) const {
    if (!heard_) return -1;
    return std::chrono::duration<double, std::milli>(heardAt_.load() - from).count();
  }

  // CPU seconds the listening thread has used, so the player's own share can be told.
  double ThreadCpuSeconds() const { return threadCpu_.load(); }

 private:
  static int Process(jack_nframes_t frames, void* arg) {
    auto& self = *static_cast<TListener*>(arg);
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    self.threadCpu_ = double(used.tv_sec) + double(used.tv_nsec) / 1e9;
    if (!self.armed_ || self.heard_) return 0;
    const auto* in = static_cast<const float*>(jack_port_get_buffer(self.port_, frames));
    for (jack_nframes_t i = 0; i < frames; ++i)
      if (std::fabs(in[i]) > 1e-3f) {
        self.heardAt_ = Clock::now();
        self.heard_ = true;
        break;
      }
    return 0;
  }

  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  std::thread watcher_;
  std::atomic<bool> stop_{false}, connected_{false}, armed_{false}, heard_{false};
  std::atomic<Clock::time_point> heardAt_{};
  std::atomic<double> threadCpu_{0};
};

struct TRun {
  double PlayingSeconds = 0;
  double CpuSeconds = 0;  // the process's, less the listener's
  double FirstSoundMs = -1;
};

TRun PlayOnce(tolmira::TPlayback& playback, TListener& listener, const std::string& file) {
  TRun run;
  listener.Arm();
  const double cpu = CpuSeconds() - listener.ThreadCpuSeconds();
  const Clock::time_point start = Clock::now();
  playback.Play(file);
  while (playback.State() != tolmira::asClosed || !playback.AudioSource()->IsClosed())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  run.PlayingSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.CpuSeconds = CpuSeconds() - listener.ThreadCpuSeconds() - cpu;
  run.FirstSoundMs = listener.HeardAfter(start);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tolmira-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string longFile = (dir / "thirty.wav").string();
  const std::string shortFile = (dir / "one.wav").string();
  WriteWav(longFile, 30);
  WriteWav(shortFile, 1);

  TListener listener;
  tolmira::TPlayback playback;
  bool failed = !listener.Ready();
  playback.OnError = [&](const tolmira::TSessionError& error) {
    std::fprintf(stderr, "playback error: %s\n", error.Text.c_str());
    failed = true;
  };
  const TRun cold = PlayOnce(playback, listener, longFile);
  const TRun warm = PlayOnce(playback, listener, shortFile);
  std::filesystem::remove_all(dir);
  if (failed || cold.FirstSoundMs < 0) {
    std::fprintf(stderr, "playback_figures: no JACK server, or the player was not heard\n");
    return 1;
  }

  std::printf("Playback of a 30 s 44.1 kHz 16-bit stereo WAV on a 48 kHz JACK device\n");
  std::printf(
      "  CPU time of the process, less the listening client's: %.0f ms in %.1f s = %.2f %%"
      " (goal: under 1 %%)\n",
      cold.CpuSeconds * 1000, cold.PlayingSeconds, 100 * cold.CpuSeconds / cold.PlayingSeconds);
  std::printf("  first sound at the device after Play: %.1f ms (goal: within 50 ms)\n",
              cold.FirstSoundMs);
  std::printf("  the same for a second file, the device already open once: %.1f ms\n",
              warm.FirstSoundMs);
  return 0;
}
