#include "streams/FileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tolmira {

std::string FileErrorText(const char* action, const std::string& path, int error) {
  return std::string(action) + " \"" + path + "\". " + std::strerror(error);
}

namespace {

int OpenFlags(TFileMode mode) {
  switch (mode) {
    case TFileMode::OpenRead:
      return O_RDONLY;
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
  if (fd_ < 0) throw EFileError(FileErrorText(action, path, errno));
  struct stat st {};
  // A folder opens on Linux but is no file to read or write.
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    throw EFileError(FileErrorText(action, path, EISDIR));
  }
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
  return done;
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
