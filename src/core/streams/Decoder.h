#pragma once

#include <cstdint>
#include <memory>
#include <string>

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
};

// Opens files for decoding; nullptr when the file cannot be decoded.
class TDecoder {
 public:
  virtual ~TDecoder() = default;
  virtual std::unique_ptr<TDecodedStream> Open(const std::string& path) const = 0;
};

}  // namespace tolmira
