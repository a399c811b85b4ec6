/*
 * Builds a voice, bank or full dump in memory from voices whose addresses each count from their
 * own first sample. Refusal checks the voices before anything is laid out; Build then places an
 * optional bank block, the voice slots four to a block and the samples end to end, moving each
 * voice's addresses to where its samples land. The header goes in last. BankDumpRefusal applies
 * the same checks without building, so a caller can learn beforehand why BuildBankDump would
 * refuse.
 */
#include "voice/DumpWriter.h"

#include <cstring>

#include "streams/FZFormat.h"
#include "streams/LittleEndian.h"

namespace tolmira::fz {

namespace {

// The header keeps the block count and one more, 16 bits each.
constexpr uint64_t kMaxWaveBlocks = 0xFFFE;
constexpr uint64_t kSamplesPerWaveBlock = kBlockSize / 2;

std::string Range(uint64_t start, uint64_t end) {
  return "[" + std::to_string(start) + ", " + std::to_string(end) + ")";
}

// An empty result means the voice can be written. Its addresses must count from its own sample 0,
// as Build later moves them by the voice's offset.
std::string VoiceRefusal(const TNewVoice& voice, size_t index) {
  const TVoiceParameters& p = voice.Parameters;
  const uint64_t n = voice.Samples.size();
  const std::string name = "Voice " + std::to_string(index + 1);
  const std::string samples = std::to_string(n) + " samples";
  if (p.WaveStart() != 0 || p.WaveEnd() != n)
    return name + ": its wave " + Range(p.WaveStart(), p.WaveEnd()) + " is not its " + samples;
  if (p.GenStart() > p.GenEnd() || p.GenEnd() > n)
    return name + ": its gen range " + Range(p.GenStart(), p.GenEnd()) + " leaves its " + samples;
  // A loop of equal start and end passes, so unused loops may stay at [0, 0).
  for (size_t i = 0; i < TVoiceParameters::kLoopCount; ++i)
    if (p.LoopStart(i) > p.LoopEnd(i) || p.LoopEnd(i) > n)
      return name + ": its loop " + std::to_string(i + 1) + " " +
             Range(p.LoopStart(i), p.LoopEnd(i)) + " leaves its " + samples;
  return {};
}

std::string Refusal(const std::vector<TNewVoice>& voices) {
  if (voices.size() > kMaxVoices)
    return "The bank has " + std::to_string(voices.size()) +
           " voices, more than the 64 an FZ holds";
  uint64_t total = 0;
  for (size_t i = 0; i < voices.size(); ++i) {
    const std::string refusal = VoiceRefusal(voices[i], i);
    if (!refusal.empty()) return refusal;
    total += voices[i].Samples.size();
  }
  // Rounded up, as a started block counts whole: 513 samples take 2 blocks. The total is what
  // counts, because voices follow each other without padding.
  if ((total + kSamplesPerWaveBlock - 1) / kSamplesPerWaveBlock > kMaxWaveBlocks)
    return "The voices hold " + std::to_string(total) + " samples, more than a dump header counts";
  return {};
}

// The zeros are spelled out because a default TKeyZone would set keys up to 127 and original key
// 72.
void ClearSlot(TBankParameters& bank, size_t slot) {
  bank.SetZone(slot, {0, 0, 0, 0, 0});
  bank.SetMidiChannel(slot, 0);
  bank.SetOutput(slot, 0);
  bank.SetLevel(slot, 0);
  bank.SetVoiceNumber(slot, 0);
}

// One bank block when bank is given, the voice blocks, the samples.
std::vector<uint8_t> Build(uint8_t kind, const TBankParameters* bank,
                           const std::vector<TNewVoice>& voices) {
  if (const std::string refusal = Refusal(voices); !refusal.empty())
    throw ECoreError(TCoreErrorKind::DumpRefused, refusal);
  const uint64_t banks = bank != nullptr ? 1 : 0;
  const uint64_t voiceBlocks = (voices.size() + 3) / 4;
  const uint64_t sampleArea = (banks + voiceBlocks) * kBlockSize;
  uint64_t total = 0;
  for (const TNewVoice& v : voices) total += v.Samples.size();
  const uint64_t size = sampleArea + 2 * total;
  std::vector<uint8_t> dump((size + kBlockSize - 1) / kBlockSize * kBlockSize, 0);

  if (bank != nullptr) {
    // A copy is changed, so the caller's bank keeps its own count and voice numbers.
    TBankParameters b = *bank;
    b.SetVoiceCount(static_cast<uint16_t>(voices.size()));
    for (size_t slot = 0; slot < kMaxVoices; ++slot)
      if (slot < voices.size())
        b.SetVoiceNumber(slot, static_cast<uint16_t>(slot));
      else
        ClearSlot(b, slot);
    std::memcpy(dump.data(), b.Bytes().data(), b.Bytes().size());
  }

  // This counts samples, not bytes: after a first voice of 1000 samples, the second one's
  // addresses move up by 1000 and its samples start 2000 bytes into the sample area.
  uint64_t at = 0;
  for (size_t i = 0; i < voices.size(); ++i) {
    TVoiceParameters p = voices[i].Parameters;
    // Within range: the refusals bound the total far below 2^32.
    p.MoveAddresses(static_cast<int64_t>(at));
    const uint64_t slot = banks * kBlockSize + (i / 4) * kBlockSize + (i % 4) * kVoiceSlotSize;
    std::memcpy(dump.data() + slot, p.Bytes().data(), p.Bytes().size());
    uint8_t* out = dump.data() + sampleArea + 2 * at;
    for (const int16_t sample : voices[i].Samples) {
      PutU16(out, static_cast<uint16_t>(sample));
      out += 2;
    }
    at += voices[i].Samples.size();
  }

  // The cast loses nothing, since Refusal allows at most 0xFFFE blocks; one more still fits the
  // header's second count.
  const auto blocks =
      static_cast<uint16_t>((total + kSamplesPerWaveBlock - 1) / kSamplesPerWaveBlock);
  TFZHeader header = TFZHeader::Make(kind, static_cast<uint8_t>(banks),
                                     static_cast<uint8_t>(voices.size()), blocks);
  // No samples, no blocks: both counts stay 0, as the voice writer has it.
  if (blocks == 0) header.BlockCountPlus1 = 0;
  header.ToBytes(dump.data() + kHeaderOffset);
  return dump;
}

}  // namespace

std::string BankDumpRefusal(uint8_t kind, const std::vector<TNewVoice>& voices) {
  if (kind != dkBank && kind != dkFull) return "A bank is written as a bank or a full dump";
  return Refusal(voices);
}

std::vector<uint8_t> BuildBankDump(uint8_t kind, const TBankParameters& bank,
                                   const std::vector<TNewVoice>& voices) {
  if (kind != dkBank && kind != dkFull)
    throw ECoreError(TCoreErrorKind::DumpRefused, BankDumpRefusal(kind, voices));
  return Build(kind, &bank, voices);
}

std::vector<uint8_t> BuildVoiceDump(const TNewVoice& voice) {
  // Without a bank block the voice's slot lies at the very start of the dump.
  return Build(dkVoice, nullptr, {voice});
}

}  // namespace tolmira::fz
