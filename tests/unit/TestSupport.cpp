/*
 * Gives tests scratch folders, whole-file reading and writing, byte building, and guards that
 * tighten what the process or thread may do. The folder and the guards take effect in their
 * constructors and are undone in their destructors, so a test keeps one as a local for as long as
 * it needs it. The guards save the earlier state and put it back, so nested ones must end in
 * reverse order. Failed set-up throws std::runtime_error, while clean-up passes over errors.
 */
#include "TestSupport.h"

#include <sys/fsuid.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir() {
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate =
        base / ("tolmira-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    // An existing folder gives false, and the loop tries another random name; other errors throw
    // from here.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  // With an error code these calls report failure without throwing out of the destructor. Each
  // folder gets its permissions before the iterator's next step enters it.
  std::error_code ec;
  // Tests may leave folders without permissions behind; give them back first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  // By default this signal ends the process. Ignored, it lets the write itself fail, so it must be
  // set before the limit drops.
  oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  getrlimit(RLIMIT_FSIZE, &old_);
  rlimit lower = old_;
  // Only the soft limit changes, because an unprivileged process could not raise a lowered hard
  // limit again.
  lower.rlim_cur = bytes;
  if (setrlimit(RLIMIT_FSIZE, &lower) != 0)
    throw std::runtime_error("cannot lower the file size limit");
}

FileSizeLimit::~FileSizeLimit() {
  setrlimit(RLIMIT_FSIZE, &old_);
  std::signal(SIGXFSZ, oldHandler_);
}

UnprivilegedFileAccess::UnprivilegedFileAccess() {
  if (::geteuid() != 0) return;
  // The group first, while the thread may still change it. Leaving root's
  // file system user drops the thread's rights to pass over permissions.
  oldGid_ = static_cast<gid_t>(::setfsgid(kNobody));
  oldUid_ = static_cast<uid_t>(::setfsuid(kNobody));
  // Set before the check, so that Restore acts if the check fails.
  switched_ = true;
  // Each call answers with the value before it; an invalid one changes nothing.
  if (static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) != kNobody ||
      static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1))) != kNobody) {
    // A constructor that throws gets no destructor call, so the switch is undone here.
    Restore();
    throw std::runtime_error("cannot give up root's file access");
  }
}

UnprivilegedFileAccess::~UnprivilegedFileAccess() { Restore(); }

void UnprivilegedFileAccess::Restore() {
  if (!switched_) return;
  ::setfsuid(oldUid_);
  ::setfsgid(oldGid_);
  switched_ = false;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ByteWriter& ByteWriter::U8(uint8_t v) {
  bytes_.push_back(v);
  return *this;
}
ByteWriter& ByteWriter::U16(uint16_t v) {
  // Low byte first: 0x1234 is stored as 34 12.
  bytes_.push_back(static_cast<uint8_t>(v));
  bytes_.push_back(static_cast<uint8_t>(v >> 8));
  return *this;
}
ByteWriter& ByteWriter::U32(uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return *this;
}
ByteWriter& ByteWriter::Text(const std::string& s) {
  // Adds the characters alone, with no length or closing zero.
  bytes_.insert(bytes_.end(), s.begin(), s.end());
  return *this;
}
ByteWriter& ByteWriter::Zeros(size_t n) {
  bytes_.insert(bytes_.end(), n, 0);
  return *this;
}
ByteWriter& ByteWriter::Append(const Bytes& b) {
  bytes_.insert(bytes_.end(), b.begin(), b.end());
  return *this;
}

}  // namespace testsupport
