#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The Casio FZ System Exclusive messages, byte by byte. Every function that
// reads a received message takes its length and reads nothing past it.
namespace tolmira::fz {

using TBytes = std::vector<uint8_t>;

constexpr uint8_t kSysExStart = 0xF0;
constexpr uint8_t kSysExEnd = 0xF7;
constexpr uint8_t kCasioId = 0x44;
constexpr uint8_t kChannelBase = 0x70;  // channel byte = 70 + channel 0..15
constexpr uint8_t kNoPosition = 0x7F;   // memory position byte when none is given
constexpr uint8_t kLoadMode = 0x01;     // last byte of the send request (Casio's remote load)
constexpr uint8_t kSaveMode = 0x00;     // last byte of the dump request (Casio's remote save)

enum TCommand : uint8_t {
  cmDumpHeader = 0x70,
  cmEndOfDump = 0x71,
  cmAcknowledge = 0x72,
  cmAbort = 0x73,
  cmDataBlock = 0x74,
  cmSendRequest = 0x7F,  // not a command: byte 5 of the send request
};

constexpr size_t kChannelOffset = 4;
constexpr size_t kCommandOffset = 5;
constexpr size_t kShortMessageLength = 7;
constexpr size_t kSendRequestLength = 11;
constexpr size_t kDumpHeaderLength = 16;
constexpr size_t kDataBlockLength = 136;
constexpr size_t kBlockDataSize = 64;
constexpr size_t kChecksumOffset = 134;

using TShortMessage = std::array<uint8_t, kShortMessageLength>;
using TSendRequest = std::array<uint8_t, kSendRequestLength>;
using TDumpHeaderMessage = std::array<uint8_t, kDumpHeaderLength>;
using TDataBlockMessage = std::array<uint8_t, kDataBlockLength>;

// The fields a dump header message carries.
struct TDumpHeaderFields {
  uint8_t Kind = 0;
  uint8_t BankCount = 0;
  uint8_t VoiceCount = 0;
  uint16_t BlockCount = 0;
  uint8_t BankPosition = kNoPosition;   // byte 13
  uint8_t VoicePosition = kNoPosition;  // byte 14
};

// The fields of a send request (Casio's remote load: edit bank, edit voice,
// kind, mode).
struct TSendRequestFields {
  uint8_t BankPosition = kNoPosition;   // byte 6
  uint8_t VoicePosition = kNoPosition;  // byte 7
  uint8_t Kind = 0;
  uint8_t Mode = kLoadMode;
};

inline uint8_t ChannelByte(uint8_t channel) {
  return static_cast<uint8_t>(kChannelBase + (channel & 0x0F));
}

// End of dump, acknowledge or abort.
TShortMessage BuildShortMessage(uint8_t channel, TCommand command);
TSendRequest BuildSendRequest(uint8_t channel, uint8_t kind, uint8_t position);
// The send request's layout with mode 0: the sampler is asked to send this
// kind of dump from this position.
TSendRequest BuildDumpRequest(uint8_t channel, uint8_t kind, uint8_t position);

// The memory positions a dump of this kind can name, from 1: 64 voices, 8
// banks, none for a full dump and the other kinds.
int PositionMax(uint8_t kind);
// The highest memory position a send of a dump of this kind takes: 8 for a
// bank dump, else 64 (a full dump's position is then not sent).
int SendPositionMax(uint8_t kind);
// The same by the kind in the file's header, whatever the file is called; 64
// for a file whose header cannot be read, which the send then refuses.
int SendPositionMax(const std::string& path);
// The position goes to byte 14 for a voice dump, to byte 13 for a bank dump.
TDumpHeaderMessage BuildDumpHeader(uint8_t channel, uint8_t kind, uint8_t bankCount,
                                   uint8_t voiceCount, uint16_t blockCount, uint8_t position);
void EncodeDataBlock(uint8_t channel, const uint8_t data[kBlockDataSize], TDataBlockMessage& out);
TDataBlockMessage EncodeDataBlock(uint8_t channel, const uint8_t data[kBlockDataSize]);

// The checksum a sender puts after these nibble bytes.
uint8_t BlockChecksum(const uint8_t* nibbles, size_t count);
void EncodeBlockCount(uint16_t count, uint8_t out[4]);
uint16_t DecodeBlockCount(const uint8_t nibbles[4]);

// The command byte of a message with the Casio FZ prefix and a command from
// 70 to 74, on any channel; nothing for every other message.
std::optional<TCommand> RecognisedCommand(const uint8_t* data, size_t length);
// The length a message of this command has at least.
size_t LayoutLength(TCommand command);
// The Casio FZ prefix and a byte 5 to read, whatever that byte is.
bool IsCasioMessage(const uint8_t* data, size_t length);

// Both need a whole data block (kDataBlockLength bytes at data).
bool DataBlockIntact(const uint8_t* data);
void DecodeDataBlock(const uint8_t* data, uint8_t out[kBlockDataSize]);

// Both need a whole message of their layout.
TDumpHeaderFields ParseDumpHeader(const uint8_t* data);
TSendRequestFields ParseSendRequest(const uint8_t* data);

}  // namespace tolmira::fz
