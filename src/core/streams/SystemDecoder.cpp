#include "streams/SystemDecoder.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>

#include "streams/Mpg123Decoder.h"
#include "streams/ReadAheadStream.h"
#include "streams/SndfileDecoder.h"
#include "streams/VorbisDecoder.h"

namespace tolmira {
namespace {

std::array<unsigned char, 4> FirstBytes(const std::string& path) {
  std::array<unsigned char, 4> bytes{};
  std::ifstream file(path, std::ios::binary);
  file.read(reinterpret_cast<char*>(bytes.data()), bytes.size());
  return bytes;
}

bool HasMpegName(const std::string& path) {
  const size_t dot = path.find_last_of("./");
  if (dot == std::string::npos || path[dot] != '.') return false;
  std::string extension = path.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == "mp1" || extension == "mp2" || extension == "mp3" || extension == "mpa";
}

// An ID3 tag, or the sync word of an MPEG audio frame of layer 1, 2 or 3.
bool LooksLikeMpeg(const std::array<unsigned char, 4>& bytes) {
  if (bytes[0] == 'I' && bytes[1] == 'D' && bytes[2] == '3') return true;
  return bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0 && (bytes[1] & 0x06) != 0;
}

// Decoding runs ahead on a thread of its own.
std::unique_ptr<TDecodedStream> Ahead(std::unique_ptr<TDecodedStream> stream) {
  if (!stream) return nullptr;
  return std::make_unique<TReadAheadStream>(std::move(stream));
}

std::unique_ptr<TDecodedStream> OpenByContent(const std::string& path) {
  const std::array<unsigned char, 4> bytes = FirstBytes(path);
  if (bytes == std::array<unsigned char, 4>{'O', 'g', 'g', 'S'}) {
    if (auto vorbis = OpenOggVorbis(path)) return vorbis;
    // Other codecs in Ogg (Opus, FLAC) are libsndfile's.
    return OpenWithSndfile(path);
  }
  // libsndfile would decode these too, but cuts them short and prints
  // the MPEG library's warnings.
  if (HasMpegName(path) || LooksLikeMpeg(bytes)) return OpenMpegAudio(path);
  return OpenWithSndfile(path);
}

class TSystemDecoder final : public TDecoder {
 public:
  std::unique_ptr<TDecodedStream> Open(const std::string& path) const override {
    return Ahead(OpenByContent(path));
  }
};

}  // namespace

const TDecoder* SystemDecoder() {
  static const TSystemDecoder decoder;
  return &decoder;
}

}  // namespace tolmira
