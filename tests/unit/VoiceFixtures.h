#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "streams/VoiceParameters.h"
#include "voice/BankParameters.h"
#include "voice/DumpWriter.h"

namespace tolmira::fz {

// The text's bytes, then zeros to the field's 14.
inline TNameField Field(const std::string& text) {
  TNameField field{};
  std::copy_n(text.begin(), std::min(text.size(), field.size()), field.begin());
  return field;
}

// Samples that differ from voice to voice and run through negative values.
inline std::vector<int16_t> Samples(size_t count, int first) {
  std::vector<int16_t> samples(count);
  for (size_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(first + 7 * int(i));
  return samples;
}

// A new voice of this many samples; a sustain loop and a gen range inside
// them when given.
struct TVoiceShape {
  size_t Samples;
  uint8_t RateCode = 0;
  std::string Name = "VOICE       ";
  TKeyZone Zone = {};
  uint32_t LoopStart = 0, LoopEnd = 0;
  uint32_t GenStart = 0, GenEnd = 0;
};

inline TNewVoice MakeVoice(const TVoiceShape& shape, int first) {
  TNewVoice v{TVoiceParameters::New(shape.RateCode), Samples(shape.Samples, first)};
  v.Parameters.SetSampleCount(static_cast<uint32_t>(shape.Samples));
  if (shape.GenEnd > 0) {
    v.Parameters.SetGenStart(shape.GenStart);
    v.Parameters.SetGenEnd(shape.GenEnd);
  }
  if (shape.LoopEnd > 0) v.Parameters.SetSustainLoop(shape.LoopStart, shape.LoopEnd);
  v.Parameters.SetNameField(Field(shape.Name));
  v.Parameters.SetLowestKey(shape.Zone.LowestKey);
  v.Parameters.SetHighestKey(shape.Zone.HighestKey);
  v.Parameters.SetOriginalKey(shape.Zone.OriginalKey);
  return v;
}

inline std::vector<TNewVoice> MakeVoices(const std::vector<TVoiceShape>& shapes) {
  std::vector<TNewVoice> voices;
  for (size_t i = 0; i < shapes.size(); ++i)
    voices.push_back(MakeVoice(shapes[i], -20000 + 3001 * static_cast<int>(i)));
  return voices;
}

// A bank of these voices' zones, in their order.
inline TBankParameters BankOf(const std::vector<TVoiceShape>& shapes, const std::string& name) {
  TBankParameters bank = TBankParameters::New();
  for (const TVoiceShape& s : shapes) bank.AddVoice(s.Zone);
  bank.SetNameField(Field(name));
  return bank;
}

}  // namespace tolmira::fz
