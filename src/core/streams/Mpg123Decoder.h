#pragma once

#include <memory>
#include <string>

#include "streams/Decoder.h"

namespace tolmira {

// MPEG audio layers 1 to 3 through libmpg123, to 16-bit PCM in the format of
// the first frame; nullptr when no frame can be decoded.
std::unique_ptr<TDecodedStream> OpenMpegAudio(const std::string& path);

}  // namespace tolmira
