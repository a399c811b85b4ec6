#pragma once

#include <cstdint>
#include <string>

#include "errors/CoreError.h"

namespace tolmira {

enum class TFileMode {
  OpenRead,         // an existing file, read only
  Create,           // create or truncate, read and write
  CreateExclusive,  // create a new file, fail when one exists, read and write
};

// A file with an absolute read/write position; reads and writes report the
// number of bytes they moved instead of raising.
class TFileStream {
 public:
  TFileStream(const std::string& path, TFileMode mode);
  ~TFileStream();
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  // Bytes obtained or written; fewer (down to 0) at the end or on an error.
  int Read(void* buffer, int count);
  int Write(const void* buffer, int count);

  void Seek(int64_t offset) { position_ = offset < 0 ? 0 : offset; }
  int64_t Position() const { return position_; }
  int64_t Size() const;
  // Cuts or extends the file; false on an error.
  bool SetSize(int64_t size);

  const std::string& Path() const { return path_; }
  // The errno of the last failed read or write, 0 when none failed.
  int LastError() const { return lastError_; }

 private:
  // Starts writing to the disk what was written since the last start, once
  // it makes a piece worth it, without waiting: the sync that puts the file
  // in place then waits for the last piece only.
  void StartWriteBack();

  std::string path_;
  int fd_ = -1;
  int64_t position_ = 0;
  int lastError_ = 0;
  bool writing_ = false;
  int64_t writtenEnd_ = 0;     // the highest offset written
  int64_t writeBackFrom_ = 0;  // where the write-back started last reaches
};

// "Cannot open file "PATH". REASON" style texts, shared with other raisers.
std::string FileErrorText(const char* action, const std::string& path, int error);
// Raises "Cannot write file" for path with errno's reason, or EIO's when a
// writer refused without a failing system call to name one.
[[noreturn]] void ThrowCannotWrite(const std::string& path);

}  // namespace tolmira
