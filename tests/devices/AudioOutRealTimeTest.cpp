// The wave output's device thread against a player thread that is busy or
// clearing: it never waits for the player, plays every queued frame in order,
// and every buffer comes back once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "DeviceTestSupport.h"
#include "JackCapture.h"
#include "devices/audio/AudioOut.h"
#include "devices/audio/AudioOutBuffers.h"
#include "devices/audio/AudioOutQueue.h"

namespace tolmira {
namespace {

using devicetest::WaitFor;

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
  std::vector<TPlayerBuffer*> spare;
  for (size_t i = 0; i < kBuffers; ++i) {
    buffers[i].Samples.assign(kFrames, kPoison);
    spare.push_back(&buffers[i]);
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
      spare.push_back(buffer);
      ++handedBack;
    }
    ASSERT_LE(queue.Taken(), pushed);
    if (spare.empty() || pushed == kPushes) {
      std::this_thread::yield();
      continue;
    }
    TPlayerBuffer& buffer = *spare.back();
    spare.pop_back();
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

// Frame n of the source: a counter on the left, its negative on the right,
// never 0, so any silence shows.
int16_t Counter(int64_t frame) { return static_cast<int16_t>(1 + frame % 30000); }

// Holds this thread, and its event loop, until done() holds; false when it
// has not after limitMs.
bool BlockUntil(const std::function<bool()>& done, int limitMs) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Two seconds of counter at the device's rate and width, played through the
// fewest buffers the player takes. The first buffer's done event holds the
// player's thread until the device has played 200 ms more, while it still has
// a second of audio queued: a device that waited for that thread never would.
TEST(AudioOutRealTime, BlockedPlayerThreadLeavesNoGapAndEveryBufferComesBackOnce) {
  constexpr int kRate = 48000;  // the test server's
  constexpr int64_t kTotalFrames = kRate * 2;
  constexpr int kBlockMS = 200;
  devicetest::TJackCapture capture;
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
  bool playedWhileBlocked = false;
  player.OnDone = [&](TAudioOut&, const void* data, int length, const tWAVEFORMATEX&) {
    const auto* samples = static_cast<const int16_t*>(data);
    doneStarts.push_back(samples[0] == Counter(doneFrames) ? doneFrames : -1);
    doneFrames += length / 4;
    if (doneStarts.size() != 1) return;
    const size_t until = capture.Frames() + kRate / 1000 * kBlockMS;
    playedWhileBlocked = BlockUntil([&] { return capture.Frames() >= until; }, 5000);
  };

  const tWAVEFORMATEX format = MakePcmFormat(2, kRate, 16);
  ASSERT_TRUE(player.InitFormat(&format));
  ASSERT_TRUE(player.Open());
  player.Play();
  ASSERT_TRUE(WaitFor([&] { return player.State() == asClosed; }, 30000));
  // The capture runs after the player in each period, so the period with the
  // last frames may reach it only after the player has closed.
  const uint64_t runs = capture.Runs();
  ASSERT_TRUE(WaitFor([&] { return capture.Runs() > runs; }));

  const int64_t perBuffer = player.BufferSizeBytes() / 4;
  std::vector<int64_t> expectedStarts;
  for (int64_t start = 0; start < kTotalFrames; start += perBuffer) expectedStarts.push_back(start);
  EXPECT_EQ(doneStarts, expectedStarts);
  EXPECT_EQ(doneFrames, kTotalFrames);
  EXPECT_TRUE(playedWhileBlocked);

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
