#include "platform/replace.h"

#include <atomic>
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

// What the new file replaces: target as it was when the new file took its
// attributes.
struct Replaced {
  bool exists = false;
  struct stat st {};
};

bool SameFile(const struct stat &a, const struct stat &b)
{
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether path names the file of st (a link in its last component not followed).
bool Names(const std::string &path, const struct stat &st)
{
  struct stat now;
  return ::lstat(path.c_str(), &now) == 0 && SameFile(now, st);
}

// Whether target is still what the new file replaces: the same file with
// the same data (its size and modification time the same: a copy onto it
// writes into it), or still no file. Its change time would tell of more, but
// it changes too when a reader puts back the access time it had.
bool Unchanged(const std::string &target, const Replaced &replaced)
{
  struct stat now;
  if (::lstat(target.c_str(), &now) != 0)
    return !replaced.exists && errno == ENOENT;
  const struct stat &st = replaced.st;
  return replaced.exists && SameFile(now, st) && now.st_size == st.st_size && now.st_mtim.tv_sec == st.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == st.st_mtim.tv_nsec;
}

// Checks that target may be replaced, gives the new file open on fd the
// attributes of an existing target (replaced receives what it was), and
// flushes the new file to the disk.
int Prepare(int fd, const std::string &target, UserAttributes attributes, Replaced &replaced)
{
  if (!Writable(FolderOf(target)))
    return -EACCES;
  struct stat &st = replaced.st;
  replaced.exists = ::lstat(target.c_str(), &st) == 0;
  if (!replaced.exists && errno != ENOENT)
    return -errno;
  if (replaced.exists) {
    if (S_ISDIR(st.st_mode))
      return -EISDIR;
    if (!S_ISREG(st.st_mode))
      return -ENXIO;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || !Writable(target))
      return -EACCES;
    if (int rc = CopyOwnerAndMode(fd, st); rc != 0)
      return rc;
    if (attributes == UserAttributes::OfReplaced) {
      std::vector<AttributeRefusal> refused;
      if (int rc = CopyUserAttributes(target, fd, refused); rc != 0)
        return rc;
      if (!refused.empty())
        return refused.front().error;
    }
    if (int rc = CopyAccessControlList(target, fd); rc != 0)
      return rc;
  }
  return ::fsync(fd) == 0 ? 0 : -errno;
}

