/*
 * Builds RIFF bytes from the inside out: the format fields and the samples each become a chunk,
 * the chunks are joined behind the form type, and the result is wrapped once more as the outer
 * RIFF chunk. Sizes come from the payload unless a declared one replaces them, which lets a
 * fixture state a length it does not have.
 */
#include "WavFile.h"

#include "ByteWriter.h"

namespace testsupport {

Bytes RiffChunk(const std::string& id, const Bytes& payload, std::optional<uint32_t> declared) {
  ByteWriter w;
  w.Text(id).U32(declared.value_or(static_cast<uint32_t>(payload.size()))).Append(payload);
  // The pad byte is not counted in the size above: a payload of 5 states 5 and takes 14 bytes in
  // all.
  if (payload.size() % 2 == 1) w.U8(0);
  return w.Get();
}

Bytes RiffFile(const std::string& form, const std::vector<Bytes>& chunks,
               std::optional<uint32_t> declared) {
  ByteWriter body;
  body.Text(form);
  for (const Bytes& chunk : chunks) body.Append(chunk);
  return RiffChunk("RIFF", body.Get(), declared);
}

Bytes WavFormat(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                std::optional<uint32_t> bytesPerSec) {
  // Bits round up to whole bytes, so 12-bit stereo gives 2 * ((12 + 7) / 8) = 4 bytes a frame.
  const auto align = static_cast<uint16_t>(channels * ((bits + 7) / 8));
  return ByteWriter()
      .U16(tag)
      .U16(channels)
      .U32(rate)
      .U32(bytesPerSec.value_or(rate * align))
      .U16(align)
      .U16(bits)
      .Get();
}

Bytes WavFile(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, const Bytes& data,
              std::optional<uint32_t> bytesPerSec) {
  return RiffFile("WAVE", {RiffChunk("fmt ", WavFormat(tag, channels, rate, bits, bytesPerSec)),
                           RiffChunk("data", data)});
}

void WriteWav(const std::string& path, uint16_t channels, uint32_t rate, uint16_t bits,
              const Bytes& data) {
  WriteFile(path, WavFile(1, channels, rate, bits, data));
}

void WritePatternWav(const std::string& path, uint16_t channels, uint32_t rate, uint16_t bits,
                     size_t frames) {
  const size_t frameBytes = static_cast<size_t>(channels) * ((bits + 7) / 8);
  WriteWav(path, channels, rate, bits, Pattern(frames * frameBytes));
}

Bytes Pattern(size_t count, uint8_t step, uint8_t seed) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * step + seed);
  return bytes;
}

}  // namespace testsupport
