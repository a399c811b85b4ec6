// Files that sox, ffmpeg, lame and flac make, in every format the program
// decodes, read as the program reads them: as many samples as ffmpeg gives,
// the same samples, and not a word on the terminal; a damaged file read as
// far as it goes, and told damaged.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "streams/LittleEndian.h"
#include "streams/SystemDecoder.h"
#include "streams/WavStream.h"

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

// An ID3v2.3 tag of a title and this much padding, as taggers leave before
// the audio of MP3 and some FLAC files.
Bytes Id3Tag(uint32_t padding) {
  const std::string title = "A title";
  Bytes frame = {'T', 'I', 'T', '2', 0, 0, 0, static_cast<uint8_t>(title.size() + 1), 0, 0, 0};
  frame.insert(frame.end(), title.begin(), title.end());
  const uint32_t size = static_cast<uint32_t>(frame.size()) + padding;
  Bytes tag = {'I', 'D', '3', 3, 0, 0};
  for (int shift : {21, 14, 7, 0}) tag.push_back(static_cast<uint8_t>((size >> shift) & 0x7F));
  tag.insert(tag.end(), frame.begin(), frame.end());
  tag.resize(tag.size() + padding, 0);
  return tag;
}

void AppendSamples(const uint8_t* bytes, size_t size, std::vector<int16_t>& samples) {
  for (size_t i = 0; i + 1 < size; i += 2)
    samples.push_back(static_cast<int16_t>(GetU16(bytes + i)));
}

struct TDecodedFile {
  bool valid = false;
  int channels = 0;
  uint32_t rate = 0;
  std::vector<int16_t> samples;
  bool damaged = false;
  std::string printed;

  size_t Frames() const {
    return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0;
  }
};

// Reads the file as the program does, through the WAV stream and the
// decoders behind it, with standard error caught.
TDecodedFile Decode(const std::string& path, const TempDir& dir) {
  const std::string errorFile = dir.File("stderr.txt");
  TDecodedFile decoded;
  fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  const int caught = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(caught, STDERR_FILENO);
  {
    TWavStreamB stream(path, nullptr, SystemDecoder());
    decoded.valid = stream.IsValid();
    if (decoded.valid) {
      decoded.channels = stream.Format()->nChannels;
      decoded.rate = stream.Format()->nSamplesPerSec;
      Bytes buffer(12000);
      int got = 0;
      while ((got = stream.Read(buffer.data(), static_cast<int>(buffer.size()))) > 0)
        AppendSamples(buffer.data(), static_cast<size_t>(got), decoded.samples);
      decoded.damaged = stream.Damaged();
    }
  }
  fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(caught);
  const Bytes printed = ReadFile(errorFile);
  decoded.printed.assign(printed.begin(), printed.end());
  return decoded;
}

// What the ffmpeg program decodes of the file, in its channels, as 16 bits.
std::vector<int16_t> FfmpegSamples(const std::string& path, const TempDir& dir) {
  const std::string raw = dir.File("ffmpeg.raw");
  RunTool("ffmpeg -nostdin -loglevel error -y -i '" + path + "' -f s16le '" + raw + "'");
  const Bytes bytes = ReadFile(raw);
  std::vector<int16_t> samples;
  AppendSamples(bytes.data(), bytes.size(), samples);
  return samples;
}

// A folder of three seconds of two tones in 44.1 kHz stereo (src.wav), and
// at 22050 and 11025 Hz, in which the tools make their files.
class DecodedFormats : public testing::Test {
 protected:
  void SetUp() override {
    Make("sox -n -r 44100 -c 2 -b 16 src.wav synth 3 sine 440 sine 660 gain -3");
    Make("sox src.wav -r 22050 src22.wav && sox src.wav -r 11025 src11.wav");
  }
  void Make(const std::string& command) {
    RunTool("cd '" + dir_.Path().string() + "' && " + command);
  }
  std::string File(const std::string& name) const { return dir_.File(name); }

