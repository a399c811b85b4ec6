#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Bytes.h"

// WAV files for the tests, written byte by byte, so a fixture never depends
// on the program's own writer.
namespace testsupport {

// A chunk: its id, size and payload, and a pad byte after an odd payload;
// declared replaces the true size in the header.
Bytes RiffChunk(const std::string& id, const Bytes& payload, std::optional<uint32_t> declared = {});
// A RIFF file of this form type ("WAVE") holding these chunks.
Bytes RiffFile(const std::string& form, const std::vector<Bytes>& chunks,
               std::optional<uint32_t> declared = {});

// The 16 bytes of a fmt chunk. A frame holds each channel's sample in whole
// bytes; the bytes per second are the rate's frames unless given.
Bytes WavFormat(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                std::optional<uint32_t> bytesPerSec = {});
// A WAV file of a fmt chunk and a data chunk; tag 1 is PCM.
Bytes WavFile(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, const Bytes& data,
              std::optional<uint32_t> bytesPerSec = {});
// A PCM WAV file of these sample bytes at path.
void WriteWav(const std::string& path, uint16_t channels, uint32_t rate, uint16_t bits,
              const Bytes& data);
// A PCM WAV file of this many frames of Pattern bytes at path.
void WritePatternWav(const std::string& path, uint16_t channels, uint32_t rate, uint16_t bits,
                     size_t frames);

// The bytes i * step + seed: sample data in which every offset shows.
Bytes Pattern(size_t count, uint8_t step = 7, uint8_t seed = 0);

}  // namespace testsupport
