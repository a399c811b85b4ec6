/*
 * Runs TFZStream on real files in temporary folders: it writes voices and inspects the bytes, or
 * builds dumps by hand and reads them back. The format pointer given to the constructor sets the
 * direction, a format to write and null to read. Written files are inspected after their stream is
 * destroyed, which is why many writers sit in an inner block. The dumps hold 1024-byte bank
 * blocks, then voice blocks with four 256-byte slots each, then the samples, and the offsets in
 * the tests follow from that order. Positions inside a voice slot count samples, while the
 * stream's sizes and positions count bytes.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "TestSupport.h"
#include "streams/FZStream.h"

namespace tolmira {
namespace {

using testsupport::Bytes;
using testsupport::ByteWriter;
using testsupport::FileSizeLimit;
using testsupport::FZDump;
using testsupport::FZVoiceFile;
using testsupport::kFZRate18000;
using testsupport::PutFZVoice;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// 36000 is one of the three rates a voice can have, so this format is stored without a change of
// rate.
const tWAVEFORMATEX kMono16At36000 = MakePcmFormat(1, 36000, 16);

// Samples 0, 1, 2, ... as little-endian 16-bit bytes, so every offset is recognisable.
Bytes Ramp(size_t samples, uint16_t first = 0) {
  // first lets one ramp carry on from another: Ramp(300) followed by Ramp(300, 300) gives the
  // bytes of Ramp(600). Values wrap after 65535.
  ByteWriter w;
  for (size_t i = 0; i < samples; ++i) w.U16(static_cast<uint16_t>(first + i));
  return w.Get();
}

// Returns the number of bytes the stream took, which can be less than the number offered.
int WriteAll(TFZStream& s, const Bytes& bytes) {
  return s.Write(bytes.data(), static_cast<int>(bytes.size()));
}

// The top byte is widened before its shift, because as an int a value of 0x80 or more would be
// shifted into the sign bit. The offset is not checked, so four bytes must exist there.
uint32_t U32At(const Bytes& b, size_t offset) {
  return b[offset] | (b[offset + 1] << 8) | (b[offset + 2] << 16) |
         (static_cast<uint32_t>(b[offset + 3]) << 24);
}
uint16_t U16At(const Bytes& b, size_t offset) {
  return static_cast<uint16_t>(b[offset] | (b[offset + 1] << 8));
}

// The stream is destroyed on return, so the caller gets the path of a finished file. With samples
// 0, Write is not called at all, which gives a shorter file than a Write that holds no whole
// sample.
std::string WriteVoiceFile(const TempDir& dir, const std::string& name, size_t samples,
                           uint32_t rate = 36000) {
  const std::string path = dir.File(name);
  const tWAVEFORMATEX format = MakePcmFormat(1, rate, 16);
  TFZStream s(path, &format);
  EXPECT_TRUE(s.IsWritable());
  if (samples > 0) WriteAll(s, Ramp(samples));
  return path;
}

// Overwrites in place and does not grow the file, so offset plus the size of bytes must lie within
// it.
void PutBytes(Bytes& file, size_t offset, const Bytes& bytes) {
  std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Reads from the current position until Read gives nothing more. A small request makes the stream
// carry its position over several reads.
Bytes ReadItem(TAudioStream& s, int request) {
  Bytes out;
  Bytes buffer(static_cast<size_t>(request));
  for (int n; (n = s.Read(buffer.data(), request)) > 0;)
    out.insert(out.end(), buffer.begin(), buffer.begin() + n);
  return out;
}

// --- format choice -------------------------------------------------------

TEST(FZStreamFormat, AdjustFormatMovesToTheNearestVoiceFormat) {
  struct Case {
    int rateIn, rateOut;
  };
  TempDir dir;
  const TFZStream stream(dir.File("a.fzv"), &kMono16At36000);
  // The limits lie midway between two rates: 27000 between 18000 and 36000, 13500 between 9000 and
  // 18000. A rate exactly on the limit goes to the lower one.
  for (Case c : {Case{44100, 36000},
                 {27001, 36000},
                 {27000, 18000},
                 {13501, 18000},
                 {13500, 9000},
                 {8000, 9000}}) {
    // All four start at values a voice cannot keep, so the checks show that each one is set.
    int channels = 2, rate = c.rateIn, bits = 8, fourth = 77;
    stream.AdjustFormat(channels, rate, bits, fourth);
    EXPECT_EQ(rate, c.rateOut) << c.rateIn;
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(fourth, 0);
  }
}

TEST(FZStreamFormat, WriterPicksTheRateCodeByThresholdAndReaderMapsItBack) {
  struct Case {
    uint32_t proposed;
    uint8_t code;
    uint32_t readBack;
  };
  TempDir dir;
  for (Case c : {Case{44100, 0, 36000},
                 {22050, 1, 18000},
                 {11025, 2, 9000},
                 {27000, 1, 18000},
                 {13500, 2, 9000},
                 {36000, 0, 36000}}) {
    const std::string path = WriteVoiceFile(dir, "r.fzv", 10, c.proposed);
    // The voice slot starts at offset 0 in a voice file, so its rate code is at 0xB1. Only the
    // code is stored, so a proposed 22050 comes back as 18000.
    EXPECT_EQ(ReadFile(path)[0xB1], c.code) << c.proposed;
    TFZStream s(path, nullptr);
    ASSERT_TRUE(s.IsValid());
    EXPECT_EQ(s.Format()->nSamplesPerSec, c.readBack) << c.proposed;
    EXPECT_EQ(s.Format()->nAvgBytesPerSec, 2 * c.readBack);
  }
}

// --- writing voice files ---------------------------------------------------

TEST(FZStreamWrite, ThousandSamplesGiveTheVoiceFileByteForByte) {
  TempDir dir;
  const tWAVEFORMATEX format = MakePcmFormat(1, 22050, 16);
  const std::string path = dir.File("kick.fzv");
  {
    TFZStream s(path, &format);
    ASSERT_TRUE(s.IsWritable());
    // A stream opened for writing has nothing to read: it is not valid and has no items or
    // description, even though it is writable.
    EXPECT_FALSE(s.IsValid());
    EXPECT_EQ(s.ItemCount(), 0);
    EXPECT_EQ(s.Description(), "");
    // The stream goes on reporting the proposed 22050, although the file gets the code for 18000.
    EXPECT_EQ(*s.Format(), format);
    EXPECT_EQ(WriteAll(s, Ramp(1000)), 2000);
    EXPECT_EQ(s.Position(), 2000);
  }
  EXPECT_EQ(ReadFile(path), FZVoiceFile(Ramp(1000), kFZRate18000, "kick"));
}

// The sampler shows 12 ASCII characters: the name of the file without its
// extension, accents taken off, anything else it cannot show as "_".
TEST(FZStreamWrite, NameFieldHoldsTwelveCharactersOfTheFileNameAndTwoZeroBytes) {
  struct Case {
    const char* file;
    const char* field;
  };
  TempDir dir;
  // Some literals are split before an e because a hex escape runs on through every hex digit after
  // it, so \xA9e would be read as one escape. The sharp s becomes two letters, a character of
  // three or four bytes becomes a single "_", and stray bytes become one "_" each.
  for (Case c : {Case{"kick.fzv", "kick        "},
                 {"pad take2.fzv", "pad take2   "},
                 {"bassdrum01-long.fzv", "bassdrum01-l"},
                 {"a", "a           "},
                 {"Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
                  "e.fzv",
                  "Creme brulee"},
                 {"Stra\xC3\x9F"
                  "e.fzv",
                  "Strasse     "},
                 {"\xE5\xA3\xB0 \xF0\x9F\x8E\xB9 x.fzv", "_ _ x       "},
                 {"bad\xFF\x80.fzv", "bad__       "},
                 {"tab\there.fzv", "tab_here    "}}) {
    // The field runs from 0xB2 up to 0xBE, 12 bytes padded with blanks.
    const Bytes file = ReadFile(WriteVoiceFile(dir, c.file, 1));
    EXPECT_EQ(std::string(file.begin() + 0xB2, file.begin() + 0xBE), c.field) << c.file;
    EXPECT_EQ(file[0xBE], 0) << c.file;
    EXPECT_EQ(file[0xBF], 0) << c.file;
  }
}

TEST(FZStreamWrite, FileGrowsInWholeBlocksAndCountsThem) {
  struct Case {
    size_t samples;
    size_t fileSize;
    uint16_t blocks;
  };
  TempDir dir;
  // A block holds 1024 bytes, or 512 samples. Sample 513 therefore opens a second block, and the
  // file is 1024 + 2 * 1024 = 3072 bytes long.
  for (Case c : {Case{1, 2048, 1}, {512, 2048, 1}, {513, 3072, 2}, {1000, 3072, 2}}) {
    const Bytes file = ReadFile(WriteVoiceFile(dir, "g.fzv", c.samples));
    EXPECT_EQ(file.size(), c.fileSize) << c.samples;
    EXPECT_EQ(U32At(file, 0x04), c.samples);
    EXPECT_EQ(U16At(file, 1012), c.blocks) << c.samples;
    // One more than the sample blocks, which equals the file size in units of 1024: 3072 bytes
    // give 3.
    EXPECT_EQ(U16At(file, 1010), c.blocks + 1);
  }
}

TEST(FZStreamWrite, WriteOfLessThanASampleLeavesTheVoiceEmpty) {
  TempDir dir;
  const std::string path = dir.File("e.fzv");
  {
    TFZStream s(path, &kMono16At36000);
    const uint8_t byte = 0x55;
    EXPECT_EQ(s.Write(&byte, 0), 0);
    // The single byte is taken and reported, but the counts work in whole samples, and 1 / 2 is 0.
    EXPECT_EQ(s.Write(&byte, 1), 1);
  }
  const Bytes file = ReadFile(path);
  // The byte still makes the file grow by a padded block, so the size alone does not tell that the
  // voice is empty.
  EXPECT_EQ(file.size(), 2048u);
  EXPECT_EQ(U32At(file, 0x04), 0u);
  EXPECT_EQ(U32At(file, 0x0C), 0u);
  EXPECT_EQ(U32At(file, 0x14), 0u);
  EXPECT_EQ(U16At(file, 1012), 0);
  EXPECT_EQ(TFZStream(path, nullptr).DataSize(), 0);
}

TEST(FZStreamWrite, SeveralWritesGiveTheSameFileAsOne) {
  // Two folders allow the same file name twice. The name is stored in the voice, so different
  // names would make the files differ.
  TempDir one, several;
  WriteVoiceFile(one, "v.fzv", 600);
  {
    TFZStream s(several.File("v.fzv"), &kMono16At36000);
    EXPECT_EQ(WriteAll(s, Ramp(300)), 600);
    // This write begins at byte 600, inside the first block, and must follow on directly, without
    // padding in between.
    EXPECT_EQ(WriteAll(s, Ramp(300, 300)), 600);
    EXPECT_EQ(s.Position(), 1200);
  }
  const Bytes file = ReadFile(several.File("v.fzv"));
  EXPECT_EQ(file, ReadFile(one.File("v.fzv")));
  EXPECT_EQ(U32At(file, 0x04), 600u);
  EXPECT_EQ(U16At(file, 1012), 2);
}

TEST(FZStreamWrite, RefusedFormatLeavesAnEmptyFile) {
  TempDir dir;
  // Differs from an accepted format in the tag alone, so nothing else can be the cause of the
  // refusal.
  tWAVEFORMATEX notPcm = kMono16At36000;
  notPcm.wFormatTag = 3;
  for (const tWAVEFORMATEX& format :
       {MakePcmFormat(2, 36000, 16), MakePcmFormat(1, 36000, 8), notPcm}) {
    const std::string path = dir.File("refused.fzv");
    {
      TFZStream s(path, &format);
      EXPECT_FALSE(s.IsWritable());
      // A refused stream can still be called: Write takes nothing and returns 0.
      EXPECT_EQ(WriteAll(s, Ramp(100)), 0);
    }
    EXPECT_TRUE(ReadFile(path).empty()) << format.nChannels << " " << format.wBitsPerSample;
  }
}

TEST(FZStreamWrite, ReadingStreamWritesNothing) {
  TempDir dir;
  const std::string path = WriteVoiceFile(dir, "v.fzv", 10);
  // The bytes are compared and not just the size, as a rewritten header would leave the size
  // unchanged.
  const Bytes before = ReadFile(path);
  {
    TFZStream s(path, nullptr);
    EXPECT_FALSE(s.IsWritable());
    EXPECT_EQ(WriteAll(s, Ramp(10)), 0);
  }
  EXPECT_EQ(ReadFile(path), before);
}

TEST(FZStreamWrite, ShortWriteIsReportedAndDescribedAsItIs) {
  TempDir dir;
  const std::string path = dir.File("full.fzv");
  int first = -1, second = -1;
  {
    TFZStream s(path, &kMono16At36000);
    ASSERT_TRUE(s.IsWritable());
    // Leaves room for 1024 bytes of header and 1000 bytes of samples. It is declared after the
    // stream, so it is destroyed first, before the stream closes the file.
    FileSizeLimit limit(1024 + 1000);
    // 2000 bytes are offered and 1000 fit. The header must then describe the 500 samples that
    // arrived, not the 1000 that were offered.
    first = WriteAll(s, Ramp(1000));
    second = WriteAll(s, Ramp(10));
  }
  EXPECT_EQ(first, 1000);
  EXPECT_EQ(second, 0);
  const Bytes file = ReadFile(path);
  EXPECT_EQ(U32At(file, 0x04), 500u);
  EXPECT_EQ(U32At(file, 0x0C), 500u);
  EXPECT_EQ(U16At(file, 1012), 1);
  TFZStream back(path, nullptr);
  ASSERT_TRUE(back.IsValid());
  EXPECT_EQ(back.DataSize(), 1000);
}

TEST(FZStreamWrite, FileThatTakesNoBytesIsNotWritable) {
  // On Linux this device opens normally but fails each write with "no space left". IsWritable can
  // therefore be false only if the constructor has tried to write.
  TFZStream s("/dev/full", &kMono16At36000);
  EXPECT_FALSE(s.IsWritable());
  EXPECT_EQ(WriteAll(s, Ramp(10)), 0);
}

TEST(FZStreamWrite, LongVoiceKeepsEverySampleAndTheBlockCountStopsAtItsLargest) {
  TempDir dir;
  const std::string path = dir.File("long.fzv");
  const Bytes chunk(1 << 20, 0x11);  // 1024 blocks
  {
    TFZStream s(path, &kMono16At36000);
    // 65 chunks of 1024 blocks are 66560 blocks, more than a 16-bit count can hold.
    for (int i = 0; i < 65; ++i) ASSERT_EQ(WriteAll(s, chunk), 1 << 20);
  }
  const Bytes file = ReadFile(path);
  // The count stops at FFFE rather than FFFF, so that the field at 1010, which is one larger,
  // still fits and does not wrap to 0.
  EXPECT_EQ(U16At(file, 1012), 0xFFFE);
  EXPECT_EQ(U16At(file, 1010), 0xFFFF);
  // The sample count has 32 bits and stays exact, so the voice's length must come from here and
  // not from the block count.
  EXPECT_EQ(U32At(file, 0x04), 65u * 1024 * 512);
  EXPECT_EQ(file.size(), 1024u + 65u * 1024 * 1024);
}

// --- reading ---------------------------------------------------------------

TEST(FZStreamRead, WrittenVoiceReadsBackAsOneItem) {
  TempDir dir;
  const std::string path = WriteVoiceFile(dir, "v.fzv", 1000, 22050);
  TFZStream s(path, nullptr);
  ASSERT_TRUE(s.IsValid());
  EXPECT_FALSE(s.IsWritable());
  EXPECT_EQ(s.ItemCount(), 1);
  EXPECT_EQ(s.ItemIndex(), 0);
  EXPECT_EQ(s.DataSize(), 2000) << "every sample written";
  EXPECT_EQ(*s.Format(), MakePcmFormat(1, 18000, 16));
  EXPECT_EQ(s.Description(),
            "Casio FZ Voice Dump file\r\rChannels: 1\rBits/Sample: 16\rSampling Frequency: 18000");
  // 2000 bytes in requests of 512 end with a short read of 464.
  EXPECT_EQ(ReadItem(s, 512), Ramp(1000));
}

TEST(FZStreamRead, VoiceFileWithoutSamplesHasOneEmptyItem) {
  TempDir dir;
  const std::string path = WriteVoiceFile(dir, "e.fzv", 0);
  // Without samples nothing is padded, so the file ends with the header at 1016. That is also the
  // shortest file accepted as valid.
  EXPECT_EQ(ReadFile(path).size(), 1016u);
  EXPECT_EQ(U16At(ReadFile(path), 1010), 0) << "no blocks: both counts 0";
  EXPECT_EQ(U16At(ReadFile(path), 1012), 0);
  TFZStream s(path, nullptr);
  ASSERT_TRUE(s.IsValid());
  EXPECT_EQ(s.ItemCount(), 1);
  EXPECT_EQ(s.DataSize(), 0);
  char buffer[16];
  EXPECT_EQ(s.Read(buffer, sizeof buffer), 0);
}

TEST(FZStreamRead, FullDumpFindsVoicesAfterBanksAndSamplesAfterVoiceBlocks) {
  TempDir dir;
  // Kind 0, two banks and five voices. The banks fill 0 to 2047 and the five voices need two
  // blocks, up to 4095, so the samples start at 4096 and the last 64 bytes hold 32 of them.
  Bytes file = FZDump(0, 2, 5, 4096 + 64);
  PutFZVoice(file, 2048, 0, 2, 0);  // voice 0: first block after the two banks
  PutFZVoice(file, 2048 + 256, 2, 3, 1);
  PutFZVoice(file, 3072, 10, 14, 2);  // voice 4: slot 0 of the second voice block
  PutBytes(file, 4096, Ramp(32, 0x100));
  const std::string path = dir.File("full.fzf");
  WriteFile(path, file);

  TFZStream s(path, nullptr);
  ASSERT_TRUE(s.IsValid());
  EXPECT_EQ(s.ItemCount(), 5);
  EXPECT_EQ(s.Description(),
            "Casio FZ Full Dump file\r\rNumber of banks: 2\rNumber of voices in bank: 5");
  // Item 0 is selected from the start, without a call to SelectItem.
  EXPECT_EQ(ReadItem(s, 100), Ramp(2, 0x100));
  s.SelectItem(1);
  EXPECT_EQ(s.Format()->nSamplesPerSec, 18000u);
  EXPECT_EQ(ReadItem(s, 100), Ramp(1, 0x102));
  s.SelectItem(4);
  EXPECT_EQ(s.ItemIndex(), 4);
  EXPECT_EQ(s.DataSize(), 8);
  EXPECT_EQ(s.Format()->nSamplesPerSec, 9000u);
  // Voice 4 runs from sample 10 to 14, so its first value is 0x10A. The odd request size must not
  // lose or repeat a byte.
  EXPECT_EQ(ReadItem(s, 3), Ramp(4, 0x10A));
}

// Each voice tells its sustain loop (by the sustain loop number), counted
// from the first sample it sounds, its original key and its name; a loop of
// length 0 or one outside the sound is none.
TEST(FZStreamRead, EachVoiceTellsItsLoopRootNoteAndName) {
  TempDir dir;
  // One bank block and one voice block come first, so the samples start at 2048, and the last 1000
  // bytes are 500 samples.
  Bytes file = FZDump(2, 1, 4, 2048 + 1000);
  const auto put32 = [&](size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) file[offset + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  // In the file the loop is counted from the start of all samples, like start and end, while the
  // expected loop is counted from the voice's own start. For the second voice, 150 to 250 less its
  // start of 100 gives 50 to 150.
  struct Voice {
    uint32_t start, end;
    uint8_t sustain;
    uint32_t loopStart, loopEnd;
    std::optional<TSampleLoop> loop;
  };
  const Voice voices[] = {
      {0, 100, 2, 40, 100, TSampleLoop{40, 100}},  // to the end of the sound
      {100, 300, 0, 150, 250, TSampleLoop{50, 150}},
      {300, 400, 1, 400, 400, std::nullopt},  // length 0 at the end: a one-shot
      {400, 600, 0, 450, 550, std::nullopt},  // the file ends at 500, before the loop does
  };
  for (size_t v = 0; v < 4; ++v) {
    const size_t slot = 1024 + 256 * v;
    PutFZVoice(file, slot, voices[v].start, voices[v].end, 0);
    // The byte at 0x12 picks one entry from the tables of loop starts at 0x14 and loop ends at
    // 0x34, four bytes each. Number 2 is therefore read from 0x1C and 0x3C.
    file[slot + 0x12] = voices[v].sustain;
    put32(slot + 0x14 + 4 * voices[v].sustain, voices[v].loopStart);
    put32(slot + 0x34 + 4 * voices[v].sustain, voices[v].loopEnd);
    file[slot + 0xB0] = static_cast<uint8_t>(48 + v);
    // Seven characters and five blanks fill the field of 12; the blanks must be gone when the name
    // is read.
    const std::string name = "VOICE " + std::to_string(v + 1) + "     ";
    std::copy(name.begin(), name.end(), file.begin() + static_cast<std::ptrdiff_t>(slot + 0xB2));
  }
  const std::string path = dir.File("bank.fzb");
  WriteFile(path, file);
  TFZStream s(path, nullptr);
  ASSERT_TRUE(s.IsValid());
  for (int v = 0; v < 4; ++v) {
    SCOPED_TRACE(v);
    s.SelectItem(v);
    const TSamplerInfo info = s.SamplerInfo();
    EXPECT_EQ(info.Loop, voices[v].loop);
    EXPECT_EQ(info.RootNote, 48 + v);
    EXPECT_EQ(info.Name, "VOICE " + std::to_string(v + 1));
  }
}

TEST(FZStreamRead, KindByteDecidesTheDescriptionNotTheExtension) {
  TempDir dir;
  const std::string voice = dir.File("voice.fzb");
  // A voice dump under the extension of a bank, and below a bank dump under that of a voice.
  std::filesystem::rename(WriteVoiceFile(dir, "v.fzv", 10), voice);
  // rfind with position 0 looks only at the start of the string, so this tests the prefix.
  EXPECT_EQ(TFZStream(voice, nullptr).Description().rfind("Casio FZ Voice Dump file\r\r", 0), 0u);

  Bytes bank = FZDump(2, 1, 3, 2048);
  const std::string path = dir.File("bank.fzv");
  WriteFile(path, bank);
  TFZStream s(path, nullptr);
  ASSERT_TRUE(s.IsValid());
  EXPECT_EQ(s.Description(), "Casio FZ Bank Dump file\r\rNumber of voices in bank: 3");
}

TEST(FZStreamRead, RecognisesOnlyWholeHeadersOfReadableKinds) {
  struct Case {
    const char* what;
    Bytes file;
    bool valid;
  };
  Bytes badId = FZDump(1, 0, 1, 1024);
  // Changes the last of the bytes before offset 1004 only, so the identifier has to be compared
  // that far.
  badId[1003] = 0x1D;
  Bytes truncated = FZDump(1, 0, 1, 1024);
  // One byte less than the shortest valid header, 1016.
  truncated.resize(1015);
  const Case cases[] = {
      {"kind 0", FZDump(0, 0, 1, 1024), true},
      {"kind 2", FZDump(2, 0, 1, 1024), true},
      {"kind 3", FZDump(3, 0, 1, 1024), false},
      {"kind 255", FZDump(255, 0, 1, 1024), false},
      {"identifier", badId, false},
      {"header cut short", truncated, false},
      {"64 voices", FZDump(2, 0, 64, 1024), true},
      {"65 voices", FZDump(2, 0, 65, 1024), false},
      {"255 voices", FZDump(0, 255, 255, 1024), false},
      {"empty file", Bytes{}, false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.File("h.fzb");
    WriteFile(path, c.file);
    TFZStream s(path, nullptr);
    // The 64-voice file has no room for all its voice blocks and is still valid, because validity
    // depends on the header alone. Voices that lie past the end show up as empty items.
    EXPECT_EQ(s.IsValid(), c.valid) << c.what;
    if (!c.valid) {
      EXPECT_EQ(s.ItemCount(), 0) << c.what;
      EXPECT_EQ(s.Description(), "") << c.what;
    }
  }
}

TEST(FZStreamRead, NoVoicesMeansNoItemsAndNothingToRead) {
  TempDir dir;
  const std::string path = dir.File("none.fzb");
  // No voices is a valid dump with an empty list, unlike an unreadable header, which makes the
  // stream invalid.
  WriteFile(path, FZDump(2, 1, 0, 2048));
  TFZStream s(path, nullptr);
  ASSERT_TRUE(s.IsValid());
  EXPECT_EQ(s.ItemCount(), 0);
  char buffer[8];
  EXPECT_EQ(s.Read(buffer, sizeof buffer), 0);
}

TEST(FZStreamRead, VoiceBlockPastTheEndOfTheFileIsAnEmptyItem) {
  TempDir dir;
  // Five voices declared: voice 4's block would start at 1024 (whole file
  // shorter) or end at 1216 (file cut inside it).
  for (size_t size : {1016u, 1100u}) {
    Bytes file = FZDump(2, 0, 5, size);
    // Voice 0 is complete at both sizes, so an empty item 4 is due to its own slot and not to the
    // file as a whole.
    PutFZVoice(file, 0, 0, 4, 1);
    // What there is of voice 4's block gives it a range; it still counts as missing.
    if (size > 1024) PutBytes(file, 1024 + 0x0C, ByteWriter().U32(4).Get());
    const std::string path = dir.File("short.fzb");
    WriteFile(path, file);
    TFZStream s(path, nullptr);
    ASSERT_TRUE(s.IsValid());
    ASSERT_EQ(s.ItemCount(), 5);
    s.SelectItem(4);
    EXPECT_EQ(s.ItemIndex(), 4);
    EXPECT_EQ(s.DataSize(), 0) << size;
    // The rate code of voice 4 would be at 1024 + 0xB1 = 1201, past the end at both sizes, so the
    // rate is 0.
    EXPECT_EQ(*s.Format(), MakePcmFormat(1, 0, 16)) << size;
    char buffer[8];
    EXPECT_EQ(s.Read(buffer, sizeof buffer), 0);
  }
}

TEST(FZStreamRead, SampleRangeIsCutToTheFileAndEndBelowStartGivesNothing) {
  TempDir dir;
  // There are no banks, so the voice block is at 0 and the samples start at 1024. The 20 bytes
  // there are 10 samples.
  Bytes file = FZDump(2, 0, 4, 1024 + 20);
  PutFZVoice(file, 0, 4, 0xFFFFFFFF, 0);  // runs far past the end
  PutFZVoice(file, 256, 0xFFFFFFF0, 0x10, 0);
  PutFZVoice(file, 512, 7, 3, 3);  // end below start; unknown rate code
  PutBytes(file, 1024, Ramp(10));
  const std::string path = dir.File("odd.fzb");
  WriteFile(path, file);

  TFZStream s(path, nullptr);
  ASSERT_TRUE(s.IsValid());
  // The end is cut to 10, which leaves samples 4 to 9, or 12 bytes.
  EXPECT_EQ(s.DataSize(), 12);
  EXPECT_EQ(ReadItem(s, 5), Ramp(6, 4));
  s.SelectItem(1);
  // The difference must be taken in 64 bits: in 32 bits, 0x10 - 0xFFFFFFF0 would wrap to 0x20 and
  // look like a sound of 32 samples.
  EXPECT_EQ(s.DataSize(), -2 * int64_t{0xFFFFFFE0});
  s.SelectItem(2);
  // 2 * (3 - 7) is -8. The negative size is reported as it is, but Read gives nothing and Seek
  // stays at 0.
  EXPECT_EQ(s.DataSize(), -8);
  EXPECT_EQ(s.Format()->nSamplesPerSec, 0u);
  char buffer[8];
  EXPECT_EQ(s.Read(buffer, sizeof buffer), 0);
  s.Seek(4);
  EXPECT_EQ(s.Position(), 0);
}

TEST(FZStreamRead, SelectItemOutOfRangeChangesNothing) {
  TempDir dir;
  Bytes file = FZDump(2, 0, 2, 1024 + 40);
  PutFZVoice(file, 0, 0, 4, 0);
  PutFZVoice(file, 256, 4, 10, 2);
  const std::string path = dir.File("two.fzb");
  WriteFile(path, file);
  TFZStream s(path, nullptr);
  s.SelectItem(1);
  char buffer[4];
  ASSERT_EQ(s.Read(buffer, sizeof buffer), 4);
  // 2 is the first index past the end and -1 the first below the range. The position of 4 must
  // survive too, so the call may not rewind before it checks the index.
  for (int index : {2, -1}) {
    s.SelectItem(index);
    EXPECT_EQ(s.ItemIndex(), 1);
    EXPECT_EQ(s.DataSize(), 12);
    EXPECT_EQ(s.Position(), 4);
    EXPECT_EQ(s.Format()->nSamplesPerSec, 9000u);
  }
}

TEST(FZStreamRead, ItemEndsByTheBytesDeliveredSinceItWasSelected) {
  TempDir dir;
  Bytes file = FZDump(2, 0, 1, 1024 + 32);
  // Five samples, so the item has 10 bytes, although the file holds 32 bytes of samples.
  PutFZVoice(file, 0, 0, 5, 0);
  PutBytes(file, 1024, Ramp(16));
  const std::string path = dir.File("ten.fzb");
  WriteFile(path, file);
  TFZStream s(path, nullptr);
  ASSERT_EQ(s.DataSize(), 10);

  Bytes buffer(16, 0xEE);
  EXPECT_EQ(s.Read(buffer.data(), 16), 10);
  Bytes expected = Ramp(5);
  expected.resize(16, 0xEE);  // nothing touched past the item
  EXPECT_EQ(buffer, expected);
  EXPECT_EQ(s.Read(buffer.data(), 16), 0);
  s.Seek(0);  // moves the position, not the count
  EXPECT_EQ(s.Read(buffer.data(), 16), 0);
  // Selecting the current item again starts its count afresh, so 4 and then 6 bytes make up the
  // 10.
  s.SelectItem(0);
  EXPECT_EQ(s.Read(buffer.data(), 4), 4);
  EXPECT_EQ(s.Read(buffer.data(), 16), 6);

  // Bytes of the item that the file no longer holds read as silence.
  std::filesystem::resize_file(path, 1024 + 4);
  s.SelectItem(0);
  buffer.assign(16, 0xEE);
  // The return value counts the 4 bytes the file still gave. The other 6 bytes of the item are set
  // to zero, and the buffer beyond the 10 stays untouched.
  EXPECT_EQ(s.Read(buffer.data(), 16), 4);
  expected = Ramp(2);
  expected.resize(10, 0);
  expected.resize(16, 0xEE);
  EXPECT_EQ(buffer, expected);
}

TEST(FZStreamRead, SeekLandsOnWholeSamples) {
  TempDir dir;
  TFZStream s(WriteVoiceFile(dir, "v.fzv", 10), nullptr);
  ASSERT_EQ(s.DataSize(), 20);
  // Seek takes bytes and rounds down to a whole sample. Byte 6 is the start of sample 3, whose low
  // byte is 3; an odd position would swap the halves of every sample after it.
  s.Seek(7);
  EXPECT_EQ(s.Position(), 6);
  char buffer[2];
  ASSERT_EQ(s.Read(buffer, 2), 2);
  EXPECT_EQ(buffer[0], 3);
  // A target past the end stops at the end of the item.
  s.Seek(500);
  EXPECT_EQ(s.Position(), 20);
}

TEST(FZFormat, IsAudioDumpFileByTheHeaderAlone) {
  TempDir dir;
  struct Case {
    const char* name;
    Bytes file;
    bool expected;
  };
  Bytes otherIdentifier = FZDump(1, 0, 1, 2048);
  // Flipping a single bit of the identifier is enough for a refusal.
  otherIdentifier[1000] ^= 1;
  const std::vector<Case> cases = {
      {"full.fzf", FZDump(0, 1, 1, 3072), true}, {"voice.fzv", FZDump(1, 0, 1, 2048), true},
      {"bank.fzb", FZDump(2, 1, 2, 3072), true}, {"effect.fze", FZDump(3, 0, 0, 1024), false},
      {"other.fzv", otherIdentifier, false},     {"short.fzv", Bytes(1010, 0), false}};
  for (const Case& c : cases) {
    WriteFile(dir.File(c.name), c.file);
    EXPECT_EQ(fz::IsAudioDumpFile(dir.File(c.name)), c.expected) << c.name;
  }
  // A file that cannot be opened gives false here, whereas the TFZStream constructor throws.
  EXPECT_FALSE(fz::IsAudioDumpFile(dir.File("missing.fzv")));
}

// --- construction and registration ----------------------------------------

TEST(FZStreamFile, UnopenableFileRaisesAnErrorNamingIt) {
  TempDir dir;
  const std::string missing = dir.File("missing.fzv");
  const std::string noFolder = dir.File("no/such/folder.fzv");
  // Written as try and catch so that the message can be examined; FAIL covers the case where
  // nothing is thrown and leaves the test.
  try {
    TFZStream s(missing, nullptr);
    FAIL() << "opened a missing file";
  } catch (const ECoreError& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot open file \"" + missing + "\""), std::string::npos)
        << e.what();
  }
  try {
    TFZStream s(noFolder, &kMono16At36000);
    FAIL() << "created a file in a missing folder";
  } catch (const ECoreError& e) {
    EXPECT_NE(std::string(e.what()).find(noFolder), std::string::npos) << e.what();
  }
  // A path that exists but is a folder must be refused like a missing file.
  EXPECT_THROW(TFZStream(dir.Path().string(), nullptr), ECoreError);
}

TEST(FZStreamFile, ClassCreatesFZStreamsAndRegistersTheThreeDumpKinds) {
  const TAudioStreamClass& cls = TFZStream::Class();
  EXPECT_EQ(cls.Name(), "TFZStream");
  // The same object must come back each time, because the format list entries below are compared
  // with it by address.
  EXPECT_EQ(&cls, &TFZStream::Class());
  TempDir dir;
  auto writer = cls.Create(dir.File("c.fzv"), &kMono16At36000);
  // Create returns a base class pointer, so the cast shows which type was really made.
  ASSERT_NE(dynamic_cast<TFZStream*>(writer.get()), nullptr);
  EXPECT_TRUE(writer->IsWritable());
  // Destroys the writer, so its file is finished before the reader opens it. No samples were
  // written, and the file is valid all the same.
  writer.reset();
  auto reader = cls.Create(dir.File("c.fzv"), nullptr);
  EXPECT_TRUE(reader->IsValid());

  TFormatList list;
  RegisterFZFormats(list);
  ASSERT_EQ(list.FormatCount(), 3);
  struct Row {
    const char* extension;
    const char* description;
    uint8_t flag;
  };
  // The entries are compared by index, so the order of these rows matters as well as their
  // content.
  const Row rows[] = {{"fzb", "Casio FZ Bank Dump files", 0},
                      {"fzf", "Casio FZ Full Dump files", 0},
                      {"fzv", "Casio FZ Voice Dump files", 1}};
  for (int i = 0; i < 3; ++i) {
    const auto& entry = list.Entries()[static_cast<size_t>(i)];
    EXPECT_EQ(entry.Extension, rows[i].extension);
    EXPECT_EQ(entry.Descriptor.Description, rows[i].description);
    EXPECT_EQ(entry.Descriptor.Flag, rows[i].flag);
    EXPECT_EQ(entry.Descriptor.StreamClass, &cls);
  }
  // Effect dumps are kind 3, which TFZStream does not accept, so their extension must not be
  // offered.
  EXPECT_FALSE(list.IsRegistered("fze"));
}

}  // namespace
}  // namespace tolmira