  // A copy of the first part of a file, in per mille of its bytes.
  std::string CutCopy(const std::string& name, size_t perMille) {
    Bytes bytes = ReadFile(File(name));
    bytes.resize(bytes.size() * perMille / 1000);
    const std::string cut = File("cut-" + name);
    WriteFile(cut, bytes);
    return cut;
  }

  TempDir dir_;
};

struct TFormatCase {
  const char* file;
  const char* command;  // empty for the files written here
};

const TFormatCase kFormats[] = {
    {"float.wav", "sox src.wav -e float float.wav"},
    {"extensible24.wav", "sox src.wav -b 24 extensible24.wav"},
    {"sox.aiff", "sox src.wav sox.aiff"},
    {"s24.aif", "ffmpeg -nostdin -i src.wav -c:a pcm_s24be s24.aif"},
    {"float.aifc", "sox src.wav -e float float.aifc"},
    {"ima.aifc", "ffmpeg -nostdin -i src.wav -c:a adpcm_ima_qt ima.aifc"},
    {"a.flac", "flac --silent -o a.flac src.wav"},
    {"s24.flac", "flac --silent -o s24.flac extensible24.wav"},
    {"tagged.flac", "cat id3.tag a.flac > tagged.flac"},
    {"cbr.mp3", "lame --quiet -b 128 src.wav cbr.mp3"},
    {"vbr.mp3", "lame --quiet -V 2 src.wav vbr.mp3"},
    {"cbr-noxing.mp3", "lame --quiet -t -b 160 src.wav cbr-noxing.mp3"},
    {"mpeg2.mp3", "lame --quiet -b 64 src22.wav mpeg2.mp3"},
    {"mpeg25.mp3", "lame --quiet -b 32 src11.wav mpeg25.mp3"},
    {"tagged.mp3",
     "lame --quiet -b 128 --tt Title --add-id3v2 --pad-id3v2-size 50000 src.wav tagged.mp3"},
    {"joined.mp3", "cat vbr.mp3 cbr.mp3 > joined.mp3"},
    {"ffmpeg.mp2", "ffmpeg -nostdin -i src.wav -c:a mp2 -b:a 192k ffmpeg.mp2"},
    {"sox.mp2", "sox src.wav sox.mp2"},
    {"layer1.mp1", ""},
    {"ffmpeg.ogg", "ffmpeg -nostdin -i src.wav -c:a libvorbis ffmpeg.ogg"},
    {"sox.ogg", "sox src.wav sox.ogg speed 1.3"},
    {"chained.ogg", "cat ffmpeg.ogg sox.ogg > chained.ogg"},
    {"a.opus", "ffmpeg -nostdin -i src.wav -c:a libopus a.opus"},
    {"flac.oga", "ffmpeg -nostdin -i src.wav -c:a flac flac.oga"},
    {"a.m4a", "ffmpeg -nostdin -i src.wav -c:a aac a.m4a"},
    {"alac.m4a", "ffmpeg -nostdin -i src.wav -c:a alac alac.m4a"},
    {"a.mp4", "ffmpeg -nostdin -i src.wav -c:a aac a.mp4"},
    {"a.aac", "ffmpeg -nostdin -i src.wav -c:a aac a.aac"},
};

