// The wave output's device thread against a player thread that is busy or
// clearing: it never waits for the player, plays every queued frame in order,
// and every buffer comes back once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "AudioOut.h"
#include "AudioOutBuffers.h"
#include "AudioOutQueue.h"
#include "DeviceTestSupport.h"
#include "JackLibrary.h"

namespace tolmira {
namespace {

using devicetest::WaitFor;
using jack::Jack;

// --- the queue between two threads ---------------------------------------------

constexpr float kPoison = -1.0f;

// Frame f of the n-th buffer pushed: every frame ever pushed differs, and
// later ones are greater.
float Mark(uint64_t number, size_t frame, size_t frames) {
  return static_cast<float>(number * frames + frame + 1);
}

// A buffer handed back is overwritten at once: a device that still read it
// would play the poison. The player's thread clears now and then while the
// device thread plays.
TEST(AudioOutRealTime, ClearWhileTheDeviceRunsHandsEachBufferBackOnceAndUnread) {
  constexpr size_t kBuffers = 8;
  constexpr size_t kFrames = 64;
  constexpr uint64_t kPushes = 20000;
  TDeviceQueue queue;
  queue.Reset(kBuffers, 1);
  TPlayerBuffers buffers;
  buffers.Assign(kBuffers);
  buffers.Restart();
  std::vector<TPlayerBuffer*> free;
  for (size_t i = 0; i < kBuffers; ++i) {
    buffers[i].Samples.assign(kFrames, kPoison);
    free.push_back(&buffers[i]);
  }

  std::atomic<bool> stop{false};
  std::vector<float> played;
  played.reserve(kPushes * kFrames);
  std::thread device([&] {
    float out[48];
    float* channels[] = {out};
    while (!stop.load()) {
      queue.Render(channels, 1, std::size(out));
      for (float sample : out)
        if (sample != 0.0f && played.size() < played.capacity()) played.push_back(sample);
    }
  });

  uint64_t pushed = 0;
  uint64_t handedBack = 0;
  uint64_t lastClear = 0;
  while (handedBack < kPushes) {
    while (TPlayerBuffer* buffer = buffers.NextTaken(queue)) {
      std::fill(buffer->Samples.begin(), buffer->Samples.end(), kPoison);
      free.push_back(buffer);
      ++handedBack;
    }
    ASSERT_LE(queue.Taken(), pushed);
    if (free.empty() || pushed == kPushes) {
      std::this_thread::yield();
      continue;
    }
    TPlayerBuffer& buffer = *free.back();
    free.pop_back();
    for (size_t f = 0; f < kFrames; ++f) buffer.Samples[f] = Mark(pushed, f, kFrames);
    buffers.Enqueue(buffer, queue);
    ++pushed;
    if (pushed % 97 == 0 && pushed < kPushes) {
      queue.Clear();
      lastClear = pushed;
    }
  }
  stop = true;
  device.join();

  EXPECT_EQ(queue.Taken(), kPushes);
  EXPECT_EQ(buffers.Queued(), 0u);
  EXPECT_EQ(std::count(played.begin(), played.end(), kPoison), 0);
  EXPECT_TRUE(std::is_sorted(played.begin(), played.end(), std::less_equal<float>()))
      << "frames played twice or out of order";
  // What was pushed after the last clear plays whole, to its last frame.
  const auto first = std::find(played.begin(), played.end(), Mark(lastClear, 0, kFrames));
  ASSERT_NE(first, played.end());
  EXPECT_EQ(played.end() - first, static_cast<ptrdiff_t>((kPushes - lastClear) * kFrames));
  EXPECT_EQ(played.back(), Mark(kPushes - 1, kFrames - 1, kFrames));
}

// --- the player on the JACK server ---------------------------------------------

// A JACK client with two audio inputs, which the player lists as an output of
// its own and plays to alone; its process callback keeps every frame it gets.
class TCapture {
 public:
  static constexpr size_t kCapacity = 48000 * 20;

  TCapture() : left_(kCapacity), right_(kCapacity) {
    for (int attempt = 0; attempt < jack::kClientOpenAttempts && Name.empty(); ++attempt) Open();
  }
  // Left open: closing a client can hang libjack (see AudioOutJack.h).
  ~TCapture() {
    if (!Name.empty()) Jack().Deactivate(client_);
  }

  size_t Frames() const { return count_.load(std::memory_order_acquire); }
  int Left(size_t frame) const { return Value(left_[frame]); }
  int Right(size_t frame) const { return Value(right_[frame]); }

  std::string Name;  // empty when no client would run

 private:
  static int Value(float sample) { return static_cast<int>(std::lround(sample * 32768.0f)); }

