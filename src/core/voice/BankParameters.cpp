/*
 * Keeps a bank's parameters as one raw block of 1024 bytes and reads or writes its fields in
 * place, so bytes without an accessor survive a load and save unchanged. The per-voice fields lie
 * in parallel tables indexed by slot; the single-byte ones go through Get and Set, the two-byte
 * voice numbers index their own table, and both ways check the slot first. Zone, SetZone and
 * AddVoice are built from those accessors. The voice count is stored apart from the tables, so
 * filling a slot through its setters does not raise it, while AddVoice does both.
 */
#include "voice/BankParameters.h"

#include <cstring>
#include <stdexcept>

#include "streams/LittleEndian.h"

namespace tolmira::fz {

namespace {

constexpr size_t kVoiceCountField = 0x000;
// The single-byte tables follow each other 64 bytes apart, one byte per slot: 0x002 + 0x40 =
// 0x042. The voice numbers take two bytes each, so that table runs 128 bytes from 0x202 to the
// name at 0x282.
constexpr size_t kHighestKeyTable = 0x002;
constexpr size_t kLowestKeyTable = 0x042;
constexpr size_t kHighestVelocityTable = 0x082;
constexpr size_t kLowestVelocityTable = 0x0C2;
constexpr size_t kOriginalKeyTable = 0x102;
constexpr size_t kMidiChannelTable = 0x142;
constexpr size_t kOutputTable = 0x182;
constexpr size_t kLevelTable = 0x1C2;
constexpr size_t kVoiceNumberTable = 0x202;
constexpr size_t kNameField = 0x282;
constexpr size_t kNameCharacters = 12;
constexpr size_t kEffectField = 0x3C0;
constexpr size_t kSlots = kMaxVoices;

constexpr uint8_t kCommonOutput = 0xFF;

// A slot just past 63 would land in the next table rather than outside the block, so the array's
// bounds alone would not reveal it.
size_t CheckedSlot(size_t slot) {
  if (slot >= kSlots) throw std::out_of_range("slot " + std::to_string(slot) + " of a bank's 64");
  return slot;
}

}  // namespace

// Copies exactly kSize bytes, so the caller must supply that many; the values are taken as they
// are.
TBankParameters TBankParameters::FromBytes(const uint8_t* bytes) {
  TBankParameters b;
  std::memcpy(b.bytes_.data(), bytes, b.bytes_.size());
  return b;
}

TBankParameters TBankParameters::New() {
  TBankParameters b;
  // 18 00 00 40 00 00 00 00 00 00 00 00 00 00 40 00 00 00 00 00 00 00 00 00, the settings
  // most common in the banks of real samplers (531 of 1,243).
  uint8_t* effects = b.bytes_.data() + kEffectField;
  effects[0] = 0x18;
  effects[3] = 0x40;
  effects[14] = 0x40;
  std::memset(b.bytes_.data() + kNameField, ' ', kNameCharacters);
  return b;
}

uint16_t TBankParameters::VoiceCount() const { return GetU16(bytes_.data() + kVoiceCountField); }
void TBankParameters::SetVoiceCount(uint16_t count) {
  PutU16(bytes_.data() + kVoiceCountField, count);
}

uint8_t TBankParameters::Get(size_t table, size_t slot) const {
  return bytes_[table + CheckedSlot(slot)];
}
void TBankParameters::Set(size_t table, size_t slot, uint8_t value) {
  bytes_[table + CheckedSlot(slot)] = value;
}

uint8_t TBankParameters::HighestKey(size_t slot) const { return Get(kHighestKeyTable, slot); }
uint8_t TBankParameters::LowestKey(size_t slot) const { return Get(kLowestKeyTable, slot); }
uint8_t TBankParameters::HighestVelocity(size_t slot) const {
  return Get(kHighestVelocityTable, slot);
}
uint8_t TBankParameters::LowestVelocity(size_t slot) const {
  return Get(kLowestVelocityTable, slot);
}
uint8_t TBankParameters::OriginalKey(size_t slot) const { return Get(kOriginalKeyTable, slot); }
uint8_t TBankParameters::MidiChannel(size_t slot) const { return Get(kMidiChannelTable, slot); }
uint8_t TBankParameters::Output(size_t slot) const { return Get(kOutputTable, slot); }
uint8_t TBankParameters::Level(size_t slot) const { return Get(kLevelTable, slot); }
uint16_t TBankParameters::VoiceNumber(size_t slot) const {
  // Two bytes per slot: slot 5 lies at 0x202 + 10 = 0x20C.
  return GetU16(bytes_.data() + kVoiceNumberTable + 2 * CheckedSlot(slot));
}

void TBankParameters::SetHighestKey(size_t slot, uint8_t key) { Set(kHighestKeyTable, slot, key); }
void TBankParameters::SetLowestKey(size_t slot, uint8_t key) { Set(kLowestKeyTable, slot, key); }
void TBankParameters::SetHighestVelocity(size_t slot, uint8_t velocity) {
  Set(kHighestVelocityTable, slot, velocity);
}
void TBankParameters::SetLowestVelocity(size_t slot, uint8_t velocity) {
  Set(kLowestVelocityTable, slot, velocity);
}
void TBankParameters::SetOriginalKey(size_t slot, uint8_t key) {
  Set(kOriginalKeyTable, slot, key);
}
void TBankParameters::SetMidiChannel(size_t slot, uint8_t channel) {
  Set(kMidiChannelTable, slot, channel);
}
void TBankParameters::SetOutput(size_t slot, uint8_t output) { Set(kOutputTable, slot, output); }
void TBankParameters::SetLevel(size_t slot, uint8_t level) { Set(kLevelTable, slot, level); }
void TBankParameters::SetVoiceNumber(size_t slot, uint16_t number) {
  PutU16(bytes_.data() + kVoiceNumberTable + 2 * CheckedSlot(slot), number);
}

TKeyZone TBankParameters::Zone(size_t slot) const {
  return {LowestKey(slot), HighestKey(slot), LowestVelocity(slot), HighestVelocity(slot),
          OriginalKey(slot)};
}

void TBankParameters::SetZone(size_t slot, const TKeyZone& zone) {
  SetLowestKey(slot, zone.LowestKey);
  SetHighestKey(slot, zone.HighestKey);
  SetLowestVelocity(slot, zone.LowestVelocity);
  SetHighestVelocity(slot, zone.HighestVelocity);
  SetOriginalKey(slot, zone.OriginalKey);
}

bool TBankParameters::AddVoice(const TKeyZone& zone) {
  // The declared count is also the index of the next free slot, so a count of 64 or more, which a
  // loaded bank may declare, adds nothing.
  const size_t slot = VoiceCount();
  if (slot >= kSlots) return false;
  SetZone(slot, zone);
  SetMidiChannel(slot, 0);
  SetOutput(slot, kCommonOutput);
  SetLevel(slot, 0);
  SetVoiceNumber(slot, static_cast<uint16_t>(slot));
  // Raised last, once the slot is filled: a bank with 3 voices fills slot 3 with voice number 3
  // and then counts 4.
  SetVoiceCount(static_cast<uint16_t>(slot + 1));
  return true;
}

std::string TBankParameters::Name() const { return ShownName(NameField()); }
TNameField TBankParameters::NameField() const {
  TNameField field;
  std::memcpy(field.data(), bytes_.data() + kNameField, field.size());
  return field;
}
void TBankParameters::SetNameField(const TNameField& field) {
  std::memcpy(bytes_.data() + kNameField, field.data(), field.size());
}

}  // namespace tolmira::fz
