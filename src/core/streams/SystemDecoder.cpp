/*
 * Chooses a library for a byte source and wraps the stream it opens in read-ahead.
 * TSystemDecoder::Open asks FindDecodedFormat first: a match goes through OpenAs to libsndfile or
 * FFmpeg, and a source without one is tried with libsndfile. A failed open stays nullptr through
 * Ahead.
 */
#include "streams/SystemDecoder.h"

#include "streams/DecodedFormats.h"
#include "streams/FFmpegDecoder.h"
#include "streams/ReadAheadStream.h"
#include "streams/SndfileDecoder.h"

namespace tolmira {
namespace {

// Decoding runs ahead on a thread of its own.
std::unique_ptr<TDecodedStream> Ahead(std::unique_ptr<TDecodedStream> stream) {
  if (!stream) return nullptr;
  return std::make_unique<TReadAheadStream>(std::move(stream));
}

std::unique_ptr<TDecodedStream> OpenAs(const TDecodedFormat& format,
                                       std::shared_ptr<TByteSource> source) {
  // Read before the switch, because both calls there give source away.
  const TSoundFacts facts = format.Facts ? format.Facts(*source) : TSoundFacts{};
  switch (format.Library) {
    case TLibrary::Sndfile:
      return OpenWithSndfile(std::move(source), facts);
    case TLibrary::FFmpeg:
      return OpenWithFFmpeg(std::move(source), format.Demuxer, facts);
  }
  return nullptr;
}

class TSystemDecoder final : public TDecoder {
 public:
  std::unique_ptr<TDecodedStream> Open(std::shared_ptr<TByteSource> source,
                                       std::string_view name) const override {
    if (!source) return nullptr;
    if (const TDecodedFormat* format = FindDecodedFormat(*source, name))
      return Ahead(OpenAs(*format, std::move(source)));
    return Ahead(OpenWithSndfile(std::move(source)));
  }
};

}  // namespace

// The object is built on the first call, once even when several threads make it together.
const TDecoder* SystemDecoder() {
  static const TSystemDecoder decoder;
  return &decoder;
}

}  // namespace tolmira
