#include "platform/file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qiv::platform {

namespace {

int AccessFlags(Access access)
{
  switch (access) {
  case Access::Read: return O_RDONLY;
  case Access::Write: return O_WRONLY;
  case Access::ReadWrite: return O_RDWR;
  }
  return O_RDONLY;
}

// Opens without blocking (a FIFO would wait for a writer forever), checks
// that the target is a regular file, then returns to blocking I/O.
int OpenRegular(const std::string &path, int flags, mode_t mode)
{
  int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0)
    return -errno;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return -err;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return S_ISDIR(st.st_mode) ? -EISDIR : -ENXIO;
  }
  int fl = ::fcntl(fd, F_GETFL);
  if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) < 0) {
    int err = errno;
    ::close(fd);
    return -err;
  }
  return fd;
}

}  // namespace

int OpenFile(const std::string &path, Access access)
{
  return OpenRegular(path, AccessFlags(access), 0);
}

int CreateFile(const std::string &path)
{
  // O_TRUNC is applied only after the type check, so a device is never emptied.
  int fd = OpenRegular(path, O_WRONLY | O_CREAT, 0666);
  if (fd >= 0 && ::ftruncate(fd, 0) != 0) {
    int err = errno;
    ::close(fd);
    return -err;
  }
  return fd;
}

}  // namespace qiv::platform
