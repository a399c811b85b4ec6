#pragma once

#include <cstddef>
#include <cstdint>

namespace tolmira {

// The length in bytes of the frame whose header starts at header, for the
// formats that are bare frames one after the other; 0 when the bytes are
// no such header or do not tell (MPEG audio's free bit rate).
int MpegAudioFrameBytes(const uint8_t* header, size_t size);
int AdtsFrameBytes(const uint8_t* header, size_t size);

}  // namespace tolmira
