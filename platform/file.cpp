#include "platform/file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foldercache.h"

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

// Opens without blocking (a FIFO would wait for a writer forever) and checks
// that the target is a regular file.
int OpenRegular(const std::string &path, int flags, mode_t mode, std::int64_t *size = nullptr)
{
  // The OS would see only the part before a NUL byte: a different file.
  if (path.find('\0') != std::string::npos)
    return -ENOENT;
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
  if (size != nullptr)
    *size = st.st_size;
  // Reads of a regular file never see O_NONBLOCK, so a descriptor opened only
  // for reading keeps it and the open costs one system call less; one that
  // is written through returns to blocking I/O.
  if ((flags & O_ACCMODE) == O_RDONLY)
    return fd;
  // F_SETFL changes only the status flags; of those, only O_NONBLOCK was set.
  if (::fcntl(fd, F_SETFL, flags & ~(O_NONBLOCK | O_CREAT)) < 0) {
    int err = errno;
    ::close(fd);
    return -err;
  }
  return fd;
}

}  // namespace

int OpenFile(const std::string &path, Access access, std::int64_t *size)
{
  return OpenRegular(path, AccessFlags(access), 0, size);
}

int CreateFile(const std::string &path)
{
  const FolderChange change;
  // O_TRUNC is applied only after the type check, so a device is never emptied.
  int fd = OpenRegular(path, O_RDWR | O_CREAT, 0666);
  if (fd >= 0 && ::ftruncate(fd, 0) != 0) {
    int err = errno;
    ::close(fd);
    return -err;
  }
  return fd;
}

bool FolderOfPathExists(const std::string &path)
{
  std::string::size_type slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  if (folder.find('\0') != std::string::npos)
    return false;
  struct stat st;
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// Reads until count bytes, the end of the file, or an error; part(done)
// reads into the rest of the buffer, done bytes in.
template <class Part>
IoResult ReadUntilDone(std::size_t count, Part part)
{
  IoResult r;
  while (r.count < count) {
    ssize_t n = part(r.count);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      r.error = errno;
      break;
    }
    if (n == 0)
      break;
    r.count += static_cast<std::size_t>(n);
  }
  return r;
}

}  // namespace

IoResult ReadFile(int fd, void *buf, std::size_t count)
{
  auto *p = static_cast<unsigned char *>(buf);
  return ReadUntilDone(count, [&](std::size_t done) { return ::read(fd, p + done, count - done); });
}

IoResult ReadFileAt(int fd, void *buf, std::size_t count, std::int64_t pos)
{
  auto *p = static_cast<unsigned char *>(buf);
  return ReadUntilDone(count, [&](std::size_t done) {
    return ::pread(fd, p + done, count - done, static_cast<off_t>(pos) + static_cast<off_t>(done));
  });
}

IoResult WriteFile(int fd, const void *buf, std::size_t count)
{
  IoResult r;
  const auto *p = static_cast<const unsigned char *>(buf);
  while (r.count < count) {
    ssize_t n = ::write(fd, p + r.count, count - r.count);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      r.error = errno;
      break;
    }
    if (n == 0) {  // no progress and no reason: treat as a full device
      r.error = ENOSPC;
      break;
    }
    r.count += static_cast<std::size_t>(n);
  }
  return r;
}

std::int64_t SeekFile(int fd, std::int64_t pos)
{
  off_t r = ::lseek(fd, static_cast<off_t>(pos), SEEK_SET);
  return r < 0 ? -errno : static_cast<std::int64_t>(r);
}

std::int64_t TellFile(int fd)
{
  off_t r = ::lseek(fd, 0, SEEK_CUR);
  return r < 0 ? -errno : static_cast<std::int64_t>(r);
}

std::int64_t SizeOfFile(int fd)
{
  struct stat st;
  if (::fstat(fd, &st) != 0)
    return -errno;
  return static_cast<std::int64_t>(st.st_size);
}

int TruncateFile(int fd, std::int64_t size)
{
  while (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    if (errno != EINTR)
      return -errno;
  }
  return 0;
}

int DuplicateFile(int fd)
{
  const int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  return dup >= 0 ? dup : -errno;
}

int CloseFile(int fd)
{
  // On Linux the descriptor is released even when close reports EINTR, so
  // retrying could close a descriptor another thread has just opened.
  if (::close(fd) != 0 && errno != EINTR)
    return -errno;
  return 0;
}

}  // namespace qiv::platform
