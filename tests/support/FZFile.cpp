/*
 * Builds voice and bank files in blocks of 1024 bytes. The first block holds the header at offset
 * 1000, a voice file's parameters also lie there, and a bank file has its voice slots in the
 * second block; the samples follow, zero-filled to a whole block. The writers at the end generate
 * samples and save the result.
 */
#include "FZFile.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "ByteWriter.h"

namespace testsupport {

namespace {

constexpr size_t kBlock = 1024;
constexpr size_t kHeaderOffset = 1000;
constexpr size_t kSlotSize = 256;
constexpr uint8_t kVoiceDump = 1;
constexpr uint8_t kBankDump = 2;

// Rounds up: 1024 bytes need 1 block, 1025 need 2, none need 0.
size_t WholeBlocks(size_t bytes) { return (bytes + kBlock - 1) / kBlock; }

// Casio's identifier and fixed word, the counts, the block count after its
// companion one higher (both 0 for none).
Bytes Header(uint8_t kind, uint8_t banks, uint8_t voices, uint16_t blocks) {
  const auto plusOne = static_cast<uint16_t>(blocks == 0 ? 0 : blocks + 1);
  return ByteWriter()
      .U32(0x1C679068)
      .U16(1)
      .U8(kind)
      .U8(banks)
      .U8(voices)
      .U8(0)
      .U16(plusOne)
      .U16(blocks)
      .U16(0)
      .Get();
}

// Overwrites in place and never grows the file, which must already reach offset plus the length of
// the bytes.
void Put(Bytes& file, size_t offset, const Bytes& bytes) {
  std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
}

Bytes NewVoiceParameters(uint32_t samples, uint8_t rateCode, std::string name) {
  // Pads a short name with spaces and cuts a long one, as the field has exactly 12 bytes.
  name.resize(12, ' ');
  ByteWriter w;
  w.U32(0).U32(samples).U32(0).U32(samples).U16(471).U16(0);
  for (int i = 0; i < 16; ++i) w.U32(samples);
  for (int i = 0; i < 8; ++i) w.U16(0);
  for (int i = 0; i < 8; ++i) w.U16(100);
  w.U16(0).U8(0x7F).U8(0x7F).U8(0).U8(7).U8(0x7F);
  for (int i = 0; i < 7; ++i) w.U8(0xC0);
  w.U8(0xFF).Zeros(7).U8(0).U8(7).U8(0x7F);
  for (int i = 0; i < 7; ++i) w.U8(0x90);
  w.U8(0xFF)
      .Zeros(11)
      .U8(90)
      .Zeros(13)
      .U8(96)
      .U8(36)
      .U8(72)
      .U8(rateCode)
      .Text(name.substr(0, 12))
      .Zeros(2);
  // Guards the layout: a field added or dropped above would shift those after it, such as the rate
  // code at 0xB1 that PutFZVoice also writes.
  if (w.Size() != 192) throw std::logic_error("voice parameters of " + std::to_string(w.Size()));
  return w.Get();
}

}  // namespace

Bytes FZDump(uint8_t kind, uint8_t banks, uint8_t voices, size_t size) {
  // At least 1016 bytes, so that the 16-byte header fits even when a smaller size is asked for.
  Bytes file(std::max(size, kHeaderOffset + 16), 0);
  Put(file, kHeaderOffset, Header(kind, banks, voices, 0));
  return file;
}

void PutFZVoice(Bytes& file, size_t slot, uint32_t start, uint32_t end, uint8_t rateCode) {
  for (int i = 0; i < 4; ++i) {
    file[slot + 0x08 + i] = static_cast<uint8_t>(start >> (8 * i));
    file[slot + 0x0C + i] = static_cast<uint8_t>(end >> (8 * i));
  }
  file[slot + 0xB1] = rateCode;
}

Bytes FZVoiceFile(const Bytes& samples, uint8_t rateCode, const std::string& name) {
  const size_t blocks = WholeBlocks(samples.size());
  Bytes file((1 + blocks) * kBlock, 0);
  Put(file, 0, NewVoiceParameters(static_cast<uint32_t>(samples.size() / 2), rateCode, name));
  Put(file, kHeaderOffset, Header(kVoiceDump, 0, 1, static_cast<uint16_t>(blocks)));
  Put(file, kBlock, samples);
  return file;
}

Bytes FZBankFile(const std::vector<Bytes>& voices, const std::vector<uint8_t>& rateCodes) {
  // Four slots of 256 bytes fill the one block set aside for them; a fifth would run into the
  // samples.
  if (voices.size() > 4 || rateCodes.size() != voices.size())
    throw std::invalid_argument("a bank file of up to four voices, a rate code for each");
  Bytes file(2 * kBlock, 0);
  uint32_t start = 0;
  for (size_t v = 0; v < voices.size(); ++v) {
    // Positions count samples, not bytes, and run on through the bank: two voices of 3600 samples
    // get 0 to 3600 and 3600 to 7200.
    const auto end = static_cast<uint32_t>(start + voices[v].size() / 2);
    PutFZVoice(file, kBlock + v * kSlotSize, start, end, rateCodes[v]);
    file.insert(file.end(), voices[v].begin(), voices[v].end());
    start = end;
  }
  // Counts the sample data alone, without the two leading blocks: 14400 bytes make 15 blocks and a
  // file of 17.
  const size_t blocks = WholeBlocks(file.size() - 2 * kBlock);
  file.resize((2 + blocks) * kBlock, 0);
  Put(file, kHeaderOffset,
      Header(kBankDump, 1, static_cast<uint8_t>(voices.size()), static_cast<uint16_t>(blocks)));
  return file;
}

void WriteFZVoice(const std::string& path, size_t samples) {
  ByteWriter data;
  // A ramp from -16000 to 15500 every 64 samples. The unsigned subtraction wraps, and the cast
  // keeps the low 16 bits, so the first sample is C180, which is -16000.
  for (size_t i = 0; i < samples; ++i) data.U16(static_cast<uint16_t>((i % 64) * 500 - 16000));
  const std::string name = std::filesystem::path(path).stem().string().substr(0, 12);
  WriteFile(path, FZVoiceFile(data.Get(), kFZRate36000, name));
}

void WriteFZBank(const std::string& path, size_t voices, size_t samplesEach) {
  std::vector<Bytes> samples(voices);
  // Not reset between voices, so the ramp carries on from one voice into the next.
  size_t i = 0;
  for (Bytes& voice : samples) {
    ByteWriter data;
    for (size_t n = 0; n < samplesEach; ++n, ++i) data.U16(static_cast<uint16_t>((i % 100) * 300));
    voice = data.Get();
  }
  WriteFile(path, FZBankFile(samples, std::vector<uint8_t>(voices, kFZRate36000)));
}

}  // namespace testsupport
