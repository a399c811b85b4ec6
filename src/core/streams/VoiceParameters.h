#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "streams/FZFormat.h"

namespace tolmira::fz {

// A voice's or a bank's name field: 12 ASCII characters padded with spaces,
// then two zero bytes, as the sampler writes it.
using TNameField = std::array<uint8_t, 14>;

// The name a field shows: trailing blanks and zero bytes left out, any other
// byte outside printable ASCII as "_".
std::string ShownName(const TNameField& field);

// The 192 bytes of a voice's parameters (Casio's List A). Every byte is
// kept, so fields without an accessor survive a read and a write. Addresses
// count samples of the dump's sample area, and every end is one past the
// last sample.
class TVoiceParameters {
 public:
  using TBytes = std::array<uint8_t, kVoiceParameterSize>;
  static constexpr size_t kLoopCount = 8;

  // All zero.
  TVoiceParameters() = default;
  static TVoiceParameters FromBytes(const uint8_t* bytes);
  // What a new voice starts with: the envelopes, filter, loop mode and keys
  // the sampler expects, at this rate code, a blank name, no samples.
  static TVoiceParameters New(uint8_t rateCode);

  const TBytes& Bytes() const { return bytes_; }

  uint32_t WaveStart() const;
  uint32_t WaveEnd() const;
  uint32_t GenStart() const;
  uint32_t GenEnd() const;
  void SetWaveStart(uint32_t address);
  void SetWaveEnd(uint32_t address);
  void SetGenStart(uint32_t address);
  void SetGenEnd(uint32_t address);

  uint16_t LoopMode() const;
  void SetLoopMode(uint16_t mode);
  uint8_t SustainLoopNumber() const;
  uint8_t EndLoopNumber() const;
  void SetSustainLoopNumber(uint8_t number);
  void SetEndLoopNumber(uint8_t number);
  // Loop i of eight; std::out_of_range for i >= kLoopCount.
  uint32_t LoopStart(size_t i) const;
  uint32_t LoopEnd(size_t i) const;
  void SetLoopStart(size_t i, uint32_t address);
  void SetLoopEnd(size_t i, uint32_t address);

  // MIDI note numbers.
  uint8_t OriginalKey() const;
  uint8_t HighestKey() const;
  uint8_t LowestKey() const;
  void SetOriginalKey(uint8_t key);
  void SetHighestKey(uint8_t key);
  void SetLowestKey(uint8_t key);

  // 0, 1, 2 for 36000, 18000, 9000 samples a second; Rate() is 0 for any
  // other code.
  uint8_t RateCode() const;
  uint32_t Rate() const;
  void SetRateCode(uint8_t code);

  std::string Name() const;
  TNameField NameField() const;
  void SetNameField(const TNameField& field);

  // The voice holds samples [0, samples) and sounds all of them, without a
  // loop: wave and gen over them, every loop of length 0 at their end, as
  // the sampler keeps a voice without one.
  void SetSampleCount(uint32_t samples);
  // Loop 0 becomes [start, end), the one the voice sustains and ends with.
  void SetSustainLoop(uint32_t start, uint32_t end);

  // Moves the wave, the gen range and every loop start and end by delta, as
  // a voice is laid after others in a dump. False, and nothing moved, when
  // an address would leave the 32-bit range.
  bool MoveAddresses(int64_t delta);

  bool operator==(const TVoiceParameters&) const = default;

 private:
  TBytes bytes_{};
};

}  // namespace tolmira::fz
