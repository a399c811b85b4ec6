#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Bytes.h"

// Casio FZ dump files for the tests, written byte by byte: blocks of 1024
// bytes, the 16-byte header at 1000 in the first, voice parameters in slots
// of 256 bytes, samples as 16-bit little-endian bytes.
namespace testsupport {

constexpr uint8_t kFZRate36000 = 0;
constexpr uint8_t kFZRate18000 = 1;
constexpr uint8_t kFZRate9000 = 2;

// A dump file of at least this size, zero but for a header of this kind and
// these counts (its block counts 0).
Bytes FZDump(uint8_t kind, uint8_t banks, uint8_t voices, size_t size);
// A voice's samples, from start to one before end, and its rate code, into
// the parameter slot at this offset.
void PutFZVoice(Bytes& file, size_t slot, uint32_t start, uint32_t end, uint8_t rateCode);

// A voice dump as the program writes one: the 192 bytes of parameters of a
// new voice (every loop point at the end, one past the last sample; the name
// blank-padded to 12 characters, then two zero bytes), the header, the
// samples from 1024 in whole blocks.
Bytes FZVoiceFile(const Bytes& samples, uint8_t rateCode, const std::string& name);
// A bank dump: the bank block, one block of parameters for up to four voices,
// the samples of each voice after the other's, in whole blocks.
Bytes FZBankFile(const std::vector<Bytes>& voices, const std::vector<uint8_t>& rateCodes);

// A voice of this many samples at 36000 Hz, named as the program names a
// voice it writes: after its file's name without the extension.
void WriteFZVoice(const std::string& path, size_t samples);
// A bank of this many voices of this many samples each at 36000 Hz.
void WriteFZBank(const std::string& path, size_t voices, size_t samplesEach);

}  // namespace testsupport
