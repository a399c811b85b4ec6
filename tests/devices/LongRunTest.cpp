// Long runs on the private JACK server: a thousand plays of a short file, and
// a thousand sends and receives against the simulated sampler on ports of
// this process. LeakSanitizer sees at exit what was lost on the way; the heap
// in use after the first cycles and after the last tells what grew and is
// still held.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DeviceTestSupport.h"
#include "FZSampler.h"
#include "Playback.h"
#include "PortSession.h"
#include "SamplerPorts.h"
#include "TestSupport.h"
#include "devices/midi/MidiIn.h"
#include "devices/midi/MidiOut.h"
#include "fz/FZDump.h"
#include "fz/Transfer.h"

#if defined(__SANITIZE_ADDRESS__)
#define TOLMIRA_LONGRUN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLMIRA_LONGRUN_ASAN 1
#endif
#endif
#ifdef TOLMIRA_LONGRUN_ASAN
// From the sanitizer's allocator; not every compiler ships its header.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace tolmira {
namespace {

using devicetest::IndexOf;
using devicetest::WaitFor;
using testsupport::Bytes;
using testsupport::ByteWriter;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

constexpr int kCycles = 1000;
// The heap is first taken once caches, pools and first-use tables have filled.
constexpr int kWarmUpCycles = 10;
constexpr long long kGrowthBound = 256 * 1024;

// Bytes the program holds on the heap now, after what the event loop still
// had to free.
long long HeapInUse() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
#ifdef TOLMIRA_LONGRUN_ASAN
  return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 info = mallinfo2();
  return static_cast<long long>(info.uordblks + info.hblkhd);
#endif
}

// --- Playback ----------------------------------------------------------------

// 16-bit PCM whose samples step by 331.
Bytes Wav(uint16_t channels, uint32_t rate, uint32_t frames) {
  ByteWriter samples;
  for (uint32_t i = 0; i < frames * channels; ++i) samples.U16(static_cast<uint16_t>(i * 331));
  return testsupport::WavFile(1, channels, rate, 16, samples.Get());
}

struct TShortFile {
  std::string Path;
  uint32_t Bytes;  // what the player hands back
};

// One play as the window's Play command runs it, to its natural end.
struct TOnePlay {
  explicit TOnePlay(TPlayback& player) : playback(player) {
    playback.OnError = [this](const TSessionError& error) { errors.push_back(error.Text); };
    playback.OnUpdatePlayMenu = [this](bool play, bool stop) {
      if (stop && !play) ++starts;
      if (play && !stop) ++ends;
    };
    playback.OnStatusText = [this](const std::string& text) {
      if (text.empty()) itemBytes = playback.PlayedBytes();
    };
  }
  // Empty when the play ended as it should, else what went wrong.
  std::string Run(const TShortFile& file) {
    errors.clear();
    starts = ends = 0;
    itemBytes = 0;
    playback.Play(file.Path);
    const bool ended = WaitFor([&] {
      return ends > 0 && playback.State() == asClosed && playback.AudioSource()->IsClosed();
    });
    if (!errors.empty()) return errors.front();
    if (!ended) return "did not end";
    if (starts != 1 || ends != 1) return "started " + std::to_string(starts) + " times";
    if (itemBytes != file.Bytes) return "played " + std::to_string(itemBytes) + " bytes";
    return {};
  }

  TPlayback& playback;
  std::vector<std::string> errors;
  int starts = 0;
  int ends = 0;
  uint32_t itemBytes = 0;
};

