#pragma once

#include <cstdint>

#include "streams/ByteSource.h"
#include "streams/SamplerInfo.h"

namespace tolmira {

// What an AIFF or AIFF-C file says of its sound beside the samples, which a
// decoding library reads.
struct TAiffInfo {
  // A "FORM" of type "AIFF" or "AIFC" with a whole "COMM" chunk.
  bool Ok = false;
  uint16_t Channels = 0;
  uint32_t Frames = 0;  // as "COMM" declares them
  uint16_t SampleSize = 0;
  double SampleRate = 0;
  // AIFF-C samples that are no plain PCM (IMA ADPCM, u-law, MACE...).
  bool Compressed = false;
  // The samples declare more bytes than the "SSND" chunk or the file holds;
  // told only for PCM samples, whose size follows from the count.
  bool CutShort = false;
  // The sustain loop of "INST" between its two "MARK" positions, and its
  // base note.
  TSamplerInfo Sampler;
};

// Walks the chunks of the top-level "FORM". Never reads past the source;
// every step moves forward, so hostile sizes cannot hang it.
TAiffInfo ExamineAiff(TByteSource& source);

}  // namespace tolmira
