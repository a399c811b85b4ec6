// Compressed files made by other encoders, decoded to the end: as long as
// ffmpeg decodes them, with the same samples, and without a word on the terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "streams/LittleEndian.h"
#include "streams/SystemDecoder.h"

namespace tolmira {
namespace {

using testsupport::Bytes;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

void RunTool(const std::string& command) {
  ASSERT_EQ(std::system(("{ " + command + "; } >/dev/null 2>&1").c_str()), 0) << command;
}

// Writes bits from the most significant down, as MPEG audio packs them.
class BitWriter {
 public:
  void Put(unsigned value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (used_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (used_ % 8));
      ++used_;
    }
  }
  Bytes Take(size_t size) {
    bytes_.resize(size, 0);
    used_ = 0;
    return std::move(bytes_);
  }

 private:
  Bytes bytes_;
  size_t used_ = 0;
};

// No encoder of layer 1 is packaged: stereo frames at 44.1 kHz and 384 kbps
// written here, four subbands carrying a slow pattern, so they decode to sound.
Bytes LayerOneFile(int frames) {
  constexpr int kSubbands = 4;
  constexpr int kAllocation = 7;  // 8 bits a sample
  constexpr size_t kFrameBytes = 416;
  Bytes file;
  for (int frame = 0; frame < frames; ++frame) {
    BitWriter bits;
    bits.Put(0xFFFF, 16);  // sync, MPEG-1, layer 1, no CRC
    bits.Put(12, 4);       // 384 kbps
    bits.Put(0, 2);        // 44.1 kHz
    bits.Put(0, 2);        // no padding, private bit
    bits.Put(0, 8);        // stereo, no extension, flags, emphasis
    for (int band = 0; band < 32; ++band)
      for (int channel = 0; channel < 2; ++channel) bits.Put(band < kSubbands ? kAllocation : 0, 4);
    for (int band = 0; band < kSubbands; ++band)
      for (int channel = 0; channel < 2; ++channel) bits.Put(8 + band * 3 + channel, 6);
    for (int sample = 0; sample < 12; ++sample)
      for (int band = 0; band < kSubbands; ++band)
        for (int channel = 0; channel < 2; ++channel) {
          const double phase = (frame * 12 + sample) * 0.05 * (band + 1) + channel;
          bits.Put(static_cast<unsigned>(127 + 100 * std::sin(phase)), 8);
        }
    const Bytes bytes = bits.Take(kFrameBytes);
    file.insert(file.end(), bytes.begin(), bytes.end());
  }
  return file;
}

// Little-endian 16-bit samples.
void AppendSamples(const uint8_t* bytes, size_t size, std::vector<int16_t>& samples) {
  for (size_t i = 0; i + 1 < size; i += 2)
    samples.push_back(static_cast<int16_t>(GetU16(bytes + i)));
}

struct TDecodedFile {
  int channels = 0;
  std::vector<int16_t> samples;
  std::string printed;
};

// Decodes through the program's decoder with standard error caught.
TDecodedFile Decode(const std::string& path, const std::string& errorFile) {
  TDecodedFile decoded;
  fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  const int caught = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(caught, STDERR_FILENO);
  if (auto stream = SystemDecoder()->Open(path)) {
    decoded.channels = stream->Channels();
    Bytes buffer(12000);
    int got = 0;
    while ((got = stream->GetData(buffer.data(), static_cast<int>(buffer.size()))) > 0)
      AppendSamples(buffer.data(), static_cast<size_t>(got), decoded.samples);
  }
  fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(caught);
  const Bytes printed = ReadFile(errorFile);
  decoded.printed.assign(printed.begin(), printed.end());
  return decoded;
}

std::vector<int16_t> FfmpegSamples(const std::string& path, const std::string& rawFile) {
  RunTool("ffmpeg -nostdin -loglevel error -y -i '" + path + "' -f s16le '" + rawFile + "'");
  const Bytes raw = ReadFile(rawFile);
  std::vector<int16_t> samples;
  AppendSamples(raw.data(), raw.size(), samples);
  return samples;
}

struct TEncodedCase {
  const char* file;
  // Made in the test folder, which holds src.wav (44.1 kHz), src22.wav and
  // src11.wav; empty for the file written here.
  const char* command;
  int frameLength;
  // Joined files: the samples are compared up to the end of this one, since
  // decoders differ in what they make of the seam.
  const char* firstPart;
};

const std::vector<TEncodedCase> kCases = {
    {"cbr.mp3", "lame --quiet -b 128 src.wav cbr.mp3", 1152, nullptr},
    {"vbr.mp3", "lame --quiet -V 2 src.wav vbr.mp3", 1152, nullptr},
    {"cbr-noxing.mp3", "lame --quiet -t -b 160 src.wav cbr-noxing.mp3", 1152, nullptr},
    {"vbr-noxing.mp3", "lame --quiet -t -V 2 src.wav vbr-noxing.mp3", 1152, nullptr},
    {"joined.mp3", "cat vbr.mp3 cbr.mp3 > joined.mp3", 1152, "vbr.mp3"},
    {"cut.mp3", "head -c 30000 cbr.mp3 > cut.mp3", 1152, nullptr},
    {"mpeg2.mp3", "lame --quiet -b 64 src22.wav mpeg2.mp3", 576, nullptr},
    {"mpeg25.mp3", "lame --quiet -b 32 src11.wav mpeg25.mp3", 576, nullptr},
    {"ffmpeg.mp2", "ffmpeg -nostdin -i src.wav -c:a mp2 -b:a 192k ffmpeg.mp2", 1152, nullptr},
    {"sox.mp2", "sox src.wav sox.mp2", 1152, nullptr},
    {"layer1.mp1", "", 384, nullptr},
    {"ffmpeg.ogg", "ffmpeg -nostdin -i src.wav -c:a libvorbis ffmpeg.ogg", 2048, nullptr},
    {"sox.ogg", "sox src.wav sox.ogg speed 1.3", 2048, nullptr},
    {"chained.ogg", "cat ffmpeg.ogg sox.ogg > chained.ogg", 2048, "ffmpeg.ogg"},
};

TEST(DecodedLength, MatchesFfmpegForFilesOfOtherEncoders) {
  TempDir dir;
  const std::string folder = dir.Path().string();
  RunTool("cd '" + folder +
          "' && sox -n -r 44100 -c 2 -b 16 src.wav synth 3 sine 440 sine 660 gain -3");
  RunTool("cd '" + folder +
          "' && sox src.wav -r 22050 src22.wav && sox src.wav -r 11025 src11.wav");
  WriteFile(dir.File("layer1.mp1"), LayerOneFile(300));
  for (const TEncodedCase& c : kCases) {
    SCOPED_TRACE(c.file);
    if (*c.command) RunTool("cd '" + folder + "' && " + c.command);
    const std::vector<int16_t> expected = FfmpegSamples(dir.File(c.file), dir.File("ffmpeg.raw"));
    const TDecodedFile decoded = Decode(dir.File(c.file), dir.File("stderr.txt"));
    EXPECT_EQ(decoded.printed, "");
    ASSERT_EQ(decoded.channels, 2);
    ASSERT_GT(expected.size(), 20000u);

    const auto frames = static_cast<double>(decoded.samples.size() / 2);
    EXPECT_NEAR(frames, static_cast<double>(expected.size() / 2), c.frameLength);
    size_t compared = std::min(decoded.samples.size(), expected.size());
    if (c.firstPart)
      compared =
          std::min(compared, FfmpegSamples(dir.File(c.firstPart), dir.File("first.raw")).size());
    int largest = 0;
    int peak = 0;
    for (size_t i = 0; i < compared; ++i) {
      largest = std::max(largest, std::abs(decoded.samples[i] - expected[i]));
      peak = std::max(peak, std::abs(static_cast<int>(expected[i])));
    }
    EXPECT_LE(largest, 2);
    EXPECT_GT(peak, 1000) << "silence proves nothing";
  }
}

}  // namespace
}  // namespace tolmira
