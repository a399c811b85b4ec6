#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The layout of Casio FZ dump files, shared by the FZ stream and the dump
// transfer.
namespace tolmira::fz {

constexpr uint32_t kFileIdentifier = 0x1C679068;
constexpr int64_t kHeaderOffset = 1000;
constexpr size_t kHeaderSize = 16;
constexpr int64_t kBlockSize = 1024;
constexpr int64_t kVoiceSlotSize = 256;
constexpr size_t kVoiceParameterSize = 192;
constexpr int kMaxVoices = 64;

enum TDumpKind : uint8_t { dkFull = 0, dkVoice = 1, dkBank = 2, dkKind3 = 3 };

// The 16-byte header at file offset 1000.
struct TFZHeader {
  uint32_t Identifier = 0;
  uint16_t FixedWord = 0;
  uint8_t Kind = 0;
  uint8_t BankCount = 0;
  uint8_t VoiceCount = 0;
  uint8_t Reserved = 0;
  uint16_t BlockCountPlus1 = 0;
  uint16_t BlockCount = 0;
  uint16_t ReservedWord = 0;

  // A header as a dump file holds it: Casio's identifier and fixed word, the
  // counts, and the block count with its companion one higher.
  static TFZHeader Make(uint8_t kind, uint8_t banks, uint8_t voices, uint16_t blocks);
  void SetBlockCount(uint16_t blocks);

  static TFZHeader FromBytes(const uint8_t bytes[kHeaderSize]);
  // A full, voice or bank dump: one that reads as audio.
  bool IsAudioDump() const { return Identifier == kFileIdentifier && Kind < dkKind3; }
  void ToBytes(uint8_t out[kHeaderSize]) const;
};

// The header at offset 1000 of the file; nothing when the file is shorter or
// cannot be read.
std::optional<TFZHeader> ReadHeaderOf(const std::string& path);
// Whether the file's header says it is an FZ dump that reads as audio (a
// full, voice or bank dump); false also when it cannot be read.
bool IsAudioDumpFile(const std::string& path);
// "voice dump", "bank dump, 3 voices", "full dump, 12 voices"; empty for a
// file that is no such dump.
std::string DescribeDumpFile(const std::string& path);
// The voice's name as a voice dump keeps it (printable characters, trailing
// blanks left out); empty for other files.
std::string StoredVoiceName(const std::string& path);

}  // namespace tolmira::fz
