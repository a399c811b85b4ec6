/*
 * Tests the WAV stream as reader, as writer and as front end to an optional decoder. For reading,
 * a test builds a file from RIFF chunks, opens it without a format and compares format, position
 * and samples; for writing, it passes a format and looks at the bytes on disk. A file the WAV path
 * refuses goes to the decoder if there is one, so a fake decoder that logs its calls shows when it
 * is asked and for what. The last tests cover how formats are registered and how class references
 * build streams.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "WavReading.h"
#include "streams/LittleEndian.h"
#include "streams/WavStream.h"

namespace tolmira {
namespace {

using testsupport::Bytes;
using testsupport::ByteWriter;
using testsupport::FileSizeLimit;
using testsupport::ReadFile;
using testsupport::RiffChunk;
using testsupport::RiffFile;
using testsupport::TempDir;
using testsupport::WavFile;
using testsupport::WavFormat;
using testsupport::WriteFile;

Bytes Pattern(size_t n, uint8_t seed = 0) { return testsupport::Pattern(n, 13, seed); }

Bytes FmtChunk(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  return RiffChunk("fmt ", WavFormat(tag, channels, rate, bits));
}

class WavStream : public ::testing::Test {
 protected:
  std::string Put(const std::string& name, const Bytes& bytes) {
    const std::string path = dir_.File(name);
    WriteFile(path, bytes);
    return path;
  }
  TempDir dir_;
};

TEST_F(WavStream, ReadsPcmOfAnyWidthAndChannelCount) {
  struct Case {
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
  };
  for (const Case& c : {Case{1, 22050, 8}, Case{2, 44100, 16}, Case{2, 48000, 24},
                        Case{6, 44100, 16}, Case{1, 96000, 32}}) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.bits) + " bits");
    // 600 bytes are a whole number of frames in each case, from 1 byte per frame up to 12 (6
    // channels of 2 bytes, 50 frames), so no case ends in a partial frame.
    const Bytes data = Pattern(600);
    TWavStreamB s(Put("pcm.wav", WavFile(1, c.channels, c.rate, c.bits, data)), nullptr, nullptr);
    ASSERT_TRUE(s.IsValid());
    EXPECT_FALSE(s.IsWritable());
    EXPECT_FALSE(s.IsDecoded());
    EXPECT_EQ(s.Format()->nChannels, c.channels);
    EXPECT_EQ(s.Format()->nSamplesPerSec, c.rate);
    EXPECT_EQ(s.Format()->wBitsPerSample, c.bits);
    EXPECT_EQ(s.Format()->nBlockAlign, c.channels * (c.bits / 8));
    EXPECT_EQ(s.DataSize(), 600);
    EXPECT_EQ(s.Description(), WavDescription(c.channels, c.bits, c.rate));
    EXPECT_EQ(ReadAll(s), data);
  }
}

TEST_F(WavStream, StereoDescriptionHasFiveLines) {
  TWavStreamB s(Put("s.wav", WavFile(1, 2, 44100, 16, Pattern(8))), nullptr, nullptr);
  // The text is spelled out instead of taken from WavDescription, so the wording that helper gives
  // to the other tests is pinned too. The blank line after the title counts as one of the five.
  EXPECT_EQ(s.Description(),
            "Wave file\r\rChannels: 2\rBits/Sample: 16\rSampling Frequency: 44100");
}

struct Refused {
  const char* name;
  Bytes file;
};

// Shared by the test without a decoder and the one that expects each file to be offered to it. The
// "data before fmt" entry has the same two chunks as a good file, only swapped: the order alone
// makes the WAV path refuse it.
std::vector<Refused> NotPcmWav() {
  const Bytes fmt = FmtChunk(1, 2, 44100, 16);
  const Bytes data = RiffChunk("data", Pattern(64));
  return {
      {"float, tag 3", WavFile(3, 2, 44100, 32, Pattern(64))},
      {"ADPCM, tag 2", WavFile(2, 1, 22050, 4, Pattern(64))},
      {"extensible, tag 0xFFFE", WavFile(0xFFFE, 2, 44100, 16, Pattern(64))},
      {"data before fmt", RiffFile("WAVE", {data, fmt})},
      {"no data chunk", RiffFile("WAVE", {fmt})},
      {"not RIFF", Pattern(200)},
      {"empty file", {}},
      {"PCM without channels", WavFile(1, 0, 44100, 16, Pattern(64))},
      {"PCM without rate", WavFile(1, 2, 0, 16, Pattern(64))},
  };
}

TEST_F(WavStream, RefusesWhatIsNotAPcmWavFileWithoutADecoder) {
  for (const Refused& c : NotPcmWav()) {
    SCOPED_TRACE(c.name);
    TWavStreamB s(Put("x.wav", c.file), nullptr, nullptr);
    EXPECT_FALSE(s.IsValid());
    EXPECT_FALSE(s.IsWritable());
    EXPECT_TRUE(s.Description().empty());
    uint8_t buffer[64];
    EXPECT_EQ(s.Read(buffer, sizeof buffer), 0);
  }
}

TEST_F(WavStream, UnopenableFileRaisesAnErrorNamingIt) {
  // The second path is a directory, which exists but can't be read as a file; it must raise the
  // same error as a missing one.
  for (const std::string& path : {dir_.File("missing.wav"), dir_.Path().string()}) {
    SCOPED_TRACE(path);
    try {
      TWavStreamB s(path, nullptr, nullptr);
      ADD_FAILURE() << "no error raised";
    } catch (const ECoreError& e) {
      EXPECT_NE(std::string(e.what()).find("\"" + path + "\""), std::string::npos) << e.what();
    }
  }
}

TEST_F(WavStream, ReadStopsAtTheEndOfTheDataChunk) {
  const Bytes data = Pattern(1000);
  // The LIST chunk behind the samples has its own seed, so a read of 4096 bytes that ran on past
  // the data chunk would show in both count and content.
  const Bytes file = RiffFile("WAVE", {FmtChunk(1, 2, 44100, 16), RiffChunk("data", data),
                                       RiffChunk("LIST", Pattern(300, 99))});
  TWavStreamB s(Put("a.wav", file), nullptr, nullptr);
  ASSERT_TRUE(s.IsValid());
  Bytes buffer(4096);
  ASSERT_EQ(s.Read(buffer.data(), 4096), 1000);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.begin()));
  EXPECT_EQ(s.Read(buffer.data(), 4096), 0);
  EXPECT_EQ(s.Position(), 1000);
  EXPECT_FALSE(s.Damaged());

  // A seek is limited to the data and rounded down to a whole frame. Frames are 4 bytes here, so
  // 502 becomes 4 * 125 = 500, and 1003 ends at 1000.
  s.Seek(1003);
  EXPECT_EQ(s.Position(), 1000);
  s.Seek(502);
  EXPECT_EQ(s.Position(), 500);
  ASSERT_EQ(s.Read(buffer.data(), 100), 100);
  EXPECT_TRUE(std::equal(data.begin() + 500, data.begin() + 600, buffer.begin()));
  EXPECT_EQ(s.Position(), 600);
}

// A file cut short is damaged; one whose recorder could not tell the length
// (the size of all ones) is not.
TEST_F(WavStream, DataChunkRunningPastTheEndYieldsTheBytesThatExist) {
  const Bytes data = Pattern(300);
  for (const auto& [declared, damaged] : {std::pair{5000u, true}, {0xFFFFFFFFu, false}}) {
    SCOPED_TRACE(declared);
    TWavStreamB s(Put("cut.wav", RiffFile("WAVE", {FmtChunk(1, 1, 8000, 8),
                                                   RiffChunk("data", data, declared)})),
                  nullptr, nullptr);
    ASSERT_TRUE(s.IsValid());
    EXPECT_EQ(s.DataSize(), 300);
    EXPECT_EQ(ReadAll(s), data);
    EXPECT_EQ(s.Damaged(), damaged);
  }
}

TEST_F(WavStream, HasOneItemAndSelectingAnotherChangesNothing) {
  TWavStreamB s(Put("a.wav", WavFile(1, 2, 44100, 16, Pattern(400))), nullptr, nullptr);
  uint8_t buffer[40];
  s.Read(buffer, sizeof buffer);
  const tWAVEFORMATEX before = *s.Format();
  EXPECT_EQ(s.ItemCount(), 1);
  s.SelectItem(3);
  EXPECT_EQ(s.ItemIndex(), 0);
  EXPECT_EQ(*s.Format(), before);
  EXPECT_EQ(s.DataSize(), 400);
  EXPECT_EQ(s.Position(), 40);
}

// A WAV file's 44 bytes before data of this size.
Bytes ExpectedHeader(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t dataSize) {
  // 36 is what RIFF counts before the samples: 4 for WAVE, 8 + 16 for fmt and 8 for the data
  // chunk's header. With the 8 bytes of the RIFF header itself that makes 44. The data chunk gets
  // no body, only the declared size.
  return RiffFile("WAVE", {FmtChunk(1, channels, rate, bits), RiffChunk("data", {}, dataSize)},
                  36 + dataSize);
}

TEST_F(WavStream, CreatesACompleteWavFileAfterEveryWrite) {
  tWAVEFORMATEX format = MakePcmFormat(1, 36000, 16);
  format.nBlockAlign = 7;  // the header computes its own
  format.nAvgBytesPerSec = 1;
  const std::string path = dir_.File("new.wav");
  const Bytes first = Pattern(1000, 1), second = Pattern(1000, 2);
  {
    TWavStreamB s(path, &format, nullptr);
    ASSERT_TRUE(s.IsWritable());
    EXPECT_FALSE(s.IsValid());
    // A writing stream counts its position from the start of the file, header included, unlike a
    // reading one, which counts from the first sample.
    EXPECT_EQ(s.Position(), 44);
    EXPECT_EQ(s.Description(), WavDescription(1, 16, 36000));
    EXPECT_EQ(ReadFile(path), ExpectedHeader(1, 36000, 16, 0));

    ASSERT_EQ(s.Write(first.data(), 1000), 1000);
    // Read while the stream is still open: the sizes in the header must match the samples after
    // each write, without waiting for the stream to close.
    EXPECT_EQ(ReadFile(path),
              ByteWriter().Append(ExpectedHeader(1, 36000, 16, 1000)).Append(first).Get());
    s.Seek(0);  // must not let samples land on the header
    ASSERT_EQ(s.Write(second.data(), 1000), 1000);
    EXPECT_EQ(s.Position(), 2044);
  }
  const Bytes expected =
      ByteWriter().Append(ExpectedHeader(1, 36000, 16, 2000)).Append(first).Append(second).Get();
  ASSERT_EQ(expected.size(), 2044u);
  EXPECT_EQ(ReadFile(path), expected);
  // The header after 2000 bytes: RIFF size 2044 - 8 = 2036, block align 2 for 16-bit mono, and
  // 36000 * 2 = 72000 bytes per second, in place of the 7 and 1 given in the format.
  EXPECT_EQ(GetU32(expected.data() + 4), 2036u);
  EXPECT_EQ(GetU16(expected.data() + 32), 2);
  EXPECT_EQ(GetU32(expected.data() + 28), 72000u);

  TWavStreamB back(path, nullptr, nullptr);
  ASSERT_TRUE(back.IsValid());
  EXPECT_EQ(ReadAll(back), ByteWriter().Append(first).Append(second).Get());
}

TEST_F(WavStream, RefusedFormatCreatesNoFile) {
  struct Case {
    const char* name;
    tWAVEFORMATEX format;
  };
  tWAVEFORMATEX adpcm = MakePcmFormat(1, 22050, 4), floats = MakePcmFormat(2, 44100, 32);
  adpcm.wFormatTag = 2;
  floats.wFormatTag = 3;
  for (const Case& c : {Case{"tag 2", adpcm}, Case{"tag 3", floats},
                        Case{"no channels", MakePcmFormat(0, 44100, 16)},
                        Case{"no rate", MakePcmFormat(1, 0, 16)}}) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.File("refused.wav");
    // The format has to be judged before the file is created, so that a refusal leaves nothing on
    // disk.
    TWavStreamB s(path, &c.format, nullptr);
    EXPECT_FALSE(s.IsWritable());
    EXPECT_FALSE(s.IsValid());
    const Bytes samples = Pattern(10);
    EXPECT_EQ(s.Write(samples.data(), 10), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

TEST_F(WavStream, ReadingStreamWritesNothing) {
  const Bytes file = WavFile(1, 1, 8000, 16, Pattern(20));
  const std::string path = Put("r.wav", file);
  TWavStreamB s(path, nullptr, nullptr);
  const Bytes samples = Pattern(10);
  EXPECT_EQ(s.Write(samples.data(), 10), 0);
  EXPECT_EQ(ReadFile(path), file);
}

TEST_F(WavStream, ShortWriteReportsTheBytesOnDiskAndKeepsTheHeaderTrue) {
  const tWAVEFORMATEX format = MakePcmFormat(1, 36000, 16);
  const std::string path = dir_.File("full.wav");
  const Bytes samples = Pattern(1000);
  {
    // The limit is declared before the stream, so the stream is destroyed first, with the limit
    // still in force. Of 1500 bytes the header takes 44 and the first write 1000, which leaves 456
    // for the second and none for the third.
    FileSizeLimit limit(1500);
    TWavStreamB s(path, &format, nullptr);
    ASSERT_TRUE(s.IsWritable());
    EXPECT_EQ(s.Write(samples.data(), 1000), 1000);
    EXPECT_EQ(s.Write(samples.data(), 1000), 456);
    EXPECT_EQ(s.Write(samples.data(), 1000), 0);
  }
  const Bytes file = ReadFile(path);
  ASSERT_EQ(file.size(), 1500u);
  // The sizes count what reached the disk, not what was asked for: 1500 - 8 = 1492 and 1500 - 44 =
  // 1456.
  EXPECT_EQ(GetU32(file.data() + 4), 1492u);
  EXPECT_EQ(GetU32(file.data() + 40), 1456u);

  {
    // Not even the 44 header bytes fit, so the stream must not offer itself for writing.
    FileSizeLimit limit(20);
    TWavStreamB s(dir_.File("header.wav"), &format, nullptr);
    EXPECT_FALSE(s.IsWritable());
    EXPECT_EQ(s.Write(samples.data(), 1000), 0);
  }
}

TEST(WavStreamFormat, AdjustFormatKeepsWhatAWavFileCanHold) {
  struct Case {
    int channels, bits, wantChannels, wantBits;
  };
  TempDir dir;
  const tWAVEFORMATEX pcm = MakePcmFormat(1, 8000, 16);
  TWavStreamB s(dir.File("a.wav"), &pcm, nullptr);
  for (const Case& c :
       {Case{6, 16, 2, 16}, Case{1, 16, 1, 16}, Case{2, 16, 2, 16}, Case{2, 11, 2, 8},
        Case{2, 8, 2, 8}, Case{2, 12, 2, 16}, Case{2, 20, 2, 16}, Case{2, 24, 2, 16}}) {
    int channels = c.channels, rate = 12345, bits = c.bits, fourth = 7;
    // The arguments are changed in place. Six channels become 2; bits go to 8 or 16, with the step
    // between 11 and 12. The rate passes through and the fourth value is cleared to 0.
    s.AdjustFormat(channels, rate, bits, fourth);
    EXPECT_EQ(channels, c.wantChannels) << c.channels;
    EXPECT_EQ(bits, c.wantBits) << c.bits;
    EXPECT_EQ(rate, 12345);
    EXPECT_EQ(fourth, 0);
  }
}

// A decoder that hands out counted bytes and records what it was asked.
struct TDecoderLog {
  std::vector<std::string> opened;
  std::vector<std::string> calls;
};

class TFakeDecodedStream : public TDecodedStream {
 public:
  // length is what the stream claims, available what it really delivers; keeping them apart lets a
  // test use a decoder whose claim is wrong. The log is held by reference, so the decoder that
  // owns it must outlive the stream.
  TFakeDecodedStream(TDecoderLog& log, int channels, int64_t length, int64_t available)
      : log_(log), channels_(channels), length_(length), available_(available) {}
  int Channels() const override { return channels_; }
  int BitsPerSample() const override { return 16; }
  int SampleRate() const override { return 44100; }
  int64_t Length() const override { return length_; }
  int64_t GetPosition() const override { return position_; }
  bool SetPosition(int64_t position) override {
    log_.calls.push_back("SetPosition " + std::to_string(position));
    position_ = position;
    return true;
  }
  int GetData(void* buffer, int count) override {
    log_.calls.push_back("GetData " + std::to_string(count));
    // The end is reported as -1, not 0, so the stream under test has to turn a negative count into
    // an ordinary end of data.
    if (position_ >= available_) return -1;
    const int n = static_cast<int>(std::min<int64_t>(count, available_ - position_));
    auto* out = static_cast<uint8_t*>(buffer);
    // Each byte is the low 8 bits of its own position, so a read from the wrong place shows:
    // position 4000 gives 4000 - 15 * 256 = 160.
    for (int i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(position_ + i);
    position_ += n;
    return n;
  }

 private:
  TDecoderLog& log_;
  int channels_;
  int64_t length_, available_;
  int64_t position_ = 0;
};

class TFakeDecoder : public TDecoder {
 public:
  std::unique_ptr<TDecodedStream> Open(std::shared_ptr<TByteSource>,
                                       std::string_view name) const override {
    // Logged before the refusal, so a test can tell a decoder that was asked and declined from one
    // that was never asked.
    log.opened.push_back(std::string(name));
    if (refuse) return nullptr;
    return std::make_unique<TFakeDecodedStream>(log, channels, length, available);
  }
  mutable TDecoderLog log;
  bool refuse = false;
  int channels = 2;
  int64_t length = 8000;
  int64_t available = 8000;
};

TEST_F(WavStream, OffersOnlyWhatTheWavPathRefusesToTheDecoder) {
  TFakeDecoder decoder;
  decoder.refuse = true;
  TWavStreamB pcm(Put("pcm.wav", WavFile(1, 2, 44100, 16, Pattern(8))), nullptr, &decoder);
  EXPECT_TRUE(pcm.IsValid());
  EXPECT_TRUE(decoder.log.opened.empty());
  for (const Refused& c : NotPcmWav()) {
    SCOPED_TRACE(c.name);
    decoder.log.opened.clear();
    const std::string path = Put("x.wav", c.file);
    TWavStreamB s(path, nullptr, &decoder);
    EXPECT_FALSE(s.IsValid());
    EXPECT_EQ(decoder.log.opened, std::vector<std::string>{path});
  }
}

TEST_F(WavStream, DecodedFileTakesItsFormatFromTheDecoder) {
  TFakeDecoder decoder;
  for (int channels : {2, 1, 6}) {
    decoder.channels = channels;
    TWavStreamB s(Put("song.mp3", Pattern(100)), nullptr, &decoder);
    ASSERT_TRUE(s.IsValid());
    EXPECT_TRUE(s.IsDecoded());
    const tWAVEFORMATEX& f = *s.Format();
    EXPECT_EQ(f, MakePcmFormat(static_cast<uint16_t>(channels), 44100, 16));
    EXPECT_EQ(f.nBlockAlign, 2 * channels);
    EXPECT_EQ(f.nAvgBytesPerSec, 88200u * static_cast<uint32_t>(channels));
    EXPECT_EQ(s.DataSize(), 8000);
    EXPECT_EQ(s.Description(), WavDescription(channels, 16, 44100));
  }
}

// A file the decoder reads instead of the WAV path (an extensible one, as
// sox writes 24-bit files) keeps the loop and note of its smpl chunk.
TEST_F(WavStream, ADecodedRiffFileKeepsItsSamplerChunk) {
  TFakeDecoder decoder;
  ByteWriter smpl;
  // The nine header words: the fourth is the note, 70, and the eighth the number of loops, 1.
  // 20833 is the length of one sample at 48000 Hz in nanoseconds.
  smpl.U32(0).U32(0).U32(20833).U32(70).U32(0).U32(0).U32(0).U32(1).U32(0);
  // The loop's third and fourth words are its first and last sample, both inclusive. TSampleLoop
  // ends one past the last, so 480 to 959 is read as {480, 960}.
  smpl.U32(0).U32(0).U32(480).U32(959).U32(0).U32(0);
  const std::string path = Put(
      "ext24.wav", RiffFile("WAVE", {FmtChunk(0xFFFE, 1, 48000, 24), RiffChunk("data", Pattern(96)),
                                     RiffChunk("smpl", smpl.Get())}));
  TWavStreamB s(path, nullptr, &decoder);
  ASSERT_TRUE(s.IsDecoded());
  EXPECT_EQ(s.SamplerInfo().RootNote, 70);
  EXPECT_EQ(s.SamplerInfo().Loop, (TSampleLoop{480, 960}));
}

// The smpl chunk follows the samples and moves with them; whatever is given
// last is what the file holds, and its RIFF size counts every byte.
TEST_F(WavStream, TheSamplerChunkFollowsTheSamplesAndNothingStaysBehindIt) {
  const tWAVEFORMATEX format = MakePcmFormat(1, 36000, 16);
  TSamplerInfo looped;
  looped.RootNote = 61;
  looped.Loop = TSampleLoop{10, 20};
  TSamplerInfo noteOnly;
  noteOnly.RootNote = 62;
  struct Case {
    const char* name;
    std::vector<TSamplerInfo> infos;
    // 36 bytes of fixed fields and 24 for the loop; with neither note nor loop the chunk is left
    // out altogether.
    size_t chunkSize;  // 0: no chunk
  };
  const Case cases[] = {
      {"a loop", {looped}, 36 + 24},
      {"a loop, then only a note", {looped, noteOnly}, 36},
      {"a loop, then nothing", {looped, TSamplerInfo{}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.File("out.wav");
    {
      TWavStreamB s(path, &format, nullptr);
      ASSERT_EQ(s.Write(Pattern(40).data(), 40), 40);
      // Given once between the writes, so the chunk already stands behind 40 bytes when 60 more
      // arrive and has to make way for them.
      s.SetSamplerInfo(c.infos.front());
      ASSERT_EQ(s.Write(Pattern(60).data(), 60), 60);
      // A later call replaces the earlier one. The chunk shrinks from 60 to 36 bytes or vanishes,
      // and the file must be cut to match, or old bytes would stay at its end.
      for (const TSamplerInfo& info : c.infos) s.SetSamplerInfo(info);
      EXPECT_TRUE(s.IsWritable());
    }
    const Bytes file = ReadFile(path);
    const size_t chunk = c.chunkSize == 0 ? 0 : 8 + c.chunkSize;
    ASSERT_EQ(file.size(), 44u + 100u + chunk);
    EXPECT_EQ(GetU32(file.data() + 4), file.size() - 8);
    EXPECT_EQ(GetU32(file.data() + 40), 100u);
    if (chunk == 0) continue;
    EXPECT_EQ(std::string(file.begin() + 144, file.begin() + 148), "smpl");
    EXPECT_EQ(GetU32(file.data() + 148), c.chunkSize);
    EXPECT_EQ(GetU32(file.data() + 152 + 12), c.infos.back().RootNote.value());
    TWavStreamB back(path, nullptr, nullptr);
    EXPECT_EQ(back.SamplerInfo().Loop, c.infos.back().Loop);
  }
}

TEST_F(WavStream, DecodedReadMovesTheDecoderOnlyWhenPositionsDiffer) {
  TFakeDecoder decoder;
  TWavStreamB s(Put("song.mp3", Pattern(100)), nullptr, &decoder);
  ASSERT_TRUE(s.IsDecoded());
  uint8_t buffer[1000];
  ASSERT_EQ(s.Read(buffer, 1000), 1000);
  ASSERT_EQ(s.Read(buffer, 1000), 1000);
  // No SetPosition between the two reads: the decoder already stands where the stream goes on, so
  // moving it would be wasted work.
  EXPECT_EQ(decoder.log.calls, (std::vector<std::string>{"GetData 1000", "GetData 1000"}));
  decoder.log.calls.clear();
  s.Seek(4000);
  ASSERT_EQ(s.Read(buffer, 100), 100);
  EXPECT_EQ(buffer[0], static_cast<uint8_t>(4000));
  EXPECT_EQ(decoder.log.calls, (std::vector<std::string>{"SetPosition 4000", "GetData 100"}));
  EXPECT_EQ(s.Position(), 4100);
}

TEST_F(WavStream, DecodedReadRunsUntilTheDecoderHasNoMore) {
  TFakeDecoder decoder;
  decoder.length = 40;  // the length the decoder reports does not end the data
  decoder.available = 100;
  TWavStreamB s(Put("song.ogg", Pattern(100)), nullptr, &decoder);
  uint8_t buffer[4096];
  EXPECT_EQ(s.Read(buffer, sizeof buffer), 100);
  EXPECT_EQ(s.Read(buffer, sizeof buffer), 0);  // the decoder's -1
  EXPECT_EQ(s.Position(), 100);
}

TEST_F(WavStream, ImplausibleDecodedFormatIsNotValid) {
  TFakeDecoder decoder;
  // Zero channels would make frames of zero bytes, so the stream has to check the decoder's
  // figures before it calls itself valid.
  decoder.channels = 0;
  TWavStreamB s(Put("song.mp3", Pattern(100)), nullptr, &decoder);
  EXPECT_FALSE(s.IsValid());
}

TEST(WavFormats, CompressedFormatsAreRegisteredOnlyWithADecoder) {
  TFakeDecoder decoder;
  TFormatList with, without;
  RegisterWavFormats(with, &decoder);
  RegisterWavFormats(without, nullptr);

  const TAudioStreamClass& decoding = TWavStreamB::Class(&decoder);
  // Both classes carry the same name, so only their addresses tell them apart. Asking again with
  // the same decoder has to return the same object, because the registry's entries are compared by
  // pointer.
  const TAudioStreamClass& plain = TWavStreamB::Class(nullptr);
  EXPECT_NE(&decoding, &plain);
  EXPECT_EQ(&TWavStreamB::Class(&decoder), &decoding);
  EXPECT_EQ(decoding.Name(), "TWavStreamB");
  EXPECT_EQ(plain.Name(), "TWavStreamB");

  // The registry's order: by extension.
  struct Expected {
    const char* ext;
    const char* description;
    uint8_t flag;
  };
  const std::vector<Expected> all = {
      {"aac", "AAC audio files", 0},     {"aif", "AIFF audio files", 0},
      {"aifc", "AIFF-C audio files", 0}, {"aiff", "AIFF audio files", 0},
      {"flac", "FLAC audio files", 0},   {"m4a", "MPEG-4 audio files", 0},
      {"mp1", "mp1 audio files", 0},     {"mp2", "mp2 audio files", 0},
      {"mp3", "mp3 audio files", 0},     {"mp4", "MPEG-4 audio files", 0},
      {"oga", "Ogg audio files", 0},     {"ogg", "ogg audio files", 0},
      {"opus", "Opus audio files", 0},   {"wav", "Wave files", 1}};
  ASSERT_EQ(with.FormatCount(), static_cast<int>(all.size()));
  for (size_t i = 0; i < all.size(); ++i) {
    const TFormatList::Entry& e = with.Entries()[i];
    EXPECT_EQ(e.Extension, all[i].ext);
    EXPECT_EQ(e.Descriptor.Description, all[i].description);
    EXPECT_EQ(e.Descriptor.Flag, all[i].flag);
    EXPECT_EQ(e.Descriptor.StreamClass, &decoding);
  }
  ASSERT_EQ(without.FormatCount(), 1);
  // Asked in capitals although it is listed as wav: the lookup ignores case.
  EXPECT_EQ(without.FindFormat("WAV"), &plain);
  EXPECT_EQ(without.Entries()[0].Descriptor.Flag, 1);
  for (const Expected& e : all)
    EXPECT_EQ(without.IsRegistered(e.ext), std::string(e.ext) == "wav") << e.ext;
}

TEST(WavFormats, ClassReferenceBuildsStreamsWithItsDecoder) {
  TempDir dir;
  const std::string path = dir.File("song.wav");
  WriteFile(path, Pattern(64));
  TFakeDecoder decoder;
  // The file is named .wav but holds no RIFF data, so whether it is valid depends on the class's
  // decoder and not on the extension.
  EXPECT_TRUE(TWavStreamB::Class(&decoder).Create(path, nullptr)->IsValid());
  EXPECT_EQ(decoder.log.opened, std::vector<std::string>{path});
  EXPECT_FALSE(TWavStreamB::Class(nullptr).Create(path, nullptr)->IsValid());

  const tWAVEFORMATEX pcm = MakePcmFormat(2, 44100, 16);
  EXPECT_TRUE(TWavStreamB::Class(nullptr).Create(dir.File("out.wav"), &pcm)->IsWritable());
}

}  // namespace
}  // namespace tolmira
