#include "AudioOut.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <mutex>
#include <optional>

#include "AudioOutConverter.h"
#include "AudioOutDevices.h"
#include "AudioOutQueue.h"
#include "app/MessageBoxes.h"

namespace tolmira {

namespace {

constexpr char kInternalErrorCaption[] = "TAudioOut internal error";
constexpr char kUnknownError[] = "Unknown error";
constexpr char kUnsupportedFormat[] =
    "The wave format is not supported: PCM with one or more channels, 1 to 32 bits per sample "
    "and a sampling rate above 0 can be played";
constexpr char kNoDevice[] =
    "No audio output device: no JACK or PulseAudio server answers and ALSA has no output";
constexpr char kDeviceStopped[] =
    "The audio output stopped: its sound server has shut down or the device has gone";

constexpr int kMinBuffers = 6;
constexpr int kDefaultBuffers = 16;
constexpr int kMinBufferMS = 250;
// A record may claim any byte rate; a buffer never holds more than this many
// bytes nor more than this many seconds of frames, so a hostile header cannot
// make the player allocate without limit.
constexpr int64_t kMaxBufferBytes = int64_t{1} << 24;
constexpr int64_t kMaxBufferSeconds = 10;
// The device is taken as gone when its callback has not run for this long.
constexpr int kWatchdogMS = 200;
constexpr int kStallMS = 5000;

unsigned ChooseChannels(unsigned channels, unsigned deviceChannels) {
  const unsigned most = std::min(deviceChannels, TDeviceQueue::kMaxChannels);
  if (channels >= 2 && channels <= most) return channels;
  return std::min(2u, most);
}

// One buffer as the user filled it, and the same audio as the device takes it.
struct TBuffer {
  std::vector<uint8_t> Data;
  int Length = 0;  // bytes queued
  std::vector<float> Samples;
  bool Tail = false;  // the resampler's last samples: no user buffer of its own
};

}  // namespace

struct TAudioOut::TImpl {
  explicit TImpl(TAudioOut& self) : Self(self) {
    Queue.SetNotice(&self, [this] { BuffersDone(); });
    Watchdog.setInterval(kWatchdogMS);
    QObject::connect(&Watchdog, &QTimer::timeout, &self, [this] { WatchDevice(); });
  }
  // The device must stop taking from the queue before the queue goes.
  ~TImpl() { ReleaseDevice(); }

  TAudioOut& Self;
  TAudioState State = asClosed;
  std::array<uint8_t, kFormatAreaSize> FormatArea{};
  tWAVEFORMATEX Format;
  int BufferSizeMS = kMinBufferMS;
  int BufferSizeBytes = 0;
  int NoOfBufs = kDefaultBuffers;
  unsigned DeviceID = kWaveMapper;
  std::vector<TOutputDevice> Devices;
  std::optional<TOutputDevice> Target;  // the output InitFormat found

  bool HandleOpen = false;  // from a good Open until the close notice
  bool ClosePosted = false;
  std::unique_ptr<TOutputStream> Stream;
  std::unique_ptr<TOutputConverter> Converter;
  std::vector<TBuffer> Headers;
  TBuffer TailBuffer;
  std::deque<TBuffer*> Queued;  // in the order the device plays them
  uint64_t Handled = 0;
  int InFlight = 0;
  bool EndOfData = false;
  bool HandBackAll = false;  // after a reset every queued buffer comes back
  bool TailQueued = false;
  bool Lost = false;
  TDeviceQueue Queue;
  QTimer Watchdog;
  uint64_t LastCalls = 0;
  int StalledMS = 0;

  void ReportError(const std::string& text) {
    if (Self.OnError) Self.OnError(Self, text.empty() ? kUnknownError : text);
  }
  static void InternalError(const std::string& text) { ShowMessage(kInternalErrorCaption, text); }
  void FireStateChange() {
    if (Self.OnStateChange) Self.OnStateChange(Self);
  }

  void StoreFormat(const tWAVEFORMATEX* format) {
    FormatArea.fill(0);
    if (format) format->ToBytes(FormatArea.data());
    Format = tWAVEFORMATEX::FromBytes(FormatArea.data(), tWAVEFORMATEX::kRecordSize);
  }

  void ComputeBufferSize() {
    if (State != asClosed) return;
    const int64_t frame =
        Format.nChannels == 0 ? 0 : int64_t{ContainerBytes(Format)} * Format.nChannels;
    int64_t perSecond = Format.nAvgBytesPerSec;
    // A record that leaves its byte rate at 0 still plays, at its frame rate.
    if (perSecond == 0) perSecond = frame * Format.nSamplesPerSec;
    int64_t bytes = perSecond * BufferSizeMS / 1000;
    if (frame > 0)
      bytes = std::min({bytes, kMaxBufferBytes, frame * Format.nSamplesPerSec * kMaxBufferSeconds});
    const int64_t align = Format.nBlockAlign;
    if (align != 0)
      bytes -= bytes % align;
    else if (bytes % 2 != 0)
      ++bytes;
    // At least one whole block, so a slow rate still gets its frames through.
    const int64_t unit = align != 0 ? align : frame;
    if (frame > 0 && bytes < unit) bytes = unit;
    BufferSizeBytes = static_cast<int>(bytes);
  }

