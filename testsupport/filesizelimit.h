// For tests of full disks: while a FileSizeLimit lives, this process's writes
// beyond the limit fail with EFBIG (SIGXFSZ ignored) as on a full disk.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace qiv::fixture {

class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes)
  {
    old_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    struct rlimit lower = saved_;
    lower.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lower);
  }
  ~FileSizeLimit()
  {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_);
  }
  FileSizeLimit(const FileSizeLimit &) = delete;
  FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
  struct rlimit saved_ {};
  void (*old_)(int) = nullptr;
};

}  // namespace qiv::fixture
