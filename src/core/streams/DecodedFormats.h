#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "streams/ByteSource.h"
#include "streams/Decoder.h"

namespace tolmira {

// The libraries that decode files for the program.
enum class TLibrary { Sndfile, FFmpeg };

struct TExtension {
  std::string_view Extension;    // lower case, no dot
  std::string_view Description;  // the registry's, shown in the list's Type column
};

// The first bytes of a file's audio (after any ID3 tags), and the file.
struct THead {
  const uint8_t* Bytes;
  size_t Size;
  TByteSource& Source;
};

// A kind of file the program reads through a library, and how it is told.
struct TDecodedFormat {
  std::string_view Name;
  std::vector<TExtension> Extensions;  // listed, and offered for conversion
  TLibrary Library;
  const char* Demuxer;  // ffmpeg's, for the formats it reads
  // Whether the file is of this kind, by its content.
  bool (*Recognises)(const THead& head);
  // What the program's own reading of the file adds: loop, note, cut short.
  TSoundFacts (*Facts)(TByteSource& source);
};

// Every format read through a library, in the order their content tests
// are tried; the PCM WAV files and the FZ dumps are the program's own.
const std::vector<TDecodedFormat>& DecodedFormats();

// The format of the bytes: by their content, else by the extension of name;
// nullptr when neither tells.
const TDecodedFormat* FindDecodedFormat(TByteSource& source, std::string_view name);

}  // namespace tolmira
