#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "streams/VoiceParameters.h"

namespace tolmira::fz {

// Where a bank's voice sounds: its keys and velocities (both ends included)
// and the key at which it plays its samples unchanged.
struct TKeyZone {
  uint8_t LowestKey = 0;
  uint8_t HighestKey = 127;
  uint8_t LowestVelocity = 1;
  uint8_t HighestVelocity = 127;
  uint8_t OriginalKey = 72;

  bool operator==(const TKeyZone&) const = default;
};

// The 1024 bytes of a bank's parameters (Casio's List B), every byte kept.
// The bank's voices have one slot each of 64 in every per-voice table.
class TBankParameters {
 public:
  static constexpr size_t kSize = 1024;
  using TBytes = std::array<uint8_t, kSize>;

  // All zero.
  TBankParameters() = default;
  static TBankParameters FromBytes(const uint8_t* bytes);
  // A bank without voices and with a blank name, holding what most real
  // banks hold elsewhere: zeros, and the effect settings most of them have.
  static TBankParameters New();

  const TBytes& Bytes() const { return bytes_; }

  // As the bank declares it; only 64 have slots.
  uint16_t VoiceCount() const;
  void SetVoiceCount(uint16_t count);

  // The slot's fields; std::out_of_range for slot >= 64.
  uint8_t HighestKey(size_t slot) const;
  uint8_t LowestKey(size_t slot) const;
  uint8_t HighestVelocity(size_t slot) const;
  uint8_t LowestVelocity(size_t slot) const;
  uint8_t OriginalKey(size_t slot) const;
  uint8_t MidiChannel(size_t slot) const;
  uint8_t Output(size_t slot) const;
  uint8_t Level(size_t slot) const;
  // Which voice of the dump the slot plays, counted from 0.
  uint16_t VoiceNumber(size_t slot) const;
  void SetHighestKey(size_t slot, uint8_t key);
  void SetLowestKey(size_t slot, uint8_t key);
  void SetHighestVelocity(size_t slot, uint8_t velocity);
  void SetLowestVelocity(size_t slot, uint8_t velocity);
  void SetOriginalKey(size_t slot, uint8_t key);
  void SetMidiChannel(size_t slot, uint8_t channel);
  void SetOutput(size_t slot, uint8_t output);
  void SetLevel(size_t slot, uint8_t level);
  void SetVoiceNumber(size_t slot, uint16_t number);

  TKeyZone Zone(size_t slot) const;
  void SetZone(size_t slot, const TKeyZone& zone);

  // Appends a voice of this zone in the slot after the last, as the next
  // voice of the dump, on MIDI channel 1 (0), output 0xFF and level 0 as
  // most real banks have them. False when the bank holds 64 voices already.
  bool AddVoice(const TKeyZone& zone);

  std::string Name() const;
  TNameField NameField() const;
  void SetNameField(const TNameField& field);

  bool operator==(const TBankParameters&) const = default;

 private:
  uint8_t Get(size_t table, size_t slot) const;
  void Set(size_t table, size_t slot, uint8_t value);

  TBytes bytes_{};
};

}  // namespace tolmira::fz
