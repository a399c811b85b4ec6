/*
 * Runs the conversions between sounds and sampler voices on files in a temporary folder and checks
 * the bytes that come out. A test writes its source, converts it under an overwrite policy, then
 * reads the result at fixed offsets or through TAudio. Answers supplies the policy where a
 * question may come and records what was asked; kKeep serves where none should. A source that
 * makes no sense or an output that may not be replaced comes back as a result with a text, while a
 * file that cannot be opened, created or written raises ECoreError.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "audio/Audio.h"
#include "convert/Conversions.h"
#include "convert/SamplerFootprint.h"
#include "streams/FZStream.h"
#include "streams/FileStream.h"
#include "streams/LittleEndian.h"
#include "voice/VoiceSamples.h"

namespace tolmira {
namespace {

using testsupport::Bytes;
using testsupport::ByteWriter;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
using testsupport::WriteWav;

// Answers every replace question alike and keeps the questions.
struct Answers {
  // The callback keeps a pointer to this object, so a copy would still record its questions in the
  // original; make one and leave it in place. The vector is declared first and so exists before
  // the policy that fills it.
  explicit Answers(TReplaceAnswer answer)
      : policy(TOverwritePolicy::Asking([this, answer](const std::string& question) {
          questions.push_back(question);
          return answer;
        })) {}
  std::vector<std::string> questions;
  TOverwritePolicy policy;
};

// Never asks: when the output name is taken, the next free numbered name is used.
const TOverwritePolicy kKeep = TOverwritePolicy::Keeping();

// The offset counts bytes, not samples; the cast gives the 16-bit pattern its sign.
int16_t S16At(const Bytes& b, size_t offset) {
  return static_cast<int16_t>(GetU16(b.data() + offset));
}

// A rate of 0 leaves the choice to the conversion: the tests below get 36000 Hz for a source at
// 44100 and 9000 Hz for one at 11025.
TWavToFZOptions Options(bool resample, uint32_t rate = 0,
                        TSamplerMemory memory = TSamplerMemory::sm2M) {
  TWavToFZOptions options;
  options.Resample = resample;
  options.Rate = rate;
  options.Memory = memory;
  return options;
}

// Wav -> FZ for every sound the registry reads, by its extension in any
// case; FZ -> Wav wherever ".fzv" is in the path.
TEST(ConvertEnabling, OffersWavToFZForEverySoundAndFZToWavForAVoiceDump) {
  struct Case {
    const char* path;
    bool wavToFZ, fzToWav, fzToSfz, sfzToFZ;
  };
  // For sounds the extension of the file itself decides: bell.mp3 in clips.wav is offered as an
  // MP3, while take in in.wav is offered nothing. Bank and full dumps can become an SFZ but not a
  // WAV file.
  const Case cases[] = {
      {"", false, false, false, false},
      {"/music/Song.WAV", true, false, false, false},
      {"/music/My Pad (take 2).Wav", true, false, false, false},
      {"/clips.wav/bell.mp3", true, false, false, false},
      {"/s/Loop.AIFF", true, false, false, false},
      {"/s/a.aif", true, false, false, false},
      {"/s/b.aifc", true, false, false, false},
      {"/s/c.Flac", true, false, false, false},
      {"/s/d.m4a", true, false, false, false},
      {"/s/e.MP4", true, false, false, false},
      {"/s/f.aac", true, false, false, false},
      {"/s/g.opus", true, false, false, false},
      {"/s/h.oga", true, false, false, false},
      {"/s/i.ogg", true, false, false, false},
      {"/s/j.mp1", true, false, false, false},
      {"/in.wav/take", false, false, false, false},
      {"/in.wav/notes.txt", false, false, false, false},
      {"/s/kick.fzv", false, true, true, false},
      {"/s/bank.fzb", false, false, true, false},
      {"/s/full.fzf", false, false, true, false},
      {"/s/VOICE.FZV", false, true, true, false},
      {"/s/Piano.SFZ", false, false, false, true},
      {"/s.sfz/piano.txt", false, false, false, false},
  };
  for (const Case& c : cases) {
    TConvertEnabling e = ConvertEnabling(c.path);
    EXPECT_EQ(e.WavToFZ, c.wavToFZ) << c.path;
    EXPECT_EQ(e.FZToWav, c.fzToWav) << c.path;
    EXPECT_EQ(e.FZToSfz, c.fzToSfz) << c.path;
    EXPECT_EQ(e.SfzToFZ, c.sfzToFZ) << c.path;
  }
}

TEST(ChooseOutputName, AsksBeforeReplacingAndCountsUpOnNo) {
  TempDir dir;
  const std::string source = dir.File("kick.wav");
  // The name is free, so the policy plays no part yet.
  EXPECT_EQ(ChooseOutputName(source, ".fzv", kKeep).Path, dir.File("kick.fzv"));

  WriteFile(dir.File("kick.fzv"), {1});
  {
    Answers yes(TReplaceAnswer::Replace);
    TOutputName name = ChooseOutputName(source, ".fzv", yes.policy);
    EXPECT_EQ(name.Path, dir.File("kick.fzv"));
    EXPECT_TRUE(name.ReplaceExisting);
    EXPECT_EQ(yes.questions, (std::vector<std::string>{"The file " + dir.File("kick.fzv") +
                                                       " already exists, do you want to replace "
                                                       "it?"}));
  }
  // With 0 to 4 taken, the count reaches 5. The question is about the plain name alone; numbered
  // names in use are passed over silently.
  for (int i = 0; i < 5; ++i) WriteFile(dir.File("kick" + std::to_string(i) + ".fzv"), {1});
  Answers no(TReplaceAnswer::Keep);
  TOutputName name = ChooseOutputName(source, ".fzv", no.policy);
  EXPECT_EQ(name.Path, dir.File("kick5.fzv"));
  EXPECT_FALSE(name.ReplaceExisting);
  EXPECT_EQ(no.questions.size(), 1u);
  // A name without an extension gets one; a dotted folder does not count.
  EXPECT_EQ(ChooseOutputName(dir.File("in.wav") + "/take", ".fzv", kKeep).Path,
            dir.File("in.wav") + "/take.fzv");
}

// Replace and Keep decide without a question; asking with no one to answer
// keeps the file.
TEST(ChooseOutputName, ReplacesOrKeepsAsThePolicySays) {
  TempDir dir;
  const std::string source = dir.File("kick.wav");
  WriteFile(dir.File("kick.fzv"), {1});
  struct Case {
    const char* name;
    TOverwritePolicy policy;
    bool replaced;
  };
  const Case cases[] = {
      {"replace", TOverwritePolicy::Replacing(), true},
      {"keep", TOverwritePolicy::Keeping(), false},
      {"ask nobody", TOverwritePolicy::Asking({}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TOutputName name = ChooseOutputName(source, ".fzv", c.policy);
    EXPECT_EQ(name.ReplaceExisting, c.replaced);
    // Here no numbered voice exists, so keeping the old file leads to the first number, 0.
    EXPECT_EQ(name.Path, dir.File(c.replaced ? "kick.fzv" : "kick0.fzv"));
  }
}

TEST(ConvertWavToFZ, FoldsStereoToMonoAndKeepsTheSamplesWhenAsked) {
  TempDir dir;
  Bytes data;
  for (int i = 0; i < 10000; ++i) {
    auto left = static_cast<uint16_t>(static_cast<int16_t>(i));
    // The division drops the fraction toward zero, so 999 gives -499; the expected values below
    // use the same expression.
    auto right = static_cast<uint16_t>(static_cast<int16_t>(-i / 2));
    for (uint16_t v : {left, right}) {
      data.push_back(static_cast<uint8_t>(v));
      data.push_back(static_cast<uint8_t>(v >> 8));
    }
  }
  WriteWav(dir.File("st.wav"), 2, 44100, 16, data);
  TConversion result = ConvertWavToFZ(dir.File("st.wav"), kKeep, Options(false));
  EXPECT_EQ(result.Result, TConvertResult::Done);
  EXPECT_EQ(result.OutputName, dir.File("st.fzv"));

  const Bytes voice = ReadFile(dir.File("st.fzv"));
  // 10000 samples are 20000 bytes, which need 20 blocks of 1024. With the parameter block in front
  // that makes 21 * 1024 = 21504.
  ASSERT_EQ(voice.size(), 21504u);
  EXPECT_EQ(GetU16(voice.data() + 1012), 20);
  // Rate code 0 is 36000 Hz, the FZ rate nearest to 44100.
  EXPECT_EQ(voice[0xB1], 0);
  EXPECT_EQ(GetU32(voice.data() + 0x04), 10000u);
  // Samples 1 and 2 both have a mean of 0.5, which rounds to the even 0; sample 999 gives (999 -
  // 499) / 2 = 250.
  for (int i : {0, 1, 2, 999, 9999}) {
    // The mean of left and right, rounded half to even.
    auto expected = static_cast<int16_t>(std::nearbyint(0.5 * (i + (-i / 2))));
    EXPECT_EQ(S16At(voice, 1024 + 2 * static_cast<size_t>(i)), expected) << i;
  }
  // Only the new file appeared: nothing of the staging is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                          std::filesystem::directory_iterator()),
            2);
}

TEST(ConvertWavToFZ, EightBitMonoBecomesSixteenBitsAtTheNearestFZRate) {
  TempDir dir;
  WriteWav(dir.File("m8.wav"), 1, 11025, 8, Bytes{0, 128, 255, 64});
  ASSERT_EQ(ConvertWavToFZ(dir.File("m8.wav"), kKeep, Options(false)).Result, TConvertResult::Done);
  const Bytes voice = ReadFile(dir.File("m8.fzv"));
  // Code 2 is 9000 Hz: 11025 is 2025 away from it and 6975 away from 18000.
  EXPECT_EQ(voice[0xB1], 2);
  EXPECT_EQ(GetU32(voice.data() + 0x04), 4u);
  EXPECT_EQ(S16At(voice, 1024), -32768);
  EXPECT_EQ(S16At(voice, 1026), 0);
  // An 8-bit 64 lies 64 below the middle: (64 - 128) * 256 = -16384.
  EXPECT_EQ(S16At(voice, 1030), -16384);
}

TEST(ConvertFZToWav, CopiesTheFirstVoiceByteForByte) {
  TempDir dir;
  Bytes samples;
  for (int i = 0; i < 1000; ++i) samples.push_back(static_cast<uint8_t>(i * 7));
  {
    tWAVEFORMATEX format = MakePcmFormat(1, 18000, 16);
    // Lives in its own block, so the stream is gone before the conversion opens the file.
    TFZStream voice(dir.File("v.fzv"), &format);
    ASSERT_EQ(voice.Write(samples.data(), 1000), 1000);
  }
  ASSERT_EQ(ConvertFZToWav(dir.File("v.fzv"), kKeep).Result, TConvertResult::Done);
  const Bytes wav = ReadFile(dir.File("v.wav"));
  // The voice's data size, (end - start) * 2, then a sampler chunk without a
  // loop: the voice has none.
  ASSERT_EQ(wav.size(), 44u + 1000u + 8u + 36u);
  // A RIFF size leaves out the 8 bytes of its own header: 1088 - 8 = 1080.
  EXPECT_EQ(GetU32(wav.data() + 4), wav.size() - 8);
  EXPECT_EQ(GetU16(wav.data() + 22), 1);
  EXPECT_EQ(GetU32(wav.data() + 24), 18000u);
  EXPECT_EQ(GetU32(wav.data() + 28), 36000u);
  EXPECT_EQ(GetU16(wav.data() + 32), 2);
  EXPECT_EQ(GetU16(wav.data() + 34), 16);
  EXPECT_EQ(GetU32(wav.data() + 40), 1000u);
  EXPECT_EQ(Bytes(wav.begin() + 44, wav.begin() + 1044), samples);
  EXPECT_EQ(std::string(wav.begin() + 1044, wav.begin() + 1048), "smpl");
  // The smpl chunk starts at 1044 and its data 8 bytes later; the note lies 12 bytes into the data
  // and the number of loops 28.
  EXPECT_EQ(GetU32(wav.data() + 1044 + 8 + 12), 72u);  // the voice's original key
  EXPECT_EQ(GetU32(wav.data() + 1044 + 8 + 28), 0u);   // no loop
}

// A loud 16-bit recording at an FZ rate, with a loop and a root note, goes
// to the sampler and back unchanged: every sample, the loop and the note.
TEST(Conversions, AVoiceAtAnFZRateComesBackSampleForSampleWithItsLoopAndRootNote) {
  TempDir dir;
  Bytes data;
  for (int i = 0; i < 65536; ++i) {
    const auto v = static_cast<uint16_t>(i * 40503);  // every value, in a scrambled order
    data.push_back(static_cast<uint8_t>(v));
    data.push_back(static_cast<uint8_t>(v >> 8));
  }
  ByteWriter smpl;
  // 27778 is the length of one sample in nanoseconds at 36000 Hz, and 57 is the root note.
  smpl.U32(0).U32(0).U32(27778).U32(57).U32(0).U32(0).U32(0);
  // One loop, given by its first and last sample: 18000 to 18299 are 300 samples. The voice and
  // TSampleLoop hold the end as 18300 instead.
  smpl.U32(1).U32(0).U32(0).U32(0).U32(18000).U32(18299).U32(0).U32(0);
  WriteFile(dir.File("take.wav"),
            testsupport::RiffFile(
                "WAVE", {testsupport::RiffChunk("fmt ", testsupport::WavFormat(1, 1, 36000, 16)),
                         testsupport::RiffChunk("data", data),
                         testsupport::RiffChunk("smpl", smpl.Get())}));
  ASSERT_EQ(ConvertWavToFZ(dir.File("take.wav"), kKeep).Result, TConvertResult::Done);
  const Bytes voice = ReadFile(dir.File("take.fzv"));
  EXPECT_EQ(GetU32(voice.data() + 0x14), 18000u);
  EXPECT_EQ(GetU32(voice.data() + 0x34), 18300u);  // one past the loop's last sample
  EXPECT_EQ(voice[0xB0], 57);
  EXPECT_EQ(Bytes(voice.begin() + 1024, voice.begin() + 1024 + 131072), data);

  // Moves the source aside, since under kKeep the way back would otherwise be written as take0.wav
  // and the test would open its own source.
  std::filesystem::rename(dir.File("take.wav"), dir.File("source.wav"));
  ASSERT_EQ(ConvertFZToWav(dir.File("take.fzv"), kKeep).Result, TConvertResult::Done);
  TAudio back;
  back.Open(dir.File("take.wav"), nullptr);
  ASSERT_TRUE(back.IsValid());
  EXPECT_EQ(back.Format()->nSamplesPerSec, 36000u);
  const TSamplerInfo info = back.SamplerInfo();
  EXPECT_EQ(info.Loop, (TSampleLoop{18000, 18300}));
  EXPECT_EQ(info.RootNote, 57);
  // Two bytes more than the sound has, so a read that runs past its end shows in the count.
  Bytes samples(data.size() + 2);
  EXPECT_EQ(back.Read(samples.data(), static_cast<int>(samples.size())),
            static_cast<int>(data.size()));
  samples.resize(data.size());
  EXPECT_EQ(samples, data);
}

// The sampler's memory: a voice larger than a 1 MB FZ holds is written with a
// warning; one larger than the memory set is refused and leaves no file.
TEST(Conversions, AVoiceMustFitTheSamplersMemory) {
  TempDir dir;
  // A wave block holds 512 samples, so this is 1100 blocks: more than the 1024 of 1 MB, fewer than
  // the 2048 of 2 MB.
  constexpr uint32_t kSamples = 1100 * 512;
  WriteWav(dir.File("long.wav"), 1, 36000, 16, Bytes(2 * kSamples, 0));
  struct Case {
    TSamplerMemory memory;
    TConvertResult result;
    bool warned;
  };
  // With 1 MB set the refusal takes the place of the warning, and smNone sets no limit and gives
  // no warning either.
  for (const Case& c : {Case{TSamplerMemory::sm2M, TConvertResult::Done, true},
                        {TSamplerMemory::sm1M, TConvertResult::TooLargeForMemory, false},
                        {TSamplerMemory::smNone, TConvertResult::Done, false}}) {
    SCOPED_TRACE(SamplerMemoryName(c.memory));
    // Without this, the voice of the first round would still be there in the second, where none
    // may appear.
    std::filesystem::remove(dir.File("long.fzv"));
    const TConversion conversion =
        ConvertWavToFZ(dir.File("long.wav"), kKeep, Options(true, 0, c.memory));
    EXPECT_EQ(conversion.Result, c.result);
    EXPECT_EQ(std::filesystem::exists(dir.File("long.fzv")), c.result == TConvertResult::Done);
    EXPECT_EQ(conversion.Warnings.size(), c.warned ? 1u : 0u);
    for (const std::string& text : conversion.Warnings)
      EXPECT_NE(text.find("memory"), std::string::npos) << text;
    if (c.result == TConvertResult::TooLargeForMemory) {
      EXPECT_NE(conversion.Refusal.find("1100 wave blocks"), std::string::npos)
          << conversion.Refusal;
      EXPECT_NE(conversion.Refusal.find("memory"), std::string::npos);
    }
  }
  // The source and the voice of the last round: the refused conversion left no partial file
  // either.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                          std::filesystem::directory_iterator()),
            2);
}

TEST(Conversions, UnreadableSourceMakesNoFileAndSaysSo) {
  TempDir dir;
  WriteFile(dir.File("junk.wav"), {'n', 'o', 'p', 'e'});
  // Each junk file is also the output name of the other conversion, so both names are taken from
  // the start.
  WriteFile(dir.File("junk.fzv"), {'n', 'o', 'p', 'e'});
  Answers no(TReplaceAnswer::Keep);
  const TConversion toFZ = ConvertWavToFZ(dir.File("junk.wav"), no.policy);
  const TConversion toWav = ConvertFZToWav(dir.File("junk.fzv"), no.policy);
  EXPECT_EQ(toFZ.Result, TConvertResult::SourceUnreadable);
  EXPECT_EQ(toWav.Result, TConvertResult::SourceUnreadable);
  // Each output name exists, so each command asks first, then says why.
  EXPECT_EQ(no.questions.size(), 2u);
  EXPECT_EQ(toFZ.Refusal, "Can not read  " + dir.File("junk.wav"));
  EXPECT_EQ(toWav.Refusal, "Can not read  " + dir.File("junk.fzv"));
  // Keeping the old file leads to this name, but with an unreadable source nothing may be created
  // under it.
  EXPECT_FALSE(std::filesystem::exists(dir.File("junk0.fzv")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("junk.wav.fzv")));
  EXPECT_EQ(ReadFile(dir.File("junk.fzv")), (Bytes{'n', 'o', 'p', 'e'}));
  // A missing source is an error that is thrown, unlike one that opens but cannot be understood.
  EXPECT_THROW(ConvertWavToFZ(dir.File("gone.wav"), kKeep), ECoreError);
}

// Sorted because a directory is listed in no fixed order and two listings have to compare equal.
std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A folder we may not write into, or a disk that fills up on the way: the
// command raises the error, and the folder holds what it held before, byte
// for byte, also when the user chose to replace an existing output file.
TEST(Conversions, AFolderThatCannotBeWrittenOrAFullDiskChangesNoFile) {
  enum class Trouble { LockedFolder, FullDisk };
  // Two directions, two troubles, and an output that is there or not make 8 rounds, each in a
  // fresh folder.
  for (const bool toFZ : {true, false})
    for (const Trouble trouble : {Trouble::LockedFolder, Trouble::FullDisk})
      for (const bool outputExists : {false, true}) {
        SCOPED_TRACE(std::string(toFZ ? "wav to fz" : "fz to wav") +
                     (trouble == Trouble::FullDisk ? ", full disk" : ", locked folder") +
                     (outputExists ? ", replacing" : ""));
        TempDir dir;
        // The folder whose rights are taken away lies inside the temporary one, which keeps its
        // own.
        const std::filesystem::path folder = dir.Path() / "in";
        std::filesystem::create_directory(folder);
        const std::string source = (folder / (toFZ ? "tone.wav" : "kick.fzv")).string();
        const std::string output = (folder / (toFZ ? "tone.fzv" : "kick.wav")).string();
        if (toFZ) {
          WriteWav(source, 2, 44100, 16, Bytes(40000, 0x11));
        } else {
          tWAVEFORMATEX format = MakePcmFormat(1, 36000, 16);
          TFZStream voice(source, &format);
          const Bytes samples(20000, 0x22);
          ASSERT_EQ(voice.Write(samples.data(), 20000), 20000);
        }
        if (outputExists) {
          WriteFile(output, {'o', 'l', 'd'});
          // Writable by whoever converts: only the folder stands in the way.
          std::filesystem::permissions(output, std::filesystem::perms(0666));
        }
        // Taken before the trouble starts; a staging file left behind would show up later as an
        // extra name.
        const std::vector<std::string> before = Names(folder);
        const Bytes sourceBytes = ReadFile(source);

        Answers yes(TReplaceAnswer::Replace);
        std::string error;
        {
          // Each round sets just one of the two. Both end with this block, so the checks after it
          // run with the normal rights and limit again.
          std::optional<testsupport::UnprivilegedFileAccess> nobody;
          std::optional<testsupport::FileSizeLimit> limit;
          if (trouble == Trouble::LockedFolder) {
            // The folder's permission goes first, while the thread may still change it. Giving up
            // root's access must follow, as root would write into the folder regardless.
            std::filesystem::permissions(folder, std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::remove);
            nobody.emplace();
          } else {
            // Both outputs need more than this: 10000 stereo frames become about 8163 mono
            // samples, some 16 KB, and the WAV file holds 20000 bytes of samples.
            limit.emplace(4096);
          }
          try {
            // A conversion that goes through leaves the error text empty and so fails the
            // comparison below.
            toFZ ? ConvertWavToFZ(source, yes.policy) : ConvertFZToWav(source, yes.policy);
          } catch (const ECoreError& e) {
            error = e.what();
          }
        }
        // The message must name the file the user asked for, not a temporary one, and end with the
        // system's reason.
        const std::string expected =
            (trouble == Trouble::FullDisk ? "Cannot write file \"" : "Cannot create file \"") +
            output + "\". " +
            (trouble == Trouble::FullDisk ? "File too large" : "Permission denied");
        EXPECT_EQ(error, expected);
        EXPECT_EQ(Names(folder), before);
        EXPECT_EQ(ReadFile(source), sourceBytes);
        if (outputExists) {
          EXPECT_EQ(ReadFile(output), (Bytes{'o', 'l', 'd'}));
          EXPECT_EQ(yes.questions.size(), 1u) << "asked before replacing";
        }
      }
}

// Power of one frequency in 16-bit samples (Goertzel).
double PowerAt(const std::vector<int16_t>& samples, double frequency, double rate) {
  // This factor links each step to the two before it, so one pass with two stored values gives the
  // power at the frequency without a full transform.
  const double k = 2 * std::cos(2 * M_PI * frequency / rate);
  double s1 = 0, s2 = 0;
  for (int16_t v : samples) {
    const double s0 = v + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  // Not scaled by the number of samples, so compare only powers taken over the same samples.
  return s1 * s1 + s2 * s2 - k * s1 * s2;
}

struct TVoice {
  uint32_t rate = 0;
  std::vector<int16_t> samples;
};

// A file that is not valid gives a rate of 0 and no samples, which the caller's checks then catch.
TVoice ReadVoice(const std::string& path) {
  TAudio voice;
  voice.Open(path, nullptr);
  TVoice read;
  if (!voice.IsValid()) return read;
  read.rate = voice.Format()->nSamplesPerSec;
  uint8_t buffer[4096];
  // The inner loop stops before an odd last byte, so it never forms a sample from a byte beyond
  // what was read.
  for (int n; (n = voice.Read(buffer, sizeof buffer)) > 0;)
    for (int i = 0; i + 1 < n; i += 2)
      read.samples.push_back(S16At(Bytes(buffer + i, buffer + i + 2), 0));
  return read;
}

// A 1 kHz sine at 44.1 kHz: kept as it is, it plays 3.5 semitones low on the
// sampler; resampled, at its own pitch and length.
TEST(Conversions, AVoiceKeepsItsSamplesOrIsResampledToTheFZRate) {
  TempDir dir;
  constexpr int kFrames = 44100;
  Bytes sine;
  for (int i = 0; i < kFrames; ++i) {
    const auto v = static_cast<int16_t>(16000 * std::sin(2 * M_PI * 1000.0 * i / 44100.0));
    sine.push_back(static_cast<uint8_t>(v));
    sine.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
  }
  WriteWav(dir.File("sine.wav"), 1, 44100, 16, sine);
  struct Case {
    TWavToFZOptions options;
    uint32_t rate;
    double length;
    double pitch;
  };
  // Samples that are kept change their pitch: played at 36000 Hz the tone sinks to 1000 * 36000 /
  // 44100 = 816.3 Hz and all 44100 samples remain. Resampled, it stays at 1000 Hz and the count
  // becomes 36000 or 18000.
  const Case cases[] = {
      {Options(false), 36000, kFrames, 1000.0 * 36000 / 44100},
      {TWavToFZOptions{}, 36000, kFrames * 36000.0 / 44100, 1000.0},
      {Options(true, 18000), 18000, kFrames * 18000.0 / 44100, 1000.0},
      {Options(false, 9000), 9000, kFrames, 1000.0 * 9000 / 44100},
  };
  Answers yes(TReplaceAnswer::Replace);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + (c.options.Resample ? " resampled" : ""));
    ASSERT_EQ(ConvertWavToFZ(dir.File("sine.wav"), yes.policy, c.options).Result,
              TConvertResult::Done);
    const TVoice voice = ReadVoice(dir.File("sine.fzv"));
    EXPECT_EQ(voice.rate, c.rate);
    EXPECT_NEAR(static_cast<double>(voice.samples.size()), c.length, 1.0);
    // The voice sounds at the pitch it should, and not at the other one.
    const double other = c.options.Resample ? 1000.0 * c.rate / 44100 : 1000.0;
    // The other pitch is what the opposite treatment would give, such as 816.3 Hz for a voice
    // resampled to 36000 Hz. Both powers come from the same samples, so the ratio does not depend
    // on their number.
    EXPECT_GT(PowerAt(voice.samples, c.pitch, c.rate), 100 * PowerAt(voice.samples, other, c.rate));
  }
}

// A WAV file of 1000 mono frames with a sampler chunk holding one loop.
void WriteLoopedWav(const std::string& path, uint32_t rate, const TSampleLoop& loop) {
  ByteWriter smpl;
  smpl.U32(0).U32(0).U32(1000000000 / rate).U32(60).U32(0).U32(0).U32(0);
  // End goes into the chunk as it stands, so for this helper it is the loop's last sample, whereas
  // the program's own TSampleLoop ends one past it.
  smpl.U32(1).U32(0).U32(0).U32(0).U32(loop.Start).U32(loop.End).U32(0).U32(0);
  WriteFile(path,
            testsupport::RiffFile(
                "WAVE", {testsupport::RiffChunk("fmt ", testsupport::WavFormat(1, 1, rate, 16)),
                         testsupport::RiffChunk("data", Bytes(2000, 0x10)),
                         testsupport::RiffChunk("smpl", smpl.Get())}));
}

// The voice sustains the loop of the source, at the voice's rate, its end
// one past the loop's last sample as the sampler has it; without one, or
// with one past the sound, every loop point stays at the voice's end.
TEST(Conversions, TheLoopOfAWaveFileBecomesTheVoicesFirstLoop) {
  TempDir dir;
  struct Case {
    const char* name;
    uint32_t rate;
    bool resample;
    std::optional<TSampleLoop> loop;
    std::optional<TSampleLoop> voiceLoop;
  };
  // A chunk's end of 899 becomes 900. Resampling scales start and exclusive end by 36000 / 44100:
  // 441 gives 360, 881 + 1 gives 720, and 442 gives 360.8, rounded to 361. All 1000 frames give
  // 816.3, so a loop to the end stops at 816. The last frame is 999, so an end of 1000 lies past
  // the sound and the loop is dropped.
  const Case cases[] = {
      {"kept", 36000, false, TSampleLoop{100, 899}, TSampleLoop{100, 900}},
      {"to the end", 36000, false, TSampleLoop{100, 999}, TSampleLoop{100, 1000}},
      {"kept at another rate", 44100, false, TSampleLoop{441, 881}, TSampleLoop{441, 882}},
      {"resampled", 44100, true, TSampleLoop{441, 881}, TSampleLoop{360, 720}},
      {"resampled and rounded", 44100, true, TSampleLoop{442, 881}, TSampleLoop{361, 720}},
      {"resampled to the end", 44100, true, TSampleLoop{441, 999}, TSampleLoop{360, 816}},
      {"past the sound", 36000, false, TSampleLoop{100, 1000}, std::nullopt},
      {"none", 36000, false, std::nullopt, std::nullopt},
  };
  Answers yes(TReplaceAnswer::Replace);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same name every round: source and voice are both written over, which is why the policy
    // answers with Replace.
    const std::string source = dir.File("loop.wav");
    if (c.loop)
      WriteLoopedWav(source, c.rate, *c.loop);
    else
      WriteWav(source, 1, c.rate, 16, Bytes(2000, 0x10));
    ASSERT_EQ(ConvertWavToFZ(source, yes.policy, Options(c.resample)).Result, TConvertResult::Done);
    const Bytes voice = ReadFile(dir.File("loop.fzv"));
    const uint32_t end = GetU32(voice.data() + 0x04);
    // The voice's end is stored twice, at 0x04 and 0x0C; unused loop points are compared with it
    // below.
    ASSERT_EQ(GetU32(voice.data() + 0x0C), end);
    if (c.resample) {
      ASSERT_EQ(end, 816u);
    }
    const TSampleLoop expected = c.voiceLoop.value_or(TSampleLoop{end, end});
    EXPECT_EQ(voice[0x12], 0);  // the sustain loop is the first
    EXPECT_EQ(GetU32(voice.data() + 0x14), expected.Start);
    EXPECT_EQ(GetU32(voice.data() + 0x34), expected.End);
    // Eight starts of four bytes begin at 0x14 and eight ends at 0x34. The seven after the first
    // are unused and must stay at the voice's end.
    for (size_t i = 1; i < 8; ++i) {
      EXPECT_EQ(GetU32(voice.data() + 0x14 + 4 * i), end);
      EXPECT_EQ(GetU32(voice.data() + 0x34 + 4 * i), end);
    }
  }
}

// An AIFF file's sustain loop and base note reach the voice as a WAV file's
// smpl chunk does; a loop forward and backward loops forward, with a word.
TEST(Conversions, TheSustainLoopAndBaseNoteOfAnAiffFileReachTheVoice) {
  TempDir dir;
  using namespace testsupport;
  Answers yes(TReplaceAnswer::Replace);
  for (const uint16_t mode : {1, 2}) {
    SCOPED_TRACE(mode);
    const std::string source = dir.File("loop.aiff");
    WriteFile(source,
              AiffForm("AIFF", {AiffCommon(1, 1000, 16, 36000), AiffMarkers({{1, 100}, {2, 900}}),
                                AiffInstrument(57, mode, 1, 2), AiffSound(AiffTone(1000))}));
    const TConversion conversion = ConvertWavToFZ(source, yes.policy, Options(false));
    ASSERT_EQ(conversion.Result, TConvertResult::Done);
    const Bytes voice = ReadFile(dir.File("loop.fzv"));
    // The markers give 100 and 900 with the end already exclusive, so both reach the voice
    // unchanged.
    EXPECT_EQ(GetU32(voice.data() + 0x14), 100u);
    EXPECT_EQ(GetU32(voice.data() + 0x34), 900u);
    EXPECT_EQ(voice[0xB0], 57);
    const std::vector<std::string> notice =
        mode == 2 ? std::vector<std::string>{source +
                                             " loops forward and backward; the voice "
                                             "loops forward"}
                  : std::vector<std::string>{};
    EXPECT_EQ(conversion.Warnings, notice);
    // Losing the backward half is a matter for a warning; the source itself counts as whole.
    EXPECT_EQ(conversion.Damage, "");
  }
}

// A source cut short is converted as far as it goes, and the conversion
// says it is damaged.
TEST(Conversions, ADamagedSourceIsConvertedAsFarAsItGoesWithAWord) {
  TempDir dir;
  const std::string source = dir.File("cut.wav");
  // The data chunk declares 4000 bytes and holds 2000, so 1000 of the 2000 promised frames are
  // there.
  WriteFile(source,
            testsupport::RiffFile(
                "WAVE", {testsupport::RiffChunk("fmt ", testsupport::WavFormat(1, 1, 36000, 16)),
                         testsupport::RiffChunk("data", Bytes(2000, 0x10), 4000)}));
  const TConversion conversion = ConvertWavToFZ(source, kKeep, Options(false));
  ASSERT_EQ(conversion.Result, TConvertResult::Done);
  EXPECT_EQ(conversion.Damage, source + " is damaged: only what could be read of it is used");
  EXPECT_EQ(GetU32(ReadFile(dir.File("cut.fzv")).data() + 0x04), 1000u);
}

// The source itself, also through a link, and a write-protected file are
// never replaced, whatever the answer; a file that is replaced keeps its
// permission bits.
TEST(Conversions, OnlyAFileThatMayBeReplacedIsReplaced) {
  TempDir dir;
  tWAVEFORMATEX format = MakePcmFormat(1, 36000, 16);
  {
    TFZStream voice(dir.File("v.fzv"), &format);
    const Bytes samples(4000, 0x21);
    ASSERT_EQ(voice.Write(samples.data(), 4000), 4000);
  }
  std::filesystem::create_symlink(dir.File("v.fzv"), dir.File("link.fzv"));
  WriteWav(dir.File("v.wav"), 1, 36000, 16, Bytes(400, 0x11));
  const Bytes voice = ReadFile(dir.File("v.fzv"));
  const Bytes wav = ReadFile(dir.File("v.wav"));

  Answers yes(TReplaceAnswer::Replace);
  // A voice dump converted to a voice gets its own name as output, so source and output coincide
  // in both rounds, the second time through the link.
  for (const char* self : {"v.fzv", "link.fzv"}) {
    const TConversion onto = ConvertWavToFZ(dir.File(self), yes.policy);
    EXPECT_EQ(onto.Result, TConvertResult::DestinationRefused);
    EXPECT_EQ(onto.Refusal, dir.File(self) + " is the file being converted");
  }
  // Refused before the question, since no answer could allow it.
  EXPECT_TRUE(yes.questions.empty());
  EXPECT_EQ(ReadFile(dir.File("v.fzv")), voice);

  std::filesystem::permissions(dir.File("v.fzv"), std::filesystem::perms(0444));
  // The folder is open to everyone, so only the file's own 0444 can stand in the way.
  std::filesystem::permissions(dir.Path(), std::filesystem::perms(0777));
  // Declared outside the block so that the checks on it run after the normal file access is back.
  TConversion protectedVoice;
  {
    testsupport::UnprivilegedFileAccess nobody;
    protectedVoice = ConvertWavToFZ(dir.File("v.wav"), yes.policy);
  }
  EXPECT_EQ(protectedVoice.Result, TConvertResult::DestinationRefused);
  EXPECT_EQ(yes.questions.size(), 1u) << "asked, then refused";
  EXPECT_EQ(protectedVoice.Refusal,
            "Cannot replace \"" + dir.File("v.fzv") + "\": it is write-protected");
  EXPECT_EQ(ReadFile(dir.File("v.fzv")), voice);

  // An unusual set of bits, so a new file left with default permissions would show.
  std::filesystem::permissions(dir.File("v.fzv"), std::filesystem::perms(0604));
  ASSERT_EQ(ConvertWavToFZ(dir.File("v.wav"), yes.policy).Result, TConvertResult::Done);
  EXPECT_NE(ReadFile(dir.File("v.fzv")), voice);
  EXPECT_EQ(std::filesystem::status(dir.File("v.fzv")).permissions(), std::filesystem::perms(0604));
  EXPECT_EQ(ReadFile(dir.File("v.wav")), wav);
}

// What Properties tells of the sampler: a sound as Wav -> FZ would make it,
// a dump as it is.
TEST(SamplerFootprint, ASoundAsItWouldBeConvertedAndADumpAsItIs) {
  testsupport::TempDir dir;
  testsupport::WritePatternWav(dir.File("tone.wav"), 2, 44100, 16, 44100);
  testsupport::WriteFZBank(dir.File("bank.fzb"), 3, 1000);
  WriteFile(dir.File("noise.wav"), Bytes(64, 'x'));

  TWavToFZOptions resampled;
  const std::optional<TSamplerFootprint> tone = SamplerFootprint(dir.File("tone.wav"), resampled);
  ASSERT_TRUE(tone);
  // 36000 samples are 72000 bytes, 70.3 blocks of 1024 and so 71. Of the 1024 blocks in 1 MB that
  // is 6.9 %, of 2048 it is 3.5 %.
  EXPECT_EQ(SamplerFootprintText(*tone),
            "On the sampler: 1.00 s, 36000 samples at 36000 Hz\n"
            "71 wave blocks, 6.9 % of 1 MB, 3.5 % of 2 MB");
  TWavToFZOptions kept;
  kept.Resample = false;
  const std::optional<TSamplerFootprint> same = SamplerFootprint(dir.File("tone.wav"), kept);
  ASSERT_TRUE(same);
  // Nothing is resampled, so all 44100 samples stay: 88200 bytes fill 87 blocks, and at 36000 Hz
  // they last 44100 / 36000 = 1.225 s.
  EXPECT_EQ(same->Samples, 44100u);
  EXPECT_EQ(same->WaveBlocks, 87u);
  EXPECT_NEAR(same->Seconds, 1.225, 1e-9) << "the voice plays slower at its rate";

  const std::optional<TSamplerFootprint> bank = SamplerFootprint(dir.File("bank.fzb"), kept);
  ASSERT_TRUE(bank);
  // Each voice of 1000 samples takes 2 whole blocks, so three take 6, and 3000 / 36000 is 0.08 s.
  EXPECT_EQ(SamplerFootprintText(*bank),
            "On the sampler: 3 voices, 0.08 s, 3000 samples at 36000 Hz\n"
            "6 wave blocks, 0.6 % of 1 MB, 0.3 % of 2 MB");
  EXPECT_FALSE(SamplerFootprint(dir.File("noise.wav"), kept));

  // A sound whose length only its end tells is counted through.
  ASSERT_EQ(std::system(("sox -n -r 36000 -c 1 '" + dir.File("tone.ogg") +
                         "' synth 0.5 sine 440 >/dev/null 2>&1")
                            .c_str()),
            0);
  // Decodes the sound in full, which gives the length that the footprint must match exactly.
  const std::optional<TMonoSound> ogg = ReadMonoSound(dir.File("tone.ogg"));
  ASSERT_TRUE(ogg);
  const std::optional<TSamplerFootprint> counted = SamplerFootprint(dir.File("tone.ogg"), kept);
  ASSERT_TRUE(counted);
  EXPECT_EQ(counted->Samples, ogg->Samples.size());
  // Half a second at 36000 Hz is 18000 samples; the lower bound leaves room for what encoding does
  // to the length.
  EXPECT_GT(counted->Samples, 17000u);
}

}  // namespace
}  // namespace tolmira
