#pragma once

#include <memory>

#include "streams/Decoder.h"

namespace tolmira {

// Whatever libsndfile reads (AIFF, FLAC, float and extensible WAV...) to
// 16-bit PCM; nullptr when it cannot, or when the program is built without it.
std::unique_ptr<TDecodedStream> OpenWithSndfile(std::shared_ptr<TByteSource> source,
                                                const TSoundFacts& facts = {});

}  // namespace tolmira
