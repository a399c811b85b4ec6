// Makes the small sample files that the README and `make run` use: a WAV
// tone, the FZ voice converted from it, a bank of three voices and an MP3.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <numbers>
#include <vector>

#include "FZSampler.h"
#include "app/MessageBoxes.h"
#include "audio/Audio.h"
#include "convert/Conversions.h"
#include "streams/FileStream.h"

#ifdef TOLMIRA_HAVE_SNDFILE
#include <sndfile.h>
#endif

using namespace tolmira;

namespace {

// A plucked tone: a few harmonics that fade out.
float Pluck(double frequency, double t) {
  double sum = 0;
  for (int h = 1; h <= 5; ++h)
    sum += std::sin(2 * std::numbers::pi * frequency * h * t) / (h * h) * std::exp(-t * 2.5 * h);
  return static_cast<float>(0.6 * sum);
}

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
  out.Write(stereo.data(), static_cast<int>(stereo.size() / 2));
}

void WriteBank(const std::string& path) {
  const int rate = 36000;
  const double notes[] = {261.63, 329.63, 392.00};
  std::vector<std::vector<int16_t>> voices;
  for (double note : notes) {
    std::vector<int16_t>& samples = voices.emplace_back();
    for (int i = 0; i < rate * 8 / 10; ++i)
      samples.push_back(static_cast<int16_t>(32000 * Pluck(note, double(i) / rate)));
  }
  const std::vector<uint8_t> file = sim::MakeBankImage(voices);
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
    std::filesystem::remove(folder + "/tone.fzv");
    WriteWav(wav, tone, rate);
    ScopedMessageBoxHandler quiet([](const TMessageBox&) { return kIdNo; });
    if (ConvertWavToFZ(wav).Result != TConvertResult::Done) return 1;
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
