#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Bytes.h"

namespace testsupport {

// Appends little-endian numbers and text to a byte vector.
class ByteWriter {
 public:
  ByteWriter& U8(uint8_t v);
  ByteWriter& U16(uint16_t v);
  ByteWriter& U32(uint32_t v);
  ByteWriter& Text(const std::string& s);
  ByteWriter& Zeros(size_t n);
  ByteWriter& Append(const Bytes& b);
  const Bytes& Get() const { return bytes_; }
  size_t Size() const { return bytes_.size(); }

 private:
  Bytes bytes_;
};

}  // namespace testsupport
