#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<uint8_t>;

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Full path of a file in the folder, as text.
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Lowers the largest file size this process may write while it lives, so
// writes past it come up short as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
};

// Makes the calling thread's file access that of an unprivileged user while
// it lives: run as root, the tests would otherwise read and write through any
// permission. Other threads keep their rights. Does nothing when the tests
// run as another user, whom the permissions hold back anyway.
class UnprivilegedFileAccess {
 public:
  static constexpr uid_t kNobody = 65534;
  UnprivilegedFileAccess();
  ~UnprivilegedFileAccess();
  UnprivilegedFileAccess(const UnprivilegedFileAccess&) = delete;
  UnprivilegedFileAccess& operator=(const UnprivilegedFileAccess&) = delete;

 private:
  void Restore();
  bool switched_ = false;
  uid_t oldUid_ = 0;
  gid_t oldGid_ = 0;
};

void WriteFile(const std::string& path, const Bytes& bytes);
Bytes ReadFile(const std::string& path);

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
