/*
 * Reads a sound file whole into one channel of floats, then turns that sound and its loop into
 * 16-bit samples and frame positions at the rate a voice uses. Samples and loop go through
 * separate functions, so both must be given the same pair of rates, and the loop also needs the
 * number of frames the voice really got. Long sounds are read and resampled in blocks of a fixed
 * number of frames.
 */
#include "voice/VoiceSamples.h"

#include <algorithm>

#include "audio/Audio.h"
#include "audio/PcmSamples.h"
#include "audio/Resampler.h"
#include "audio/dsp.h"

namespace tolmira {

namespace {

constexpr int kFramesPerRead = 8192;

void AppendAsPcm16(const float* values, size_t count, std::vector<int16_t>& out) {
  const size_t at = out.size();
  out.resize(at + count);
  for (size_t i = 0; i < count; ++i) out[at + i] = FloatToPcm16(values[i]);
}

}  // namespace

std::string DamagedFileText(const std::string& path) {
  return path + " is damaged: only what could be read of it is used";
}

std::string LoopBothWaysText(const std::string& path) {
  return path + " loops forward and backward; the voice loops forward";
}

uint64_t FramesAtRate(uint64_t frames, uint32_t from, uint32_t to) {
  if (from == 0 || from == to) return frames;
  // Adding half of from rounds to the nearest frame, a half going up: 1001 frames from 44100 to
  // 22050 are 500.5 and come out as 501.
  return (frames * to + from / 2) / from;
}

std::optional<TMonoSound> ReadMonoSound(const std::string& path) {
  TAudio32 input;
  input.Open(path, nullptr);
  if (!input.IsValid()) return std::nullopt;
  TMonoSound sound;
  sound.Rate = input.Format()->nSamplesPerSec;
  sound.Info = input.SamplerInfo();
  const bool stereo = input.Format()->nChannels == 2;
  // Room for two channels, since Read counts frames, not values.
  std::vector<float> frames(2 * kFramesPerRead);
  if (const int64_t known = input.FrameCount(); known > 0)
    sound.Samples.reserve(static_cast<size_t>(known));
  for (int n = input.Read(frames.data(), kFramesPerRead); n > 0;
       n = input.Read(frames.data(), kFramesPerRead)) {
    const size_t at = sound.Samples.size();
    sound.Samples.resize(at + static_cast<size_t>(n));
    if (stereo)
      Interpolate(frames.data(), sound.Samples.data() + at, n, 0.5f);
    else
      std::copy_n(frames.data(), n, sound.Samples.data() + at);
  }
  sound.Damaged = input.IsDamaged();
  return sound;
}

std::vector<int16_t> SamplesAtRate(const TMonoSound& sound, uint32_t rate) {
  std::vector<int16_t> out;
  if (rate == sound.Rate || sound.Rate == 0) {
    AppendAsPcm16(sound.Samples.data(), sound.Samples.size(), out);
    return out;
  }
  TResampler resampler(sound.Rate, rate);
  out.reserve(static_cast<size_t>(FramesAtRate(sound.Samples.size(), sound.Rate, rate)) + 16);
  for (size_t at = 0; at < sound.Samples.size(); at += kFramesPerRead) {
    const size_t count = std::min<size_t>(kFramesPerRead, sound.Samples.size() - at);
    const std::vector<float>& ready = resampler.Process(sound.Samples.data() + at, count);
    AppendAsPcm16(ready.data(), ready.size(), out);
  }
  // The resampler still holds the sound's last samples; without the flush the end would be
  // missing.
  const std::vector<float>& rest = resampler.Flush();
  AppendAsPcm16(rest.data(), rest.size(), out);
  return out;
}

std::optional<TSampleLoop> LoopAtRate(const std::optional<TSampleLoop>& loop, uint64_t sourceFrames,
                                      uint32_t from, uint32_t to, uint64_t voiceFrames) {
  if (!loop || loop->Length() == 0 || loop->End > sourceFrames) return std::nullopt;
  uint64_t start = loop->Start, end = loop->End;
  if (from != to && from != 0) {
    start = FramesAtRate(start, from, to);
    // A short loop may round to nothing: 10 to 11 from 48000 to 8000 gives 2 and 2, so the end is
    // put at 3.
    end = std::max(start + 1, FramesAtRate(end, from, to));
  }
  end = std::min(end, voiceFrames);
  if (start >= end) return std::nullopt;
  return TSampleLoop{static_cast<uint32_t>(start), static_cast<uint32_t>(end)};
}

}  // namespace tolmira
