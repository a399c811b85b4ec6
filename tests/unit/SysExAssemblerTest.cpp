#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "midi/SysExAssembler.h"

namespace tolmira {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes SysEx(size_t length, uint8_t fill) {
  Bytes message(length, fill);
  message.front() = 0xF0;
  message.back() = 0xF7;
  return message;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// What came out, one line per event, so a case reads as its expectation.
std::string Describe(const std::vector<TMidiInEvent>& events) {
  std::string text;
  char line[64];
  for (const TMidiInEvent& e : events) {
    switch (e.Kind) {
      case TMidiInEvent::ekSysExPiece:
        std::snprintf(line, sizeof line, "sysex %zu %02X..%02X;", e.SysEx.size(), e.SysEx.front(),
                      e.SysEx.back());
        break;
      case TMidiInEvent::ekShortMessage:
        std::snprintf(line, sizeof line, "short %02X %02X %02X;", e.Status, e.Data1, e.Data2);
        break;
      case TMidiInEvent::ekBrokenSysEx:
        std::snprintf(line, sizeof line, "broken;");
        break;
    }
    text += line;
  }
  return text;
}

// Feeds the bytes cut into deliveries of the given size (0: all at once).
std::vector<TMidiInEvent> FeedInPieces(TSysExAssembler& assembler, const Bytes& bytes,
                                       size_t delivery) {
  std::vector<TMidiInEvent> out;
  if (delivery == 0) delivery = bytes.size();
  for (size_t pos = 0; pos < bytes.size(); pos += delivery)
    assembler.Feed(bytes.data() + pos, std::min(delivery, bytes.size() - pos), out);
  return out;
}

Bytes Concatenated(const std::vector<TMidiInEvent>& events) {
  Bytes all;
  for (const TMidiInEvent& e : events) all.insert(all.end(), e.SysEx.begin(), e.SysEx.end());
  return all;
}

TEST(SysExAssembler, LongMessageComesOutInPiecesWhateverTheDeliveries) {
  Bytes message = SysEx(1000, 0);
  for (size_t i = 1; i + 1 < message.size(); ++i) message[i] = static_cast<uint8_t>(i % 128);
  // Whole (JACK), in the ALSA sequencer's 256-byte events, and byte by byte.
  for (size_t delivery : {size_t{0}, size_t{256}, size_t{1}, size_t{511}}) {
    TSysExAssembler assembler(512);
    const auto events = FeedInPieces(assembler, message, delivery);
    EXPECT_EQ(Describe(events), "sysex 512 F0..7F;sysex 488 00..F7;")
        << "deliveries of " << delivery;
    EXPECT_EQ(Concatenated(events), message);
  }
}

TEST(SysExAssembler, MessagesThatFitComeOutWhole) {
  TSysExAssembler assembler(512);
  // 512 bytes ending in F7 are one piece; one more byte leaves the F7 alone.
  EXPECT_EQ(Describe(FeedInPieces(assembler, SysEx(512, 0x11), 100)), "sysex 512 F0..F7;");
  EXPECT_EQ(Describe(FeedInPieces(assembler, SysEx(513, 0x11), 100)),
            "sysex 512 F0..11;sysex 1 F7..F7;");
  assembler.SetPieceSize(136);
  EXPECT_EQ(Describe(FeedInPieces(assembler, SysEx(300, 0x11), 0)),
            "sysex 136 F0..11;sysex 136 11..11;sysex 28 11..F7;");
}

TEST(SysExAssembler, SplitsMessagesMergedIntoOneDelivery) {
  TSysExAssembler assembler(512);
  const Bytes merged = Join({SysEx(7, 0x72), {0x90, 0x3C, 0x7F}, SysEx(136, 0x05), SysEx(7, 0x73)});
  EXPECT_EQ(Describe(FeedInPieces(assembler, merged, 0)),
            "sysex 7 F0..F7;short 90 3C 7F;sysex 136 F0..F7;sysex 7 F0..F7;");
}

struct TCase {
  const char* name;
  Bytes input;
  size_t delivery;
  const char* expected;
};

// The case's name in a test's description, not its bytes.
void PrintTo(const TCase& c, std::ostream* out) { *out << c.name; }

class SysExAssemblerCases : public testing::TestWithParam<TCase> {};

TEST_P(SysExAssemblerCases, HandsOnWhatBelongsToAMessage) {
  TSysExAssembler assembler(512);
  EXPECT_EQ(Describe(FeedInPieces(assembler, GetParam().input, GetParam().delivery)),
            GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, SysExAssemblerCases,
    testing::Values(TCase{"StrayDataAndEndBytesAreDropped",
                          Join({{0x01, 0x02, 0xF7, 0x7F}, SysEx(7, 0x72)}), 3, "sysex 7 F0..F7;"},
                    TCase{"RealTimeInsideSysExLeavesItWhole",
                          {0xF0, 0x44, 0xF8, 0x02, 0xFE, 0x00, 0xF7},
                          0,
                          "short F8 00 00;short FE 00 00;sysex 5 F0..F7;"},
                    TCase{"StatusByteCutsSysExOff",
                          {0xF0, 0x44, 0x02, 0x90, 0x3C, 0x7F},
                          2,
                          "broken;short 90 3C 7F;"},
                    TCase{"NewSysExCutsOffTheOneUnderWay",
                          Join({{0xF0, 0x44, 0x02}, SysEx(7, 0x72)}), 0, "broken;sysex 7 F0..F7;"},
                    TCase{"RunningStatusAndSplitShortMessages",
                          {0x90, 0x3C, 0x7F, 0x3E, 0x00, 0xC5, 0x07, 0x08},
                          1,
                          "short 90 3C 7F;short 90 3E 00;short C5 07 00;short C5 08 00;"},
                    TCase{"SystemCommonCancelsRunningStatus",
                          {0x90, 0x3C, 0x7F, 0xF6, 0x3E, 0x00, 0xF2, 0x10, 0x20},
                          0,
                          "short 90 3C 7F;short F6 00 00;short F2 10 20;"}),
    [](const testing::TestParamInfo<TCase>& param) { return param.param.name; });

// Each status with the data bytes it takes. A real-time byte follows the
// status; a channel message repeats under running status, where a
// wrong count would swallow the next message's first byte; a system common
// message leaves the next data byte to nothing. The SysEx after it all comes
// whole.
TEST(SysExAssembler, CountsTheDataBytesOfEveryStatus) {
  const struct {
    uint8_t status;
    int dataBytes;
  } statuses[] = {{0x80, 2}, {0x91, 2}, {0xA2, 2}, {0xB3, 2}, {0xC4, 1}, {0xD5, 1}, {0xE6, 2},
                  {0xF1, 1}, {0xF2, 2}, {0xF3, 1}, {0xF4, 0}, {0xF5, 0}, {0xF6, 0}};
  for (const auto& s : statuses) {
    const bool channel = s.status < 0xF0;
    Bytes input = {s.status, 0xF8};
    for (int i = 0; i < s.dataBytes; ++i) input.push_back(static_cast<uint8_t>(0x11 * (i + 1)));
    if (channel)
      for (int i = 0; i < s.dataBytes; ++i) input.push_back(static_cast<uint8_t>(0x33 + 0x11 * i));
    else
      input.push_back(0x55);
    input = Join({input, SysEx(7, 0x72)});

    char line[64];
    std::snprintf(line, sizeof line, "short %02X %02X %02X;", s.status, s.dataBytes > 0 ? 0x11 : 0,
                  s.dataBytes > 1 ? 0x22 : 0);
    // A message without data is whole before the real-time byte comes.
    std::string expected = s.dataBytes == 0 ? line + std::string("short F8 00 00;")
                                            : "short F8 00 00;" + std::string(line);
    if (channel) {
      std::snprintf(line, sizeof line, "short %02X %02X %02X;", s.status, 0x33,
                    s.dataBytes > 1 ? 0x44 : 0);
      expected += line;
    }
    expected += "sysex 7 F0..F7;";
    for (size_t delivery : {size_t{0}, size_t{1}}) {
      TSysExAssembler assembler(512);
      const auto events = FeedInPieces(assembler, input, delivery);
      EXPECT_EQ(Describe(events), expected) << std::hex << int(s.status) << " by " << delivery;
      EXPECT_EQ(Concatenated(events), SysEx(7, 0x72)) << std::hex << int(s.status);
    }
  }
}

TEST(SysExAssembler, ResetDropsTheMessageUnderWay) {
  TSysExAssembler assembler(512);
  std::vector<TMidiInEvent> out;
  const Bytes head = {0xF0, 0x44, 0x02, 0x00};
  assembler.Feed(head.data(), head.size(), out);
  assembler.Reset();
  // The rest of the cut message is stray data now; the next message is whole.
  const Bytes rest = Join({{0x70, 0x72, 0xF7}, SysEx(7, 0x72)});
  assembler.Feed(rest.data(), rest.size(), out);
  EXPECT_EQ(Describe(out), "sysex 7 F0..F7;");
}

}  // namespace
}  // namespace tolmira
