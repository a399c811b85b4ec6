/*
 * Plays wave data that the owner supplies through OnRead, buffer by buffer, on an audio output.
 * InitFormat must succeed before Open, which starts the device silent and reads ahead; Play
 * converts and queues those buffers. The device thread takes samples from the queue and posts a
 * notice, and the event loop then hands each finished buffer to OnDone, refills it and queues it
 * again. When the data ends or Stop is called, the device is released and a posted notice brings
 * the state back to closed. The owner's thread must therefore run an event loop.
 */
#include "AudioOut.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <array>
#include <optional>

#include "AudioOutBuffers.h"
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

// Mono asks for two channels, and a count the device cannot take falls back to two: 1 or 6 on a
// stereo device gives 2, 6 on an eight-channel one stays 6, and a one-channel device gets 1.
unsigned ChooseChannels(unsigned channels, unsigned deviceChannels) {
  const unsigned most = std::min(deviceChannels, TDeviceQueue::kMaxChannels);
  if (channels >= 2 && channels <= most) return channels;
  return std::min(2u, most);
}

}  // namespace

struct TAudioOut::TImpl {
  explicit TImpl(TAudioOut& self);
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
  TPlayerBuffers Buffers;
  // Buffers that have yet to come back for good. A refilled buffer leaves the count alone; it
  // falls only once EndOfData is set.
  int InFlight = 0;
  bool EndOfData = false;
  bool TailQueued = false;
  bool Lost = false;
  TDeviceQueue Queue;
  QTimer Watchdog;
  uint64_t LastCalls = 0;
  int StalledMS = 0;

  void ReportError(const std::string& text);
  static void InternalError(const std::string& text) { ShowMessage(kInternalErrorCaption, text); }
  void FireStateChange();

  void StoreFormat(const tWAVEFORMATEX* format);
  void ComputeBufferSize();
  std::optional<TOutputDevice> FindTarget();
  bool InitFormat(const tWAVEFORMATEX* format);

  bool OpenDevice();
  void ReleaseDevice();
  bool Open();
  int Read(TPlayerBuffer& buffer);
  void Fill(TPlayerBuffer& buffer, int length);
  void Enqueue(TPlayerBuffer& buffer) { Buffers.Enqueue(buffer, Queue); }
  void Play();
  void QueueTail();
  void BuffersDone();
  void PlayedToTheEnd();
  void BufferReturned(TPlayerBuffer& buffer);
  void Stop();
  void CloseDevice();
  void CloseNotice();
  void WatchDevice();
  void DeviceLost();
  void Release();
};

TAudioOut::TImpl::TImpl(TAudioOut& self) : Self(self) {
  Queue.SetNotice(&self, [this] { BuffersDone(); });
  Watchdog.setInterval(kWatchdogMS);
  QObject::connect(&Watchdog, &QTimer::timeout, &self, [this] { WatchDevice(); });
}

void TAudioOut::TImpl::ReportError(const std::string& text) {
  if (Self.OnError) Self.OnError(Self, text.empty() ? kUnknownError : text);
}

void TAudioOut::TImpl::FireStateChange() {
  if (Self.OnStateChange) Self.OnStateChange(Self);
}

// Null leaves an all-zero record, whose zero wBitsPerSample makes Open refuse until InitFormat
// succeeds, even if an earlier format had been accepted.
void TAudioOut::TImpl::StoreFormat(const tWAVEFORMATEX* format) {
  FormatArea.fill(0);
  if (format) format->ToBytes(FormatArea.data());
  Format = tWAVEFORMATEX::FromBytes(FormatArea.data(), tWAVEFORMATEX::kRecordSize);
}