TEST(LongRunTest, ThousandPlaysOfAShortFileEachEndAsTheyShould) {
  TempDir dir;
  // Played in turn: a WAV at a rate the device does not take, and an FZ voice.
  std::vector<TShortFile> files;
  files.push_back({dir.File("short.wav"), 441 * 4});
  WriteFile(files.back().Path, Wav(2, 44100, 441));
  std::vector<int16_t> samples(180);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 97);
  // The voice's end field holds its last sample's index, where the item ends.
  files.push_back({dir.File("short.fzv"), static_cast<uint32_t>((samples.size() - 1) * 2)});
  WriteFile(files.back().Path, sim::MakeVoiceImage(samples, 36000));

  // One player for every play, as the window keeps it.
  TPlayback playback;
  TOnePlay play(playback);
  long long warm = 0;
  for (int cycle = 1; cycle <= kCycles; ++cycle) {
    const TShortFile& file = files[static_cast<size_t>(cycle) % files.size()];
    const std::string failure = play.Run(file);
    ASSERT_EQ(failure, "") << "play " << cycle << " of " << file.Path;
    if (cycle == kWarmUpCycles) warm = HeapInUse();
  }
  const long long growth = HeapInUse() - warm;
  std::printf("heap growth over plays %d to %d: %lld bytes\n", kWarmUpCycles + 1, kCycles, growth);
  EXPECT_LT(growth, kGrowthBound);
}

// --- Transfers -----------------------------------------------------------------

constexpr char kSuccess[] = "Transfer successful";
// Transfers run side by side, each with its own sampler: a period of the
// server carries one message each way for every one of them.
constexpr int kLanes = 12;
// Cycles of a lane between two showings of the dialog, which open the ports
// anew.
constexpr int kCyclesPerShowing = 25;
// Only stops a broken cycle from hanging.
constexpr int kStepLimitMs = 10000;

// The simulated sampler on ports of its own in this process, one JACK client
// through libjack as the fz-sampler program has them: what arrives is fed to
// it in the event loop and its answers leave in the next period.
class TSamplerPeer {
 public:
  explicit TSamplerPeer(int number)
      : ports_(sim::OpenJackPorts("longrun-" + std::to_string(getpid()) + "-" +
                                  std::to_string(number))),
        wake_(ports_->WakeFd(), QSocketNotifier::Read) {
    QObject::connect(&wake_, &QSocketNotifier::activated, [this] { Take(); });
  }
  TSamplerPeer(const TSamplerPeer&) = delete;
  TSamplerPeer& operator=(const TSamplerPeer&) = delete;

  // As the ports list them.
  std::string OutputName() const { return "JACK: " + outName_; }
  std::string InputName() const { return "JACK: " + inName_; }

  // Switched on afresh, as between two transfers.
  void Reset() { sampler_ = sim::TFZSampler(); }
  void StartDump(const Bytes& image) { Answer(sampler_.StartDump(image)); }
  sim::TSamplerPhase Phase() const { return sampler_.Phase(); }
  Bytes FileImage() const { return sampler_.FileImage(); }

 private:
  void Take() {
    ports_->DrainWake();
    for (const sim::TArrived& arrived : ports_->TakeArrived()) Answer(sampler_.Feed(arrived.Bytes));
  }
  void Answer(const sim::TMessages& messages) {
    for (const auto& message : messages) ports_->Send(message);
  }

  std::unique_ptr<sim::TSamplerPorts> ports_;
  QSocketNotifier wake_;
  // Kept: a stopped server's client has no names to ask.
  const std::string outName_ = ports_->OutName();
  const std::string inName_ = ports_->InName();
  sim::TFZSampler sampler_;
};

// The port session of a transfer dialog on the sampler's ports, kept open
// over many transfers, each a new engine as a new dialog makes; the ends and
// problems each tells. Nothing here waits, so that several run side by side;
// the engine makes no pause before the dump header.
class TDialogPorts final {
 public:
  explicit TDialogPorts(const TSamplerPeer& peer) : peer_(peer) {
    // No pause before the dump header: a thousand of them would take a while.
    session_.SetPauseStart([this](int, std::function<void()> expired) {
      QTimer::singleShot(0, &session_, std::move(expired));
    });
  }
  ~TDialogPorts() {
    ClosePorts();
    WaitFor([&] { return Closed(); });
  }
  TDialogPorts(const TDialogPorts&) = delete;
  TDialogPorts& operator=(const TDialogPorts&) = delete;

  // As the dialog's first paint; the ports carry data once Ready.
  bool OpenPorts() {
    const int inDevice = IndexOf(session_.In(), peer_.OutputName());
    const int outDevice = IndexOf(session_.Out(), peer_.InputName());
    if (inDevice < 0 || outDevice < 0) return false;
    ports_ = {static_cast<unsigned>(inDevice), outDevice};
    session_.SetDevices(ports_);
    return session_.Open();
  }
  bool Ready() const { return session_.Ready(); }
  // As the dialog's close.
  void ClosePorts() { session_.Close(); }
  bool Closed() const { return session_.Closed(); }

