#pragma once

#include <sys/types.h>

namespace testsupport {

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

}  // namespace testsupport
