#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tolmira {

class TFileStream;

// Bytes of a file to examine or decode: a known size and reads at absolute
// offsets. Used by one thread at a time.
class TByteSource {
 public:
  virtual ~TByteSource() = default;
  virtual int64_t Size() const = 0;
  // Reads up to count bytes at offset; returns the bytes obtained.
  virtual int ReadAt(int64_t offset, void* buffer, int count) = 0;
};

// Bytes held by the caller for as long as the source is used.
class TMemoryByteSource : public TByteSource {
 public:
  TMemoryByteSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int64_t Size() const override { return static_cast<int64_t>(size_); }
  int ReadAt(int64_t offset, void* buffer, int count) override;

 private:
  const uint8_t* data_;
  size_t size_;
};

// Reads through an open file, which it owns; the size is the file's when
// the source was made.
class TFileByteSource : public TByteSource {
 public:
  explicit TFileByteSource(std::unique_ptr<TFileStream> file);
  ~TFileByteSource() override;
  int64_t Size() const override { return size_; }
  int ReadAt(int64_t offset, void* buffer, int count) override;

 private:
  std::unique_ptr<TFileStream> file_;
  int64_t size_;
};

}  // namespace tolmira