// Takes back a backup of the file of st made by KeepBackup: a file moved
// away goes back unless another took its name meanwhile; a link goes.
void UndoBackup(const std::string &target, const std::string &backup, bool movedAway, const struct stat &st)
{
  if (movedAway)
    (void)::renameat2(AT_FDCWD, backup.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
  else if (Names(backup, st))
    (void)::unlink(backup.c_str());
}

// Puts the prepared new file in target's place by rename: with vacant,
// target is to be no file, and one that took the name meanwhile stays.
using Rename = std::function<int(bool vacant)>;

// The last steps of a replacement, after Prepare: the backup, the checks,
// and the rename.
int Put(const std::string &target, const std::string &backup, const Replaced &replaced, const StillTarget &check,
        const Rename &rename)
{
  if ((check && !check()) || !Unchanged(target, replaced))
    return -ESTALE;
  bool movedAway = false;
  const bool keep = replaced.exists && !backup.empty();
  if (keep) {
    if (int rc = KeepBackup(target, backup, movedAway); rc != 0)
      return rc;
    // The backup is of the file just looked at, and that file is still there.
    if (!Names(backup, replaced.st) || (!movedAway && !Names(target, replaced.st))) {
      UndoBackup(target, backup, movedAway, replaced.st);
      return -ESTALE;
    }
  }
  if (int rc = rename(!replaced.exists || movedAway); rc != 0) {
    if (keep)
      UndoBackup(target, backup, movedAway, replaced.st);
    return rc;
  }
  SyncFolder(FolderOf(target));
  return 0;
}

// Renames from (in folder, a descriptor or AT_FDCWD) to target; with vacant
// never over a file (-ESTALE when one took the name).
int RenameTo(int folder, const std::string &from, const std::string &target, bool vacant)
{
  if (vacant) {
    if (::renameat2(folder, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
      return 0;
    if (errno == EEXIST)
      return -ESTALE;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
      return -errno;
    // A file system without the flag: the checks just made must do.
  }
  return ::renameat(folder, from.c_str(), AT_FDCWD, target.c_str()) == 0 ? 0 : -errno;
}

std::string BaseName(const std::string &path)
{
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::atomic<bool> namedTempFiles{false};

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

bool IsTempFileName(std::string_view name)
{
  constexpr std::string_view PREFIX = ".qiv";
  constexpr std::size_t RANDOM = 12;
  if (name.size() != PREFIX.size() + RANDOM || name.substr(0, PREFIX.size()) != PREFIX)
    return false;
  for (const char c : name.substr(PREFIX.size()))
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
      return false;
  return true;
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
                UserAttributes attributes, const StillTarget &check)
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
  Replaced replaced;
  if (int rc = Prepare(tfd.get(), target, attributes, replaced); rc != 0)
    return rc;
  if (int rc = tfd.close(); rc != 0)
    return rc;
  return Put(target, backup, replaced, check, [&](bool vacant) { return RenameTo(AT_FDCWD, temp, target, vacant); });
}

TempFile::TempFile(const std::string &target, unsigned mode) : target_(target)
{
  const FolderChange change;
  if (HasNul(target)) {
    fd_ = -ENOENT;
    return;
  }
  folder_ = ::open(FolderOf(target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0) {
    fd_ = -errno;
    return;
  }
  if (!namedTempFiles) {
    fd_ = ::openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd_ >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
      fd_ = fd_ >= 0 ? fd_ : -errno;
      return;
    }
  }
  int err = EEXIST;
  for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
    std::string name = BaseName(TempFileName(target));
    fd_ = ::openat(folder_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                   static_cast<mode_t>(mode));
    if (fd_ >= 0) {
      name_ = std::move(name);
      return;
    }
    err = errno;
  }
  fd_ = -err;
}

TempFile::~TempFile()
{
  Remove();
  if (folder_ >= 0)
    ::close(folder_);
}

int TempFile::Place(const std::string &backup, const StillTarget &check, UserAttributes attributes)
{
  const FolderChange change;
  if (fd_ < 0)
    return fd_;
  if (HasNul(backup))
    return -ENOENT;
  Replaced replaced;
  if (int rc = Prepare(fd_, target_, attributes, replaced); rc != 0)
    return rc;
  const int rc = Put(target_, backup, replaced, check, [&](bool vacant) {
    if (!name_.empty())
      return RenameTo(folder_, name_, target_, vacant);
    // The file gets a name only now. A new one takes target's name at once,
    // which a link never replaces.
    const std::string self = DescriptorPath(fd_);
    if (vacant)
      return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0
             : errno == EEXIST                                                                   ? -ESTALE
                                                                                                 : -errno;
    int err = EEXIST;
    for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
      std::string name = BaseName(TempFileName(target_));
      if (::linkat(AT_FDCWD, self.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        name_ = std::move(name);
        return RenameTo(folder_, name_, target_, false);
      }
      err = errno;
    }
    return -err;
  });
  if (rc == 0) {
    name_.clear();
    ::close(fd_);
    fd_ = -EBADF;
  }
  return rc;
}

void TempFile::Remove()
{
  const FolderChange change;
  struct stat own, named;
  // Only the very file made here goes, whatever took its name meanwhile.
  if (!name_.empty() && ::fstat(fd_, &own) == 0 &&
      ::fstatat(folder_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(own, named))
    (void)::unlinkat(folder_, name_.c_str(), 0);
  name_.clear();
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = -EBADF;
}

void UseNamedTempFilesForTests(bool named)
{
  namedTempFiles = named;
}

}  // namespace qiv::platform
