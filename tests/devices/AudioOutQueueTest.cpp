// The queue between the player and the device thread, driven period by period
// from one thread: each order of pushes, clears and periods is exact.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "devices/audio/AudioOutQueue.h"

namespace tolmira {
namespace {

using testing::ElementsAre;

// One period of a mono device.
std::vector<float> Period(TDeviceQueue& queue, size_t frames) {
  std::vector<float> out(frames, -1.0f);
  float* channels[] = {out.data()};
  queue.Render(channels, 1, frames);
  return out;
}

// The player waits for every buffer it pushed to be counted: one pushed
// after a Clear while the device was in the middle of another must play
// and be counted, or the player waits for ever.
TEST(AudioOutQueue, BufferPushedAfterAClearInTheMiddleOfAnotherPlaysAndIsCounted) {
  const std::vector<float> a = {1, 2, 3, 4};
  const std::vector<float> b = {5, 6, 7};
  TDeviceQueue queue;
  queue.Reset(4, 1);
  queue.Push(a.data(), a.size());
  EXPECT_THAT(Period(queue, 2), ElementsAre(1, 2));
  EXPECT_EQ(queue.Taken(), 0u);

  queue.Clear();
  queue.Push(b.data(), b.size());
  EXPECT_THAT(Period(queue, 4), ElementsAre(5, 6, 7, 0));
  EXPECT_EQ(queue.Taken(), 2u);
}

// A Clear drops the buffer in play and those queued behind it, each counted
// once, and nothing pushed after it.
TEST(AudioOutQueue, ClearDropsEveryBufferPushedBeforeItAndKeepsTheRest) {
  const std::vector<float> a = {1, 2, 3, 4};
  const std::vector<float> queued = {8, 9};
  const std::vector<float> b = {5, 6, 7};
  TDeviceQueue queue;
  queue.Reset(4, 1);
  queue.Push(a.data(), a.size());
  queue.Push(queued.data(), queued.size());
  EXPECT_THAT(Period(queue, 2), ElementsAre(1, 2));

  queue.Clear();
  queue.Push(b.data(), b.size());
  queue.Push(queued.data(), queued.size());
  EXPECT_THAT(Period(queue, 6), ElementsAre(5, 6, 7, 8, 9, 0));
  EXPECT_EQ(queue.Taken(), 4u);
}

}  // namespace
}  // namespace tolmira
