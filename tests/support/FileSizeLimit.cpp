/*
 * Lowers the soft file size limit with SIGXFSZ ignored, so a write past it fails with EFBIG
 * instead of ending the process, and puts both back afterwards.
 */
#include "FileSizeLimit.h"

#include <csignal>
#include <stdexcept>

namespace testsupport {

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  getrlimit(RLIMIT_FSIZE, &old_);
  rlimit lower = old_;
  lower.rlim_cur = bytes;
  if (setrlimit(RLIMIT_FSIZE, &lower) != 0)
    throw std::runtime_error("cannot lower the file size limit");
}

FileSizeLimit::~FileSizeLimit() {
  setrlimit(RLIMIT_FSIZE, &old_);
  std::signal(SIGXFSZ, oldHandler_);
}

}  // namespace testsupport
