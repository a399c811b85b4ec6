#include "streams/DecodedFormats.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "streams/AiffReader.h"
#include "streams/AudioStream.h"
#include "streams/FileNames.h"
#include "streams/FrameHeaders.h"
#include "streams/OggPages.h"

namespace tolmira {

namespace {

constexpr size_t kHeadSize = 16;
// ID3v2: "ID3", version, flags, a size of 28 bits in four bytes, a footer
// of 10 bytes when the flags say so.
constexpr int64_t kId3HeaderSize = 10;
constexpr uint8_t kId3Footer = 0x10;
// Tags one after the other beyond this many are taken as no tags at all.
constexpr int kId3TagsAtMost = 8;

bool Starts(const uint8_t* head, size_t size, const char* text, size_t at = 0) {
  const size_t length = std::strlen(text);
  return size >= at + length && std::memcmp(head + at, text, length) == 0;
}

bool Starts(const THead& head, const char* text, size_t at = 0) {
  return Starts(head.Bytes, head.Size, text, at);
}

bool IsRiff(const THead& head) {
  return (Starts(head, "RIFF") && Starts(head, "WAVE", 8)) || Starts(head, "RF64") ||
         Starts(head, "riff");
}
bool IsAiff(const THead& head) {
  return Starts(head, "FORM") && (Starts(head, "AIFF", 8) || Starts(head, "AIFC", 8));
}
bool IsPcmAiff(const THead& head) { return IsAiff(head) && !ExamineAiff(head.Source).Compressed; }
bool IsCompressedAiff(const THead& head) {
  return IsAiff(head) && ExamineAiff(head.Source).Compressed;
}
bool IsFlac(const THead& head) { return Starts(head, "fLaC"); }
bool IsOgg(const THead& head) { return Starts(head, "OggS"); }
bool IsMp4(const THead& head) { return Starts(head, "ftyp", 4); }
// An ADTS frame header (sync, layer 0) or an ADIF header.
bool IsAac(const THead& head) {
  return AdtsFrameBytes(head.Bytes, head.Size) > 0 || Starts(head, "ADIF");
}
// The header of an MPEG audio frame of layer 1, 2 or 3, with a bit rate and
// a sample rate.
bool IsMpegAudio(const THead& head) { return MpegAudioFrameBytes(head.Bytes, head.Size) > 0; }

TSoundFacts AiffFacts(TByteSource& source) {
  const TAiffInfo aiff = ExamineAiff(source);
  return TSoundFacts{aiff.Sampler, aiff.CutShort};
}
TSoundFacts OggFacts(TByteSource& source) {
  TSoundFacts facts;
  facts.CutShort = !EndsWithLastOggPage(source);
  return facts;
}

// Where the audio starts after any ID3 tags (MP3s have them, some FLAC and
// AAC files too).
int64_t AfterId3Tags(TByteSource& source, bool& tagged) {
  int64_t offset = 0;
  for (int tag = 0; tag < kId3TagsAtMost; ++tag) {
    uint8_t header[kId3HeaderSize];
    if (source.ReadAt(offset, header, kId3HeaderSize) != kId3HeaderSize ||
        !Starts(header, kId3HeaderSize, "ID3"))
      return offset;
    int64_t size = 0;
    for (int i = 6; i < 10; ++i) size = size << 7 | (header[i] & 0x7F);
    offset += kId3HeaderSize + size + ((header[5] & kId3Footer) ? kId3HeaderSize : 0);
    tagged = true;
  }
  return 0;
}

}  // namespace

// Chosen by measurement, decoding the same 10-minute files: ffmpeg where it
// is faster, and everywhere it gives as many samples as the ffmpeg program
// by construction; libsndfile where it is faster still (AIFF, FLAC).
const std::vector<TDecodedFormat>& DecodedFormats() {
  static const std::vector<TDecodedFormat> formats = {
#if defined(TOLMIRA_HAVE_SNDFILE)
    // Float, extensible and other WAV files the program's own reader leaves.
    {"WAV", {}, TLibrary::Sndfile, nullptr, IsRiff, nullptr},
    {"AIFF",
     {{"aif", "AIFF audio files"}, {"aiff", "AIFF audio files"}, {"aifc", "AIFF-C audio files"}},
     TLibrary::Sndfile,
     nullptr,
     IsPcmAiff,
     AiffFacts},
    {"FLAC", {{"flac", "FLAC audio files"}}, TLibrary::Sndfile, nullptr, IsFlac, nullptr},
#endif
    // ffmpeg's IMA ADPCM comes nearer the sound that was encoded.
    {"AIFF-C, compressed", {}, TLibrary::FFmpeg, "aiff", IsCompressedAiff, AiffFacts},
    // Vorbis, Opus and FLAC in Ogg.
    {"Ogg",
     {{"ogg", "ogg audio files"}, {"oga", "Ogg audio files"}, {"opus", "Opus audio files"}},
     TLibrary::FFmpeg,
     "ogg",
     IsOgg,
     OggFacts},
    {"MPEG-4",
     {{"m4a", "MPEG-4 audio files"}, {"mp4", "MPEG-4 audio files"}},
     TLibrary::FFmpeg,
     "mov",
     IsMp4,
     nullptr},
    {"AAC", {{"aac", "AAC audio files"}}, TLibrary::FFmpeg, "aac", IsAac, nullptr},
    {"MPEG audio",
     {{"mp1", "mp1 audio files"}, {"mp2", "mp2 audio files"}, {"mp3", "mp3 audio files"}},
     TLibrary::FFmpeg,
     "mp3",
     IsMpegAudio,
     nullptr},
  };
  return formats;
}

const TDecodedFormat* FindDecodedFormat(TByteSource& source, std::string_view name) {
  bool tagged = false;
  const int64_t start = AfterId3Tags(source, tagged);
  std::array<uint8_t, kHeadSize> head{};
  const int got = source.ReadAt(start, head.data(), static_cast<int>(head.size()));
  const size_t size = static_cast<size_t>(std::max(got, 0));
  const TDecodedFormat* named = nullptr;
  const std::string extension = LowerAscii(ExtensionOf(name));
  const THead found{head.data(), size, source};
  for (const TDecodedFormat& format : DecodedFormats()) {
    if (format.Recognises(found)) return &format;
    for (const TExtension& e : format.Extensions)
      if (e.Extension == extension && !named) named = &format;
  }
  if (named) return named;
  // A tag and no header after it: MPEG audio, whose reader finds its frames.
  if (tagged) {
    for (const TDecodedFormat& format : DecodedFormats())
      if (format.Recognises == IsMpegAudio) return &format;
  }
  return nullptr;
}

}  // namespace tolmira
