#include "UnprivilegedFileAccess.h"

#include <sys/fsuid.h>
#include <unistd.h>

#include <stdexcept>

namespace testsupport {

UnprivilegedFileAccess::UnprivilegedFileAccess() {
  if (::geteuid() != 0) return;
  // The group first, while the thread may still change it. Leaving root's
  // file system user drops the thread's rights to pass over permissions.
  oldGid_ = static_cast<gid_t>(::setfsgid(kNobody));
  oldUid_ = static_cast<uid_t>(::setfsuid(kNobody));
  switched_ = true;
  // Each call answers with the value before it; an invalid one changes nothing.
  if (static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) != kNobody ||
      static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1))) != kNobody) {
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

}  // namespace testsupport
