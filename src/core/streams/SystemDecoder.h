#pragma once

#include "streams/Decoder.h"

namespace tolmira {

// The decoder for every file that is no plain PCM WAV file: each format of
// DecodedFormats through its library, anything else libsndfile reads when
// the program has it. One object for the whole program.
const TDecoder* SystemDecoder();

}  // namespace tolmira
