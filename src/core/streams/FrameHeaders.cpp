/*
 * Computes frame lengths from header bytes alone, so that a caller can step from one bare frame to
 * the next. Each function checks the sync bits and returns 0 for a header it refuses.
 */
#include "streams/FrameHeaders.h"

namespace tolmira {

namespace {

// Kilobits per second by bit rate index 1 to 14: MPEG-1 layers 1, 2 and 3,
// then MPEG-2 and 2.5 layer 1, then their layers 2 and 3.
constexpr int kBitRates[5][14] = {
    {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
constexpr int kMpeg1SampleRates[3] = {44100, 48000, 32000};

}  // namespace

int MpegAudioFrameBytes(const uint8_t* h, size_t size) {
  if (size < 3 || h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
  const int version = (h[1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  // The layer bits count downward: 3 is layer 1, and 0 is no layer, giving 4 here.
  const int layer = 4 - ((h[1] >> 1) & 3);
  const int bitRateIndex = h[2] >> 4;
  const int rateIndex = (h[2] >> 2) & 3;
  if (version == 1 || layer == 4 || bitRateIndex == 0 || bitRateIndex == 15 || rateIndex == 3)
    return 0;
  const bool mpeg1 = version == 3;
  const int table = mpeg1 ? layer - 1 : (layer == 1 ? 3 : 4);
  const int bitRate = kBitRates[table][bitRateIndex - 1] * 1000;
  // 44100 becomes 22050 for MPEG-2 and 11025 for MPEG-2.5.
  const int sampleRate = kMpeg1SampleRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  const int padding = (h[2] >> 1) & 1;
  if (layer == 1) return (12 * bitRate / sampleRate + padding) * 4;
  const int perFrame = layer == 3 && !mpeg1 ? 72 : 144;
  // FF FB 90 is MPEG-1 layer 3 at 128000 bits and 44100 Hz: 144 * 128000 / 44100 gives 417 bytes,
  // 418 when padded.
  return perFrame * bitRate / sampleRate + padding;
}

int AdtsFrameBytes(const uint8_t* h, size_t size) {
  if (size < 6 || h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) return 0;
  // Thirteen bits over three bytes: 0, 0x2E and 0x60 give 368 + 3 = 371.
  return (h[3] & 3) << 11 | h[4] << 3 | h[5] >> 5;
}

}  // namespace tolmira
