#pragma once

#include "streams/Decoder.h"

namespace tolmira {

#if defined(TOLMIRA_HAVE_SNDFILE)
// Decodes through libsndfile (MPEG layers 1 to 3, Ogg Vorbis, and whatever
// else the library reads) to 16-bit PCM; one object for the whole program.
const TDecoder* SystemDecoder();
#else
// Built without libsndfile: there is no decoder.
inline const TDecoder* SystemDecoder() { return nullptr; }
#endif

}  // namespace tolmira
