/*
 * Serves reads at absolute offsets from memory or from an open file. Both return 0 for a negative
 * offset or a count below 1; the memory source cuts a read at its end.
 */
#include "streams/ByteSource.h"

#include <algorithm>
#include <cstring>

#include "streams/FileStream.h"

namespace tolmira {

int TMemoryByteSource::ReadAt(int64_t offset, void* buffer, int count) {
  if (offset < 0 || count <= 0 || offset >= Size()) return 0;
  const int64_t available = std::min<int64_t>(count, Size() - offset);
  std::memcpy(buffer, data_ + offset, static_cast<size_t>(available));
  return static_cast<int>(available);
}

// file_ is declared before size_, so it is already set when asked for its size.
TFileByteSource::TFileByteSource(std::unique_ptr<TFileStream> file)
    : file_(std::move(file)), size_(file_->Size()) {}

TFileByteSource::~TFileByteSource() = default;

int TFileByteSource::ReadAt(int64_t offset, void* buffer, int count) {
  if (offset < 0 || count <= 0) return 0;
  file_->Seek(offset);
  return file_->Read(buffer, count);
}

}  // namespace tolmira
