#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "streams/FZFormat.h"
#include "streams/VoiceParameters.h"
#include "voice/BankParameters.h"

namespace tolmira::fz {

// A loop of a voice's sounding part, [Start, End) counted from its first
// sample; Number is its place among the voice's eight.
struct TVoiceLoop {
  size_t Number = 0;
  uint32_t Start = 0;
  uint32_t End = 0;

  bool operator==(const TVoiceLoop&) const = default;
};

// What a voice sounds: its samples from gen start to gen end, as far as the
// file holds them, and what plays them.
struct TVoiceSound {
  std::vector<int16_t> Samples;
  // The loops of length above 0 inside the samples, by number.
  std::vector<TVoiceLoop> Loops;
  // The one of them that the sustain loop number names.
  std::optional<TVoiceLoop> SustainLoop;
  // 0 for a rate code the sampler does not know.
  uint32_t Rate = 0;
  uint8_t OriginalKey = 0;
  uint8_t LowestKey = 0;
  uint8_t HighestKey = 0;
  std::string Name;
  // The file ends, or the voice's range is upside down, before gen end.
  bool Cut = false;
};

struct TDumpVoice {
  TVoiceParameters Parameters;
  // False when its slot lies past the end of the file: its parameters read
  // as zeros and it sounds nothing.
  bool InFile = false;
};

// A voice of a bank: the bank's slot, the voice of the dump it plays and
// where.
struct TBankVoice {
  size_t Slot = 0;
  size_t Voice = 0;
  TKeyZone Zone;
};

// A whole voice, bank or full dump in memory: B bank blocks, ceil(V / 4)
// blocks of four voice slots, then the sample area of 16-bit samples to the
// end of the file, which every address counts from.
struct TDumpContents {
  TFZHeader Header;
  std::vector<TBankParameters> Banks;
  std::vector<TDumpVoice> Voices;
  std::vector<int16_t> Samples;
  // What is missing or cut, one line each ("Voice 3: ...", voices and banks
  // counted from 1 as the sampler shows them).
  std::vector<std::string> Notes;

  // Voice i's sound; an index past the voices gives an empty one.
  TVoiceSound Sound(size_t voice) const;
  // Bank i's voices in the order of its slots, up to its voice count; a
  // slot whose voice number is none of the dump's is left out.
  std::vector<TBankVoice> BankVoices(size_t bank) const;
};

// The contents, or nothing and why the file is not one to read: no FZ
// header, another kind of dump, more than 64 voices.
struct TDumpReading {
  std::optional<TDumpContents> Contents;
  std::string Refusal;
};

// The header's block count is 16 bits wide: a sample area beyond 0xFFFF
// blocks of 512 samples is no dump's, and is left out with a note.
constexpr size_t kMaxDumpSamples = 0xFFFF * 512;

TDumpReading ReadDump(const uint8_t* bytes, size_t size);
// Raises ECoreError (File) when the file cannot be opened or read.
TDumpReading ReadDumpFile(const std::string& path);

}  // namespace tolmira::fz
