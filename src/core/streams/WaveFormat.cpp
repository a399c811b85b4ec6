/*
 * Converts the wave format record between its fields and 18 little-endian bytes, and derives
 * sample and block sizes from channels and bits.
 */
#include "streams/WaveFormat.h"

#include "streams/LittleEndian.h"

namespace tolmira {

tWAVEFORMATEX tWAVEFORMATEX::FromBytes(const uint8_t* bytes, size_t length) {
  uint8_t record[kRecordSize] = {};
  // Copying into a zeroed record first bounds the read by length, so a 16-byte record without
  // cbSize gives cbSize 0.
  for (size_t i = 0; i < length && i < kRecordSize; ++i) record[i] = bytes[i];
  tWAVEFORMATEX f;
  f.wFormatTag = GetU16(record + 0);
  f.nChannels = GetU16(record + 2);
  f.nSamplesPerSec = GetU32(record + 4);
  f.nAvgBytesPerSec = GetU32(record + 8);
  f.nBlockAlign = GetU16(record + 12);
  f.wBitsPerSample = GetU16(record + 14);
  f.cbSize = GetU16(record + 16);
  return f;
}

void tWAVEFORMATEX::ToBytes(uint8_t out[kRecordSize]) const {
  PutU16(out + 0, wFormatTag);
  PutU16(out + 2, nChannels);
  PutU32(out + 4, nSamplesPerSec);
  PutU32(out + 8, nAvgBytesPerSec);
  PutU16(out + 12, nBlockAlign);
  PutU16(out + 14, wBitsPerSample);
  PutU16(out + 16, cbSize);
}

int tWAVEFORMATEX::SampleBytes() const {
  const int width = (wBitsPerSample + 7) / 8;
  // The test for zero channels comes first, as it guards both divisions. 20 bits in 2 channels
  // with alignment 8 give 4 bytes, where the width alone is 3.
  if (nChannels != 0 && nBlockAlign % nChannels == 0 && nBlockAlign / nChannels >= width)
    return nBlockAlign / nChannels;
  return width;
}

tWAVEFORMATEX MakePcmFormat(uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample) {
  tWAVEFORMATEX f;
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = samplesPerSec;
  f.wBitsPerSample = bitsPerSample;
  f.nBlockAlign = static_cast<uint16_t>(((bitsPerSample + 7) / 8) * channels);
  f.nAvgBytesPerSec = samplesPerSec * f.nBlockAlign;
  return f;
}

}  // namespace tolmira