  // A new dialog's transfer on the open ports: a send of the file, or a
  // receive into the folder.
  bool Prepare(TTransferDirection direction, const std::string& path) {
    told_.clear();
    TTransferSettings settings;
    settings.Direction = direction;
    settings.Path = path;
    settings.Ports = ports_;
    TTransfer& transfer = session_.NewTransfer(settings);
    transfer.OnEnded = [this](const TTransferEnd& end) {
      told_.push_back(end.Result == TTransferResult::Success ? kSuccess : "not successful");
    };
    transfer.OnProblem = [this, &transfer](const TTransferProblem& problem) {
      // A notice of silence is no end: the transfer waits on.
      if (problem.Kind == TTransferProblemKind::Silence && transfer.Running()) return;
      told_.push_back(problem.Text);
    };
    return session_.Prepare();
  }
  // Presses Transmit, which is offered once the ports are ready.
  bool Transmit() {
    session_.OfferTransmit();
    return session_.Transfer()->Start();
  }
  TTransfer& Transfer() { return *session_.Transfer(); }
  // The ends and problems told, in turn.
  const std::vector<std::string>& Told() const { return told_; }

 private:
  const TSamplerPeer& peer_;
  TPortSession session_;
  TTransferPorts ports_;
  std::vector<std::string> told_;
};

// Cycles of one send and one receive against a sampler of its own, on ports
// opened for a round of cycles, as the dialog is shown again. Step does what
// is due and returns.
class TLane {
 public:
  TLane(int number, const Bytes& image, const std::string& sendFile, std::string inbox)
      : peer_(number), image_(image), sendFile_(sendFile), inbox_(std::move(inbox)) {
    std::filesystem::create_directory(inbox_);
  }

  const std::string& Failure() const { return failure_; }
  const std::string& Inbox() const { return inbox_; }

  void Open() {
    ports_ = std::make_unique<TDialogPorts>(peer_);
    if (!ports_->OpenPorts()) Fail("the ports did not open");
  }
  bool Opened() const { return !failure_.empty() || ports_->Ready(); }
  void Run(int cycles) {
    left_ = cycles;
    if (failure_.empty() && left_ > 0) Begin(true);
  }
  bool Busy() const { return phase_ != TPhase::Idle; }
  void Close() { ports_->ClosePorts(); }
  bool Closed() const { return ports_->Closed(); }

  void Step() {
    if (phase_ == TPhase::Idle) return;
    if (clock_.elapsed() > kStepLimitMs) return Fail("no progress");
    switch (phase_) {
      case TPhase::Running:
        if (ports_->Told().empty()) return;
        if (ports_->Told().front() != kSuccess) return Fail(ports_->Told().front());
        if (sending_) return Enter(TPhase::Delivering);
        if (!CheckReceivedFile()) return;
        return Next();
      case TPhase::Delivering:
        // The end of dump leaves last.
        if (peer_.Phase() != sim::TSamplerPhase::Loaded) return;
        if (peer_.FileImage() != image_) return Fail("the sampler got other bytes");
        return Next();
      case TPhase::Idle:
        return;
    }
  }

 private:
  enum class TPhase { Idle, Running, Delivering };

  void Begin(bool send) {
    sending_ = send;
    peer_.Reset();
    const auto direction = send ? TTransferDirection::Send : TTransferDirection::Receive;
    if (!ports_->Prepare(direction, send ? sendFile_ : inbox_)) return Fail("the file was refused");
    if (!ports_->Transmit()) return Fail("Transmit was not offered");
    // The sampler's dump button, pressed once the transfer waits for it.
    if (!send) peer_.StartDump(image_);
    Enter(TPhase::Running);
  }

  // After a transfer: the other way, or the next cycle.
  void Next() {
    if (ports_->Told().size() != 1) return Fail(ports_->Told().back());
    if (sending_) return Begin(false);
    ++done_;
    if (--left_ > 0) return Begin(true);
    Enter(TPhase::Idle);
  }

