/*
 * Plays PCM data, which it pulls from the owner through OnRead, on an audio output. InitFormat
 * must accept a format before Open, which starts the device and reads the first buffers; Play
 * converts and queues them. As the device takes buffers, the queue's notice leads to BuffersDone,
 * and each one goes to OnDone, is refilled and queued again until OnRead has no more. Then the
 * resampler's tail is played out and the player stops. The state becomes asClosed only when the
 * close notice comes through the event loop.
 */
#include "devices/audio/AudioOut.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <array>
#include <optional>

#include "devices/audio/AudioOutBuffers.h"
#include "devices/audio/AudioOutConverter.h"
#include "devices/audio/AudioOutDevices.h"
#include "devices/audio/AudioOutQueue.h"

namespace tolmira {

namespace {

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

// Keeps two or more source channels if the output can carry them all, else falls back to stereo,
// or to mono on a mono output. Where most is 2, sources of 1 and of 6 channels both give 2.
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

  TAudioOut& owner;
  TAudioState state = asClosed;
  std::array<uint8_t, kFormatAreaSize> formatArea{};
  tWAVEFORMATEX waveFormat;
  int bufferSizeMs = kMinBufferMS;
  int bufferSizeBytes = 0;
  int noOfBufs = kDefaultBuffers;
  unsigned deviceId = kWaveMapper;
  std::vector<TOutputDevice> devices;
  std::optional<TOutputDevice> target;  // the output InitFormat found

  bool handleOpen = false;  // from a good Open until the close notice
  // Set until CloseNotice runs, so that a second CloseDevice posts no second notice.
  bool closePosted = false;
  std::unique_ptr<TOutputStream> stream;
  std::unique_ptr<TOutputConverter> converter;
  TPlayerBuffers buffers;
  // Buffers whose return is still awaited, the tail included; a refilled buffer stays counted.
  int inFlight = 0;
  // OnRead has no more or a stop was asked for: returned buffers are counted down, not refilled.
  bool endOfData = false;
  bool tailQueued = false;
  bool lost = false;
  TDeviceQueue queue;
  QTimer watchdog;
  uint64_t lastCalls = 0;
  int stalledMs = 0;