  std::optional<TOutputDevice> FindTarget() {
    if (DeviceID == kWaveMapper) {
      std::optional<TOutputDevice> device = DefaultOutputDevice();
      if (!device) ReportError(kNoDevice);
      return device;
    }
    const TOutputDevice& listed = Devices[DeviceID];
    std::optional<TOutputDevice> device = FindOutputDevice(listed.Api, listed.Name);
    if (!device) ReportError("The audio output \"" + listed.DisplayName + "\" is not present");
    return device;
  }

  bool InitFormat(const tWAVEFORMATEX* format) {
    bool accepted = format != nullptr && IsPlayableFormat(*format);
    if (!accepted) {
      ReportError(kUnsupportedFormat);
    } else {
      Target = FindTarget();
      accepted = Target.has_value();
    }
    StoreFormat(accepted ? format : nullptr);
    ComputeBufferSize();
    return accepted;
  }

  bool OpenDevice() {
    if (!Target) {
      InternalError("InitFormat not called or call failed!");
      return false;
    }
    const unsigned channels = ChooseChannels(Format.nChannels, Target->Channels);
    const unsigned rate = ChooseOutputRate(*Target, Format.nSamplesPerSec);
    try {
      Converter = std::make_unique<TOutputConverter>(Format, channels, rate);
      Queue.Reset(static_cast<size_t>(NoOfBufs) + 1, channels);
      Handled = 0;
      // The device runs from here on, silent until Play queues the buffers.
      Stream = OpenOutputStream(*Target, rate, Queue);
    } catch (const std::exception& error) {
      ReportError(error.what());
      ReleaseDevice();
      return false;
    }
    Lost = false;
    LastCalls = Queue.Calls();
    StalledMS = 0;
    Watchdog.start();
    return true;
  }

  void ReleaseDevice() {
    Watchdog.stop();
    Stream.reset();
    Converter.reset();
  }

  bool Open() {
    if (State != asClosed) {
      InternalError("Wrong state!");
      return false;
    }
    if (!Self.OnRead) {
      InternalError("OnRead not assigned!");
      return false;
    }
    if (Format.wBitsPerSample == 0) {
      InternalError("InitFormat not called or call failed!");
      return false;
    }
    if (!OpenDevice()) return false;
    HandleOpen = true;
    // The device's open notice, which the event loop delivers later.
    QMetaObject::invokeMethod(
        &Self, [this] { FireStateChange(); }, Qt::QueuedConnection);

    Headers.assign(static_cast<size_t>(NoOfBufs), TBuffer{});
    Queued.clear();
    TailQueued = false;
    HandBackAll = false;
    EndOfData = false;
    InFlight = 0;
    int prepared = 0;
    for (int i = 0; i < NoOfBufs - 1; ++i) {
      TBuffer& buffer = Headers[static_cast<size_t>(i)];
      buffer.Data.resize(static_cast<size_t>(BufferSizeBytes));
      const int result = Read(buffer);
      if (result == 0) break;
      // Converted in Play, where the device can take each one as it is ready.
      buffer.Length = result;
      ++prepared;
    }
    InFlight = prepared;
    State = asStopped;
    FireStateChange();
    return true;
  }

  int Read(TBuffer& buffer) {
    int result = 0;
    if (Self.OnRead) Self.OnRead(Self, buffer.Data.data(), BufferSizeBytes, Format, result);
    return std::clamp(result, 0, BufferSizeBytes);
  }

  void Fill(TBuffer& buffer, int length) {
    buffer.Length = length;
    Converter->Convert(buffer.Data.data(), static_cast<size_t>(length), buffer.Samples);
  }

  void Enqueue(TBuffer& buffer) {
    Queue.Push(buffer.Samples.data(), buffer.Samples.size() / Queue.Channels());
    Queued.push_back(&buffer);
  }

  void Play() {
    if (!HandleOpen || State != asStopped) return;
    for (int i = 0; i < NoOfBufs - 1; ++i) {
      TBuffer& buffer = Headers[static_cast<size_t>(i)];
      if (buffer.Length == 0) break;
      Fill(buffer, buffer.Length);
      Enqueue(buffer);
    }
    State = asPlaying;
    if (InFlight == 0) {
      // Nothing to play: come back to closed as after the last buffer.
      EndOfData = true;
      Queue.PostNotice();
    } else {
      EndOfData = false;
    }
  }

  // The resampler's last samples follow the last buffer, so nothing is cut.
  void QueueTail() {
    if (TailQueued || !Converter) return;
    TailQueued = true;
    Converter->Flush(TailBuffer.Samples);
    if (TailBuffer.Samples.empty()) return;
    TailBuffer.Tail = true;
    Enqueue(TailBuffer);
    ++InFlight;
  }

