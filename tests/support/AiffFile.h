#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Bytes.h"

// AIFF files for the tests, written byte by byte (big-endian, as AIFF is).
namespace testsupport {

// A chunk: id, size, payload and a pad byte after an odd payload.
Bytes AiffChunk(const std::string& id, const Bytes& payload);
// A "FORM" of this type ("AIFF" or "AIFC") holding these chunks.
Bytes AiffForm(const std::string& type, const std::vector<Bytes>& chunks);
// The COMM chunk, frames as declared; an AIFF-C one when a compression
// type ("NONE", "sowt", "ima4"...) is given, with an empty name.
Bytes AiffCommon(uint16_t channels, uint32_t frames, uint16_t bits, uint32_t rate,
                 const std::string& compression = "");
// The SSND chunk of these sample bytes (big-endian already).
Bytes AiffSound(const Bytes& samples);
// The MARK chunk of markers (id, position), each named after its id.
Bytes AiffMarkers(const std::vector<std::pair<uint16_t, uint32_t>>& markers);
// The INST chunk: base note and the sustain loop's play mode between two
// marker ids; no release loop.
Bytes AiffInstrument(uint8_t baseNote, uint16_t playMode, uint16_t beginMarker, uint16_t endMarker);
// 16-bit mono samples of a tone, big-endian.
Bytes AiffTone(uint32_t frames);

}  // namespace testsupport
