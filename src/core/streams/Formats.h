#pragma once

#include <string_view>

#include "streams/AudioStream.h"

namespace tolmira {

class TDecoder;

// Registers every stream class of the program; the compressed formats only
// when a decoder is given.
void RegisterStandardFormats(TFormatList& list, const TDecoder* decoder);

// The extension (without the dot, any letter case) is one of a sound the
// registry reads: a WAV file or any decoded format, not an FZ dump.
bool IsSoundExtension(std::string_view extension);

// The program's one registry, complete on first use (with the system's
// decoder when the program was built with one).
TFormatList& FormatList();

}  // namespace tolmira
