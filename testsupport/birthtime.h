// A file whose file system reports a birth time of zeros, as a file system
// that keeps no birth time may answer. System files written when the
// machine's image was made are often such files.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace qiv::fixture {

// A readable regular file whose birth time is reported as zeros, or "" when
// none of the files looked at is one on this machine.
inline std::string FileWithoutBirthTime()
{
  for (const char *path : {"/usr/share/common-licenses/GPL-3", "/usr/share/common-licenses/Apache-2.0",
                           "/etc/debian_version", "/usr/lib/os-release"}) {
    struct statx stx;
    if (::statx(AT_FDCWD, path, 0, STATX_TYPE | STATX_BTIME, &stx) == 0 && S_ISREG(stx.stx_mode) &&
        (stx.stx_mask & STATX_BTIME) != 0 && stx.stx_btime.tv_sec == 0 && stx.stx_btime.tv_nsec == 0 &&
        ::access(path, R_OK) == 0)
      return path;
  }
  return {};
}

}  // namespace qiv::fixture
