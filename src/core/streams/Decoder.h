#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "streams/ByteSource.h"
#include "streams/SamplerInfo.h"

namespace tolmira {

// One compressed file being decoded to interleaved little-endian PCM. Every
// opened file has its own, so two decoded files never disturb each other.
class TDecodedStream {
 public:
  virtual ~TDecodedStream() = default;
  virtual int Channels() const = 0;
  virtual int BitsPerSample() const = 0;
  virtual int SampleRate() const = 0;
  // Bytes of decoded PCM in the whole file; 0 when the decoder cannot tell.
  virtual int64_t Length() const = 0;
  // Byte position of the next data delivered.
  virtual int64_t GetPosition() const = 0;
  // Moves to a byte position (the start of its frame); false when refused.
  virtual bool SetPosition(int64_t position) = 0;
  // Bytes placed in the buffer, whole frames only; -1 at the end or on an error.
  virtual int GetData(void* buffer, int count) = 0;
  // True once decoding has met damage: bytes that do not decode, a gap, or
  // an end before the length the file declares. What could be decoded is
  // delivered all the same.
  virtual bool Damaged() const { return false; }
  // The loop and root note the file keeps beside its samples.
  virtual TSamplerInfo SamplerInfo() const { return {}; }
};

// What the program's own reading of a file's chunks found beside the samples,
// for the stream that decodes them.
struct TSoundFacts {
  TSamplerInfo Sampler;
  // The file ends before the samples it declares.
  bool CutShort = false;
};

// Opens files for decoding; nullptr when the bytes cannot be decoded.
class TDecoder {
 public:
  virtual ~TDecoder() = default;
  // name's extension decides only where the bytes themselves do not.
  virtual std::unique_ptr<TDecodedStream> Open(std::shared_ptr<TByteSource> source,
                                               std::string_view name) const = 0;
};

}  // namespace tolmira
