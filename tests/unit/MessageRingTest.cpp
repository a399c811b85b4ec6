// The ring that carries MIDI between a device's real-time thread and the
// port's owner.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "rt/MessageRing.h"

namespace tolmira::rt {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Message(size_t number) {
  Bytes message(1 + number * 37 % 300);
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(number * 31 + i);
  return message;
}

Bytes Pop(TMessageRing& ring) {
  Bytes message(ring.FrontLength());
  ring.PopFront(message.data());
  return message;
}

TEST(MessageRingTest, TakesWholeMessagesOrNone) {
  // 64 bytes of room; each message also takes four for its length.
  TMessageRing ring(64);
  const Bytes thirty(30, 0x11);
  EXPECT_FALSE(ring.Push(thirty.data(), 0));
  EXPECT_TRUE(ring.Push(thirty.data(), thirty.size()));
  EXPECT_TRUE(ring.Push(thirty.data(), 26));
  // Full: 34 + 30 bytes used, so not even one more byte goes in, and what
  // is there is untouched.
  EXPECT_FALSE(ring.Push(thirty.data(), 1));
  EXPECT_EQ(Pop(ring), thirty);
  EXPECT_EQ(Pop(ring), Bytes(26, 0x11));
  EXPECT_TRUE(ring.Empty());
  EXPECT_EQ(ring.FrontLength(), 0u);
  // A message made of two parts reads back as one.
  const Bytes head = {1, 2, 3};
  const Bytes tail = {4, 5};
  EXPECT_TRUE(ring.Push(head.data(), head.size(), tail.data(), tail.size()));
  EXPECT_EQ(Pop(ring), (Bytes{1, 2, 3, 4, 5}));
}

TEST(MessageRingTest, MessagesThatWrapAroundTheEndReadBackWhole) {
  TMessageRing ring(256);
  for (size_t number = 0; number < 2000; ++number) {
    const Bytes message(1 + number % 97, static_cast<uint8_t>(number));
    ASSERT_TRUE(ring.Push(message.data(), message.size())) << number;
    ring.DropFront();
    ASSERT_TRUE(ring.Push(message.data(), message.size())) << number;
    ASSERT_EQ(Pop(ring), message) << number;
  }
}

TEST(MessageRingTest, OneThreadToAnotherLosesAndReordersNothing) {
  constexpr size_t kMessages = 200000;
  TMessageRing ring(4096);
  std::thread producer([&] {
    for (size_t number = 0; number < kMessages; ++number) {
      const Bytes message = Message(number);
      while (!ring.Push(message.data(), message.size())) std::this_thread::yield();
    }
  });
  size_t wrong = 0;
  for (size_t number = 0; number < kMessages;) {
    if (ring.FrontLength() == 0) {
      std::this_thread::yield();
      continue;
    }
    if (Pop(ring) != Message(number)) ++wrong;
    ++number;
  }
  producer.join();
  EXPECT_EQ(wrong, 0u);
  EXPECT_TRUE(ring.Empty());
}

}  // namespace
}  // namespace tolmira::rt
