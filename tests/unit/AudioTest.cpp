/*
 * Tests the audio source, its float layer, the sample conversions and the resampler's refusal of a
 * rate, all in memory. MemoryClass is registered as a file format and hands out MemoryStreams over
 * byte vectors that it keeps by file name. ReadFloats and WriteFloats each open such a stream
 * through a fresh Fixture, one for reading and one for writing. Written bytes land in the class's
 * table, where the tests compare them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "audio/Audio.h"
#include "audio/PcmSamples.h"
#include "audio/Resampler.h"
#include "audio/dsp.h"

namespace tolmira {
namespace {

// A stream over bytes in memory: reading "files" whose name is a key of the
// class's table, and writing into the table.
class MemoryStream : public TAudioStream {
 public:
  // A reading stream is valid if its name was known; a writing one is writable but never valid.
  // The data size is taken once here, so bytes that Write appends later do not extend it.
  MemoryStream(std::vector<uint8_t>* bytes, const tWAVEFORMATEX& format, bool valid, bool reading)
      : bytes_(bytes) {
    format_ = format;
    valid_ = valid && reading;
    writable_ = !reading;
    reading_ = reading;
    dataSize_ = static_cast<int64_t>(bytes->size());
    description_ = "memory";
  }
  // The smaller of count and the bytes left is found in 64 bits before the narrowing, so the
  // result cannot exceed count. At the end of the data, or for a count of zero or less, it gives 0
  // and the position stays.
  int Read(void* buffer, int count) override {
    int n = static_cast<int>(std::min<int64_t>(count, dataSize_ - position_));
    if (n <= 0) return 0;
    std::copy_n(bytes_->data() + position_, n, static_cast<uint8_t*>(buffer));
    position_ += n;
    return n;
  }
  // Appends to the vector whatever the position is and reports the full count; a reading stream
  // takes nothing.
  int Write(const void* buffer, int count) override {
    if (reading_) return 0;
    auto* in = static_cast<const uint8_t*>(buffer);
    bytes_->insert(bytes_->end(), in, in + count);
    return count;
  }

 private:
  // Not owned: it points into the table of a MemoryClass, which must outlive the stream. A
  // std::map keeps its elements in place while others are added.
  std::vector<uint8_t>* bytes_;
};

class MemoryClass : public TAudioStreamClass {
 public:
  MemoryClass(std::string name, tWAVEFORMATEX format) : name_(std::move(name)), format_(format) {}
  std::string_view Name() const override { return name_; }
  // A format asks for a writing stream, null for a reading one. Each call counts, also when the
  // stream turns out invalid, so a test can tell which classes were tried.
  std::unique_ptr<TAudioStream> Create(const std::string& fileName,
                                       const tWAVEFORMATEX* format) const override {
    ++creations;
    if (format) return std::make_unique<MemoryStream>(&files[fileName], *format, false, false);
    // Looked up before files[fileName] is used below, since indexing adds an empty entry and would
    // make every name known.
    bool known = files.count(fileName) > 0;
    return std::make_unique<MemoryStream>(&files[fileName], format_, known, true);
  }
  // Mutable because Create is const and still adds entries and counts its calls.
  mutable std::map<std::string, std::vector<uint8_t>> files;
  mutable int creations = 0;

 private:
  std::string name_;
  tWAVEFORMATEX format_;
};

// Nothing is ever opened, so each query must answer without a stream behind it, and a second Close
// must change nothing.
TEST(Audio, ClosedSourceAnswersNeutrally) {
  TFormatList registry;
  TAudio source(registry);
  uint8_t buffer[4];
  EXPECT_FALSE(source.IsValid());
  EXPECT_FALSE(source.IsWritable());
  EXPECT_EQ(source.Format(), nullptr);
  EXPECT_EQ(source.Description(), "");
  EXPECT_EQ(source.ItemCount(), 0);
  EXPECT_EQ(source.ItemIndex(), 0);
  EXPECT_EQ(source.Read(buffer, 4), 0);
  EXPECT_EQ(source.Write(buffer, 4), 0);
  source.SelectItem(1);
  source.Close();
  source.Close();
  EXPECT_TRUE(source.IsClosed());
}

// Only second knows the two files, so song.aaa would open if the search went on after its own
// extension's class had failed.
TEST(Audio, OpensByExtensionOrByWalkingTheRegistry) {
  MemoryClass first("First", MakePcmFormat(1, 8000, 8)),
      second("Second", MakePcmFormat(2, 44100, 16));
  TFormatList registry;
  registry.RegisterFormat("aaa", "first", first, 0);
  registry.RegisterFormat("bbb", "second", second, 1);
  registry.RegisterFormat("ccc", "second again", second, 0);
  second.files["/x/song.aaa"] = {1, 2};
  second.files["/x/take"] = {1, 2};
  TAudio source(registry);

  EXPECT_TRUE(source.IsSupported("AAA"));
  EXPECT_FALSE(source.IsSupported(""));

  // The extension's class rejects it: no other class is tried.
  source.Open("/x/song.aaa", nullptr);
  EXPECT_TRUE(source.IsClosed());
  EXPECT_EQ(second.creations, 0);

  // No extension: every class in registry order, each once, the first that accepts.
  source.Open("/x/take", nullptr);
  ASSERT_TRUE(source.IsValid());
  EXPECT_EQ(source.Format()->nChannels, 2);
  // One try for song.aaa by its extension and one for take on the walk. The class second has two
  // entries and is still tried once.
  EXPECT_EQ(first.creations, 2);
  EXPECT_EQ(second.creations, 1);
}

// Writing has no walk to fall back on: without a registered extension the destination stays
// closed. The capitals in RAW show that case does not count.
TEST(Audio, CreatesOnlyThroughARegisteredExtension) {
  MemoryClass writer("Writer", {});
  TFormatList registry;
  registry.RegisterFormat("raw", "raw", writer, 1);
  tWAVEFORMATEX format = MakePcmFormat(1, 36000, 16);
  TAudio destination(registry);
  for (const char* name : {"/x/out", "/x/out.txt"}) {
    destination.Open(name, &format);
    EXPECT_TRUE(destination.IsClosed()) << name;
  }
  destination.Open("/x/out.RAW", &format);
  EXPECT_FALSE(destination.IsClosed());
  EXPECT_TRUE(destination.IsWritable());
  EXPECT_FALSE(destination.IsValid());
}

struct Fixture {
  explicit Fixture(tWAVEFORMATEX format) : cls("Memory", format) {
    registry.RegisterFormat("mem", "memory", cls, 1);
  }
  // Declared before the registry, which works with this very object, so it is built first and
  // destroyed last.
  MemoryClass cls;
  TFormatList registry;
};

// Reads up to the given number of frames through TAudio32 and puts the number read into got. The
// vector has room for two values a frame and 8 more, preset to 99, which no converted sample can
// equal, so a test can see where the writing stopped.
std::vector<float> ReadFloats(const tWAVEFORMATEX& format, std::vector<uint8_t> bytes, int frames,
                              int* got) {
  Fixture f(format);
  f.cls.files["/in.mem"] = std::move(bytes);
  TAudio32 source(f.registry);
  source.Open("/in.mem", nullptr);
  std::vector<float> values(static_cast<size_t>(frames) * 2 + 8, 99.0f);
  *got = source.Read(values.data(), frames);
  return values;
}

// Each width is divided by half its range: 0x8000 is -32768 / 32768 = -1, while the highest sample
// stays one step below 1. Samples of 8 bits are unsigned with their zero at 128.
TEST(Audio32, ReadsSamplesAsFloats) {
  int got = 0;
  auto s16 = ReadFloats(MakePcmFormat(1, 8000, 16), {0x00, 0x80, 0x00, 0x00, 0xFF, 0x7F}, 8, &got);
  ASSERT_EQ(got, 3);
  EXPECT_FLOAT_EQ(s16[0], -1.0f);
  EXPECT_FLOAT_EQ(s16[1], 0.0f);
  EXPECT_FLOAT_EQ(s16[2], 32767.0f / 32768.0f);

  auto u8 = ReadFloats(MakePcmFormat(1, 8000, 8), {0, 128, 255}, 8, &got);
  ASSERT_EQ(got, 3);
  EXPECT_FLOAT_EQ(u8[0], -1.0f);
  EXPECT_FLOAT_EQ(u8[1], 0.0f);
  EXPECT_FLOAT_EQ(u8[2], 127.0f / 128.0f);

  auto s24 = ReadFloats(MakePcmFormat(1, 8000, 24), {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F}, 8, &got);
  ASSERT_EQ(got, 2);
  EXPECT_FLOAT_EQ(s24[0], -1.0f);
  EXPECT_FLOAT_EQ(s24[1], 8388607.0f / 8388608.0f);
}

TEST(Audio32, StereoGivesTwoValuesAndDropsAPartialFrame) {
  int got = 0;
  // 10 bytes of 16-bit stereo: two whole frames and half of a third.
  auto v = ReadFloats(MakePcmFormat(2, 44100, 16),
                      {0x00, 0x40, 0x00, 0xC0, 0x00, 0x20, 0x00, 0xE0, 0x11, 0x11}, 4, &got);
  ASSERT_EQ(got, 2);
  // 0x4000 is 16384, half of 32768, and 0xC000 is its negative.
  EXPECT_FLOAT_EQ(v[0], 0.5f);
  EXPECT_FLOAT_EQ(v[1], -0.5f);
  EXPECT_FLOAT_EQ(v[2], 0.25f);
  EXPECT_FLOAT_EQ(v[3], -0.25f);
  // Still the preset value: the half frame left nothing behind.
  EXPECT_EQ(v[4], 99.0f);
}

// The samples 192, 64 and 128 read as 0.5, -0.5 and 0, whose mean is 0. The frame gives one value
// and the next place keeps its 99.
TEST(Audio32, MoreThanTwoChannelsGiveTheirMean) {
  int got = 0;
  auto v = ReadFloats(MakePcmFormat(3, 8000, 8), {192, 64, 128}, 1, &got);
  ASSERT_EQ(got, 1);
  EXPECT_FLOAT_EQ(v[0], 0.0f);
  EXPECT_EQ(v[1], 99.0f);
}

// Stereo values come in pairs; for any other channel count one value is a whole frame. The bytes
// are copied out while the destination is still open, so nothing may be held back until it closes.
std::vector<uint8_t> WriteFloats(const tWAVEFORMATEX& format, const std::vector<float>& values) {
  Fixture f({});
  TAudio32 destination(f.registry);
  destination.Open("/out.mem", &format);
  int frames = static_cast<int>(values.size()) / (format.nChannels == 2 ? 2 : 1);
  EXPECT_EQ(destination.Write(values.data(), frames), frames);
  return f.cls.files["/out.mem"];
}

int16_t S16(const std::vector<uint8_t>& b, size_t i) {
  return static_cast<int16_t>(b[2 * i] | (b[2 * i + 1] << 8));
}

// Writing scales as reading does, so -1.0 is the lowest sample; halves
// round to even and what lies outside the range is clamped, never wrapped.
TEST(Audio32, WritesRoundedAndClampedSamples) {
  struct Case {
    float value;
    int16_t s16;
    uint8_t u8;
    int32_t s24;
  };
  // In 16 bits 0.5 of a step goes to 0 and 1.5 to 2. In 8 bits 5 / 256 is 2.5 steps and gives 128
  // + 2 = 130, and 7 / 256 is 3.5 steps and gives 132. A value of 1.0 would need 32768 and is held
  // at 32767; a NaN is expected at the lowest sample.
  const Case cases[] = {
      {-1.0f, -32768, 0, -8388608},   {0.0f, 0, 128, 0},
      {1.0f, 32767, 255, 8388607},    {32767.0f / 32768, 32767, 255, 8388352},
      {0.5f / 32768, 0, 128, 128},    {1.5f / 32768, 2, 128, 384},
      {3.0f / 256, 384, 130, 98304},  {2.0f, 32767, 255, 8388607},
      {-2.0f, -32768, 0, -8388608},   {5.0f / 256, 640, 130, 163840},
      {7.0f / 256, 896, 132, 229376}, {std::nanf(""), -32768, 0, -8388608},
  };
  for (const Case& c : cases) {
    auto b16 = WriteFloats(MakePcmFormat(1, 8000, 16), {c.value});
    auto b8 = WriteFloats(MakePcmFormat(1, 8000, 8), {c.value});
    auto b24 = WriteFloats(MakePcmFormat(1, 8000, 24), {c.value});
    ASSERT_EQ(b16.size(), 2u);
    ASSERT_EQ(b8.size(), 1u);
    ASSERT_EQ(b24.size(), 3u);
    EXPECT_EQ(S16(b16, 0), c.s16) << c.value;
    EXPECT_EQ(b8[0], c.u8) << c.value;
    // The bytes go into the upper 24 bits so that their sign reaches bit 31; dividing by 256
    // brings the value down with its sign: 00 00 80 becomes -8388608.
    const int32_t s24 = static_cast<int32_t>(static_cast<uint32_t>(b24[0]) << 8 |
                                             static_cast<uint32_t>(b24[1]) << 16 |
                                             static_cast<uint32_t>(b24[2]) << 24) /
                        256;
    EXPECT_EQ(s24, c.s24) << c.value;
  }
}

// Every 16-bit and every 8-bit sample reads and writes back as it was.
TEST(Audio32, EverySampleComesBackUnchanged) {
  for (int bits : {8, 16}) {
    SCOPED_TRACE(bits);
    const int bytesPerSample = bits / 8;
    const int count = 1 << bits;
    std::vector<uint8_t> bytes(static_cast<size_t>(count * bytesPerSample));
    // Each i is one bit pattern of the sample, stored lowest byte first, so all 256 or 65536
    // values occur once.
    for (int i = 0; i < count; ++i)
      for (int b = 0; b < bytesPerSample; ++b)
        bytes[static_cast<size_t>(i * bytesPerSample + b)] = static_cast<uint8_t>(i >> (8 * b));
    int got = 0;
    std::vector<float> values =
        ReadFloats(MakePcmFormat(1, 8000, static_cast<uint16_t>(bits)), bytes, count, &got);
    ASSERT_EQ(got, count);
    // Cuts off the preset values behind the last frame, which WriteFloats would otherwise write as
    // samples.
    values.resize(static_cast<size_t>(count));
    EXPECT_EQ(WriteFloats(MakePcmFormat(1, 8000, static_cast<uint16_t>(bits)), values), bytes);
  }
}

// The conversions themselves, 24 bits too: every sample that a float holds
// exactly reads and writes back as it was.
TEST(PcmSamples, EverySampleUpTo24BitsComesBackUnchanged) {
  for (int bytes : {1, 2, 3}) {
    SCOPED_TRACE(bytes);
    // Faults are counted and checked once a width, as three bytes alone make 16777216 samples.
    int faults = 0;
    for (uint32_t i = 0; i < (1u << (8 * bytes)); ++i) {
      const uint8_t sample[4] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16), 0};
      uint8_t back[4] = {};
      FloatToPcmBytes(PcmBytesToFloat(sample, bytes), back, bytes);
      if (!std::equal(sample, sample + bytes, back)) ++faults;
    }
    EXPECT_EQ(faults, 0);
  }
}

// A refused rate is the core's error of its kind, with soxr's words apart.
TEST(Resampler, ARefusedRateIsAResampleError) {
  try {
    TResampler resampler(0, 36000);
    // Reached only when the constructor accepts a rate of 0.
    ADD_FAILURE() << "made";
  } catch (const ECoreError& error) {
    EXPECT_EQ(error.Kind(), TCoreErrorKind::Resample);
    EXPECT_FALSE(error.Detail().empty());
    EXPECT_EQ(error.what(), "Cannot resample: " + error.Detail());
  }
}

TEST(Audio32, WritesStereoPairsAndRepeatsOneValueOverOtherChannels) {
  auto stereo = WriteFloats(MakePcmFormat(2, 8000, 16), {0.5f, -0.5f});
  ASSERT_EQ(stereo.size(), 4u);
  EXPECT_EQ(S16(stereo, 0), 16384);
  EXPECT_EQ(S16(stereo, 1), -16384);
  // One value makes this whole frame: 1.0 is held at 255 and goes to all three channels.
  auto three = WriteFloats(MakePcmFormat(3, 8000, 8), {1.0f});
  EXPECT_EQ(three, (std::vector<uint8_t>{255, 255, 255}));
}

// The source is taken in pairs and the last argument moves from the first value to the second: at
// 0.5 the pair 5, 7 gives 6 and the pair -2, 2 gives 0.
TEST(Interpolate, BlendsPairs) {
  const float source[] = {1, 3, 5, 7, -2, 2};
  float out[3] = {};
  Interpolate(source, out, 3, 0.0f);
  EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{1, 5, -2}));
  Interpolate(source, out, 3, 1.0f);
  EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{3, 7, 2}));
  Interpolate(source, out, 3, 0.5f);
  EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{2, 6, 0}));
  // A count of zero or less must leave the output alone.
  float untouched[1] = {42};
  Interpolate(source, untouched, 0, 0.5f);
  Interpolate(source, untouched, -3, 0.5f);
  EXPECT_EQ(untouched[0], 42);
}

}  // namespace
}  // namespace tolmira

namespace tolmira {
namespace {

TEST(Audio32, LongRequestsCrossManyPassesWithoutLosingFrames) {
  // 40000 stereo 16-bit frames are far more than one pass of scratch bytes.
  const int frames = 40000;
  std::vector<uint8_t> bytes;
  for (int i = 0; i < frames * 2; ++i) {
    // The values climb from -15000 to 14999 and start over, so a frame lost or read twice between
    // passes shifts what the later indices below find.
    auto v = static_cast<uint16_t>(static_cast<int16_t>(i % 30000 - 15000));
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
  }
  int got = 0;
  auto values = ReadFloats(MakePcmFormat(2, 44100, 16), bytes, frames, &got);
  ASSERT_EQ(got, frames);
  for (int i : {0, 1, 32767, 65536, 2 * frames - 1})
    EXPECT_FLOAT_EQ(values[static_cast<size_t>(i)],
                    static_cast<float>(i % 30000 - 15000) / 32768.0f)
        << i;

  std::vector<float> out(static_cast<size_t>(frames) * 2, 0.25f);
  auto written = WriteFloats(MakePcmFormat(2, 44100, 16), out);
  ASSERT_EQ(written.size(), bytes.size());
  // The last value of the last frame: 0.25 * 32768 = 8192.
  EXPECT_EQ(S16(written, 2 * frames - 1), 8192);
}

TEST(WaveFormat, SampleBytesFollowTheBlockAlignmentWhenItHoldsTheSample) {
  struct Case {
    uint16_t bits, channels, align;
    int sampleBytes;
  };
  // The alignment is shared among the channels when that leaves room for the bits: 8 / 2 gives 4
  // bytes for 24 bits. Otherwise the bits decide: 4 / 2 is too small for 24 bits, so 3, and an
  // alignment of 0 gives 2 for 12 bits.
  const Case cases[] = {
      {16, 2, 4, 2}, {12, 1, 2, 2}, {12, 2, 0, 2}, {24, 2, 8, 4},
      {24, 2, 6, 3}, {8, 1, 0, 1},  {24, 2, 4, 3}, {16, 3, 7, 2},
  };
  for (const Case& c : cases) {
    tWAVEFORMATEX f;
    f.wBitsPerSample = c.bits;
    f.nChannels = c.channels;
    f.nBlockAlign = c.align;
    EXPECT_EQ(f.SampleBytes(), c.sampleBytes) << c.bits << "/" << c.channels << "/" << c.align;
  }
  EXPECT_EQ(MakePcmFormat(2, 8000, 12).nBlockAlign, 4);
}

}  // namespace
}  // namespace tolmira