  bool CheckReceivedFile() {
    const std::string received = ports_->Transfer().DumpFileName();
    if (ReadFile(received) != image_) {
      Fail("the received file " + received + " holds other bytes");
      return false;
    }
    std::filesystem::remove(received);
    return true;
  }

  void Enter(TPhase phase) {
    phase_ = phase;
    clock_.start();
  }

  void Fail(const std::string& what) {
    if (failure_.empty())
      failure_ =
          "cycle " + std::to_string(done_ + 1) + (sending_ ? " send: " : " receive: ") + what;
    Enter(TPhase::Idle);
  }

  TSamplerPeer peer_;
  const Bytes& image_;
  const std::string& sendFile_;
  const std::string inbox_;
  std::unique_ptr<TDialogPorts> ports_;
  TPhase phase_ = TPhase::Idle;
  bool sending_ = true;
  int done_ = 0;
  int left_ = 0;
  std::string failure_;
  QElapsedTimer clock_;
};

using TLanes = std::vector<std::unique_ptr<TLane>>;

// Runs the event loop until done; a short tick wakes it for what the
// samplers' threads have changed. The lanes' own limits end a round of
// transfers; this one ends a wait for ports.
void RunUntil(TLanes& lanes, const std::function<bool()>& done, const char* what) {
  QTimer tick;
  tick.start(1);
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > kStepLimitMs * 3) {
      ADD_FAILURE() << what << " took too long";
      return;
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    for (auto& lane : lanes) lane->Step();
  }
}

template <class TTest>
bool All(const TLanes& lanes, TTest test) {
  return std::all_of(lanes.begin(), lanes.end(), [&](const auto& lane) { return test(*lane); });
}

// Rounds of at most perRound cycles on each lane, sharing out cycles in all.
// Ports come and go only between rounds: a JACK server without real-time
// scheduling stalls while clients join or leave, and messages under way
// would be lost.
void RunCycles(TLanes& lanes, int cycles, int perRound) {
  const int count = static_cast<int>(lanes.size());
  while (cycles > 0) {
    const int round = std::min(cycles, perRound * count);
    for (auto& lane : lanes) lane->Open();
    RunUntil(
        lanes, [&] { return All(lanes, [](const TLane& lane) { return lane.Opened(); }); },
        "opening the ports");
    for (int i = 0; i < count; ++i) lanes[i]->Run(round / count + (i < round % count ? 1 : 0));
    RunUntil(
        lanes, [&] { return All(lanes, [](const TLane& lane) { return !lane.Busy(); }); },
        "a round of transfers");
    for (auto& lane : lanes) lane->Close();
    RunUntil(
        lanes, [&] { return All(lanes, [](const TLane& lane) { return lane.Closed(); }); },
        "closing the ports");
    cycles -= round;
  }
}

TEST(MidiPortsLongRunTest, ThousandSendsAndReceivesAgainstTheSimulatedSampler) {
  TempDir dir;
  // A tiny voice of one 1024-byte block, its header at 1000: 16 data blocks.
  const Bytes image = sim::MakeDumpImage(fz::dkVoice, 0, 1, 1, 1024);
  const std::string sendFile = dir.File("tiny.fzv");
  WriteFile(sendFile, image);
  TLanes lanes;
  for (int i = 0; i < kLanes; ++i)
    lanes.push_back(
        std::make_unique<TLane>(i, image, sendFile, dir.File("inbox" + std::to_string(i))));

  RunCycles(lanes, kWarmUpCycles, 1);
  const long long warm = HeapInUse();
  RunCycles(lanes, kCycles - kWarmUpCycles, kCyclesPerShowing);
  for (const auto& lane : lanes) {
    EXPECT_EQ(lane->Failure(), "");
    EXPECT_TRUE(std::filesystem::is_empty(lane->Inbox())) << lane->Inbox();
  }
  const long long growth = HeapInUse() - warm;
  std::printf("heap growth over cycles %d to %d: %lld bytes\n", kWarmUpCycles + 1, kCycles, growth);
  EXPECT_LT(growth, kGrowthBound);
}

}  // namespace
}  // namespace tolmira
