/*
 * Works out what a file takes of the sampler's memory and playing time, and puts the result in
 * words. SamplerFootprint first asks whether the file is an audio dump: a dump is measured from
 * the voices and sample data it holds, while anything else is opened as sound and measured as the
 * single voice a conversion would make of it. Both ways fill the same TSamplerFootprint, which
 * SamplerFootprintText turns into two lines.
 */
#include "convert/SamplerFootprint.h"

#include <cstdio>
#include <vector>

#include "audio/Audio.h"
#include "streams/FZFormat.h"
#include "streams/FZStream.h"
#include "voice/DumpContents.h"
#include "voice/SamplerMemory.h"
#include "voice/VoiceSamples.h"

namespace tolmira {

namespace {

std::optional<TSamplerFootprint> DumpFootprint(const std::string& path) {
  const fz::TDumpReading reading = fz::ReadDumpFile(path);
  if (!reading.Contents) return std::nullopt;
  const fz::TDumpContents& dump = *reading.Contents;
  TSamplerFootprint footprint;
  footprint.Voices = dump.Voices.size();
  // Blocks are counted over the dump's whole sample data, while Samples adds up the sound of each
  // voice, so the two need not agree.
  footprint.WaveBlocks = WaveBlocksFor(dump.Samples.size());
  for (size_t voice = 0; voice < dump.Voices.size(); ++voice) {
    const fz::TVoiceSound sound = dump.Sound(voice);
    footprint.Samples += sound.Samples.size();
    if (sound.Rate > 0) footprint.Seconds += double(sound.Samples.size()) / sound.Rate;
    // Once a rate differs this stays 0, since no later positive rate can equal 0: voices at 36000,
    // 18000 and 18000 Hz give 36000, 0, 0.
    footprint.Rate = voice == 0 || footprint.Rate == sound.Rate ? sound.Rate : 0;
  }
  return footprint;
}

// The frames of the sound at its own rate: from its header, or counted
// through the open source when only its end tells, keeping none of them.
uint64_t SourceFrames(TAudio32& input) {
  if (const int64_t frames = input.FrameCount(); frames > 0) return uint64_t(frames);
  constexpr int kFramesAPass = 32768;
  // Read counts in frames, so the buffer needs room for that many values of each channel.
  std::vector<float> buffer(size_t(kFramesAPass) * input.Format()->nChannels);
  uint64_t frames = 0;
  for (int n = input.Read(buffer.data(), kFramesAPass); n > 0;
       n = input.Read(buffer.data(), kFramesAPass))
    frames += uint64_t(n);
  return frames;
}

std::optional<TSamplerFootprint> SoundFootprint(const std::string& path,
                                                const TWavToFZOptions& options) {
  TAudio32 input;
  input.Open(path, nullptr);
  if (!input.IsValid()) return std::nullopt;
  const uint32_t from = input.Format()->nSamplesPerSec;
  const uint64_t frames = SourceFrames(input);
  TSamplerFootprint footprint;
  footprint.Voices = 1;
  footprint.Rate = options.Rate != 0 ? options.Rate : VoiceRateFor(from);
  // Without resampling the frames stay and only their speed changes: 44100 frames played at 36000
  // Hz last 1.225 s.
  footprint.Samples = options.Resample ? FramesAtRate(frames, from, footprint.Rate) : frames;
  footprint.Seconds = double(footprint.Samples) / footprint.Rate;
  footprint.WaveBlocks = WaveBlocksFor(footprint.Samples);
  return footprint;
}

std::string Format(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

std::optional<TSamplerFootprint> SamplerFootprint(const std::string& path,
                                                  const TWavToFZOptions& options) {
  if (fz::IsAudioDumpFile(path)) return DumpFootprint(path);
  return SoundFootprint(path, options);
}

std::string SamplerFootprintText(const TSamplerFootprint& footprint) {
  std::string text = "On the sampler: ";
  if (footprint.Voices > 1) text += std::to_string(footprint.Voices) + " voices, ";
  text += Format("%.2f s, ", footprint.Seconds) + std::to_string(footprint.Samples) + " samples";
  if (footprint.Rate > 0) text += " at " + std::to_string(footprint.Rate) + " Hz";
  // A double keeps the tenths of a percent that a division of whole numbers would drop.
  const double blocks = double(footprint.WaveBlocks);
  text += "\n" + std::to_string(footprint.WaveBlocks) +
          (footprint.WaveBlocks == 1 ? " wave block, " : " wave blocks, ") +
          Format("%.1f %% of 1 MB, ", 100 * blocks / kWaveBlocksOf1M) +
          Format("%.1f %% of 2 MB", 100 * blocks / kWaveBlocksOf2M);
  return text;
}

}  // namespace tolmira
