#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "streams/SamplerInfo.h"
#include "streams/WaveFormat.h"

namespace tolmira {

class TFileStream;

// Bytes to examine: a known size and reads at absolute offsets.
class TByteSource {
 public:
  virtual ~TByteSource() = default;
  virtual int64_t Size() const = 0;
  // Reads up to count bytes at offset; returns the bytes obtained.
  virtual int ReadAt(int64_t offset, void* buffer, int count) = 0;
};

class TMemoryByteSource : public TByteSource {
 public:
  TMemoryByteSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int64_t Size() const override { return static_cast<int64_t>(size_); }
  int ReadAt(int64_t offset, void* buffer, int count) override;

 private:
  const uint8_t* data_;
  size_t size_;
};

// Reads through an open file; the file's position is moved.
class TFileByteSource : public TByteSource {
 public:
  explicit TFileByteSource(TFileStream& file);
  int64_t Size() const override { return size_; }
  int ReadAt(int64_t offset, void* buffer, int count) override;

 private:
  TFileStream& file_;
  int64_t size_;
};

// Where a RIFF/WAVE file keeps its format record and its sample data.
struct TRiffWaveInfo {
  bool Ok = false;
  // The first 18 bytes of the "fmt " chunk, zero where the chunk is shorter.
  tWAVEFORMATEX Format;
  int64_t DataOffset = 0;
  // The "data" chunk's size, cut to the bytes that the file really holds.
  int64_t DataSize = 0;
  // The unity note and first loop of the first "smpl" chunk, where it has them.
  TSamplerInfo Sampler;
};

// Finds the top-level "RIFF" chunk of form type "WAVE", the first "fmt "
// chunk inside it and the first "data" chunk after that, and the first
// "smpl" chunk anywhere inside it. Never reads past
// the source; every step moves forward, so hostile sizes cannot hang it.
TRiffWaveInfo ExamineRiffWave(TByteSource& source);

}  // namespace tolmira
