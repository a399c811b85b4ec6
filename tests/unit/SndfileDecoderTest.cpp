// Files libsndfile writes, through the WAV stream and the decoders behind
// it: AIFF, FLAC, float and extensible WAV, which libsndfile reads back, and
// MP3, which ffmpeg reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "WavReading.h"
#include "streams/LittleEndian.h"
#include "streams/SystemDecoder.h"
#include "streams/WavStream.h"

#if defined(TOLMIRA_HAVE_SNDFILE)
#include <sndfile.h>

namespace tolmira {
namespace {

using testsupport::Bytes;
using testsupport::ByteWriter;
using testsupport::TempDir;
using testsupport::WriteFile;

// Files made by libsndfile's own writer, so no sample file has to be kept.
void WriteSound(const std::string& path, int format, int channels, int rate,
                const std::vector<float>& samples) {
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = rate;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  // A failed ASSERT leaves only this helper, not the test that called it, so the caller still runs
  // on to its own checks.
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  // The samples are interleaved, and libsndfile counts frames: six floats in stereo are three
  // frames.
  const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
  EXPECT_EQ(sf_writef_float(file, samples.data(), frames), frames);
  // Closing completes the file, so it has to happen before a test opens the same path for reading.
  sf_close(file);
}

// One second of stereo at 44100: a sine of half scale left, a quarter right.
std::vector<float> StereoSine(int frames = 44100) {
  std::vector<float> s;
  for (int i = 0; i < frames; ++i) {
    // 441 Hz at 44100 frames a second is a period of exactly 100 frames, so frame 25 hits the top
    // of the sine and the peak is the full amplitude.
    const float phase = static_cast<float>(2 * std::numbers::pi * 441.0 * i / 44100.0);
    s.push_back(0.5f * std::sin(phase));
    s.push_back(0.25f * std::sin(phase));
  }
  return s;
}

// Steps over 4-byte frames of 16-bit stereo and looks at the first two bytes, the left sample. The
// cast brings the sign back, and abs works on int, so -32768 counts as 32768. An incomplete last
// frame is ignored.
int PeakLeft(const Bytes& pcm) {
  int peak = 0;
  for (size_t i = 0; i + 4 <= pcm.size(); i += 4)
    peak = std::max(peak, std::abs(static_cast<int16_t>(GetU16(pcm.data() + i))));
  return peak;
}

struct SoundCase {
  const char* name;
  const char* file;
  int format;
  // Decoders through ffmpeg tell the length only once all is decoded.
  bool lengthKnown;
};

// The sources differ in sample type, 24 bits and float among them, yet the test expects 16-bit PCM
// from each.
const std::vector<SoundCase> kSounds = {
    {"MP3", "a.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, false},
    {"AIFF", "a.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, true},
    {"FLAC", "a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, true},
    {"float WAV", "float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, true},
    {"extensible WAV", "ext.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, true},
};

TEST(Decoding, DecodesCompressedAndNonPcmWavFiles) {
  ASSERT_NE(SystemDecoder(), nullptr);
  TempDir dir;
  for (const SoundCase& c : kSounds) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.file);
    WriteSound(path, c.format, 2, 44100, StereoSine());
    // Without a decoder the stream must refuse the file, which shows that the success below comes
    // from the decoder.
    EXPECT_FALSE(TWavStreamB(path, nullptr, nullptr).IsValid()) << "read without a decoder";

    TWavStreamB s(path, nullptr, SystemDecoder());
    ASSERT_TRUE(s.IsValid());
    EXPECT_TRUE(s.IsDecoded());
    EXPECT_EQ(*s.Format(), MakePcmFormat(2, 44100, 16));
    EXPECT_EQ(s.Format()->nBlockAlign, 4);
    EXPECT_EQ(s.Format()->nAvgBytesPerSec, 176400u);
    EXPECT_EQ(s.Description(), WavDescription(2, 16, 44100));
    // An unknown length is reported as 0, although reading still yields all 176400 bytes.
    EXPECT_EQ(s.DataSize(), c.lengthKnown ? 176400 : 0);

    const Bytes pcm = ReadAll(s, 4095);  // not a whole number of frames
    // 44100 frames of 4 bytes. This holds for MP3 too, so the padding its fixed-size blocks bring
    // must not reach the reader.
    EXPECT_EQ(pcm.size(), 176400u);
    // Half scale is 0.5 * 32768 = 16384. The tenth of leeway is for lossy MP3, and swapped
    // channels would still fail with a peak near 8192.
    EXPECT_NEAR(PeakLeft(pcm), 16384, 16384 * 0.1);
  }
}

TEST(Decoding, FloatSamplesAreScaledAndClipped) {
  TempDir dir;
  const std::string path = dir.File("loud.wav");
  WriteSound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100,
             {0.5f, -0.25f, 1.5f, -1.5f, 1.0f, -1.0f});
  TWavStreamB s(path, nullptr, SystemDecoder());
  ASSERT_TRUE(s.IsValid());
  // Samples are scaled by 32768: 0.5 gives 16384 and -0.25 gives -8192. 1.5 is clipped, and so is
  // 1.0, since 32768 is one past the largest value. -1.0 just fits as 0x8000, where -1.5 is
  // clipped to.
  const Bytes expected = ByteWriter()
                             .U16(16384)
                             .U16(static_cast<uint16_t>(-8192))
                             .U16(32767)
                             .U16(0x8000)
                             .U16(32767)
                             .U16(0x8000)
                             .Get();
  EXPECT_EQ(ReadAll(s), expected);
}

TEST(Decoding, PcmThroughTheDecoderIsExactAndSeeks) {
  TempDir dir;
  const std::string path = dir.File("ramp.wav");
  std::vector<int16_t> samples(2 * 3000);
  // Neighbouring samples differ, so a shifted or rescaled read shows up. The ramp climbs from
  // -30000 to 32766 at index 5706, then the cast wraps 32777 round to -32759, which covers both
  // ends of the range.
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(static_cast<int>(i) * 11 - 30000);
  {
    SF_INFO info{};
    info.channels = 2;
    info.samplerate = 32000;
    // Plain 16-bit samples under an extensible header, which the stream reads only through the
    // decoder.
    info.format = SF_FORMAT_WAVEX | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    sf_writef_short(file, samples.data(), 3000);
    sf_close(file);
  }
  ByteWriter expected;
  for (int16_t v : samples) expected.U16(static_cast<uint16_t>(v));

  TWavStreamB s(path, nullptr, SystemDecoder());
  ASSERT_TRUE(s.IsValid());
  EXPECT_EQ(ReadAll(s), expected.Get());
  // The whole file has been read by now, so this seek also has to go backwards.
  s.Seek(4002);  // lands on the frame at 4000
  uint8_t buffer[16];
  ASSERT_EQ(s.Read(buffer, 16), 16);
  EXPECT_TRUE(std::equal(buffer, buffer + 16, expected.Get().begin() + 4000));
  // The position counts from the rounded frame, 4000 + 16, and not from the 4002 asked for.
  EXPECT_EQ(s.Position(), 4016);
}

TEST(Decoding, TwoDecodedFilesReadIndependently) {
  TempDir dir;
  const std::string path = dir.File("a.mp3");
  WriteSound(path, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100, StereoSine());
  // The reference: the same file decoded with no other stream open, which the block below ensures
  // by closing its stream.
  Bytes alone;
  {
    TWavStreamB s(path, nullptr, SystemDecoder());
    alone = ReadAll(s);
  }
  // The comparisons below reach 4096 + 4096 bytes into the reference.
  ASSERT_GE(alone.size(), 8192u);
  TWavStreamB a(path, nullptr, SystemDecoder()), b(path, nullptr, SystemDecoder());
  ASSERT_TRUE(a.IsValid() && b.IsValid());
  Bytes fromA(4096), fromB(4096), again(4096);
  ASSERT_EQ(a.Read(fromA.data(), 4096), 4096);
  ASSERT_EQ(b.Read(fromB.data(), 4096), 4096);
  // This read comes after one from b, so state shared between the two decoders would make it miss
  // the second 4096 bytes.
  ASSERT_EQ(a.Read(again.data(), 4096), 4096);
  EXPECT_TRUE(std::equal(fromA.begin(), fromA.end(), alone.begin()));
  EXPECT_TRUE(std::equal(fromB.begin(), fromB.end(), alone.begin()));
  EXPECT_TRUE(std::equal(again.begin(), again.end(), alone.begin() + 4096));
}

TEST(Decoding, UndecodableFileIsNotValid) {
  TempDir dir;
  for (const char* name : {"noise.mp3", "empty.ogg"}) {
    const std::string path = dir.File(name);
    // The name is wrapped in a string so that its text is compared and not the pointer.
    WriteFile(path, std::string(name) == "empty.ogg" ? Bytes{} : testsupport::Pattern(5000, 13));
    TWavStreamB s(path, nullptr, SystemDecoder());
    EXPECT_FALSE(s.IsValid()) << name;
  }
}

}  // namespace
}  // namespace tolmira

#endif  // TOLMIRA_HAVE_SNDFILE
