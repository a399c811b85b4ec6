/*
 * Builds and takes apart the System Exclusive messages of an FZ dump as plain byte arrays, keeping
 * no state between calls. Each builder zeroes or fills its array, has PutFrame write the fixed
 * bytes, then sets its own fields from byte 6 on. For a received message, RecognisedCommand comes
 * first, then a comparison with LayoutLength, and only then the parsers and block functions, which
 * take no length and check none. Values wider than a nibble travel low nibble first in both
 * directions.
 */
#include "fz/FZMessages.h"

#include "streams/FZFormat.h"

namespace tolmira::fz {

namespace {

constexpr uint8_t kPrefix[] = {kSysExStart, kCasioId, 0x02, 0x00};

// N is the message's whole length, so the end byte lands last in every layout. The bytes between
// command and end are left to the caller.
template <size_t N>
void PutFrame(std::array<uint8_t, N>& m, uint8_t channel, uint8_t command) {
  for (size_t i = 0; i < sizeof kPrefix; ++i) m[i] = kPrefix[i];
  m[kChannelOffset] = ChannelByte(channel);
  m[kCommandOffset] = command;
  m[N - 1] = kSysExEnd;
}

}  // namespace

TShortMessage BuildShortMessage(uint8_t channel, TCommand command) {
  TShortMessage m{};
  PutFrame(m, channel, command);
  return m;
}

namespace {

// At most one position byte carries the position: voice 5 gives 7F 05 in bytes 6 and 7, and a full
// dump gives 7F 7F. The position is not masked, so it must be below 80 hex to stay a MIDI data
// byte.
TSendRequest BuildRemote(uint8_t channel, uint8_t kind, uint8_t position, uint8_t mode) {
  TSendRequest m{};
  PutFrame(m, channel, cmSendRequest);
  m[6] = kind == dkBank ? position : kNoPosition;
  m[7] = kind == dkVoice ? position : kNoPosition;
  m[8] = kind;
  m[9] = mode;
  return m;
}

}  // namespace

TSendRequest BuildSendRequest(uint8_t channel, uint8_t kind, uint8_t position) {
  return BuildRemote(channel, kind, position, kLoadMode);
}

TSendRequest BuildDumpRequest(uint8_t channel, uint8_t kind, uint8_t position) {
  return BuildRemote(channel, kind, position, kSaveMode);
}

TDumpHeaderMessage BuildDumpHeader(uint8_t channel, uint8_t kind, uint8_t bankCount,
                                   uint8_t voiceCount, uint16_t blockCount, uint8_t position) {
  TDumpHeaderMessage m{};
  PutFrame(m, channel, cmDumpHeader);
  m[6] = kind;
  m[7] = bankCount;
  m[8] = voiceCount;
  EncodeBlockCount(blockCount, &m[9]);
  m[13] = kind == dkBank ? position : kNoPosition;
  m[14] = kind == dkVoice ? position : kNoPosition;
  return m;
}

// Writes every byte of out, so one buffer can serve block after block. A data byte A5 becomes 05
// 0A, and the 128 nibbles fill bytes 6 to 133, just before the checksum.
void EncodeDataBlock(uint8_t channel, const uint8_t data[kBlockDataSize], TDataBlockMessage& out) {
  PutFrame(out, channel, cmDataBlock);
  uint8_t* nibble = &out[6];
  for (size_t i = 0; i < kBlockDataSize; ++i) {
    *nibble++ = data[i] & 0x0F;
    *nibble++ = data[i] >> 4;
  }
  out[kChecksumOffset] = BlockChecksum(&out[6], 2 * kBlockDataSize);
}

TDataBlockMessage EncodeDataBlock(uint8_t channel, const uint8_t data[kBlockDataSize]) {
  TDataBlockMessage m{};
  EncodeDataBlock(channel, data, m);
  return m;
}

uint8_t BlockChecksum(const uint8_t* nibbles, size_t count) {
  unsigned sum = 0;
  for (size_t i = 0; i < count; ++i) sum += nibbles[i];
  // The outer modulo turns 128 into 0 when the sum is already a multiple of 128, keeping the
  // result a 7-bit byte. A sum of 300 leaves 44 and gives 84.
  return static_cast<uint8_t>((128 - sum % 128) % 128);
}

void EncodeBlockCount(uint16_t count, uint8_t out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>((count >> (4 * i)) & 0x0F);
}

// Undoes EncodeBlockCount: 1234 hex travels as 04 03 02 01, giving low 34 and high 12.
uint16_t DecodeBlockCount(const uint8_t nibbles[4]) {
  // Each pair is taken modulo 256, so stray high bits cannot overflow.
  const auto low = static_cast<uint8_t>(nibbles[1] * 16 + nibbles[0]);
  const auto high = static_cast<uint8_t>(nibbles[3] * 16 + nibbles[2]);
  return static_cast<uint16_t>(low + 256 * high);
}

bool IsCasioMessage(const uint8_t* data, size_t length) {
  if (data == nullptr || length <= kCommandOffset) return false;
  for (size_t i = 0; i < sizeof kPrefix; ++i)
    if (data[i] != kPrefix[i]) return false;
  return true;
}

std::optional<TCommand> RecognisedCommand(const uint8_t* data, size_t length) {
  if (!IsCasioMessage(data, length)) return std::nullopt;
  const uint8_t command = data[kCommandOffset];
  // The range leaves out cmSendRequest, so a send request yields nothing here although its prefix
  // matches.
  if (command < cmDumpHeader || command > cmDataBlock) return std::nullopt;
  return static_cast<TCommand>(command);
}

size_t LayoutLength(TCommand command) {
  switch (command) {
    case cmDumpHeader:
      return kDumpHeaderLength;
    case cmDataBlock:
      return kDataBlockLength;
    case cmSendRequest:
      return kSendRequestLength;
    case cmEndOfDump:
    case cmAcknowledge:
    case cmAbort:
      break;
  }
  return kShortMessageLength;
}

bool DataBlockIntact(const uint8_t* data) {
  uint8_t sum = 0;
  // The checksum itself is included, so an intact block adds up to a multiple of 128: 300 + 84 =
  // 384. Wrapping at 256 does no harm, as 256 is such a multiple too.
  for (size_t i = 6; i <= kChecksumOffset; ++i) sum = static_cast<uint8_t>(sum + data[i]);
  return (sum & 0x7F) == 0;
}

void DecodeDataBlock(const uint8_t* data, uint8_t out[kBlockDataSize]) {
  const uint8_t* nibble = data + 6;
  for (size_t i = 0; i < kBlockDataSize; ++i, nibble += 2)
    out[i] = static_cast<uint8_t>(nibble[1] * 16 + nibble[0]);
}

TDumpHeaderFields ParseDumpHeader(const uint8_t* data) {
  TDumpHeaderFields f;
  f.Kind = data[6];
  f.BankCount = data[7];
  f.VoiceCount = data[8];
  f.BlockCount = DecodeBlockCount(data + 9);
  f.BankPosition = data[13];
  f.VoicePosition = data[14];
  return f;
}

TSendRequestFields ParseSendRequest(const uint8_t* data) {
  TSendRequestFields f;
  f.BankPosition = data[6];
  f.VoicePosition = data[7];
  f.Kind = data[8];
  f.Mode = data[9];
  return f;
}

int PositionMax(uint8_t kind) { return kind == dkVoice ? 64 : kind == dkBank ? 8 : 0; }

int SendPositionMax(uint8_t kind) {
  return kind == dkBank ? PositionMax(dkBank) : PositionMax(dkVoice);
}

int SendPositionMax(const std::string& path) {
  const std::optional<TFZHeader> header = ReadHeaderOf(path);
  return SendPositionMax(header ? header->Kind : static_cast<uint8_t>(dkVoice));
}

}  // namespace tolmira::fz
