/*
 * Checks the FZ message encoders and parsers against byte strings written out in full, then holds
 * a conversation with the simulated sampler in the same strings. The channel 5 constants are what
 * both halves share: the encoders must produce them, and the sampler must accept them and answer
 * with them. Round trips come in addition to literal bytes, because an encoder and decoder with
 * the same mistake would still agree with each other. In the sampler tests each Feed moves the
 * sampler on, so the order of the calls is part of the test.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <random>

#include "FZSampler.h"
#include "fz/FZMessages.h"
#include "streams/FZFormat.h"

namespace tolmira::fz {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies a fixed-size message into a vector, so that messages of different lengths compare as one
// type.
template <size_t N>
Bytes B(const std::array<uint8_t, N>& m) {
  return Bytes(m.begin(), m.end());
}

// Only the pointer is passed on, so data must hold at least the 64 bytes of a block.
Bytes Block(uint8_t channel, const Bytes& data) { return B(EncodeDataBlock(channel, data.data())); }

// Messages on channel 5 (counted from 0: byte 4 is 75), worked out by hand
// from the layout:
// F0 44 02 00 7n command fields F7.
const Bytes kAck5 = {0xF0, 0x44, 0x02, 0x00, 0x75, 0x72, 0xF7};
// Command 73 is cmAbort. The sampler sends it for a block with a wrong checksum, and takes it as a
// request to send the last block again.
const Bytes kErr5 = {0xF0, 0x44, 0x02, 0x00, 0x75, 0x73, 0xF7};
const Bytes kEnd5 = {0xF0, 0x44, 0x02, 0x00, 0x75, 0x71, 0xF7};
// Remote LOAD of a voice to no position, and Remote SAVE of voice 4.
const Bytes kLoadVoice5 = {0xF0, 0x44, 0x02, 0x00, 0x75, 0x7F, 0x7F, 0x7F, 0x01, 0x01, 0xF7};
// Positions count from 0, so the 03 in byte 7 is voice 4. Byte 9, the mode, is 0 here and 1 in the
// LOAD above.
const Bytes kSaveVoice5 = {0xF0, 0x44, 0x02, 0x00, 0x75, 0x7F, 0x7F, 0x03, 0x01, 0x00, 0xF7};
// Open of a voice dump of one block: sta 1, bn 0, vn 1, W0..W3 = 1 0 0 0.
const Bytes kOpenVoice5 = {0xF0, 0x44, 0x02, 0x00, 0x75, 0x70, 0x01, 0x00,
                           0x01, 0x01, 0x00, 0x00, 0x00, 0x7F, 0x7F, 0xF7};
// The 64 bytes 00 01 .. 3F as nibbles, low first; the nibbles add up to
// 4 * 120 + 16 * 6 = 576 = 0x240, whose two's complement AND 7F is 40.
const Bytes kCountingBlock5 = {
    0xF0, 0x44, 0x02, 0x00, 0x75, 0x74,                                                  //
    0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x05, 0x00, 0x06, 0x00,  //
    0x07, 0x00, 0x08, 0x00, 0x09, 0x00, 0x0A, 0x00, 0x0B, 0x00, 0x0C, 0x00, 0x0D, 0x00,  //
    0x0E, 0x00, 0x0F, 0x00, 0x00, 0x01, 0x01, 0x01, 0x02, 0x01, 0x03, 0x01, 0x04, 0x01,  //
    0x05, 0x01, 0x06, 0x01, 0x07, 0x01, 0x08, 0x01, 0x09, 0x01, 0x0A, 0x01, 0x0B, 0x01,  //
    0x0C, 0x01, 0x0D, 0x01, 0x0E, 0x01, 0x0F, 0x01, 0x00, 0x02, 0x01, 0x02, 0x02, 0x02,  //
    0x03, 0x02, 0x04, 0x02, 0x05, 0x02, 0x06, 0x02, 0x07, 0x02, 0x08, 0x02, 0x09, 0x02,  //
    0x0A, 0x02, 0x0B, 0x02, 0x0C, 0x02, 0x0D, 0x02, 0x0E, 0x02, 0x0F, 0x02, 0x00, 0x03,  //
    0x01, 0x03, 0x02, 0x03, 0x03, 0x03, 0x04, 0x03, 0x05, 0x03, 0x06, 0x03, 0x07, 0x03,  //
    0x08, 0x03, 0x09, 0x03, 0x0A, 0x03, 0x0B, 0x03, 0x0C, 0x03, 0x0D, 0x03, 0x0E, 0x03,  //
    0x0F, 0x03, 0x40, 0xF7};

// The data that kCountingBlock5 carries; the two must stay in step, as both directions are
// compared with it.
Bytes Counting() {
  Bytes data(kBlockDataSize);
  std::iota(data.begin(), data.end(), 0);
  return data;
}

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
  // The channel goes into the low half of byte 4, so channels 0 and 15 test both ends of its
  // range, 70 and 7F.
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
  // A voice position goes to byte 7 and a bank position to byte 6, with 7F in the other one. The
  // full dump and kind 3 rows have 7F in both.
  for (const auto& c : cases) {
    const auto request = c.save ? BuildDumpRequest(c.channel, c.kind, c.position)
                                : BuildSendRequest(c.channel, c.kind, c.position);
    EXPECT_EQ(B(request), c.expected) << int(c.kind);
    // One parser reads both requests, since they share a layout; only Mode tells a save from a
    // load.
    const auto fields = ParseSendRequest(request.data());
    EXPECT_EQ(fields.Kind, c.kind);
    EXPECT_EQ(fields.Mode, c.save ? kSaveMode : kLoadMode);
  }
}

TEST(FZMessages, DumpHeaderLayoutAndBlockCountNibbles) {
  // The block count goes out as four nibbles, lowest first: 0x0123 becomes 3 2 1 0 in bytes 9 to
  // 12.
  EXPECT_EQ(B(BuildDumpHeader(0, dkVoice, 0, 1, 0x0123, kNoPosition)),
            (Bytes{0xF0, 0x44, 0x02, 0x00, 0x70, 0x70, 0x01, 0x00, 0x01, 0x03, 0x02, 0x01, 0x00,
                   0x7F, 0x7F, 0xF7}));
  // The same position, 5, lands in byte 13 for a bank and, at the end of this group, in byte 14
  // for a voice.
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
    // Bytes inside a system exclusive message must have their top bit clear, which nibbles
    // guarantee.
    for (uint8_t n : nibbles) EXPECT_LT(n, 16);
    EXPECT_EQ(DecodeBlockCount(nibbles), count);
  }
  // Stray high bits: each pair is taken modulo 256.
  const uint8_t stray[4] = {0x7F, 0x7F, 0x10, 0x01};
  // The first pair is 0x7F + 16 * 0x7F = 0x86F, of which 0x6F is kept; the second is 0x10 + 16 * 1
  // = 0x20. Without the cut, the first pair would spill into the high byte.
  EXPECT_EQ(DecodeBlockCount(stray), 0x6F + 256 * 0x20);
}

TEST(FZMessages, EveryKindOfOpenMatchesItsBytes) {
  struct Case {
    uint8_t channel, kind, banks, voices;
    uint16_t blocks;
    uint8_t position;
    Bytes expected;
  } cases[] = {
      {5, dkVoice, 0, 1, 1, kNoPosition, kOpenVoice5},
      // A voice goes to ev, byte 14; 0x0014 blocks are the nibbles 4 1 0 0.
      {15,
       dkVoice,
       0,
       1,
       0x0014,
       0x05,
       {0xF0, 0x44, 0x02, 0x00, 0x7F, 0x70, 0x01, 0x00, 0x01, 0x04, 0x01, 0x00, 0x00, 0x7F, 0x05,
        0xF7}},
      // A bank goes to eb, byte 13.
      {3,
       dkBank,
       1,
       8,
       0x0ABC,
       0x05,
       {0xF0, 0x44, 0x02, 0x00, 0x73, 0x70, 0x02, 0x01, 0x08, 0x0C, 0x0B, 0x0A, 0x00, 0x05, 0x7F,
        0xF7}},
      {0,
       dkFull,
       2,
       10,
       0x1000,
       kNoPosition,
       {0xF0, 0x44, 0x02, 0x00, 0x70, 0x70, 0x00, 0x02, 0x0A, 0x00, 0x00, 0x00, 0x01, 0x7F, 0x7F,
        0xF7}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(B(BuildDumpHeader(c.channel, c.kind, c.banks, c.voices, c.blocks, c.position)),
              c.expected)
        << int(c.kind);
    // Parses the written-out bytes rather than the built ones, so a builder error cannot hide a
    // parser error.
    const TDumpHeaderFields fields = ParseDumpHeader(c.expected.data());
    EXPECT_EQ(fields.Kind, c.kind);
    EXPECT_EQ(fields.BankCount, c.banks);
    EXPECT_EQ(fields.VoiceCount, c.voices);
    EXPECT_EQ(fields.BlockCount, c.blocks);
  }
}

TEST(FZMessages, ADataBlockMatchesItsBytesBothWays) {
  EXPECT_EQ(Block(5, Counting()), kCountingBlock5);
  EXPECT_TRUE(DataBlockIntact(kCountingBlock5.data()));
  uint8_t decoded[kBlockDataSize];
  DecodeDataBlock(kCountingBlock5.data(), decoded);
  EXPECT_EQ(Bytes(decoded, decoded + kBlockDataSize), Counting());
}

TEST(FZMessages, DataBlockEncoding) {
  const Bytes zeros(64, 0);
  const Bytes zeroBlock = Block(0, zeros);
  ASSERT_EQ(zeroBlock.size(), kDataBlockLength);
  EXPECT_EQ(Bytes(zeroBlock.begin(), zeroBlock.begin() + 6),
            (Bytes{0xF0, 0x44, 0x02, 0x00, 0x70, 0x74}));
  // The nibbles add up to 0, whose two's complement is 0 as well.
  EXPECT_EQ(zeroBlock[134], 0x00);
  EXPECT_EQ(zeroBlock[135], 0xF7);

  // 0x12 is sent as 2 then 1. The sum is 3, and -3 AND 7F is 7D.
  Bytes first = zeros;
  first[0] = 0x12;
  const Bytes firstBlock = Block(0, first);
  EXPECT_EQ(firstBlock[6], 0x02);
  EXPECT_EQ(firstBlock[7], 0x01);
  EXPECT_EQ(firstBlock[134], 0x7D);

  // 128 nibbles of 15 add up to 1920, which is 15 * 128, so the low seven bits are 0 and the
  // checksum equals that of a block of zeros.
  const Bytes ffBlock = Block(0, Bytes(64, 0xFF));
  for (size_t i = 6; i < 134; ++i) EXPECT_EQ(ffBlock[i], 0x0F);
  EXPECT_EQ(ffBlock[134], 0x00);
}

TEST(FZMessages, RandomBlocksRoundTripAndCarryTheirChecksum) {
  // The fixed seed gives the same 50 blocks on every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 50; ++round) {
    Bytes data(64);
    for (auto& b : data) b = static_cast<uint8_t>(random());
    const Bytes block = Block(static_cast<uint8_t>(round % 16), data);
    // The checksum covers the 128 nibble bytes from offset 6 and leaves out the header, so the
    // channel has no effect on it.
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
    // The mask keeps the changed checksum within seven bits, as a real one would be. It is 40
    // here, so 41 and 3F are tried.
    damaged[134] = static_cast<uint8_t>((damaged[134] + delta) & 0x7F);
    EXPECT_FALSE(DataBlockIntact(damaged.data())) << delta;
  }
  // Bytes 10 and 11 are the nibbles of data byte 2, 02 and 00. They become 03 and FF, so the sum
  // grows by 256, which the seven-bit checksum cannot see.
  Bytes swapped = block;
  swapped[10] = static_cast<uint8_t>(swapped[10] + 1);
  swapped[11] = static_cast<uint8_t>(swapped[11] - 1);
  EXPECT_TRUE(DataBlockIntact(swapped.data()));
  // Nibble bytes are not tested to be below 16: the byte is 16 * high + low.
  Bytes stray = block;
  // 16 * 0x1F + 5 is 0x1F5, and the decoded byte keeps the low eight bits, F5.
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
  // A null pointer gives no command even with a length that would be long enough.
  EXPECT_EQ(RecognisedCommand(nullptr, 7), std::nullopt);
  // 6 header bytes, 128 nibbles, the checksum and F7 make 136.
  EXPECT_EQ(LayoutLength(cmDataBlock), 136u);
  EXPECT_EQ(LayoutLength(cmDumpHeader), 16u);
  EXPECT_EQ(LayoutLength(cmAbort), 7u);
}

// The simulated sampler against the same bytes, so that a fault shared by its
// messages and the program's cannot pass unseen.
TEST(FZSamplerBytes, ReceivesADumpAndAnswersInTheseBytes) {
  // The channel must be the one in the constants, 5.
  sim::TFZSampler sampler(5);
  // The LOAD request itself gets no answer; the first acknowledge comes after the open.
  EXPECT_TRUE(sampler.Feed(kLoadVoice5).empty());
  EXPECT_EQ(sampler.Feed(kOpenVoice5), sim::TMessages{kAck5});
  Bytes damaged = kCountingBlock5;
  // The right checksum is 40. The same block is accepted when sent again, and ReceivedData below
  // shows that the damaged copy was not kept.
  damaged[kChecksumOffset] = 0x41;
  EXPECT_EQ(sampler.Feed(damaged), sim::TMessages{kErr5});
  EXPECT_EQ(sampler.Feed(kCountingBlock5), sim::TMessages{kAck5});
  EXPECT_TRUE(sampler.Feed(kEnd5).empty());
  EXPECT_EQ(sampler.Phase(), sim::TSamplerPhase::Loaded);
  EXPECT_EQ(sampler.ReceivedData(), Counting());
  EXPECT_EQ(sampler.LoadRequest().Kind, dkVoice);
}

TEST(FZSamplerBytes, SendsADumpInTheseBytes) {
  sim::TFZSampler sampler(5);
  // The fields left unset must come out as 0 banks and 7F in both position bytes for the open to
  // match kOpenVoice5.
  TDumpHeaderFields header;
  header.Kind = dkVoice;
  header.VoiceCount = 1;
  header.BlockCount = 1;
  EXPECT_EQ(sampler.StartDump(Counting(), header), sim::TMessages{kOpenVoice5});
  // The sampler waits for an answer after each message: an acknowledge brings the next block, an
  // error the same block again. With one block in the dump, the second acknowledge brings the end.
  EXPECT_EQ(sampler.Feed(kAck5), sim::TMessages{kCountingBlock5});
  EXPECT_EQ(sampler.Feed(kErr5), sim::TMessages{kCountingBlock5});
  EXPECT_EQ(sampler.Feed(kAck5), sim::TMessages{kEnd5});
  EXPECT_EQ(sampler.Phase(), sim::TSamplerPhase::Dumped);

  // A Remote SAVE has it open the dump of that kind from its memory.
  sim::TFZSampler asked(5);
  // The image has 1024 bytes ahead of its 64 bytes of data, yet the open must announce one block.
  asked.Remember(sim::MakeDumpImage(dkVoice, 0, 1, 1, 1024 + kBlockDataSize));
  EXPECT_EQ(asked.Feed(kSaveVoice5), sim::TMessages{kOpenVoice5});
  // The requested position is kept in DumpRequest and not repeated in the open, whose position
  // bytes are both 7F.
  EXPECT_EQ(asked.DumpRequest().VoicePosition, 0x03);
}

}  // namespace
}  // namespace tolmira::fz
