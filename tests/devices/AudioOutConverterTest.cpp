// The conversion of a file's samples to the float frames of a sound server,
// which needs no device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "TestSupport.h"
#include "audio/PcmSamples.h"
#include "devices/audio/AudioOutConverter.h"
#include "streams/WaveFormat.h"

namespace tolmira {
namespace {

using testing::ElementsAre;

tWAVEFORMATEX Format(uint16_t channels, uint32_t rate, uint16_t bits) {
  return MakePcmFormat(channels, rate, bits);
}

std::vector<float> Convert(const tWAVEFORMATEX& from, unsigned channels,
                           const std::vector<uint8_t>& bytes) {
  TOutputConverter converter(from, channels, from.nSamplesPerSec);
  std::vector<float> out;
  converter.Convert(bytes.data(), bytes.size(), out);
  return out;
}

TEST(AudioOutConverter, EverySampleWidthBecomesFloat) {
  using testsupport::ByteWriter;
  EXPECT_THAT(Convert(Format(1, 8000, 8), 1, {0, 128, 255}),
              ElementsAre(-1.0f, 0.0f, 127.0f / 128.0f));
  EXPECT_THAT(Convert(Format(1, 8000, 16), 1, ByteWriter().U16(0x8000).U16(0).U16(0x4000).Get()),
              ElementsAre(-1.0f, 0.0f, 0.5f));
  EXPECT_THAT(Convert(Format(1, 8000, 24), 1, {0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0, 0, 0x40}),
              ElementsAre(-1.0f, -1.0f / 8388608.0f, 0.5f));
  EXPECT_THAT(Convert(Format(1, 8000, 32), 1, ByteWriter().U32(0x80000000).U32(0x40000000).Get()),
              ElementsAre(-1.0f, 0.5f));
  // 20 bits in 3-byte containers, as the block alignment says.
  tWAVEFORMATEX twenty = Format(1, 8000, 20);
  EXPECT_EQ(ContainerBytes(twenty), 3);
  EXPECT_THAT(Convert(twenty, 1, {0, 0, 0x40}), ElementsAre(0.5f));
  // 32 bits in 8-byte containers: the sample in the top four.
  tWAVEFORMATEX wide = Format(1, 8000, 32);
  wide.nBlockAlign = 8;
  EXPECT_THAT(Convert(wide, 1, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x40}), ElementsAre(0.5f));
}

// What is played at the file's rate is the file: every 16-bit sample comes
// back from its float as it was.
TEST(AudioOutConverter, Every16BitSampleSurvivesAsFloat) {
  testsupport::ByteWriter all;
  for (int v = -32768; v <= 32767; ++v) all.U16(static_cast<uint16_t>(v));
  const std::vector<float> out = Convert(Format(1, 8000, 16), 1, all.Get());
  ASSERT_EQ(out.size(), 65536u);
  int faults = 0;
  for (int i = 0; i < 65536; ++i)
    if (FloatToPcm16(out[static_cast<size_t>(i)]) != i - 32768) ++faults;
  EXPECT_EQ(faults, 0);
}

TEST(AudioOutConverter, ChannelsAreSpreadOrFolded) {
  using testsupport::ByteWriter;
  // Mono goes to both sides.
  EXPECT_THAT(Convert(Format(1, 8000, 16), 2, ByteWriter().U16(0x4000).Get()),
              ElementsAre(0.5f, 0.5f));
  // Six channels fold onto two: even ones left, odd ones right, each the mean.
  ByteWriter six;
  for (int16_t v : {8192, -8192, 8192, 0, 8192, -16384}) six.U16(static_cast<uint16_t>(v));
  EXPECT_THAT(Convert(Format(6, 8000, 16), 2, six.Get()), ElementsAre(0.25f, -0.25f));
  // Everything onto one.
  EXPECT_THAT(Convert(Format(2, 8000, 16), 1, ByteWriter().U16(0x4000).U16(0).Get()),
              ElementsAre(0.25f));
}

TEST(AudioOutConverter, FrameCutBetweenPiecesIsJoined) {
  TOutputConverter converter(Format(2, 8000, 24), 2, 8000);
  const std::vector<uint8_t> frame{0, 0, 0x40, 0, 0, 0xC0};  // 0.5, -0.5
  std::vector<float> out;
  converter.Convert(frame.data(), 4, out);
  EXPECT_TRUE(out.empty());
  converter.Convert(frame.data() + 4, 2, out);
  EXPECT_THAT(out, ElementsAre(0.5f, -0.5f));
}

TEST(AudioOutConverter, RateChangeKeepsTheDurationAcrossPieces) {
  for (unsigned rate : {9000u, 18000u, 36000u, 44100u}) {
    TOutputConverter converter(Format(1, rate, 16), 2, 48000);
    const std::vector<uint8_t> second(static_cast<size_t>(rate) * 2, 0x10);
    size_t frames = 0;
    std::vector<float> out;
    for (int piece = 0; piece < 4; ++piece) {
      converter.Convert(second.data() + piece * (second.size() / 4), second.size() / 4, out);
      frames += out.size() / 2;
    }
    converter.Flush(out);
    frames += out.size() / 2;
    EXPECT_NEAR(static_cast<double>(frames), 48000.0, 2.0) << rate;
  }
}

// A sound played again after the resampler's end starts anew: the same
// frames as from a fresh converter.
TEST(AudioOutConverter, RateChangeAfterFlushStartsAnew) {
  std::vector<uint8_t> bytes(8000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37);
  const auto play = [&bytes](TOutputConverter& converter) {
    std::vector<float> all, out;
    converter.Convert(bytes.data(), bytes.size(), out);
    all = out;
    converter.Flush(out);
    all.insert(all.end(), out.begin(), out.end());
    return all;
  };
  TOutputConverter converter(Format(2, 22050, 16), 2, 48000);
  const std::vector<float> first = play(converter);
  EXPECT_EQ(play(converter), first);
}

// A first piece shorter than one frame holds no frame to resample; it is no
// end of the sound, and the frames come out as from one piece.
TEST(AudioOutConverter, APieceShorterThanAFrameIsNoEndOfTheSound) {
  std::vector<uint8_t> bytes(8000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37);
  const auto play = [&bytes](std::vector<size_t> cuts) {
    TOutputConverter converter(Format(2, 22050, 16), 2, 48000);
    std::vector<float> all, out;
    size_t at = 0;
    cuts.push_back(bytes.size());
    for (const size_t cut : cuts) {
      converter.Convert(bytes.data() + at, cut - at, out);
      all.insert(all.end(), out.begin(), out.end());
      at = cut;
    }
    converter.Flush(out);
    all.insert(all.end(), out.begin(), out.end());
    return all;
  };
  EXPECT_EQ(play({2}), play({}));
  EXPECT_EQ(play({1, 2, 3}), play({}));
}

}  // namespace
}  // namespace tolmira
