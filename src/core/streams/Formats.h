#pragma once

#include "streams/AudioStream.h"

namespace tolmira {

class TDecoder;

// Registers every stream class of the program; the compressed formats only
// when a decoder is given.
void RegisterStandardFormats(TFormatList& list, const TDecoder* decoder);

// The program's one registry, complete on first use (with the system's
// decoder when the program was built with one).
TFormatList& FormatList();

}  // namespace tolmira
