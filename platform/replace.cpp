#include "platform/replace.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string_view>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "platform/foldercache.h"
#include "platform/xattr.h"

namespace qiv::platform {

namespace {

// Closes a descriptor when it goes out of scope.
class FdGuard {
public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard()
  {
    if (fd_ >= 0)
      ::close(fd_);
  }
  FdGuard(const FdGuard &) = delete;
  FdGuard &operator=(const FdGuard &) = delete;
  int get() const { return fd_; }
  // Closes now and reports the error of the close.
  int close()
  {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : -errno;
  }

private:
  int fd_;
};

// The system would see such a name only up to its NUL byte: another file.
bool HasNul(const std::string &path) { return path.find('\0') != std::string::npos; }

std::string FolderOf(const std::string &path)
{
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  if (slash == 0)
    return "/";
  return path.substr(0, slash);
}

// Gives fd the POSIX access control list of path, when it has one. Without
// it the group permission bits, which then stand for the list's mask, could
// open the file to every member of the group.
int CopyAccessControlList(const std::string &path, int fd)
{
  static constexpr const char *ACL = "system.posix_acl_access";
  std::string value;
  int rc = GetExtendedAttribute(path, ACL, value);
  if (rc == -ENODATA || rc == -ENOTSUP)
    return 0;
  if (rc != 0)
    return rc;
  return ::fsetxattr(fd, ACL, value.data(), value.size(), 0) == 0 ? 0 : -errno;
}

// Gives fd the owner, group and permission bits of st. A change of owner
// that is not permitted leaves the writer's own; set-id bits are kept only
// with the owner or group they belong to.
int CopyOwnerAndMode(int fd, const struct stat &st)
{
  struct stat cur;
  if (::fstat(fd, &cur) != 0)
    return -errno;
  if (cur.st_uid != st.st_uid || cur.st_gid != st.st_gid) {
    if (::fchown(fd, st.st_uid, st.st_gid) != 0 && errno == EPERM)
      (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);  // the group alone may be ours to give
    if (::fstat(fd, &cur) != 0)
      return -errno;
  }
  mode_t mode = st.st_mode & 07777;
  if (cur.st_uid != st.st_uid)
    mode &= ~static_cast<mode_t>(S_ISUID);
  if (cur.st_gid != st.st_gid)
    mode &= ~static_cast<mode_t>(S_ISGID);
  return ::fchmod(fd, mode) == 0 ? 0 : -errno;
}

bool Writable(const std::string &path)
{
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

// Keeps target under the name backup: a hard link leaves target in place; a
// file system without hard links gets a rename (movedAway is then true).
int KeepBackup(const std::string &target, const std::string &backup, bool &movedAway)
{
  movedAway = false;
  struct stat st;
  if (::lstat(backup.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode))
      return -EISDIR;
    if (::unlink(backup.c_str()) != 0 && errno != ENOENT)
      return -errno;
  }
  if (::link(target.c_str(), backup.c_str()) == 0)
    return 0;
  if (errno == EEXIST)  // someone else created it meanwhile
    return -EEXIST;
  if (::rename(target.c_str(), backup.c_str()) != 0)
    return -errno;
  movedAway = true;
  return 0;
}

void SyncFolder(const std::string &folder)
{
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    (void)::fsync(fd);  // best effort: the rename itself already happened
    ::close(fd);
  }
}

}  // namespace

int ResolveLink(const std::string &path, std::string &resolved, bool &exists)
{
  if (HasNul(path))
    return -ENOENT;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT)
      return -errno;
    resolved = path;
    exists = false;
    return 0;
  }
  exists = true;
  if (!S_ISLNK(st.st_mode)) {
    resolved = path;
    return 0;
  }
  char *real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr)
    return -errno;
  resolved = real;
  std::free(real);
  return 0;
}

std::string TempFileName(const std::string &target)
{
  static constexpr std::string_view LETTERS =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random(std::random_device{}());
  std::uniform_int_distribution<std::size_t> pick(0, LETTERS.size() - 1);
  std::size_t slash = target.rfind('/');
  std::string name = target.substr(0, slash == std::string::npos ? 0 : slash + 1) + ".qiv";
  for (int i = 0; i < 12; ++i)
    name += LETTERS[pick(random)];
  return name;
}

int CreateTempFile(const std::string &target, unsigned mode, std::string &tempname)
{
  const FolderChange change;
  if (HasNul(target))
    return -ENOENT;
  int err = EEXIST;
  for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
    std::string name = TempFileName(target);
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                    static_cast<mode_t>(mode));
    if (fd >= 0) {
      tempname = std::move(name);
      return fd;
    }
    err = errno;
  }
  return -err;
}

std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

int ReplaceFile(const std::string &temp, const std::string &target, const std::string &backup,
                UserAttributes attributes)
{
  const FolderChange change;
  if (HasNul(temp) || HasNul(target) || HasNul(backup))
    return -ENOENT;
  FdGuard tfd(::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (tfd.get() < 0)
    return -errno;
  struct stat tst;
  if (::fstat(tfd.get(), &tst) != 0)
    return -errno;
  if (!S_ISREG(tst.st_mode))
    return -ENXIO;

  if (!Writable(FolderOf(target)))
    return -EACCES;
  struct stat st;
  bool exists = ::lstat(target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT)
    return -errno;
  if (exists) {
    if (S_ISDIR(st.st_mode))
      return -EISDIR;
    if (!S_ISREG(st.st_mode))
      return -ENXIO;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || !Writable(target))
      return -EACCES;
    if (int rc = CopyOwnerAndMode(tfd.get(), st); rc != 0)
      return rc;
    if (attributes == UserAttributes::OfReplaced) {
      std::vector<AttributeRefusal> refused;
      if (int rc = CopyUserAttributes(target, tfd.get(), refused); rc != 0)
        return rc;
      if (!refused.empty())
        return refused.front().error;
    }
    if (int rc = CopyAccessControlList(target, tfd.get()); rc != 0)
      return rc;
  }
  if (::fsync(tfd.get()) != 0)
    return -errno;
  if (int rc = tfd.close(); rc != 0)
    return rc;

  bool movedAway = false;
  if (exists && !backup.empty()) {
    if (int rc = KeepBackup(target, backup, movedAway); rc != 0)
      return rc;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    if (movedAway)
      (void)::rename(backup.c_str(), target.c_str());
    return -err;
  }
  SyncFolder(FolderOf(target));
  return 0;
}

}  // namespace qiv::platform
