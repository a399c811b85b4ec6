/*
 * Reads and edits a voice's parameters directly in the block of bytes that stores them. Accessors
 * go to fixed offsets, through the little-endian helpers or as single bytes, so no decoded copy
 * has to be kept in step with bytes_. SetSampleCount and SetSustainLoop are built from the plain
 * setters; the first resets the loops, so it has to be called before the second. MoveAddresses
 * treats the wave, gen and loop addresses as one list and shifts them together.
 */
#include "streams/VoiceParameters.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "streams/LittleEndian.h"

namespace tolmira::fz {

namespace {

constexpr size_t kWaveStartField = 0x00;
constexpr size_t kWaveEndField = 0x04;
constexpr size_t kGenStartField = 0x08;
constexpr size_t kGenEndField = 0x0C;
constexpr size_t kLoopModeField = 0x10;
constexpr size_t kSustainLoopField = 0x12;
constexpr size_t kEndLoopField = 0x13;
// Eight 4-byte starts fill 0x14 to 0x33, so the ends begin right behind them at 0x34.
constexpr size_t kLoopStartFields = 0x14;
constexpr size_t kLoopEndFields = 0x34;
constexpr size_t kHighestKeyField = 0xAE;
constexpr size_t kLowestKeyField = 0xAF;
constexpr size_t kOriginalKeyField = 0xB0;
constexpr size_t kRateCodeField = 0xB1;
constexpr size_t kNameField = 0xB2;
constexpr size_t kNameCharacters = 12;

constexpr uint32_t kRateByCode[] = {36000, 18000, 9000};

// Offset of entry i in one of the two loop tables: end 2 is at 0x34 + 4 * 2 = 0x3C. The check
// keeps a bad index from reaching the fields behind the table.
size_t LoopField(size_t base, size_t i) {
  if (i >= TVoiceParameters::kLoopCount)
    throw std::out_of_range("loop " + std::to_string(i) + " of a voice's eight");
  return base + 4 * i;
}

// Wave start and end, gen start and end, then the eight loop starts and the
// eight loop ends: one run of 4-byte addresses.
constexpr size_t kAddressCount = 4 + 2 * TVoiceParameters::kLoopCount;
// Entries 0 to 3 give 0x00 to 0x0C. Entry 4 skips the loop mode and the loop numbers and lands on
// 0x14, entry 12 on 0x34, the first loop end, and entry 19 on 0x50, the last.
size_t AddressField(size_t i) { return i < 4 ? 4 * i : kLoopStartFields + 4 * (i - 4); }

}  // namespace

// Blanks are cut at the end only, so inner ones stay. The text starts as all underscores and
// printable bytes overwrite them: 'A', 0x07, 'B' and then padding gives "A_B", and a blank field
// gives an empty string.
std::string ShownName(const TNameField& field) {
  size_t length = field.size();
  while (length > 0 && (field[length - 1] == ' ' || field[length - 1] == 0)) --length;
  std::string text(length, '_');
  for (size_t i = 0; i < length; ++i)
    if (field[i] >= ' ' && field[i] <= '~') text[i] = static_cast<char>(field[i]);
  return text;
}

// Copies the whole block without checking any field; bytes must point to at least
// kVoiceParameterSize readable bytes.
TVoiceParameters TVoiceParameters::FromBytes(const uint8_t* bytes) {
  TVoiceParameters p;
  std::memcpy(p.bytes_.data(), bytes, p.bytes_.size());
  return p;
}

// The block starts zeroed, so whatever is not set here stays 0, including the addresses and both
// loop numbers.
TVoiceParameters TVoiceParameters::New(uint8_t rateCode) {
  TVoiceParameters v;
  uint8_t* p = v.bytes_.data();
  // The values the program's voice writer has always given a new voice.
  PutU16(p + kLoopModeField, 471);
  for (size_t i = 0; i < kLoopCount; ++i) PutU16(p + 0x64 + 2 * i, 100);
  p[0x76] = 0x7F;
  p[0x77] = 0x7F;
  p[0x79] = 7;
  p[0x7A] = 0x7F;
  std::fill_n(p + 0x7B, 7, 0xC0);
  p[0x82] = 0xFF;
  p[0x8B] = 7;
  p[0x8C] = 0x7F;
  std::fill_n(p + 0x8D, 7, 0x90);
  p[0x94] = 0xFF;
  p[0xA0] = 90;
  p[kHighestKeyField] = 96;
  p[kLowestKeyField] = 36;
  p[kOriginalKeyField] = 72;
  p[kRateCodeField] = rateCode;
  // Fills 12 of the field's 14 bytes; the last two keep their zeros.
  std::fill_n(p + kNameField, kNameCharacters, ' ');
  return v;
}

uint32_t TVoiceParameters::WaveStart() const { return GetU32(bytes_.data() + kWaveStartField); }
uint32_t TVoiceParameters::WaveEnd() const { return GetU32(bytes_.data() + kWaveEndField); }
uint32_t TVoiceParameters::GenStart() const { return GetU32(bytes_.data() + kGenStartField); }
uint32_t TVoiceParameters::GenEnd() const { return GetU32(bytes_.data() + kGenEndField); }
void TVoiceParameters::SetWaveStart(uint32_t address) {
  PutU32(bytes_.data() + kWaveStartField, address);
}
void TVoiceParameters::SetWaveEnd(uint32_t address) {
  PutU32(bytes_.data() + kWaveEndField, address);
}
void TVoiceParameters::SetGenStart(uint32_t address) {
  PutU32(bytes_.data() + kGenStartField, address);
}
void TVoiceParameters::SetGenEnd(uint32_t address) {
  PutU32(bytes_.data() + kGenEndField, address);
}

uint16_t TVoiceParameters::LoopMode() const { return GetU16(bytes_.data() + kLoopModeField); }
void TVoiceParameters::SetLoopMode(uint16_t mode) { PutU16(bytes_.data() + kLoopModeField, mode); }
uint8_t TVoiceParameters::SustainLoopNumber() const { return bytes_[kSustainLoopField]; }
uint8_t TVoiceParameters::EndLoopNumber() const { return bytes_[kEndLoopField]; }
void TVoiceParameters::SetSustainLoopNumber(uint8_t number) { bytes_[kSustainLoopField] = number; }
void TVoiceParameters::SetEndLoopNumber(uint8_t number) { bytes_[kEndLoopField] = number; }

uint32_t TVoiceParameters::LoopStart(size_t i) const {
  return GetU32(bytes_.data() + LoopField(kLoopStartFields, i));
}
uint32_t TVoiceParameters::LoopEnd(size_t i) const {
  return GetU32(bytes_.data() + LoopField(kLoopEndFields, i));
}
void TVoiceParameters::SetLoopStart(size_t i, uint32_t address) {
  PutU32(bytes_.data() + LoopField(kLoopStartFields, i), address);
}
void TVoiceParameters::SetLoopEnd(size_t i, uint32_t address) {
  PutU32(bytes_.data() + LoopField(kLoopEndFields, i), address);
}

uint8_t TVoiceParameters::OriginalKey() const { return bytes_[kOriginalKeyField]; }
uint8_t TVoiceParameters::HighestKey() const { return bytes_[kHighestKeyField]; }
uint8_t TVoiceParameters::LowestKey() const { return bytes_[kLowestKeyField]; }
void TVoiceParameters::SetOriginalKey(uint8_t key) { bytes_[kOriginalKeyField] = key; }
void TVoiceParameters::SetHighestKey(uint8_t key) { bytes_[kHighestKeyField] = key; }
void TVoiceParameters::SetLowestKey(uint8_t key) { bytes_[kLowestKeyField] = key; }

uint8_t TVoiceParameters::RateCode() const { return bytes_[kRateCodeField]; }
uint32_t TVoiceParameters::Rate() const {
  const uint8_t code = RateCode();
  // SetRateCode and FromBytes take any code, so the table's bound is tested here: 1 gives 18000, 3
  // gives 0.
  return code < std::size(kRateByCode) ? kRateByCode[code] : 0;
}
void TVoiceParameters::SetRateCode(uint8_t code) { bytes_[kRateCodeField] = code; }

std::string TVoiceParameters::Name() const { return ShownName(NameField()); }
TNameField TVoiceParameters::NameField() const {
  TNameField field;
  std::memcpy(field.data(), bytes_.data() + kNameField, field.size());
  return field;
}
void TVoiceParameters::SetNameField(const TNameField& field) {
  std::memcpy(bytes_.data() + kNameField, field.data(), field.size());
}

// With samples = 1000, the wave and gen ranges become [0, 1000) and the eight loops [1000, 1000).
// The loop mode and the loop numbers are left as they were.
void TVoiceParameters::SetSampleCount(uint32_t samples) {
  SetWaveStart(0);
  SetWaveEnd(samples);
  SetGenStart(0);
  SetGenEnd(samples);
  for (size_t i = 0; i < kLoopCount; ++i) {
    SetLoopStart(i, samples);
    SetLoopEnd(i, samples);
  }
}

// Both loop numbers must name loop 0, the one written here. The other seven loops are not touched,
// and start and end are not compared with each other or with the wave.
void TVoiceParameters::SetSustainLoop(uint32_t start, uint32_t end) {
  SetLoopStart(0, start);
  SetLoopEnd(0, end);
  SetSustainLoopNumber(0);
  SetEndLoopNumber(0);
}

// Works in two passes, so that a refused move leaves the voice unchanged: the first computes and
// checks the new addresses, the second stores them.
bool TVoiceParameters::MoveAddresses(int64_t delta) {
  std::array<uint32_t, kAddressCount> moved;
  for (size_t i = 0; i < kAddressCount; ++i) {
    // Added in 64 bits because a 32-bit sum would wrap: 4294967290 + 10 would come out as 4 and
    // pass for a valid address.
    const int64_t address = int64_t{GetU32(bytes_.data() + AddressField(i))} + delta;
    if (address < 0 || address > int64_t{UINT32_MAX}) return false;
    moved[i] = static_cast<uint32_t>(address);
  }
  for (size_t i = 0; i < kAddressCount; ++i) PutU32(bytes_.data() + AddressField(i), moved[i]);
  return true;
}

}  // namespace tolmira::fz