TEST_F(DecodedFormats, EveryFormatGivesTheSamplesFfmpegGives) {
  WriteFile(File("layer1.mp1"), LayerOneFile(300));
  WriteFile(File("id3.tag"), Id3Tag(40000));
  for (const TFormatCase& c : kFormats) {
    SCOPED_TRACE(c.file);
    if (*c.command) Make(c.command);
    const std::vector<int16_t> expected = FfmpegSamples(File(c.file), dir_);
    const TDecodedFile decoded = Decode(File(c.file), dir_);
    ASSERT_TRUE(decoded.valid);
    EXPECT_EQ(decoded.printed, "");
    EXPECT_FALSE(decoded.damaged);
    EXPECT_EQ(decoded.channels, 2);
    ASSERT_GT(expected.size(), 60000u);
    ASSERT_EQ(decoded.samples.size(), expected.size());
    int largest = 0;
    int peak = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
      largest = std::max(largest, std::abs(decoded.samples[i] - expected[i]));
      peak = std::max(peak, std::abs(static_cast<int>(expected[i])));
    }
    EXPECT_LE(largest, 1);
    EXPECT_GT(peak, 1000) << "silence proves nothing";
  }
}

// Cut to 60 % of their bytes, as a copy stopped early leaves them: every
// format reads what ffmpeg reads of it (in whole frames), most of what is
// there, and says it is damaged.
TEST_F(DecodedFormats, AFileCutShortIsReadAsFarAsItGoesAndToldDamaged) {
  Make("sox -n -r 44100 -c 2 -b 16 ten.wav synth 10 sine 440 sine 660 gain -3");
  const TFormatCase whole[] = {
      {"ten.wav", ""},
      {"ten.aiff", "sox ten.wav ten.aiff"},
      {"ten.flac", "flac --silent -o ten.flac ten.wav"},
      {"xing.mp3", "lame --quiet -b 128 ten.wav xing.mp3"},
      {"noxing.mp3", "lame --quiet -t -b 128 ten.wav noxing.mp3"},
      {"vorbis.ogg", "ffmpeg -nostdin -i ten.wav -c:a libvorbis vorbis.ogg"},
      {"ten.opus", "ffmpeg -nostdin -i ten.wav -c:a libopus ten.opus"},
      {"ten.m4a", "ffmpeg -nostdin -i ten.wav -c:a aac -movflags +faststart ten.m4a"},
      {"ten.aac", "ffmpeg -nostdin -i ten.wav -c:a aac ten.aac"},
  };
  for (const TFormatCase& c : whole) {
    SCOPED_TRACE(c.file);
    if (*c.command) Make(c.command);
    const size_t wholeFrames = Decode(File(c.file), dir_).Frames();
    const std::string cut = CutCopy(c.file, 600);
    const std::vector<int16_t> expected = FfmpegSamples(cut, dir_);
    const TDecodedFile decoded = Decode(cut, dir_);
    ASSERT_TRUE(decoded.valid);
    EXPECT_EQ(decoded.printed, "");
    EXPECT_TRUE(decoded.damaged);
    EXPECT_EQ(decoded.Frames(), expected.size() / 2);
    EXPECT_GT(decoded.Frames(), wholeFrames / 2);
    EXPECT_LT(decoded.Frames(), wholeFrames * 7 / 10);
  }
}

// The Ogg pages after the last one a cut file keeps: one cut between two
// pages is damaged as one cut inside a page is.
TEST_F(DecodedFormats, AnOggFileCutBetweenItsPagesIsDamaged) {
  Make("ffmpeg -nostdin -i src.wav -c:a libvorbis vorbis.ogg");
  Bytes bytes = ReadFile(File("vorbis.ogg"));
  const std::string page = "OggS";
  const auto last = std::find_end(bytes.begin(), bytes.end(), page.begin(), page.end());
  ASSERT_NE(last, bytes.end());
  bytes.erase(last, bytes.end());
  WriteFile(File("between.ogg"), bytes);
  const TDecodedFile decoded = Decode(File("between.ogg"), dir_);
  ASSERT_TRUE(decoded.valid);
  EXPECT_TRUE(decoded.damaged);
  EXPECT_EQ(decoded.samples.size(), FfmpegSamples(File("between.ogg"), dir_).size());
  EXPECT_FALSE(Decode(File("vorbis.ogg"), dir_).damaged);
}

