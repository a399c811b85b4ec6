// Makes the small sample files that the README and `make run` use: a WAV
// tone, the FZ voice converted from it, a bank of three voices and an MP3.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <numbers>
#include <vector>

#include "audio/Audio.h"
#include "convert/Conversions.h"
#include "streams/FZVoiceName.h"
#include "streams/FileStream.h"
#include "voice/BankParameters.h"
#include "voice/DumpWriter.h"

#ifdef TOLMIRA_HAVE_SNDFILE
#include <sndfile.h>
#endif

using namespace tolmira;

namespace {

// A plucked tone: a few harmonics that fade out.
float Pluck(double frequency, double t) {
  // Harmonic h has the strength 1/h² and fades h times as fast as the first, so the tone grows
  // duller as it dies away.
  double sum = 0;
  for (int h = 1; h <= 5; ++h)
    sum += std::sin(2 * std::numbers::pi * frequency * h * t) / (h * h) * std::exp(-t * 2.5 * h);
  // The strengths add up to 1 + 1/4 + 1/9 + 1/16 + 1/25, about 1.464, so the result stays within
  // 0.88 and cannot clip.
  return static_cast<float>(0.6 * sum);
}

// Returns left and right samples in turn: 1.5 s at 44100 Hz gives 66150 frames, or 132300 values.
// The small difference in pitch lets the two channels drift apart slowly.
std::vector<float> StereoTone(int rate, double seconds) {
  std::vector<float> samples;
  for (int i = 0; i < static_cast<int>(rate * seconds); ++i) {
    double t = static_cast<double>(i) / rate;
    samples.push_back(Pluck(220.0, t));
    samples.push_back(Pluck(220.7, t));
  }
  return samples;
}

void WriteWav(const std::string& path, const std::vector<float>& stereo, int rate) {
  tWAVEFORMATEX format = MakePcmFormat(2, static_cast<uint32_t>(rate), 16);
  TAudio32 out;
  out.Open(path, &format);
  // The count is in frames, half the number of values.
  out.Write(stereo.data(), static_cast<int>(stereo.size() / 2));
}

// Three notes of a chord, each voice sounding over the keys nearest its own,
// as a multisampled bank holds them.
void WriteBank(const std::string& path) {
  const int rate = 36000;
  struct TNote {
    double Frequency;
    uint8_t Key, LowestKey, HighestKey;
    const char* Name;
  };
  // The ranges join without a gap or an overlap from key 0 to 127, so every key sounds exactly one
  // voice.
  const TNote notes[] = {{261.63, 60, 0, 62, "CHORD C4"},
                         {329.63, 64, 63, 65, "CHORD E4"},
                         {392.00, 67, 66, 127, "CHORD G4"}};
  fz::TBankParameters bank = fz::TBankParameters::New();
  fz::TNameField name{};
  fz::PutFZName(name.data(), "CHORD");
  bank.SetNameField(name);
  std::vector<fz::TNewVoice> voices;
  for (const TNote& note : notes) {
    fz::TNewVoice& voice = voices.emplace_back();
    // Whole-number arithmetic: 36000 * 8 / 10 is 28800 samples, or 0.8 s.
    for (int i = 0; i < rate * 8 / 10; ++i)
      voice.Samples.push_back(
          static_cast<int16_t>(32000 * Pluck(note.Frequency, double(i) / rate)));
    voice.Parameters = fz::TVoiceParameters::New(0);
    voice.Parameters.SetSampleCount(static_cast<uint32_t>(voice.Samples.size()));
    voice.Parameters.SetOriginalKey(note.Key);
    voice.Parameters.SetLowestKey(note.LowestKey);
    voice.Parameters.SetHighestKey(note.HighestKey);
    fz::PutFZName(name.data(), note.Name);
    voice.Parameters.SetNameField(name);
    // Added in the same order as the entries of voices, so that the bank's key ranges and the
    // sample data go together.
    bank.AddVoice({note.LowestKey, note.HighestKey, 1, 127, note.Key});
  }
  const std::vector<uint8_t> file = fz::BuildBankDump(fz::dkBank, bank, voices);
  TFileStream out(path, TFileMode::Create);
  out.Write(file.data(), static_cast<int>(file.size()));
}

#ifdef TOLMIRA_HAVE_SNDFILE
void WriteMp3(const std::string& path, const std::vector<float>& stereo, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 2;
  info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  // With no file handle yet, a null argument asks libsndfile for the error of the failed open.
  if (!file) throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
  sf_writef_float(file, stereo.data(), static_cast<sf_count_t>(stereo.size() / 2));
  sf_close(file);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "Usage: make-samples FOLDER\n";
    return 2;
  }
  try {
    const std::string folder = argv[1];
    std::filesystem::create_directories(folder);
    const int rate = 44100;
    const std::vector<float> tone = StereoTone(rate, 1.5);
    const std::string wav = folder + "/tone.wav";
    // A tone.fzv from an earlier run has to go first, as the conversion below is told to keep
    // existing files. Removing a file that is not there is no error.
    std::filesystem::remove(folder + "/tone.fzv");
    WriteWav(wav, tone, rate);
    // Reads the WAV just written, so it must come after WriteWav; if it fails, the bank and the
    // MP3 are not made.
    if (ConvertWavToFZ(wav, TOverwritePolicy::Keeping()).Result != TConvertResult::Done) return 1;
    WriteBank(folder + "/chord.fzb");
#ifdef TOLMIRA_HAVE_SNDFILE
    WriteMp3(folder + "/tone.mp3", tone, rate);
#endif
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return 1;
  }
  return 0;
}
