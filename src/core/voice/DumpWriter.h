#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "errors/CoreError.h"
#include "streams/VoiceParameters.h"
#include "voice/BankParameters.h"

namespace tolmira::fz {

// A voice to be written: its parameters count addresses from its own first
// sample, so its wave is [0, Samples.size()) and its gen range and loops lie
// inside it.
struct TNewVoice {
  TVoiceParameters Parameters;
  std::vector<int16_t> Samples;
};

// Why these voices cannot make a bank or full dump of this kind, or empty
// when they can: another kind, more than 64 voices, addresses that leave a
// voice's samples, more samples than the header can count.
std::string BankDumpRefusal(uint8_t kind, const std::vector<TNewVoice>& voices);

// A bank dump (dkBank) or a full dump of one bank (dkFull) as the sampler
// writes it: the bank block, ceil(V / 4) blocks of four voice slots, then
// each voice's samples right after the one before, every address moved to
// its place, zeros to a whole block. The bank's voice count and voice
// numbers follow the voices; its slots after the last voice are cleared.
// The header counts the wave blocks the samples take. Raises ECoreError (DumpRefused).
std::vector<uint8_t> BuildBankDump(uint8_t kind, const TBankParameters& bank,
                                   const std::vector<TNewVoice>& voices);
// A voice dump: the voice block, then its samples. Raises ECoreError (DumpRefused).
std::vector<uint8_t> BuildVoiceDump(const TNewVoice& voice);

}  // namespace tolmira::fz
