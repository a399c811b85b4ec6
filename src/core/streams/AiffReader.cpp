/*
 * Gathers a sound's format, length check and sampler data from an AIFF or AIFF-C form without
 * decoding samples. The chunks are first indexed by id, so their order in the file does not
 * matter. "COMM" is read next because it decides success and sets the compression that the length
 * check needs. The loop is then resolved by looking up the marker ids of "INST" among the
 * positions of "MARK". Missing instrument or marker data leaves the result usable, only without
 * those details.
 */
#include "streams/AiffReader.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace tolmira {

namespace {

// AIFF keeps its numbers big-endian.
uint16_t GetBE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
// Each byte is widened before its shift; as a plain int, a first byte of 128 or more would be
// shifted into the sign bit.
uint32_t GetBE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

// Packs four characters in the order GetBE32 reads them, so ids compare as numbers and can be case
// labels. Going through uint8_t keeps a signed char from spreading its sign over the other bytes.
constexpr uint32_t Id(const char (&id)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(id[0])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(id[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(id[2])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(id[3]));
}

constexpr int64_t kChunkHeaderSize = 8;
constexpr int64_t kFormHeaderSize = 12;
constexpr int kMaxChunks = 1 << 16;
// COMM: channels, frames, sample size, rate (80 bits); AIFF-C adds the
// compression type.
constexpr int kCommonSize = 18;
constexpr int kCommonSizeAifc = 22;
// INST: base note first, the sustain loop's play mode and two marker ids at 8.
constexpr int kInstrumentSize = 20;
constexpr int kSustainLoopOffset = 8;
constexpr uint16_t kForwardLoop = 1;
constexpr uint16_t kForwardBackwardLoop = 2;
constexpr uint8_t kHighestNote = 127;
// MARK: a count, then id (2), position (4) and a counted name padded to an
// even length, for each marker.
constexpr int kMarkerHeader = 6;
// SSND: a data offset and a block size before the samples.
constexpr int64_t kSoundHeader = 8;

struct TChunk {
  uint32_t Id = 0;
  int64_t DataOffset = 0;
  int64_t Size = 0;  // cut to the end of the form
};

// The 80-bit extended number of the sample rate; 0 for one out of reason.
double ExtendedToDouble(const uint8_t* p) {
  // The 64-bit mantissa is taken as a whole number, so 63 comes off besides the bias of 16383. For
  // 44100 Hz the first two bytes are 40 0E: 16398 - 16383 - 63 = -48, and the mantissa AC44
  // followed by zeros, times 2 to the -48, gives 44100.
  const int exponent = ((p[0] & 0x7F) << 8 | p[1]) - 16383 - 63;
  uint64_t mantissa = 0;
  for (int i = 2; i < 10; ++i) mantissa = mantissa << 8 | p[i];
  // The exponent limits also catch infinity and NaN, whose exponent bits are all set.
  if ((p[0] & 0x80) != 0 || mantissa == 0 || exponent < -200 || exponent > 200) return 0;
  return std::ldexp(static_cast<double>(mantissa), exponent);
}

// Bytes per sample frame of the PCM kinds; 0 for the others.
int PcmFrameBytes(uint32_t compression, uint16_t channels, uint16_t sampleSize) {
  switch (compression) {
    case Id("NONE"):
    case Id("twos"):
    case Id("sowt"):
    case Id("raw "):
      // Sample sizes round up to whole bytes: 12-bit stereo takes 2 * ((12 + 7) / 8) = 4 bytes a
      // frame.
      return channels * ((sampleSize + 7) / 8);
    case Id("in24"):
      return channels * 3;
    case Id("in32"):
    case Id("fl32"):
    case Id("FL32"):
      return channels * 4;
    case Id("fl64"):
    case Id("FL64"):
      return channels * 8;
    default:
      return 0;
  }
}

class TAiffWalk {
 public:
  explicit TAiffWalk(TByteSource& source) : source_(source) {}

  TAiffInfo Examine() {
    TAiffInfo info;
    uint8_t form[kFormHeaderSize];
    if (source_.ReadAt(0, form, kFormHeaderSize) != kFormHeaderSize) return info;
    const uint32_t type = GetBE32(form + 8);
    if (GetBE32(form) != Id("FORM") || (type != Id("AIFF") && type != Id("AIFC"))) return info;
    // The form's size counts from after its id and size fields, hence the 8 added; a size beyond
    // the source is cut to what is there.
    const int64_t end = std::min<int64_t>(source_.Size(), kChunkHeaderSize + GetBE32(form + 4));
    CollectChunks(kFormHeaderSize, end);
    if (!ReadCommon(type == Id("AIFC"), info)) return info;
    info.Ok = true;
    CheckLength(info);
    ReadInstrument(info.Sampler);
    return info;
  }

 private:
  // The first chunk of each kind.
  void CollectChunks(int64_t pos, int64_t end) {
    // Comparing the bytes left also stops the walk when a declared size has carried pos past the
    // end.
    for (int step = 0; step < kMaxChunks && end - pos >= kChunkHeaderSize; ++step) {
      uint8_t header[kChunkHeaderSize];
      if (source_.ReadAt(pos, header, kChunkHeaderSize) != kChunkHeaderSize) return;
      const int64_t declared = GetBE32(header + 4);
      TChunk chunk{GetBE32(header), pos + kChunkHeaderSize, 0};
      // Never negative, because the loop has made sure that the 8 header bytes fit before the end.
      chunk.Size = std::min(declared, end - chunk.DataOffset);
      // emplace keeps the entry already there, so a repeated id does not replace the first chunk.
      chunks_.emplace(chunk.Id, chunk);
      // Steps by the declared size, not the cut one, plus a pad byte after odd sizes: data at 20
      // with size 5 puts the next header at 26.
      pos = chunk.DataOffset + declared + (declared & 1);
    }
  }

  const TChunk* Find(uint32_t id) const {
    const auto found = chunks_.find(id);
    return found == chunks_.end() ? nullptr : &found->second;
  }

  bool ReadCommon(bool aifc, TAiffInfo& info) {
    const TChunk* comm = Find(Id("COMM"));
    const int wanted = aifc ? kCommonSizeAifc : kCommonSize;
    uint8_t bytes[kCommonSizeAifc];
    if (!comm || comm->Size < wanted || source_.ReadAt(comm->DataOffset, bytes, wanted) != wanted)
      return false;
    info.Channels = GetBE16(bytes);
    info.Frames = GetBE32(bytes + 2);
    info.SampleSize = GetBE16(bytes + 6);
    info.SampleRate = ExtendedToDouble(bytes + 8);
    compression_ = aifc ? GetBE32(bytes + kCommonSize) : Id("NONE");
    // Asked with one 8-bit channel, so that only the compression type decides; a zero channel
    // count or sample size in the file would otherwise pass for compression.
    info.Compressed = PcmFrameBytes(compression_, 1, 8) == 0;
    return true;
  }

  void CheckLength(TAiffInfo& info) const {
    const int frameBytes = PcmFrameBytes(compression_, info.Channels, info.SampleSize);
    if (frameBytes == 0 || info.Frames == 0) return;
    const int64_t needed = static_cast<int64_t>(info.Frames) * frameBytes;
    const TChunk* sound = Find(Id("SSND"));
    uint8_t header[kSoundHeader];
    if (!sound || sound->Size < kSoundHeader ||
        source_.ReadAt(sound->DataOffset, header, kSoundHeader) != kSoundHeader) {
      info.CutShort = true;
      return;
    }
    // Turns negative when the data offset exceeds the chunk, which then counts as cut short. A
    // 100-byte chunk with offset 0 holds 92 bytes, just enough for 23 frames of 16-bit stereo.
    const int64_t held = sound->Size - kSoundHeader - GetBE32(header);
    info.CutShort = held < needed;
  }

  // Marker positions by id.
  std::map<uint16_t, uint32_t> Markers() const {
    std::map<uint16_t, uint32_t> markers;
    const TChunk* mark = Find(Id("MARK"));
    uint8_t count[2];
    if (!mark || mark->Size < 2 || source_.ReadAt(mark->DataOffset, count, 2) != 2) return markers;
    int64_t pos = mark->DataOffset + 2;
    const int64_t end = mark->DataOffset + mark->Size;
    // The extra byte is the name's count, which is read together with the fixed fields.
    for (int i = 0; i < GetBE16(count) && end - pos >= kMarkerHeader + 1; ++i) {
      uint8_t marker[kMarkerHeader + 1];
      if (source_.ReadAt(pos, marker, sizeof marker) != static_cast<int>(sizeof marker)) break;
      markers.emplace(GetBE16(marker), GetBE32(marker + 2));
      // The name's count byte and its characters make an even length.
      const int name = 1 + marker[kMarkerHeader];
      // A name of 2 characters takes 1 + 2 + 1 pad = 4 bytes, one of 3 takes 4 without a pad;
      // either way the next marker is 10 bytes on.
      pos += kMarkerHeader + name + (name & 1);
    }
    return markers;
  }

  void ReadInstrument(TSamplerInfo& sampler) const {
    const TChunk* inst = Find(Id("INST"));
    uint8_t bytes[kInstrumentSize];
    if (!inst || inst->Size < kInstrumentSize ||
        source_.ReadAt(inst->DataOffset, bytes, kInstrumentSize) != kInstrumentSize)
      return;
    if (bytes[0] <= kHighestNote) sampler.RootNote = bytes[0];
    const uint8_t* loop = bytes + kSustainLoopOffset;
    const uint16_t mode = GetBE16(loop);
    // Leaving here, or below for want of markers, keeps the base note already stored.
    if (mode != kForwardLoop && mode != kForwardBackwardLoop) return;
    const std::map<uint16_t, uint32_t> markers = Markers();
    const auto begin = markers.find(GetBE16(loop + 2));
    const auto end = markers.find(GetBE16(loop + 4));
    // Markers sit between frames: the loop ends before the end marker's frame.
    if (begin == markers.end() || end == markers.end() || begin->second >= end->second) return;
    sampler.Loop = TSampleLoop{begin->second, end->second};
    sampler.LoopBothWays = mode == kForwardBackwardLoop;
  }

  TByteSource& source_;
  std::map<uint32_t, TChunk> chunks_;
  // Set by ReadCommon, which must succeed before CheckLength; plain AIFF counts as "NONE".
  uint32_t compression_ = 0;
};

}  // namespace

TAiffInfo ExamineAiff(TByteSource& source) { return TAiffWalk(source).Examine(); }

}  // namespace tolmira
