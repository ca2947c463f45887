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

// Fills names with the extended attribute names of path (not following a
// link), each ending in a 0 byte. A file system without them gives none.
int ListAttributes(const std::string &path, std::vector<char> &names)
{
  for (int attempt = 0; attempt < 8; ++attempt) {
    ssize_t size = ::llistxattr(path.c_str(), nullptr, 0);
    if (size < 0) {
      int err = errno;
      names.clear();
      return (err == ENOTSUP || err == ENOSYS) ? 0 : -err;
    }
    names.resize(static_cast<std::size_t>(size));
    if (size == 0)
      return 0;
    ssize_t got = ::llistxattr(path.c_str(), names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return 0;
    }
    if (errno != ERANGE)  // ERANGE: the list grew meanwhile, ask again
      return -errno;
  }
  return -EAGAIN;
}

int ReadAttribute(const std::string &path, const char *name, std::vector<char> &value)
{
  for (int attempt = 0; attempt < 8; ++attempt) {
    ssize_t size = ::lgetxattr(path.c_str(), name, nullptr, 0);
    if (size < 0)
      return -errno;
    value.resize(static_cast<std::size_t>(size));
    ssize_t got = ::lgetxattr(path.c_str(), name, value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return 0;
    }
    if (errno != ERANGE)
      return -errno;
  }
  return -EAGAIN;
}

// Copies the user.* extended attributes of path onto fd. Other name spaces
// (security, system, trusted) belong to the system and are left to it.
int CopyUserAttributes(const std::string &path, int fd)
{
  std::vector<char> names;
  if (int rc = ListAttributes(path, names); rc != 0)
    return rc;
  std::vector<char> value;
  for (std::size_t pos = 0; pos < names.size();) {
    std::string_view name(names.data() + pos);
    pos += name.size() + 1;
    if (name.substr(0, 5) != "user.")
      continue;
    int rc = ReadAttribute(path, name.data(), value);
    if (rc == -ENODATA)  // removed meanwhile
      continue;
    if (rc != 0)
      return rc;
    if (::fsetxattr(fd, name.data(), value.data(), value.size(), 0) != 0)
      return -errno;
  }
  return 0;
}

// Gives fd the POSIX access control list of path, when it has one. Without
// it the group permission bits, which then stand for the list's mask, could
// open the file to every member of the group.
int CopyAccessControlList(const std::string &path, int fd)
{
  static constexpr const char *ACL = "system.posix_acl_access";
  std::vector<char> value;
  int rc = ReadAttribute(path, ACL, value);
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

int ReplaceFile(const std::string &temp, const std::string &target, const std::string &backup)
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
    if (int rc = CopyUserAttributes(target, tfd.get()); rc != 0)
      return rc;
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
