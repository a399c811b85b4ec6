/*
 * Converts the dump header between its 16 bytes and a struct, and answers questions about a dump
 * file from it. The functions that classify, describe or name a file start with ReadHeaderOf() and
 * treat a failed read like a file of another kind. FromBytes() checks nothing, so they ask
 * IsAudioDump() before they use a field.
 */
#include "streams/FZFormat.h"

#include <fstream>
#include <optional>

#include "streams/FZVoiceName.h"
#include "streams/LittleEndian.h"

namespace tolmira::fz {

TFZHeader TFZHeader::Make(uint8_t kind, uint8_t banks, uint8_t voices, uint16_t blocks) {
  TFZHeader h;
  h.Identifier = kFileIdentifier;
  h.FixedWord = 1;
  h.Kind = kind;
  h.BankCount = banks;
  h.VoiceCount = voices;
  h.SetBlockCount(blocks);
  return h;
}

// 5 blocks store 5 and 6. 0xFFFF would wrap the companion to 0, so the voice writer stops its
// count at 0xFFFE.
void TFZHeader::SetBlockCount(uint16_t blocks) {
  BlockCount = blocks;
  BlockCountPlus1 = static_cast<uint16_t>(blocks + 1);
}

// The companion count comes first, at 10, and the block count at 12. Both are taken as stored, not
// recomputed; ToBytes() has to keep the same offsets.
TFZHeader TFZHeader::FromBytes(const uint8_t bytes[kHeaderSize]) {
  TFZHeader h;
  h.Identifier = GetU32(bytes + 0);
  h.FixedWord = GetU16(bytes + 4);
  h.Kind = bytes[6];
  h.BankCount = bytes[7];
  h.VoiceCount = bytes[8];
  h.Reserved = bytes[9];
  h.BlockCountPlus1 = GetU16(bytes + 10);
  h.BlockCount = GetU16(bytes + 12);
  h.ReservedWord = GetU16(bytes + 14);
  return h;
}

void TFZHeader::ToBytes(uint8_t out[kHeaderSize]) const {
  PutU32(out + 0, Identifier);
  PutU16(out + 4, FixedWord);
  out[6] = Kind;
  out[7] = BankCount;
  out[8] = VoiceCount;
  out[9] = Reserved;
  PutU16(out + 10, BlockCountPlus1);
  PutU16(out + 12, BlockCount);
  PutU16(out + 14, ReservedWord);
}

std::optional<TFZHeader> ReadHeaderOf(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  uint8_t bytes[kHeaderSize];
  // A file that did not open fails at the seek. One shorter than 1016 bytes fails at the read, as
  // a seek past the end can succeed.
  if (!file.seekg(kHeaderOffset) || !file.read(reinterpret_cast<char*>(bytes), sizeof bytes))
    return std::nullopt;
  return TFZHeader::FromBytes(bytes);
}

bool IsAudioDumpFile(const std::string& path) {
  const std::optional<TFZHeader> header = ReadHeaderOf(path);
  return header && header->IsAudioDump();
}

std::string StoredVoiceName(const std::string& path) {
  const std::optional<TFZHeader> header = ReadHeaderOf(path);
  if (!header || !header->IsAudioDump() || header->Kind != dkVoice) return {};
  // The voice parameter block leads a voice dump; its name is at 0xB2.
  constexpr std::streamoff kNameOffset = 0xB2;
  std::ifstream file(path, std::ios::binary);
  char name[kNameFieldSize] = {};
  // The field's 14 bytes are 178 to 191, the last of the 192-byte parameter block.
  if (!file.seekg(kNameOffset) || !file.read(name, kNameFieldSize)) return {};
  return StoredFZName(reinterpret_cast<const unsigned char*>(name));
}

std::string DescribeDumpFile(const std::string& path) {
  const std::optional<TFZHeader> header = ReadHeaderOf(path);
  if (!header || !header->IsAudioDump()) return {};
  const int voices = header->VoiceCount;
  const std::string count = std::to_string(voices) + (voices == 1 ? " voice" : " voices");
  switch (header->Kind) {
    case dkVoice:
      return "voice dump";
    case dkBank:
      return "bank dump, " + count;
    // IsAudioDump() let only kinds 0 to 2 through, so this is the full dump.
    default:
      return "full dump, " + count;
  }
}

}  // namespace tolmira::fz