  void Open() {
    const jack::TJackApi& api = Jack();
    jack_status_t status{};
    client_ = api.ClientOpen("rt-capture", JackNoStartServer, &status);
    if (!client_) return;
    in_[0] = api.PortRegister(client_, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    in_[1] = api.PortRegister(client_, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    api.SetProcessCallback(client_, &TCapture::Process, this);
    if (!in_[0] || !in_[1] || api.Activate(client_) != 0) return;
    if (!jack::ProcessCallbackRuns(client_, runs_)) {
      api.Deactivate(client_);
      return;
    }
    Name = api.GetClientName(client_);
  }

  static int Process(jack_nframes_t frames, void* arg) {
    auto& self = *static_cast<TCapture*>(arg);
    self.runs_.fetch_add(1, std::memory_order_release);
    const auto* left = static_cast<const float*>(Jack().PortGetBuffer(self.in_[0], frames));
    const auto* right = static_cast<const float*>(Jack().PortGetBuffer(self.in_[1], frames));
    const size_t count = self.count_.load(std::memory_order_relaxed);
    const size_t take = std::min<size_t>(frames, kCapacity - count);
    std::copy_n(left, take, self.left_.begin() + static_cast<ptrdiff_t>(count));
    std::copy_n(right, take, self.right_.begin() + static_cast<ptrdiff_t>(count));
    self.count_.store(count + take, std::memory_order_release);
    return 0;
  }

  jack_client_t* client_ = nullptr;
  jack_port_t* in_[2] = {};
  std::vector<float> left_;
  std::vector<float> right_;
  std::atomic<size_t> count_{0};
  std::atomic<uint64_t> runs_{0};
};

// Frame n of the source: a counter on the left, its negative on the right,
// never 0, so any silence shows.
int16_t Counter(int64_t frame) { return static_cast<int16_t>(1 + frame % 30000); }

// Two seconds of counter at the device's rate and width, played through the
// fewest buffers the player takes. The player's thread sleeps 200 ms in the
// first buffer's done event, while the device still has a second of audio.
TEST(AudioOutRealTime, BlockedPlayerThreadLeavesNoGapAndEveryBufferComesBackOnce) {
  constexpr int64_t kTotalFrames = 48000 * 2;
  constexpr int kBlockMS = 200;
  TCapture capture;
  ASSERT_FALSE(capture.Name.empty()) << "no JACK client of the test's own runs";
  TAudioOut player;
  const std::vector<std::string> names = player.DeviceNames();
  const auto listed = std::find(names.begin(), names.end(), "JACK: " + capture.Name);
  ASSERT_NE(listed, names.end());
  player.SetDeviceID(static_cast<unsigned>(listed - names.begin()) + 1);
  player.SetNoOfBufs(6);

  int64_t readFrames = 0;
  player.OnRead = [&](TAudioOut&, void* data, int length, const tWAVEFORMATEX&, int& result) {
    auto* samples = static_cast<int16_t*>(data);
    const int64_t frames = std::min<int64_t>(length / 4, kTotalFrames - readFrames);
    for (int64_t f = 0; f < frames; ++f, ++readFrames) {
      samples[2 * f] = Counter(readFrames);
      samples[2 * f + 1] = static_cast<int16_t>(-Counter(readFrames));
    }
    result = static_cast<int>(frames * 4);
  };
  std::vector<int64_t> doneStarts;  // the source frame each returned buffer starts with
  int64_t doneFrames = 0;
  size_t capturedWhileBlocked = 0;
  player.OnDone = [&](TAudioOut&, const void* data, int length, const tWAVEFORMATEX&) {
    const auto* samples = static_cast<const int16_t*>(data);
    doneStarts.push_back(samples[0] == Counter(doneFrames) ? doneFrames : -1);
    doneFrames += length / 4;
    if (doneStarts.size() != 1) return;
    const size_t before = capture.Frames();
    std::this_thread::sleep_for(std::chrono::milliseconds(kBlockMS));
    capturedWhileBlocked = capture.Frames() - before;
  };

  const tWAVEFORMATEX format = MakePcmFormat(2, 48000, 16);
  ASSERT_TRUE(player.InitFormat(&format));
  ASSERT_TRUE(player.Open());
  player.Play();
  ASSERT_TRUE(WaitFor([&] { return player.State() == asClosed; }, 30000));

  const int64_t perBuffer = player.BufferSizeBytes() / 4;
  std::vector<int64_t> expectedStarts;
  for (int64_t start = 0; start < kTotalFrames; start += perBuffer) expectedStarts.push_back(start);
  EXPECT_EQ(doneStarts, expectedStarts);
  EXPECT_EQ(doneFrames, kTotalFrames);
  // The device went on for most of the time the player's thread slept.
  EXPECT_GT(capturedWhileBlocked, static_cast<size_t>(48 * kBlockMS / 2));

  const size_t captured = capture.Frames();
  size_t start = 0;
  while (start < captured && capture.Left(start) == 0) ++start;
  ASSERT_GE(captured - start, static_cast<size_t>(kTotalFrames));
  size_t wrong = 0;
  size_t firstWrong = 0;
  for (int64_t n = 0; n < kTotalFrames; ++n) {
    const size_t at = start + static_cast<size_t>(n);
    if (capture.Left(at) == Counter(n) && capture.Right(at) == -Counter(n)) continue;
    if (wrong++ == 0) firstWrong = static_cast<size_t>(n);
  }
  EXPECT_EQ(wrong, 0u) << "first wrong frame " << firstWrong << " of " << kTotalFrames;
}

}  // namespace
}  // namespace tolmira