// Works only while closed, as open buffers already have their size. For 16-bit stereo at 44100 Hz
// a frame is 4 bytes and a second 176400, so 250 ms are 44100 bytes; 333 ms give 58741, cut to
// 58740 to end on a whole block.
void TAudioOut::TImpl::ComputeBufferSize() {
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

// The list dates from construction, so the chosen output is looked up again by API and name and
// may be gone by now. SetDeviceID keeps DeviceID either kWaveMapper or a valid index.
std::optional<TOutputDevice> TAudioOut::TImpl::FindTarget() {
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

bool TAudioOut::TImpl::InitFormat(const tWAVEFORMATEX* format) {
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

bool TAudioOut::TImpl::OpenDevice() {
  if (!Target) {
    InternalError("InitFormat not called or call failed!");
    return false;
  }
  const unsigned channels = ChooseChannels(Format.nChannels, Target->Channels);
  const unsigned rate = ChooseOutputRate(*Target, Format.nSamplesPerSec);
  try {
    Converter = std::make_unique<TOutputConverter>(Format, channels, rate);
    // Push does not check for a full ring, so it is sized for the worst case: NoOfBufs - 1 data
    // buffers and the tail, 16 entries of 17 by default. This must come before the stream starts
    // taking from it.
    Queue.Reset(static_cast<size_t>(NoOfBufs) + 1, channels);
    Buffers.Restart();
    // The device runs from here on, silent until Play queues the buffers.
    Stream = OpenOutputStream(*Target, rate, Queue);
  } catch (const std::exception& error) {
    ReportError(error.what());
    ReleaseDevice();
    return false;
  }
  Lost = false;
  // The queue's call count runs on across opens, so the watchdog starts from its present value.
  LastCalls = Queue.Calls();
  StalledMS = 0;
  Watchdog.start();
  return true;
}

void TAudioOut::TImpl::ReleaseDevice() {
  Watchdog.stop();
  Stream.reset();
  Converter.reset();
}

bool TAudioOut::TImpl::Open() {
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

  Buffers.Assign(static_cast<size_t>(NoOfBufs));
  TailQueued = false;
  EndOfData = false;
  InFlight = 0;
  int prepared = 0;
  // Reads ahead NoOfBufs - 1 buffers, 15 by default, before Open returns; an empty read ends this
  // early and is no error.
  for (int i = 0; i < NoOfBufs - 1; ++i) {
    TPlayerBuffer& buffer = Buffers[static_cast<size_t>(i)];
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

// The handler's count is clamped to the buffer size. Zero means the end of the data, so a handler
// that leaves result alone ends it too.
int TAudioOut::TImpl::Read(TPlayerBuffer& buffer) {
  int result = 0;
  if (Self.OnRead) Self.OnRead(Self, buffer.Data.data(), BufferSizeBytes, Format, result);
  return std::clamp(result, 0, BufferSizeBytes);
}

// Buffers must pass here in playing order, because the converter carries resampler state from one
// to the next.
void TAudioOut::TImpl::Fill(TPlayerBuffer& buffer, int length) {
  buffer.Length = length;
  Converter->Convert(buffer.Data.data(), static_cast<size_t>(length), buffer.Samples);
}

// The device may finish the first buffer while later ones are still being converted. Its notice
// waits for the event loop, so BuffersDone does not run before State and EndOfData are set.
void TAudioOut::TImpl::Play() {
  if (!HandleOpen || State != asStopped) return;
  for (int i = 0; i < NoOfBufs - 1; ++i) {
    TPlayerBuffer& buffer = Buffers[static_cast<size_t>(i)];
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
void TAudioOut::TImpl::QueueTail() {
  if (TailQueued || !Converter) return;
  TailQueued = true;
  TPlayerBuffer& tail = Buffers.TailBuffer();
  Converter->Flush(tail.Samples);
  if (tail.Samples.empty()) return;
  tail.Tail = true;
  Enqueue(tail);
  ++InFlight;
}

// The closing test serves a Play with no buffers, where none comes back to end it. If the last
// buffer has already stopped the player, State is no longer asPlaying and the test fails.
void TAudioOut::TImpl::BuffersDone() {
  while (TPlayerBuffer* buffer = Buffers.NextTaken(Queue)) BufferReturned(*buffer);
  if (EndOfData && InFlight <= 0 && State == asPlaying) PlayedToTheEnd();
}

// Every buffer has been rendered: the device sounds what it holds before
// it is let go.
void TAudioOut::TImpl::PlayedToTheEnd() {
  if (Stream && !Lost) Stream->Drain();
  Self.Stop();
}

// Gives the data back through OnDone, then refills and queues the same buffer while there is data.
// The tail holds only converted samples, none of the owner's data, so it is just counted off.
void TAudioOut::TImpl::BufferReturned(TPlayerBuffer& buffer) {
  if (!buffer.Tail) {
    if (Self.OnDone) Self.OnDone(Self, buffer.Data.data(), buffer.Length, Format);
    // Tested after OnDone, because that handler may have called Stop.
    if (!EndOfData && State == asPlaying) {
      const int result = Read(buffer);
      if (result > 0) {
        Fill(buffer, result);
        Enqueue(buffer);
        return;
      }
      EndOfData = true;
      // The tail is counted before this buffer is taken off: with one buffer left InFlight goes
      // from 1 to 2 and back to 1, so the player waits for the tail.
      QueueTail();
    }
  }
  if (EndOfData) {
    buffer.Length = 0;
    if (--InFlight <= 0) State == asPlaying ? PlayedToTheEnd() : Self.Stop();
  }
}

void TAudioOut::TImpl::Stop() {
  if (!HandleOpen || (State != asPlaying && State != asPaused)) return;
  // The reset: the device falls silent at once and every buffer comes back.
  Queue.Clear();
  // Both are set before CloseDevice, which acts only when stopped and whose returned buffers must
  // not be refilled.
  State = asStopped;
  EndOfData = true;
  FireStateChange();
  CloseDevice();
}

void TAudioOut::TImpl::CloseDevice() {
  if (State != asStopped || !HandleOpen || ClosePosted) return;
  // Once the device has let go, whatever it still held comes back; buffers
  // filled by Open but never queued have nothing to wait for.
  ReleaseDevice();
  InFlight = static_cast<int>(Buffers.Queued());
  while (TPlayerBuffer* buffer = Buffers.NextQueued()) BufferReturned(*buffer);
  // Keeps a second call from posting another notice before CloseNotice runs.
  ClosePosted = true;
  QMetaObject::invokeMethod(
      &Self, [this] { CloseNotice(); }, Qt::QueuedConnection);
}

void TAudioOut::TImpl::CloseNotice() {
  ClosePosted = false;
  HandleOpen = false;
  Buffers.Release();
  State = asClosed;
  FireStateChange();
}

// Render counts its calls even while it plays silence, so a count that stands still means the
// device has stopped asking. Each such tick adds 200 ms, and 25 in a row reach the limit; a loss
// the stream itself reports is taken at once.
void TAudioOut::TImpl::WatchDevice() {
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

void TAudioOut::TImpl::DeviceLost() {
  // Set before the error handler runs, so that a tick during it is ignored and no drain is tried.
  Lost = true;
  Watchdog.stop();
  ReportError(kDeviceStopped);
  if (State == asPlaying || State == asPaused)
    Self.Stop();
  else
    CloseDevice();
}

void TAudioOut::TImpl::Release() {
  if (HandleOpen) {
    if (State == asPlaying || State == asPaused)
      Self.Stop();
    else
      CloseDevice();
  }
  // The closing notice arrives through the event loop, so events are run here until it has set
  // asClosed; the object must not go before that.
  while (State != asClosed)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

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

// Takes numbers from 1, with 0 or a number beyond the list meaning the default output, but stores
// an index from 0: after SetDeviceID(2) on a list of two, DeviceID() returns 1.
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
