#pragma once

#include <memory>
#include <string>

#include "streams/Decoder.h"

namespace tolmira {

// Ogg Vorbis through libvorbisfile, chained streams included, to 16-bit PCM;
// nullptr when the file is no Ogg Vorbis file.
std::unique_ptr<TDecodedStream> OpenOggVorbis(const std::string& path);

}  // namespace tolmira