  void ReportError(TDeviceErrorKind kind, const std::string& text);
  void InternalError(const std::string& text);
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
  void Enqueue(TPlayerBuffer& buffer) { buffers.Enqueue(buffer, queue); }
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

TAudioOut::TImpl::TImpl(TAudioOut& self) : owner(self) {
  queue.SetNotice(&self, [this] { BuffersDone(); });
  watchdog.setInterval(kWatchdogMS);
  QObject::connect(&watchdog, &QTimer::timeout, &self, [this] { WatchDevice(); });
}

void TAudioOut::TImpl::ReportError(TDeviceErrorKind kind, const std::string& text) {
  if (owner.OnError) owner.OnError(owner, {kind, text.empty() ? kUnknownError : text});
}

void TAudioOut::TImpl::InternalError(const std::string& text) {
  if (owner.OnInternalError) owner.OnInternalError(owner, {TDeviceErrorKind::WrongState, text});
}

void TAudioOut::TImpl::FireStateChange() {
  if (owner.OnStateChange) owner.OnStateChange(owner);
}

// A null format leaves an all-zero record, which Open turns down by its 0 bits per sample.
void TAudioOut::TImpl::StoreFormat(const tWAVEFORMATEX* format) {
  formatArea.fill(0);
  if (format) format->ToBytes(formatArea.data());
  waveFormat = tWAVEFORMATEX::FromBytes(formatArea.data(), tWAVEFORMATEX::kRecordSize);
}

// The bytes for bufferSizeMs, capped first and rounded to whole blocks after, so that the cap
// cannot split a block. At 22050 Hz, 16-bit mono, 44100 bytes a second for 250 ms give 11025,
// rounded down to 11024. The size stays as it is while the player is open, since the buffers were
// allocated by it.
void TAudioOut::TImpl::ComputeBufferSize() {
  if (state != asClosed) return;
  const int64_t frame =
      waveFormat.nChannels == 0 ? 0 : int64_t{ContainerBytes(waveFormat)} * waveFormat.nChannels;
  int64_t perSecond = waveFormat.nAvgBytesPerSec;
  // A record that leaves its byte rate at 0 still plays, at its frame rate.
  if (perSecond == 0) perSecond = frame * waveFormat.nSamplesPerSec;
  int64_t bytes = perSecond * bufferSizeMs / 1000;
  // With one-byte frames at 8000 Hz and a claimed 1000000000 bytes a second, 250 ms would be
  // 250000000 bytes; the limit of 10 seconds brings that to 80000.
  if (frame > 0)
    bytes =
        std::min({bytes, kMaxBufferBytes, frame * waveFormat.nSamplesPerSec * kMaxBufferSeconds});
  const int64_t align = waveFormat.nBlockAlign;
  if (align != 0)
    bytes -= bytes % align;
  else if (bytes % 2 != 0)
    ++bytes;
  // At least one whole block, so a slow rate still gets its frames through.
  const int64_t unit = align != 0 ? align : frame;
  if (frame > 0 && bytes < unit) bytes = unit;
  bufferSizeBytes = static_cast<int>(bytes);
}

std::optional<TOutputDevice> TAudioOut::TImpl::FindTarget() {
  if (deviceId == kWaveMapper) {
    std::optional<TOutputDevice> device = DefaultOutputDevice();
    if (!device) ReportError(TDeviceErrorKind::NoOutput, kNoDevice);
    return device;
  }
  // The list dates from construction, so the device is looked up again by system and name; one
  // that has gone since is reported here. SetDeviceID keeps the index within the list.
  const TOutputDevice& listed = devices[deviceId];
  std::optional<TOutputDevice> device = FindOutputDevice(listed.Api, listed.Name);
  if (!device)
    ReportError(TDeviceErrorKind::NoOutput,
                "The audio output \"" + listed.DisplayName + "\" is not present");
  return device;
}

bool TAudioOut::TImpl::InitFormat(const tWAVEFORMATEX* format) {
  bool accepted = format != nullptr && IsPlayableFormat(*format);
  if (!accepted) {
    ReportError(TDeviceErrorKind::FormatNotSupported, kUnsupportedFormat);
  } else {
    target = FindTarget();
    accepted = target.has_value();
  }
  // A refusal also drops a format accepted earlier, so Open cannot go on with the old one.
  StoreFormat(accepted ? format : nullptr);
  ComputeBufferSize();
  return accepted;
}

// The converter, queue and buffers are made ready before the stream, whose callback may take from
// the queue as soon as it opens. A failure on the way releases whatever was made.
bool TAudioOut::TImpl::OpenDevice() {
  if (!target) {
    InternalError("InitFormat not called or call failed!");
    return false;
  }
  const unsigned channels = ChooseChannels(waveFormat.nChannels, target->Channels);
  const unsigned rate = ChooseOutputRate(*target, waveFormat.nSamplesPerSec);
  try {
    converter = std::make_unique<TOutputConverter>(waveFormat, channels, rate);
    // At most noOfBufs - 1 buffers and the tail are queued at once: with 16 buffers that is 16
    // entries, and 17 are asked for.
    queue.Reset(static_cast<size_t>(noOfBufs) + 1, channels);
    buffers.Restart();
    // The device runs from here on, silent until Play queues the buffers.
    stream = OpenOutputStream(*target, rate, queue);
  } catch (const std::exception& error) {
    ReportError(TDeviceErrorKind::OutputFailed, error.what());
    ReleaseDevice();
    return false;
  }
  lost = false;
  lastCalls = queue.Calls();
  stalledMs = 0;
  watchdog.start();
  return true;
}

// May be called again when nothing is open, as the destructor does after a normal close.
void TAudioOut::TImpl::ReleaseDevice() {
  watchdog.stop();
  stream.reset();
  converter.reset();
}

// On success OnStateChange is called twice: directly before the return, and once more when the
// event loop delivers the open notice.
bool TAudioOut::TImpl::Open() {
  if (state != asClosed) {
    InternalError("Wrong state!");
    return false;
  }
  if (!owner.OnRead) {
    InternalError("OnRead not assigned!");
    return false;
  }
  if (waveFormat.wBitsPerSample == 0) {
    InternalError("InitFormat not called or call failed!");
    return false;
  }
  if (!OpenDevice()) return false;
  handleOpen = true;
  // The device's open notice, which the event loop delivers later.
  QMetaObject::invokeMethod(
      &owner, [this] { FireStateChange(); }, Qt::QueuedConnection);

  buffers.Assign(static_cast<size_t>(noOfBufs));
  tailQueued = false;
  endOfData = false;
  inFlight = 0;
  int prepared = 0;
  // Reads ahead all buffers but one, 15 of the default 16. A source that ends sooner leaves the
  // rest unread, and Play stops at the first buffer of length 0.
  for (int i = 0; i < noOfBufs - 1; ++i) {
    TPlayerBuffer& buffer = buffers[static_cast<size_t>(i)];
    buffer.Data.resize(static_cast<size_t>(bufferSizeBytes));
    const int result = Read(buffer);
    if (result == 0) break;
    // Converted in Play, where the device can take each one as it is ready.
    buffer.Length = result;
    ++prepared;
  }
  inFlight = prepared;
  state = asStopped;
  FireStateChange();
  return true;
}

// The result starts at 0, so a handler that leaves it alone ends the data. The clamp keeps a wrong
// count inside the buffer: -1 becomes 0, and more than bufferSizeBytes becomes bufferSizeBytes.
int TAudioOut::TImpl::Read(TPlayerBuffer& buffer) {
  int result = 0;
  if (owner.OnRead) owner.OnRead(owner, buffer.Data.data(), bufferSizeBytes, waveFormat, result);
  return std::clamp(result, 0, bufferSizeBytes);
}

// Must be called in playing order, because the resampler carries samples over from one buffer to
// the next until QueueTail flushes it.
void TAudioOut::TImpl::Fill(TPlayerBuffer& buffer, int length) {
  buffer.Length = length;
  converter->Convert(buffer.Data.data(), static_cast<size_t>(length), buffer.Samples);
}

void TAudioOut::TImpl::Play() {
  if (!handleOpen || state != asStopped) return;
  for (int i = 0; i < noOfBufs - 1; ++i) {
    TPlayerBuffer& buffer = buffers[static_cast<size_t>(i)];
    if (buffer.Length == 0) break;
    Fill(buffer, buffer.Length);
    Enqueue(buffer);
  }
  state = asPlaying;
  if (inFlight == 0) {
    // Nothing to play: come back to closed as after the last buffer.
    endOfData = true;
    // The notice brings BuffersDone, which finds endOfData set, inFlight at 0 and the state
    // asPlaying, and ends the playing.
    queue.PostNotice();
  } else {
    endOfData = false;
  }
}

// The resampler's last samples follow the last buffer, so nothing is cut.
void TAudioOut::TImpl::QueueTail() {
  if (tailQueued || !converter) return;
  tailQueued = true;
  TPlayerBuffer& tail = buffers.TailBuffer();
  converter->Flush(tail.Samples);
  if (tail.Samples.empty()) return;
  tail.Tail = true;
  Enqueue(tail);
  // Counted before BufferReturned takes off the buffer that found the end, so the count cannot
  // reach 0 while the tail is still to be played.
  ++inFlight;
}

void TAudioOut::TImpl::BuffersDone() {
  while (TPlayerBuffer* buffer = buffers.NextTaken(queue)) BufferReturned(*buffer);
  // Covers an end at which no buffer came back, as after an empty Play. If the loop has already
  // ended the playing, the state is no longer asPlaying and nothing happens twice.
  if (endOfData && inFlight <= 0 && state == asPlaying) PlayedToTheEnd();
}

// Every buffer has been rendered: the device sounds what it holds before
// it is let go.
void TAudioOut::TImpl::PlayedToTheEnd() {
  if (stream && !lost) stream->Drain();
  owner.Stop();
}

// Hands the played data to OnDone before Read overwrites it, then refills the buffer or counts it
// out. With three in flight, the first to find no more data adds the tail, making 4, and takes
// itself off, leaving 3; the other two and the tail bring the count to 0 and end the playing.
void TAudioOut::TImpl::BufferReturned(TPlayerBuffer& buffer) {
  if (!buffer.Tail) {
    if (owner.OnDone) owner.OnDone(owner, buffer.Data.data(), buffer.Length, waveFormat);
    // Checked after OnDone, whose handler may have called Stop.
    if (!endOfData && state == asPlaying) {
      const int result = Read(buffer);
      if (result > 0) {
        Fill(buffer, result);
        Enqueue(buffer);
        return;
      }
      endOfData = true;
      QueueTail();
    }
  }
  if (endOfData) {
    buffer.Length = 0;
    // When CloseDevice hands buffers back the state is asStopped, and Stop returns without doing
    // anything.
    if (--inFlight <= 0) state == asPlaying ? PlayedToTheEnd() : owner.Stop();
  }
}

void TAudioOut::TImpl::Stop() {
  if (!handleOpen || (state != asPlaying && state != asPaused)) return;
  // The reset: the device falls silent at once and every buffer comes back.
  queue.Clear();
  // State and endOfData change before CloseDevice, so that the buffers it hands back go to OnDone
  // without being refilled.
  state = asStopped;
  endOfData = true;
  FireStateChange();
  CloseDevice();
}

void TAudioOut::TImpl::CloseDevice() {
  if (state != asStopped || !handleOpen || closePosted) return;
  // Once the device has let go, whatever it still held comes back; buffers
  // filled by Open but never queued have nothing to wait for.
  ReleaseDevice();
  inFlight = static_cast<int>(buffers.Queued());
  while (TPlayerBuffer* buffer = buffers.NextQueued()) BufferReturned(*buffer);
  closePosted = true;
  QMetaObject::invokeMethod(
      &owner, [this] { CloseNotice(); }, Qt::QueuedConnection);
}

// The buffers are released here and not in CloseDevice, which can run inside OnDone while
// BufferReturned is still using its buffer. The state is asClosed before the owner is told, so its
// handler may call Open again.
void TAudioOut::TImpl::CloseNotice() {
  closePosted = false;
  handleOpen = false;
  buffers.Release();
  state = asClosed;
  FireStateChange();
}

// The device calls back even while silent, so this also watches a player that is open but not
// playing. Each tick without a new call adds 200 ms, and 25 in a row reach kStallMS; a single call
// starts the count again.
void TAudioOut::TImpl::WatchDevice() {
  if (!stream || lost) return;
  const uint64_t calls = queue.Calls();
  if (calls != lastCalls) {
    lastCalls = calls;
    stalledMs = 0;
  } else {
    stalledMs += kWatchdogMS;
  }
  if (!stream->Lost() && stalledMs < kStallMS) return;
  DeviceLost();
}

void TAudioOut::TImpl::DeviceLost() {
  // Set first, so that later ticks do nothing and PlayedToTheEnd does not drain a device that has
  // gone.
  lost = true;
  watchdog.stop();
  ReportError(TDeviceErrorKind::OutputStopped, kDeviceStopped);
  // Stop acts only on a playing or paused player; one that was opened but not started is closed
  // directly.
  if (state == asPlaying || state == asPaused)
    owner.Stop();
  else
    CloseDevice();
}

// Runs the event loop until CloseNotice has set asClosed, because the queued notices still point
// to this object. The owner's handlers are called meanwhile, so what they use must outlive the
// player.
void TAudioOut::TImpl::Release() {
  if (handleOpen) {
    if (state == asPlaying || state == asPaused)
      owner.Stop();
    else
      CloseDevice();
  }
  while (state != asClosed)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

TAudioOut::TAudioOut(QObject* owner) : QObject(owner), impl_(std::make_unique<TImpl>(*this)) {
  // Listed once, so device numbers keep their meaning for the life of the player.
  impl_->devices = ListOutputDevices();
  SetDeviceID(0);
}

TAudioOut::~TAudioOut() { impl_->Release(); }

bool TAudioOut::InitFormat(const tWAVEFORMATEX* format) { return impl_->InitFormat(format); }
bool TAudioOut::Open() { return impl_->Open(); }
void TAudioOut::Play() { impl_->Play(); }
void TAudioOut::Stop() { impl_->Stop(); }

TAudioState TAudioOut::State() const { return impl_->state; }
unsigned TAudioOut::NoOfDevs() const { return static_cast<unsigned>(impl_->devices.size()); }
int TAudioOut::BufferSizeBytes() const { return impl_->bufferSizeBytes; }
int TAudioOut::NoOfBufs() const { return impl_->noOfBufs; }

// Ignored unless closed; counts below 6 become 6.
void TAudioOut::SetNoOfBufs(int count) {
  if (impl_->state != asClosed) return;
  impl_->noOfBufs = std::max(count, kMinBuffers);
}

int TAudioOut::BufferSizeMS() const { return impl_->bufferSizeMs; }

void TAudioOut::SetBufferSizeMS(int milliseconds) {
  if (impl_->state != asClosed) return;
  impl_->bufferSizeMs = std::max(milliseconds, kMinBufferMS);
  impl_->ComputeBufferSize();
}

unsigned TAudioOut::DeviceID() const { return impl_->deviceId; }

// Takes numbers from 1 and stores an index from 0: with three devices, 2 is stored as 1, while 0
// and 4 choose the default output. The choice counts from the next InitFormat, which looks up the
// device.
void TAudioOut::SetDeviceID(unsigned id) {
  if (impl_->state != asClosed) {
    impl_->InternalError("Wrong state!");
    return;
  }
  impl_->deviceId = id >= 1 && id <= NoOfDevs() ? id - 1 : kWaveMapper;
}

std::vector<std::string> TAudioOut::DeviceNames() const {
  std::vector<std::string> names;
  for (const TOutputDevice& device : impl_->devices) names.push_back(device.DisplayName);
  return names;
}

}  // namespace tolmira
