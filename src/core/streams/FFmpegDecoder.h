#pragma once

#include <memory>

#include "streams/Decoder.h"

namespace tolmira {

// Decodes through Debian's ffmpeg libraries (libavformat, libavcodec) with
// the named demuxer ("mp3", "ogg", "mov", "aac") to 16-bit PCM in the
// format of the first decoded frame: as many samples as the ffmpeg program
// gives, encoder delay and padding left out as it leaves them out. Later
// frames of another rate or channel count (files joined together) are
// converted to that format. nullptr when nothing decodes.
std::unique_ptr<TDecodedStream> OpenWithFFmpeg(std::shared_ptr<TByteSource> source,
                                               const char* demuxer, const TSoundFacts& facts = {});

}  // namespace tolmira