  void BuffersDone() {
    Queue.TakeNotice();
    while (!Queued.empty()) {
      if (!HandBackAll) {
        if (Handled >= Queue.Finished()) break;
        ++Handled;
      }
      TBuffer& buffer = *Queued.front();
      Queued.pop_front();
      BufferReturned(buffer);
    }
    if (EndOfData && InFlight <= 0 && State == asPlaying) PlayedToTheEnd();
  }

  // Every buffer has been rendered: the device sounds what it holds before
  // it is let go.
  void PlayedToTheEnd() {
    if (Stream && !Lost) Stream->Drain();
    Self.Stop();
  }

  void BufferReturned(TBuffer& buffer) {
    if (!buffer.Tail) {
      if (Self.OnDone) Self.OnDone(Self, buffer.Data.data(), buffer.Length, Format);
      if (!EndOfData && State == asPlaying) {
        const int result = Read(buffer);
        if (result > 0) {
          Fill(buffer, result);
          Enqueue(buffer);
          return;
        }
        EndOfData = true;
        QueueTail();
      }
    }
    if (EndOfData) {
      buffer.Length = 0;
      if (--InFlight <= 0) State == asPlaying ? PlayedToTheEnd() : Self.Stop();
    }
  }

  void Stop() {
    if (!HandleOpen || (State != asPlaying && State != asPaused)) return;
    // The reset: the device drops what it holds and hands every buffer back.
    Queue.Clear();
    HandBackAll = true;
    Queue.PostNotice();
    State = asStopped;
    EndOfData = true;
    FireStateChange();
    CloseDevice();
  }

  void CloseDevice() {
    if (State != asStopped || !HandleOpen || ClosePosted) return;
    // Buffers filled by Open but never queued have nothing to wait for.
    InFlight = static_cast<int>(Queued.size());
    if (InFlight > 0) {
      HandBackAll = true;
      Queue.PostNotice();
    }
    while (InFlight > 0)
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    ReleaseDevice();
    ClosePosted = true;
    QMetaObject::invokeMethod(
        &Self, [this] { CloseNotice(); }, Qt::QueuedConnection);
  }

  void CloseNotice() {
    ClosePosted = false;
    HandleOpen = false;
    Headers.clear();
    TailBuffer.Samples.clear();
    State = asClosed;
    FireStateChange();
  }

  void WatchDevice() {
    if (!Stream || Lost) return;
    const uint64_t calls = Queue.Calls();
    if (calls != LastCalls) {
      LastCalls = calls;
      StalledMS = 0;
    } else {
      StalledMS += kWatchdogMS;
    }
    if (!Stream->Lost() && StalledMS < kStallMS) return;
    DeviceLost();
  }

  void DeviceLost() {
    Lost = true;
    Watchdog.stop();
    ReportError(kDeviceStopped);
    if (State == asPlaying || State == asPaused)
      Self.Stop();
    else
      CloseDevice();
  }

  void Release() {
    if (HandleOpen) {
      if (State == asPlaying || State == asPaused)
        Self.Stop();
      else
        CloseDevice();
    }
    while (State != asClosed)
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
};

TAudioOut::TAudioOut(QObject* owner) : QObject(owner), impl_(std::make_unique<TImpl>(*this)) {
  impl_->Devices = ListOutputDevices();
  SetDeviceID(0);
}

TAudioOut::~TAudioOut() { impl_->Release(); }

bool TAudioOut::InitFormat(const tWAVEFORMATEX* format) { return impl_->InitFormat(format); }
bool TAudioOut::Open() { return impl_->Open(); }
void TAudioOut::Play() { impl_->Play(); }
void TAudioOut::Stop() { impl_->Stop(); }

TAudioState TAudioOut::State() const { return impl_->State; }
unsigned TAudioOut::NoOfDevs() const { return static_cast<unsigned>(impl_->Devices.size()); }
int TAudioOut::BufferSizeBytes() const { return impl_->BufferSizeBytes; }
int TAudioOut::NoOfBufs() const { return impl_->NoOfBufs; }

void TAudioOut::SetNoOfBufs(int count) {
  if (impl_->State != asClosed) return;
  impl_->NoOfBufs = std::max(count, kMinBuffers);
}

int TAudioOut::BufferSizeMS() const { return impl_->BufferSizeMS; }

void TAudioOut::SetBufferSizeMS(int milliseconds) {
  if (impl_->State != asClosed) return;
  impl_->BufferSizeMS = std::max(milliseconds, kMinBufferMS);
  impl_->ComputeBufferSize();
}

unsigned TAudioOut::DeviceID() const { return impl_->DeviceID; }

void TAudioOut::SetDeviceID(unsigned id) {
  if (impl_->State != asClosed) {
    TImpl::InternalError("Wrong state!");
    return;
  }
  impl_->DeviceID = id >= 1 && id <= NoOfDevs() ? id - 1 : kWaveMapper;
}

std::vector<std::string> TAudioOut::DeviceNames() const {
  std::vector<std::string> names;
  for (const TOutputDevice& device : impl_->Devices) names.push_back(device.DisplayName);
  return names;
}

}  // namespace tolmira
