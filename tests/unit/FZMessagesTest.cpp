#include <gtest/gtest.h>

#include <numeric>
#include <random>

#include "fz/FZMessages.h"
#include "streams/FZFormat.h"

namespace tolmira::fz {
namespace {

using Bytes = std::vector<uint8_t>;

template <size_t N>
Bytes B(const std::array<uint8_t, N>& m) {
  return Bytes(m.begin(), m.end());
}

Bytes Block(uint8_t channel, const Bytes& data) { return B(EncodeDataBlock(channel, data.data())); }

TEST(FZMessages, ShortMessagesCarryChannelAndCommand) {
  struct Case {
    uint8_t channel;
    TCommand command;
    Bytes expected;
  } cases[] = {
      {0, cmAcknowledge, {0xF0, 0x44, 0x02, 0x00, 0x70, 0x72, 0xF7}},
      {15, cmAcknowledge, {0xF0, 0x44, 0x02, 0x00, 0x7F, 0x72, 0xF7}},
      {0, cmAbort, {0xF0, 0x44, 0x02, 0x00, 0x70, 0x73, 0xF7}},
      {0, cmEndOfDump, {0xF0, 0x44, 0x02, 0x00, 0x70, 0x71, 0xF7}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(B(BuildShortMessage(c.channel, c.command)), c.expected) << int(c.command);
}

TEST(FZMessages, SendAndDumpRequestsPutThePositionWhereTheKindWantsIt) {
  struct Case {
    bool save;
    uint8_t channel, kind, position;
    Bytes expected;
  } cases[] = {
      {false, 0, dkVoice, 0x00, {0xF0, 0x44, 0x02, 0x00, 0x70, 0x7F, 0x7F, 0x00, 0x01, 0x01, 0xF7}},
      {false, 1, dkBank, 0x02, {0xF0, 0x44, 0x02, 0x00, 0x71, 0x7F, 0x02, 0x7F, 0x02, 0x01, 0xF7}},
      {false, 0, dkFull, 0x7F, {0xF0, 0x44, 0x02, 0x00, 0x70, 0x7F, 0x7F, 0x7F, 0x00, 0x01, 0xF7}},
      {false, 0, dkVoice, 0x7F, {0xF0, 0x44, 0x02, 0x00, 0x70, 0x7F, 0x7F, 0x7F, 0x01, 0x01, 0xF7}},
      {false, 2, dkKind3, 0x7F, {0xF0, 0x44, 0x02, 0x00, 0x72, 0x7F, 0x7F, 0x7F, 0x03, 0x01, 0xF7}},
      // Casio's remote save: the same layout with mode 0.
      {true, 0, dkVoice, 0x02, {0xF0, 0x44, 0x02, 0x00, 0x70, 0x7F, 0x7F, 0x02, 0x01, 0x00, 0xF7}},
      {true, 15, dkBank, 0x07, {0xF0, 0x44, 0x02, 0x00, 0x7F, 0x7F, 0x07, 0x7F, 0x02, 0x00, 0xF7}},
      {true, 3, dkFull, 0x7F, {0xF0, 0x44, 0x02, 0x00, 0x73, 0x7F, 0x7F, 0x7F, 0x00, 0x00, 0xF7}},
  };
  for (const auto& c : cases) {
    const auto request = c.save ? BuildDumpRequest(c.channel, c.kind, c.position)
                                : BuildSendRequest(c.channel, c.kind, c.position);
    EXPECT_EQ(B(request), c.expected) << int(c.kind);
    const auto fields = ParseSendRequest(request.data());
    EXPECT_EQ(fields.Kind, c.kind);
    EXPECT_EQ(fields.Mode, c.save ? kSaveMode : kLoadMode);
  }
}

TEST(FZMessages, DumpHeaderLayoutAndBlockCountNibbles) {
  EXPECT_EQ(B(BuildDumpHeader(0, dkVoice, 0, 1, 0x0123, kNoPosition)),
            (Bytes{0xF0, 0x44, 0x02, 0x00, 0x70, 0x70, 0x01, 0x00, 0x01, 0x03, 0x02, 0x01, 0x00,
                   0x7F, 0x7F, 0xF7}));
  const auto bank = BuildDumpHeader(3, dkBank, 1, 8, 0xFFFF, 0x05);
  EXPECT_EQ(bank[13], 0x05);
  EXPECT_EQ(bank[14], 0x7F);
  const auto fields = ParseDumpHeader(bank.data());
  EXPECT_EQ(fields.Kind, dkBank);
  EXPECT_EQ(fields.BankCount, 1);
  EXPECT_EQ(fields.VoiceCount, 8);
  EXPECT_EQ(fields.BlockCount, 0xFFFF);
  EXPECT_EQ(BuildDumpHeader(0, dkVoice, 0, 1, 1, 0x05)[14], 0x05);

  for (uint16_t count : {0, 1, 0x0123, 0x8000, 0xFFFF}) {
    uint8_t nibbles[4];
    EncodeBlockCount(count, nibbles);
    for (uint8_t n : nibbles) EXPECT_LT(n, 16);
    EXPECT_EQ(DecodeBlockCount(nibbles), count);
  }
  // Stray high bits: each pair is taken modulo 256.
  const uint8_t stray[4] = {0x7F, 0x7F, 0x10, 0x01};
  EXPECT_EQ(DecodeBlockCount(stray), 0x6F + 256 * 0x20);
}

TEST(FZMessages, DataBlockEncoding) {
  const Bytes zeros(64, 0);
  const Bytes zeroBlock = Block(0, zeros);
  ASSERT_EQ(zeroBlock.size(), kDataBlockLength);
  EXPECT_EQ(Bytes(zeroBlock.begin(), zeroBlock.begin() + 6),
            (Bytes{0xF0, 0x44, 0x02, 0x00, 0x70, 0x74}));
  EXPECT_EQ(zeroBlock[134], 0x00);
  EXPECT_EQ(zeroBlock[135], 0xF7);

  Bytes first = zeros;
  first[0] = 0x12;
  const Bytes firstBlock = Block(0, first);
  EXPECT_EQ(firstBlock[6], 0x02);
  EXPECT_EQ(firstBlock[7], 0x01);
  EXPECT_EQ(firstBlock[134], 0x7D);

  const Bytes ffBlock = Block(0, Bytes(64, 0xFF));
  for (size_t i = 6; i < 134; ++i) EXPECT_EQ(ffBlock[i], 0x0F);
  EXPECT_EQ(ffBlock[134], 0x00);
}

TEST(FZMessages, RandomBlocksRoundTripAndCarryTheirChecksum) {
  std::mt19937 random(7);
  for (int round = 0; round < 50; ++round) {
    Bytes data(64);
    for (auto& b : data) b = static_cast<uint8_t>(random());
    const Bytes block = Block(static_cast<uint8_t>(round % 16), data);
    EXPECT_EQ(block[134], BlockChecksum(&block[6], 128));
    EXPECT_TRUE(DataBlockIntact(block.data()));
    uint8_t decoded[64];
    DecodeDataBlock(block.data(), decoded);
    EXPECT_EQ(Bytes(decoded, decoded + 64), data);
  }
}

TEST(FZMessages, ChecksumCatchesAnOffByOneButNotASumPreservingSwap) {
  Bytes data(64);
  std::iota(data.begin(), data.end(), 0);
  Bytes block = Block(0, data);
  for (int delta : {1, -1}) {
    Bytes damaged = block;
    damaged[134] = static_cast<uint8_t>((damaged[134] + delta) & 0x7F);
    EXPECT_FALSE(DataBlockIntact(damaged.data())) << delta;
  }
  Bytes swapped = block;
  swapped[10] = static_cast<uint8_t>(swapped[10] + 1);
  swapped[11] = static_cast<uint8_t>(swapped[11] - 1);
  EXPECT_TRUE(DataBlockIntact(swapped.data()));
  // Nibble bytes are not tested to be below 16: the byte is 16 * high + low.
  Bytes stray = block;
  stray[6] = 0x05;
  stray[7] = 0x1F;
  uint8_t decoded[64];
  DecodeDataBlock(stray.data(), decoded);
  EXPECT_EQ(decoded[0], 0xF5);
}

TEST(FZMessages, RecognisesOnlyCasioCommandsItCanRead) {
  struct Case {
    Bytes message;
    std::optional<TCommand> expected;
  } cases[] = {
      {{0xF0, 0x44, 0x02, 0x00, 0x70, 0x72, 0xF7}, cmAcknowledge},
      {{0xF0, 0x44, 0x02, 0x00, 0x7A, 0x72, 0xF7}, cmAcknowledge},  // any channel
      {{0xF0, 0x44, 0x02, 0x00, 0x70, 0x70}, cmDumpHeader},         // no F7 needed
      {{0xF0, 0x44, 0x02, 0x01, 0x70, 0x72, 0xF7}, std::nullopt},
      {{0xF0, 0x44, 0x02, 0x00, 0x70, 0x75, 0xF7}, std::nullopt},
      {{0xF0, 0x44, 0x02, 0x00, 0x70, 0x7F, 0xF7}, std::nullopt},  // a send request
      {{0xF0, 0x44, 0x02, 0x00}, std::nullopt},
      {{0xF0, 0x44, 0x02, 0x00, 0x70}, std::nullopt},  // no command byte to read
      {{}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RecognisedCommand(c.message.data(), c.message.size()), c.expected)
        << c.message.size();
  EXPECT_EQ(RecognisedCommand(nullptr, 7), std::nullopt);
  EXPECT_EQ(LayoutLength(cmDataBlock), 136u);
  EXPECT_EQ(LayoutLength(cmDumpHeader), 16u);
  EXPECT_EQ(LayoutLength(cmAbort), 7u);
}

}  // namespace
}  // namespace tolmira::fz
