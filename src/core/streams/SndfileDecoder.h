#pragma once

#include <memory>
#include <string>

#include "streams/Decoder.h"

namespace tolmira {

// Whatever libsndfile reads (float and extensible WAV, FLAC, Ogg Opus...) to
// 16-bit PCM; nullptr when it cannot, or when the program is built without it.
std::unique_ptr<TDecodedStream> OpenWithSndfile(const std::string& path);

}  // namespace tolmira
