/*
 * Builds AIFF files in memory for the tests. The Put helpers append big-endian fields to a
 * payload, AiffChunk wraps it with id, size and padding, and AiffForm joins finished chunks into
 * the outer FORM, itself written as a chunk. Values are written as given, so a test can declare
 * counts that its sample data does not match.
 */
#include "AiffFile.h"

#include <cmath>

namespace testsupport {

namespace {

void Put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, static_cast<uint16_t>(v >> 16));
  Put16(b, static_cast<uint16_t>(v));
}
void PutText(Bytes& b, const std::string& text) { b.insert(b.end(), text.begin(), text.end()); }

// The 80-bit extended number of a whole rate.
void PutExtended(Bytes& b, uint32_t value) {
  // Starts as if bit 31 of the rate were its top bit; each shift below lowers the exponent by one.
  // For 44100 the top bit is 15, so 16 shifts give exponent 16398 and a mantissa beginning AC44.
  int exponent = 16383 + 31;
  uint64_t mantissa = static_cast<uint64_t>(value) << 32;
  // The test for zero is needed because a zero mantissa never gets its top bit set and the loop
  // would not end.
  while (mantissa != 0 && (mantissa & (1ull << 63)) == 0) {
    mantissa <<= 1;
    --exponent;
  }
  Put16(b, static_cast<uint16_t>(exponent));
  Put32(b, static_cast<uint32_t>(mantissa >> 32));
  Put32(b, static_cast<uint32_t>(mantissa));
}

}  // namespace

Bytes AiffChunk(const std::string& id, const Bytes& payload) {
  Bytes b;
  PutText(b, id);
  Put32(b, static_cast<uint32_t>(payload.size()));
  b.insert(b.end(), payload.begin(), payload.end());
  // The pad byte is left out of the size written above: 5 payload bytes give size 5 but take up 6.
  if (payload.size() % 2 == 1) b.push_back(0);
  return b;
}

Bytes AiffForm(const std::string& type, const std::vector<Bytes>& chunks) {
  Bytes body;
  PutText(body, type);
  for (const Bytes& chunk : chunks) body.insert(body.end(), chunk.begin(), chunk.end());
  return AiffChunk("FORM", body);
}

Bytes AiffCommon(uint16_t channels, uint32_t frames, uint16_t bits, uint32_t rate,
                 const std::string& compression) {
  Bytes b;
  Put16(b, channels);
  Put32(b, frames);
  Put16(b, bits);
  PutExtended(b, rate);
  if (!compression.empty()) {
    PutText(b, compression);
    Put16(b, 0);  // an empty name and its pad byte
  }
  return AiffChunk("COMM", b);
}

Bytes AiffSound(const Bytes& samples) {
  Bytes b;
  // Offset and block size, both zero: the samples start right after them.
  Put32(b, 0);
  Put32(b, 0);
  b.insert(b.end(), samples.begin(), samples.end());
  return AiffChunk("SSND", b);
}

Bytes AiffMarkers(const std::vector<std::pair<uint16_t, uint32_t>>& markers) {
  Bytes b;
  Put16(b, static_cast<uint16_t>(markers.size()));
  for (const auto& [id, position] : markers) {
    Put16(b, id);
    Put32(b, position);
    const std::string name = "mark " + std::to_string(id);
    b.push_back(static_cast<uint8_t>(name.size()));
    PutText(b, name);
    // The length byte counts towards the padding: "mark 1" takes 1 + 6 = 7 bytes and gets a pad,
    // "mark 10" takes 8 and gets none.
    if ((1 + name.size()) % 2 == 1) b.push_back(0);
  }
  return AiffChunk("MARK", b);
}

Bytes AiffInstrument(uint8_t baseNote, uint16_t playMode, uint16_t beginMarker,
                     uint16_t endMarker) {
  // Base note, no detune, then the full note range 0 to 127 and velocities 1 to 127.
  Bytes b{baseNote, 0, 0, 127, 1, 127};
  Put16(b, 0);  // gain
  Put16(b, playMode);
  Put16(b, beginMarker);
  Put16(b, endMarker);
  Put16(b, 0);  // no release loop
  Put16(b, 0);
  Put16(b, 0);
  return AiffChunk("INST", b);
}

Bytes AiffTone(uint32_t frames) {
  Bytes b;
  for (uint32_t i = 0; i < frames; ++i)
    Put16(b, static_cast<uint16_t>(static_cast<int16_t>(std::lround(8000 * std::sin(i / 20.0)))));
  return b;
}

}  // namespace testsupport
