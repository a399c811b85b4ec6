#include "streams/RiffReader.h"

#include <algorithm>
#include <cstring>

#include "streams/LittleEndian.h"

namespace tolmira {

namespace {

constexpr int64_t kChunkHeaderSize = 8;
constexpr int64_t kFormTypeSize = 4;
// Real files hold a handful of chunks; a walk this long only serves a
// hostile file, so it is ended early.
constexpr int kMaxChunksPerLevel = 1 << 16;

constexpr uint32_t FourCC(const char (&id)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(id[0])) |
         (static_cast<uint32_t>(static_cast<uint8_t>(id[1])) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(id[2])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(id[3])) << 24);
}

constexpr uint32_t kRiffId = FourCC("RIFF");
constexpr uint32_t kWaveId = FourCC("WAVE");
constexpr uint32_t kFmtId = FourCC("fmt ");
constexpr uint32_t kDataId = FourCC("data");
constexpr uint32_t kSamplerId = FourCC("smpl");
// What a recorder writes as the data size while it cannot know it yet.
constexpr int64_t kUnknownLength = 0xFFFFFFFF;
// The sampler chunk: nine 32-bit fields, the eighth of them the
// number of loops, then 24 bytes for each loop with its start at 8 and its
// end at 12.
constexpr int64_t kUnityNoteOffset = 12;
constexpr uint32_t kHighestNote = 127;
constexpr int64_t kLoopCountOffset = 28;
constexpr int64_t kLoopsOffset = 36;
constexpr int64_t kLoopSize = 24;

struct TChunk {
  uint32_t Id = 0;
  int64_t DataOffset = 0;
  int64_t Size = 0;  // cut to the end of the enclosing region
  int64_t Declared = 0;
  int64_t Next = 0;  // where the following chunk starts, pad byte included
};

// The chunk whose header starts at pos, when a whole header fits before end.
bool ReadChunkAt(TByteSource& source, int64_t pos, int64_t end, TChunk& chunk) {
  if (end - pos < kChunkHeaderSize) return false;
  uint8_t header[kChunkHeaderSize];
  if (source.ReadAt(pos, header, kChunkHeaderSize) != kChunkHeaderSize) return false;
  const int64_t declared = GetU32(header + 4);
  chunk.Id = GetU32(header);
  chunk.DataOffset = pos + kChunkHeaderSize;
  chunk.Size = std::min(declared, end - chunk.DataOffset);
  chunk.Declared = declared;
  chunk.Next = chunk.DataOffset + declared + (declared & 1);
  return true;
}

bool HasFormType(TByteSource& source, const TChunk& chunk, uint32_t formType) {
  if (chunk.Size < kFormTypeSize) return false;
  uint8_t type[kFormTypeSize];
  return source.ReadAt(chunk.DataOffset, type, kFormTypeSize) == kFormTypeSize &&
         GetU32(type) == formType;
}

// The first chunk with the identifier in [pos, end) (and, for a form chunk,
// the form type).
bool FindChunk(TByteSource& source, int64_t pos, int64_t end, uint32_t id, TChunk& found,
               uint32_t formType = 0) {
  TChunk chunk;
  for (int step = 0; step < kMaxChunksPerLevel && ReadChunkAt(source, pos, end, chunk); ++step) {
    if (chunk.Id == id && (formType == 0 || HasFormType(source, chunk, formType))) {
      found = chunk;
      return true;
    }
    pos = chunk.Next;
  }
  return false;
}

tWAVEFORMATEX ReadFormatRecord(TByteSource& source, const TChunk& fmt) {
  uint8_t record[tWAVEFORMATEX::kRecordSize] = {};
  const int wanted = static_cast<int>(std::min<int64_t>(fmt.Size, tWAVEFORMATEX::kRecordSize));
  const int got = source.ReadAt(fmt.DataOffset, record, wanted);
  return tWAVEFORMATEX::FromBytes(record, static_cast<size_t>(std::max(got, 0)));
}

// The unity note and the first loop of a "smpl" chunk, each when the chunk
// holds it whole. The chunk keeps a loop's last frame; the loop ends after it.
TSamplerInfo ReadSamplerChunk(TByteSource& source, const TChunk& smpl) {
  TSamplerInfo info;
  uint8_t bytes[kLoopsOffset + kLoopSize];
  const int wanted = static_cast<int>(std::min<int64_t>(smpl.Size, sizeof bytes));
  if (wanted < kLoopsOffset || source.ReadAt(smpl.DataOffset, bytes, wanted) != wanted) return info;
  const uint32_t unityNote = GetU32(bytes + kUnityNoteOffset);
  if (unityNote <= kHighestNote) info.RootNote = static_cast<uint8_t>(unityNote);
  if (wanted < static_cast<int>(sizeof bytes) || GetU32(bytes + kLoopCountOffset) == 0) return info;
  const uint32_t start = GetU32(bytes + kLoopsOffset + 8);
  const uint32_t last = GetU32(bytes + kLoopsOffset + 12);
  if (start <= last && last < UINT32_MAX) info.Loop = TSampleLoop{start, last + 1};
  return info;
}

}  // namespace

TRiffWaveInfo ExamineRiffWave(TByteSource& source) {
  TRiffWaveInfo info;
  const int64_t fileEnd = source.Size();
  TChunk riff, fmt, data;
  if (!FindChunk(source, 0, fileEnd, kRiffId, riff, kWaveId)) return info;
  const int64_t riffEnd = riff.DataOffset + riff.Size;
  if (!FindChunk(source, riff.DataOffset + kFormTypeSize, riffEnd, kFmtId, fmt)) return info;
  if (!FindChunk(source, fmt.Next, riffEnd, kDataId, data)) return info;
  info.Format = ReadFormatRecord(source, fmt);
  info.DataOffset = data.DataOffset;
  info.DataSize = data.Size;
  info.CutShort = data.Declared > fileEnd - data.DataOffset && data.Declared != kUnknownLength;
  TChunk smpl;
  if (FindChunk(source, riff.DataOffset + kFormTypeSize, riffEnd, kSamplerId, smpl))
    info.Sampler = ReadSamplerChunk(source, smpl);
  info.Ok = true;
  return info;
}

}  // namespace tolmira
