#include "devices/audio/AudioOutDevices.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

#include "devices/audio/AudioOutJack.h"
#include "devices/audio/AudioOutQueue.h"

namespace tolmira {

namespace {

// The systems in the order they are offered and chosen as the default.
constexpr RtAudio::Api kSystems[] = {RtAudio::UNIX_JACK, RtAudio::LINUX_PULSE, RtAudio::LINUX_ALSA};
// Frames per device period where the system lets us choose.
constexpr unsigned kDeviceFrames = 1024;

const char* SystemName(RtAudio::Api api) {
  switch (api) {
    case RtAudio::UNIX_JACK:
      return "JACK";
    case RtAudio::LINUX_PULSE:
      return "PulseAudio";
    case RtAudio::LINUX_ALSA:
      return "ALSA";
    default:
      return "Audio";
  }
}

bool IsCompiled(RtAudio::Api api) {
  std::vector<RtAudio::Api> compiled;
  RtAudio::getCompiledApi(compiled);
  return std::find(compiled.begin(), compiled.end(), api) != compiled.end();
}

bool SocketAnswers(const std::string& path) {
  sockaddr_un address{};
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool answers = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return answers;
}

// RtAudio's PulseAudio back end may offer a device with no server behind it,
// and asking libpulse could start a server; a connection to the server's
// socket tells whether one really runs.
bool PulseServerAnswers() {
  if (const char* server = std::getenv("PULSE_SERVER"); server && *server) {
    std::string spec = server;
    if (spec.rfind("unix:", 0) == 0) return SocketAnswers(spec.substr(5));
    if (spec[0] == '/') return SocketAnswers(spec);
    return true;  // a network server: let the back end try it
  }
  std::string runtime;
  if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir)
    runtime = dir;
  else
    runtime = "/run/user/" + std::to_string(::getuid());
  return SocketAnswers(runtime + "/pulse/native") || SocketAnswers("/var/run/pulse/native");
}

// Without kernel sound devices ALSA can only reach plugins in front of the
// servers asked before it, and asking it fills stderr with complaints.
bool AlsaHasSoundDevices() {
  struct stat info {};
  return ::stat("/dev/snd", &info) == 0 && S_ISDIR(info.st_mode);
}

bool SystemAnswers(RtAudio::Api api) {
  switch (api) {
    case RtAudio::LINUX_PULSE:
      return PulseServerAnswers();
    case RtAudio::LINUX_ALSA:
      return AlsaHasSoundDevices();
    default:
      return false;
  }
}

std::vector<TOutputDevice> JackOutputs() {
  std::vector<TOutputDevice> outputs;
  const std::optional<TJackServer> server = AskJackServer();
  if (!server) return outputs;
  for (const TJackDevice& jack : server->Devices) {
    TOutputDevice device;
    device.Api = RtAudio::UNIX_JACK;
    device.Name = jack.Name;
    device.DisplayName = std::string(SystemName(device.Api)) + ": " + jack.Name;
    device.Index = static_cast<unsigned>(outputs.size());
    device.Channels = jack.Channels;
    device.SampleRates = {server->Rate};
    device.PreferredRate = server->Rate;
    outputs.push_back(std::move(device));
  }
  // The sound card when there is one, else the first client that takes audio.
  auto physical = std::find_if(server->Devices.begin(), server->Devices.end(),
                               [](const TJackDevice& d) { return d.Physical; });
  if (!outputs.empty())
    outputs[physical == server->Devices.end() ? 0 : physical - server->Devices.begin()].IsDefault =
        true;
  return outputs;
}

std::unique_ptr<RtAudio> OpenSoundSystem(RtAudio::Api api) {
  if (!IsCompiled(api)) return nullptr;
  try {
    auto system = std::make_unique<RtAudio>(api);
    if (system->getCurrentApi() != api) return nullptr;
    system->showWarnings(false);
    return system;
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::vector<TOutputDevice> OutputsOf(RtAudio::Api api) {
  if (api == RtAudio::UNIX_JACK) return JackOutputs();
  std::vector<TOutputDevice> outputs;
  if (!SystemAnswers(api)) return outputs;
  std::unique_ptr<RtAudio> system = OpenSoundSystem(api);
  if (!system) return outputs;
  try {
    const unsigned count = system->getDeviceCount();
    for (unsigned i = 0; i < count; ++i) {
      const RtAudio::DeviceInfo info = system->getDeviceInfo(i);
      if (!info.probed || info.outputChannels == 0) continue;
      TOutputDevice device;
      device.Api = api;
      device.Name = info.name;
      device.DisplayName = std::string(SystemName(api)) + ": " + info.name;
      device.Index = i;
      device.Channels = info.outputChannels;
      device.SampleRates = info.sampleRates;
      device.PreferredRate = info.preferredSampleRate;
      device.IsDefault = info.isDefaultOutput;
      outputs.push_back(std::move(device));
    }
  } catch (const std::exception&) {
    // A system that fails while it is asked has no outputs.
  }
  return outputs;
}

std::optional<TOutputDevice> DefaultOf(const std::vector<TOutputDevice>& outputs) {
  if (outputs.empty()) return std::nullopt;
  for (const TOutputDevice& device : outputs)
    if (device.IsDefault) return device;
  return outputs.front();
}

}  // namespace

std::vector<TOutputDevice> ListOutputDevices() {
  std::vector<TOutputDevice> all;
  for (RtAudio::Api api : kSystems) {
    std::vector<TOutputDevice> outputs = OutputsOf(api);
    all.insert(all.end(), outputs.begin(), outputs.end());
  }
  return all;
}

std::optional<TOutputDevice> DefaultOutputDevice() {
  for (RtAudio::Api api : kSystems)
    if (std::optional<TOutputDevice> device = DefaultOf(OutputsOf(api))) return device;
  return std::nullopt;
}

std::optional<TOutputDevice> FindOutputDevice(RtAudio::Api api, const std::string& name) {
  for (TOutputDevice& device : OutputsOf(api))
    if (device.Name == name) return std::move(device);
  return std::nullopt;
}

namespace {

// Longer than a device period; a device that has stopped calling is not waited for.
constexpr int kDrainWaitMs = 500;

int RtAudioCallback(void* output, void*, unsigned frames, double, RtAudioStreamStatus, void* user) {
  auto& queue = *static_cast<TDeviceQueue*>(user);
  auto* interleaved = static_cast<float*>(output);
  float* channels[TDeviceQueue::kMaxChannels];
  for (unsigned c = 0; c < queue.Channels(); ++c) channels[c] = interleaved + c;
  queue.Render(channels, queue.Channels(), frames);
  return 0;
}

// PulseAudio and ALSA through RtAudio, in 32-bit floats (RtAudio converts to
// what the device takes).
class TRtAudioStream final : public TOutputStream {
 public:
  TRtAudioStream(const TOutputDevice& device, unsigned rate, TDeviceQueue& queue)
      : audio_(OpenSoundSystem(device.Api)), queue_(queue) {
    if (!audio_)
      throw std::runtime_error("The sound system of \"" + device.DisplayName + "\" cannot be used");
    RtAudio::StreamParameters parameters;
    parameters.deviceId = device.Index;
    parameters.nChannels = queue.Channels();
    RtAudio::StreamOptions options;
    options.streamName = "Tolmira";
    unsigned frames = kDeviceFrames;
    audio_->openStream(&parameters, nullptr, RTAUDIO_FLOAT32, rate, &frames, &RtAudioCallback,
                       &queue, &options);
    try {
      audio_->startStream();
    } catch (...) {
      Close();
      throw;
    }
  }
  ~TRtAudioStream() override { Close(); }

  bool Lost() const override { return !audio_->isStreamOpen(); }

  // Stopping, unlike closing, lets PulseAudio and ALSA play out their buffers.
  // RtAudio hands a buffer to the device only after the callback that filled
  // it has returned, and a stop in between drops it: the stop waits until the
  // callback has run once more, after the buffer with the last frames.
  void Drain() override {
    const uint64_t calls = queue_.Calls();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDrainWaitMs);
    while (queue_.Calls() == calls && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    try {
      if (audio_->isStreamRunning()) audio_->stopStream();
    } catch (const std::exception&) {
    }
  }

 private:
  void Close() {
    try {
      if (audio_->isStreamOpen()) audio_->closeStream();
    } catch (const std::exception&) {
    }
  }

  std::unique_ptr<RtAudio> audio_;
  TDeviceQueue& queue_;
};

class TJackStream final : public TOutputStream {
 public:
  TJackStream(const TOutputDevice& device, TDeviceQueue& queue) : output_(device.Name, queue) {}
  bool Lost() const override { return output_.Lost(); }

 private:
  TJackOutput output_;
};

}  // namespace

std::unique_ptr<TOutputStream> OpenOutputStream(const TOutputDevice& device, unsigned rate,
                                                TDeviceQueue& queue) {
  if (device.Api == RtAudio::UNIX_JACK) return std::make_unique<TJackStream>(device, queue);
  return std::make_unique<TRtAudioStream>(device, rate, queue);
}

unsigned ChooseOutputRate(const TOutputDevice& device, unsigned rate) {
  const std::vector<unsigned>& rates = device.SampleRates;
  auto takes = [&](unsigned r) { return std::find(rates.begin(), rates.end(), r) != rates.end(); };
  if (rates.empty()) return rate;
  if (takes(rate)) return rate;
  if (device.PreferredRate != 0 && takes(device.PreferredRate)) return device.PreferredRate;
  for (unsigned usual : {48000u, 44100u})
    if (takes(usual)) return usual;
  return *std::max_element(rates.begin(), rates.end());
}

}  // namespace tolmira
