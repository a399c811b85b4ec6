#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "streams/ByteSource.h"
#include "streams/SamplerInfo.h"
#include "streams/WaveFormat.h"

namespace tolmira {

// Where a RIFF/WAVE file keeps its format record and its sample data.
struct TRiffWaveInfo {
  bool Ok = false;
  // The first 18 bytes of the "fmt " chunk, zero where the chunk is shorter.
  tWAVEFORMATEX Format;
  int64_t DataOffset = 0;
  // The "data" chunk's size, cut to the bytes that the file really holds.
  int64_t DataSize = 0;
  // The "data" chunk declares more bytes than the file holds.
  bool CutShort = false;
  // The unity note and first loop of the first "smpl" chunk, where it has them.
  TSamplerInfo Sampler;
};

// Finds the top-level "RIFF" chunk of form type "WAVE", the first "fmt "
// chunk inside it and the first "data" chunk after that, and the first
// "smpl" chunk anywhere inside it. Never reads past
// the source; every step moves forward, so hostile sizes cannot hang it.
TRiffWaveInfo ExamineRiffWave(TByteSource& source);

}  // namespace tolmira
