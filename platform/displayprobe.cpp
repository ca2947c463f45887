/*
 * Tells whether a Unix socket takes a connection, and holds the process's standard error in a pipe
 * for a while. The capture's constructor puts the pipe's write end on descriptor 2 and keeps a
 * duplicate of the old one. GiveBack puts the old descriptor back, and Text does that first, then
 * drains the pipe.
 */
#include "platform/displayprobe.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace qiv::platform {

int UnixSocketConnectError(const std::string &path)
{
  sockaddr_un address{};
  if (path.empty())
    return ENOENT;
  // sun_path also needs room for the terminating zero, which the zeroed address supplies.
  if (path.size() >= sizeof address.sun_path)
    return ENAMETOOLONG;
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, path.size());
  // Not blocking: a server too busy to take the connection leaves the
  // caller waiting for nothing.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0)
    return errno;
  // errno is taken before close can change it.
  const int error = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

TStandardErrorCapture::TStandardErrorCapture()
{
  // Output buffered before the capture still goes to the real standard error.
  std::fflush(stderr);
  int ends[2];
  // Not blocking: a writer never waits on a full pipe that nobody reads
  // until the capture ends.
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
    return;
  saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  if (saved_ < 0 || ::dup2(ends[1], STDERR_FILENO) < 0) {
    for (const int fd : {ends[0], saved_})
      if (fd >= 0)
        ::close(fd);
    saved_ = -1;
  } else {
    reading_ = ends[0];
  }
  ::close(ends[1]);
}

TStandardErrorCapture::~TStandardErrorCapture()
{
  GiveBack();
  if (reading_ >= 0)
    ::close(reading_);
}

void TStandardErrorCapture::GiveBack()
{
  if (saved_ < 0)
    return;
  // Output buffered during the capture goes into the pipe before the old descriptor returns; dup2
  // is retried when interrupted.
  std::fflush(stderr);
  while (::dup2(saved_, STDERR_FILENO) < 0 && errno == EINTR) {
  }
  ::close(saved_);
  saved_ = -1;
}

std::string TStandardErrorCapture::Text()
{
  GiveBack();
  std::string text;
  if (reading_ < 0)
    return text;
  char buffer[4096];
  ssize_t got;
  // Reading stops at end of file or on any error.
  while ((got = ::read(reading_, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(got));
  ::close(reading_);
  reading_ = -1;
  return text;
}

}  // namespace qiv::platform
