#include "streams/FileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tolmira {

std::string FileErrorText(const char* action, const std::string& path, int error) {
  return std::string(action) + " \"" + path + "\". " + std::strerror(error);
}

void ThrowCannotWrite(const std::string& path) {
  throw ECoreError(TCoreErrorKind::File,
                   FileErrorText("Cannot write file", path, errno != 0 ? errno : EIO));
}

namespace {

// Write-back starts in pieces of this many bytes.
constexpr int64_t kWriteBackPiece = 4 << 20;

int OpenFlags(TFileMode mode) {
  switch (mode) {
    case TFileMode::OpenRead:
      // Not blocking, so a named pipe cannot hold the program in open().
      return O_RDONLY | O_NONBLOCK;
    case TFileMode::Create:
      return O_RDWR | O_CREAT | O_TRUNC;
    case TFileMode::CreateExclusive:
      return O_RDWR | O_CREAT | O_EXCL;
  }
  return O_RDONLY;
}

}  // namespace

TFileStream::TFileStream(const std::string& path, TFileMode mode) : path_(path) {
  const char* action = mode == TFileMode::OpenRead ? "Cannot open file" : "Cannot create file";
  fd_ = ::open(path.c_str(), OpenFlags(mode) | O_CLOEXEC, 0666);
  if (fd_ < 0) throw ECoreError(TCoreErrorKind::File, FileErrorText(action, path, errno));
  struct stat st {};
  int refusal = 0;
  // A folder opens on Linux but is no file to read or write; a pipe or a
  // socket would wait for a writer that never comes.
  if (::fstat(fd_, &st) == 0) {
    if (S_ISDIR(st.st_mode))
      refusal = EISDIR;
    else if (mode == TFileMode::OpenRead && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))
      refusal = EINVAL;
  }
  if (refusal != 0) {
    ::close(fd_);
    fd_ = -1;
    throw ECoreError(TCoreErrorKind::File, FileErrorText(action, path, refusal));
  }
  if (mode == TFileMode::OpenRead) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  writing_ = mode != TFileMode::OpenRead;
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

int TFileStream::Read(void* buffer, int count) {
  int done = 0;
  auto* out = static_cast<char*>(buffer);
  while (done < count) {
    ssize_t n = ::pread(fd_, out + done, static_cast<size_t>(count - done), position_);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) lastError_ = errno;
    if (n <= 0) break;
    done += static_cast<int>(n);
    position_ += n;
  }
  return done;
}

int TFileStream::Write(const void* buffer, int count) {
  int done = 0;
  const auto* in = static_cast<const char*>(buffer);
  while (done < count) {
    ssize_t n = ::pwrite(fd_, in + done, static_cast<size_t>(count - done), position_);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) lastError_ = errno;
    if (n <= 0) break;
    done += static_cast<int>(n);
    position_ += n;
  }
  writtenEnd_ = std::max(writtenEnd_, position_);
  StartWriteBack();
  return done;
}

void TFileStream::StartWriteBack() {
#ifdef __linux__
  if (!writing_ || writtenEnd_ - writeBackFrom_ < kWriteBackPiece) return;
  // Only a hint: where the file system cannot, the final sync does it all.
  ::sync_file_range(fd_, writeBackFrom_, writtenEnd_ - writeBackFrom_, SYNC_FILE_RANGE_WRITE);
  writeBackFrom_ = writtenEnd_;
#endif
}

int64_t TFileStream::Size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return 0;
  return st.st_size;
}

bool TFileStream::SetSize(int64_t size) {
  if (::ftruncate(fd_, size) == 0) return true;
  lastError_ = errno;
  return false;
}

}  // namespace tolmira