// A page lost from the middle of an Ogg stream: what follows the gap is
// decoded all the same, to nearly the whole length.
TEST_F(DecodedFormats, DecodingGoesOnPastAGapInAnOggStream) {
  Make("sox -n -r 44100 -c 2 -b 16 long.wav synth 20 sine 440 sine 660 gain -3");
  for (const char* command : {"ffmpeg -nostdin -i long.wav -c:a libvorbis long.ogg",
                              "ffmpeg -nostdin -i long.wav -c:a libopus long.opus"}) {
    SCOPED_TRACE(command);
    Make(command);
    const std::string name = std::string(command).substr(std::string(command).rfind(' ') + 1);
    Bytes bytes = ReadFile(File(name));
    std::vector<size_t> pages;
    const std::string page = "OggS";
    for (auto at = bytes.begin();
         (at = std::search(at, bytes.end(), page.begin(), page.end())) != bytes.end(); ++at)
      pages.push_back(static_cast<size_t>(at - bytes.begin()));
    ASSERT_GT(pages.size(), 10u);
    const size_t middle = pages.size() / 2;
    const size_t wholeFrames = Decode(File(name), dir_).Frames();
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(pages[middle]),
                bytes.begin() + static_cast<std::ptrdiff_t>(pages[middle + 1]));
    const std::string gapped = File("gap-" + name);
    WriteFile(gapped, bytes);
    const TDecodedFile decoded = Decode(gapped, dir_);
    ASSERT_TRUE(decoded.valid);
    EXPECT_TRUE(decoded.damaged);
    EXPECT_EQ(decoded.samples.size(), FfmpegSamples(gapped, dir_).size());
    EXPECT_GT(decoded.Frames(), wholeFrames * 9 / 10);
    EXPECT_LT(decoded.Frames(), wholeFrames);
  }
}

// MP3s of other rates and channel counts joined into one file: the second
// part is brought to the first one's format and keeps its own length, so
// the file lasts as long as both parts together.
TEST_F(DecodedFormats, JoinedMp3sOfOtherRatesAndChannelsLastAsLongAsBothParts) {
  Make(
      "sox src.wav -c 1 mono22.wav rate 22050 && sox src.wav -r 48000 src48.wav && "
      "sox src.wav -r 32000 src32.wav");
  Make(
      "lame --quiet -b 128 src.wav stereo44.mp3 && lame --quiet -b 64 mono22.wav mono22.mp3 && "
      "lame --quiet -b 128 src48.wav stereo48.mp3 && lame --quiet -b 128 src32.wav stereo32.mp3");
  const struct {
    const char* first;
    const char* second;
  } joins[] = {{"stereo44.mp3", "mono22.mp3"},
               {"mono22.mp3", "stereo44.mp3"},
               {"stereo32.mp3", "stereo48.mp3"}};
  for (const auto& join : joins) {
    SCOPED_TRACE(std::string(join.first) + " + " + join.second);
    Make(std::string("cat ") + join.first + " " + join.second + " > joined.mp3");
    const TDecodedFile first = Decode(File(join.first), dir_);
    const TDecodedFile second = Decode(File(join.second), dir_);
    const TDecodedFile joined = Decode(File("joined.mp3"), dir_);
    ASSERT_TRUE(joined.valid);
    EXPECT_EQ(joined.channels, first.channels);
    EXPECT_EQ(joined.rate, first.rate);
    const double both = static_cast<double>(first.Frames()) +
                        static_cast<double>(second.Frames()) * first.rate / second.rate;
    // The second part's own delay and padding stay in, as ffmpeg keeps them.
    EXPECT_NEAR(static_cast<double>(joined.Frames()), both, 0.02 * both);
    const double ffmpegFrames =
        static_cast<double>(FfmpegSamples(File("joined.mp3"), dir_).size()) / first.channels;
    EXPECT_NEAR(static_cast<double>(joined.Frames()), ffmpegFrames, 64);
  }
}

}  // namespace
}  // namespace tolmira
