#include "platform/replace.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <random>
#include <string_view>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/foldercache.h"
#include "platform/fsops.h"
#include "platform/nfs4acl.h"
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

// The forms a file's access control list takes, as Linux file systems
// offer them: the POSIX list (local disks, NFS 3) and the NFS 4 list (NFS 4,
// which offers no POSIX list). A file system offers the form it keeps and
// answers "not supported" for the other.
constexpr const char *ACCESS_LISTS[] = {"system.posix_acl_access", "system.nfs4_acl"};

bool IsNfs4List(std::size_t i) { return std::string_view(ACCESS_LISTS[i]) == "system.nfs4_acl"; }

// Whether value, a list in form i of a file of mode, only restates the
// mode: an NFS 4 list such as the file system answers for every file that
// has none of its own. That one is no list: nothing to carry or to remove.
bool RestatesMode(std::size_t i, const std::string &value, mode_t mode)
{
  return IsNfs4List(i) && Nfs4ListRestatesMode(value, mode & 0777);
}

// A test's look at a step of the replacement, set and run from any thread.
class TestHook {
public:
  void Set(std::function<void(const std::string &)> hook)
  {
    std::lock_guard<std::mutex> guard(mutex_);
    hook_ = std::move(hook);
  }

  void Run(const std::string &what)
  {
    std::function<void(const std::string &)> hook;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      hook = hook_;
    }
    if (hook)
      hook(what);
  }

private:
  std::mutex mutex_;
  std::function<void(const std::string &)> hook_;
};

// Every change of a temporary's access (SetAccessStepHookForTests).
TestHook &AccessStep()
{
  static TestHook step;
  return step;
}

void RunAccessStepHook(const std::string &step)
{
  AccessStep().Run(step);
}

// A file's access control lists, one per form of ACCESS_LISTS: whether its
// file system offers that form, whether it has one in that form, and its
// value.
struct AccessLists {
  bool offered[std::size(ACCESS_LISTS)] = {};
  bool has[std::size(ACCESS_LISTS)] = {};
  std::string value[std::size(ACCESS_LISTS)];
  bool Any() const { return std::find(std::begin(has), std::end(has), true) != std::end(has); }
};

// Reads the lists of path in every form its file system offers (a form it
// does not offer: no list). -ENOENT for a file that is gone, -ENOTSUP for a
// list that cannot be read.
int ReadAccessLists(const std::string &path, AccessLists &lists)
{
  for (std::size_t i = 0; i < std::size(ACCESS_LISTS); ++i) {
    const int rc = GetExtendedAttribute(path, ACCESS_LISTS[i], lists.value[i]);
    if (rc == -ENOENT)
      return rc;
    if (rc != 0 && rc != -ENOTSUP && rc != -ENODATA)
      return -ENOTSUP;
    lists.offered[i] = rc != -ENOTSUP;
    lists.has[i] = rc == 0;
  }
  return 0;
}

// Whether a list in form i that fd's file system does not offer may be left
// behind: an NFS 4 list, which a file system of another kind cannot keep and
// whose file's mode says what it grants its owner, group and others (as a
// copy by cp -a leaves it). A POSIX list is never dropped.
bool MayBeLeft(std::size_t i, int rc)
{
  return IsNfs4List(i) && rc == -ENOTSUP;
}

// Gives fd the lists, and no list in a form lists has none in: one fd took
// from its folder's default list goes. Without the list the group permission
// bits, which then stand for the POSIX list's mask, could open the file to
// every member of the group, and whoever the list let in would be shut out;
// without the removal the new file would keep the folder's list, letting in
// whoever that names. Made while fd's mode still keeps everyone but its
// owner out, and before the mode is widened, so that nobody the final file
// would refuse can open it meanwhile. A list of fd that only restates its
// mode (RestatesMode) is none, and stays: the mode set next restates itself
// there. With leave, a list the file system of fd does not offer may be
// left (MayBeLeft). -ENOTSUP for a list that cannot be set or removed.
int SetAccessLists(int fd, const AccessLists &lists, bool leave)
{
  for (std::size_t i = 0; i < std::size(ACCESS_LISTS); ++i) {
    if (lists.has[i]) {
      const int rc = SetExtendedAttribute(fd, ACCESS_LISTS[i], lists.value[i]);
      if (rc != 0 && !(leave && MayBeLeft(i, rc)))
        return -ENOTSUP;
      RunAccessStepHook("list set");
      continue;
    }
    // Only a list the new file has is removed: a file system that keeps
    // none may not offer the removal either.
    std::string value;
    const int rc = GetExtendedAttribute(fd, ACCESS_LISTS[i], value);
    if (rc == -ENODATA || rc == -ENOTSUP)
      continue;
    if (rc != 0)
      return -ENOTSUP;
    // NFS 4 answers such a list for every file and refuses its removal.
    if (struct stat st; ::fstat(fd, &st) == 0 && RestatesMode(i, value, st.st_mode))
      continue;
    if (RemoveExtendedAttribute(fd, ACCESS_LISTS[i]) != 0)
      return -ENOTSUP;
    RunAccessStepHook("list removed");
  }
  return 0;
}

// Gives fd the lists, then the permission bits mode, then the lists again
// where it has any: the mode widens the file only once its lists are the
// final ones, and the lists set after the mode win where the two interact
// (the mask, NFS 4's mode bits).
int GiveAccess(int fd, const AccessLists &lists, mode_t mode, bool leave)
{
  if (int rc = SetAccessLists(fd, lists, leave); rc != 0)
    return rc;
  if (::fchmod(fd, mode) != 0)
    return -errno;
  RunAccessStepHook("mode set");
  return lists.Any() ? SetAccessLists(fd, lists, leave) : 0;
}

// Gives fd the owner and group of st where permitted (a change of owner
// that is not permitted leaves the writer's own, the group alone may still
// be ours to give), and answers the permission bits of st that go with
// them: set-id bits only with the owner or group they belong to. groupKept
// tells whether fd has the group of st now. Made while fd is still its
// writer's alone, before anything widens it.
int CopyOwner(int fd, const struct stat &st, mode_t &mode, bool &groupKept)
{
  std::uint32_t bits = st.st_mode & 07777;
  if (int err = GiveOwner(fd, st.st_uid, st.st_gid, bits); err != 0)
    return -err;
  RunAccessStepHook("owner set");
  struct stat cur;
  if (::fstat(fd, &cur) != 0)
    return -errno;
  groupKept = cur.st_gid == st.st_gid;
  mode = static_cast<mode_t>(bits);
  return 0;
}

// 0 when the user may write path, else why not: -EACCES, -EROFS, or -ENOENT
// for a path that is gone (a folder moved meanwhile).
int WriteAccess(const std::string &path)
{
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : -errno;
}

std::atomic<bool> refuseLinksAndNoReplace{false};

// link(2), or -errno.
int Link(const std::string &from, const std::string &to)
{
  if (refuseLinksAndNoReplace)
    return -EPERM;
  return ::link(from.c_str(), to.c_str()) == 0 ? 0 : -errno;
}

// renameat2(2) with RENAME_NOREPLACE, or -errno.
int RenameNoReplace(int fromfolder, const std::string &from, const std::string &to)
{
  if (refuseLinksAndNoReplace)
    return -EINVAL;
  return ::renameat2(fromfolder, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : -errno;
}

// Whether a RENAME_NOREPLACE answer means a file system without the flag.
bool NoReplaceRefused(int rc)
{
  return rc == -EINVAL || rc == -ENOSYS || rc == -ENOTSUP;
}

// Whether no file has the name path.
bool Vacant(const std::string &path)
{
  struct stat st;
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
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
  const int linked = Link(target, backup);
  if (linked == 0)
    return 0;
  if (linked == -EEXIST)  // someone else created it meanwhile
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
// attributes, with its user attributes then, and the file as the rewrite
// read it, where the caller knows.
struct Replaced {
  bool exists = false;
  struct stat st {};
  UserAttributeValues attributes;
  std::optional<FileAsRead> read;
  Flush flush = Flush::Here;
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

FileAsRead AsRead(const struct stat &st)
{
  FileAsRead read;
  read.exists = true;
  read.device = static_cast<std::uint64_t>(st.st_dev);
  read.inode = static_cast<std::uint64_t>(st.st_ino);
  read.size = static_cast<std::int64_t>(st.st_size);
  read.mtimeSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  read.mtimeNanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  return read;
}

// Whether a look at a name (exists, st) shows the file as read: the same
// file with the same data (its size and modification time the same: a copy
// onto it writes into it), or still no file. Its change time would tell of
// more, but it changes too when a reader puts back the access time it had.
bool ShowsAsRead(bool exists, const struct stat &st, const FileAsRead &read)
{
  if (!exists || !read.exists)
    return exists == read.exists;
  const FileAsRead now = AsRead(st);
  return now.device == read.device && now.inode == read.inode && now.size == read.size &&
         now.mtimeSeconds == read.mtimeSeconds && now.mtimeNanoseconds == read.mtimeNanoseconds;
}

// Whether target is still what the new file replaces: the file as read
// where it is known, else the file whose attributes the new file took, its
// data unchanged since, and its user attributes as they were then; or still
// no file. An attribute's change moves only the change time, which a
// reader's putting back of the access time moves too: the values are
// compared.
bool Unchanged(const std::string &target, const Replaced &replaced)
{
  struct stat now;
  const bool exists = ::lstat(target.c_str(), &now) == 0;
  if (!exists && errno != ENOENT)
    return false;
  if (!ShowsAsRead(exists, now, replaced.read ? *replaced.read : replaced.exists ? AsRead(replaced.st) : FileAsRead{}))
    return false;
  UserAttributeValues attributes;
  return !exists || (ReadUserAttributes(target, attributes) == 0 && attributes == replaced.attributes);
}

// Gives fd the user attributes values, over its own of the same names.
int SetUserAttributes(int fd, const UserAttributeValues &values)
{
  for (const auto &[name, value] : values)
    if (int rc = SetExtendedAttribute(fd, name, value); rc != 0)
      return rc;
  return 0;
}

// Checks that target may be replaced, gives the new file open on fd the
// owner of an existing target and, for a rewrite, its group (or refuses),
// its user attributes and access (replaced receives what it was), and
// flushes the new file to the disk. A target that is no longer the file as
// read takes nothing from it.
int Prepare(int fd, const std::string &target, UserAttributes attributes, Replaced &replaced)
{
  if (int rc = WriteAccess(FolderOf(target)); rc != 0)
    return rc;
  struct stat &st = replaced.st;
  replaced.exists = ::lstat(target.c_str(), &st) == 0;
  if (!replaced.exists && errno != ENOENT)
    return -errno;
  if (replaced.read && !ShowsAsRead(replaced.exists, st, *replaced.read))
    return -ESTALE;
  if (replaced.exists) {
    if (S_ISDIR(st.st_mode))
      return -EISDIR;
    if (!S_ISREG(st.st_mode))
      return -ENXIO;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
      return -EACCES;
    if (int rc = WriteAccess(target); rc != 0)
      return rc;
    // The owner first, while the new file is still its writer's alone
    // (unless it is to keep its own).
    mode_t mode = 0;
    bool groupKept = true;
    if (attributes != UserAttributes::AllOfTemp)
      if (int rc = CopyOwner(fd, st, mode, groupKept); rc != 0)
        return rc;
    // A rewrite whose new file would belong to another group (its writer
    // is no member of the file's, nor root) would give the file's mode to
    // that group: who may open the file would change. It is refused.
    if (attributes == UserAttributes::OfReplaced && !groupKept)
      return -GROUP_NOT_KEPT;
    // The last check compares the target's user attributes with these. A
    // copy puts its source's in place of them; still, one that another
    // program set or removed meanwhile is a change nobody chose to replace.
    if (int rc = ReadUserAttributes(target, replaced.attributes); rc != 0)
      return rc;
    if (attributes == UserAttributes::OfReplaced) {
      if (int rc = SetUserAttributes(fd, replaced.attributes); rc != 0)
        return rc;
      // Who may open the file: the target's lists, or none, before its mode.
      AccessLists lists;
      if (int rc = ReadAccessLists(target, lists); rc != 0)
        return rc;
      if (int rc = GiveAccess(fd, lists, mode, false); rc != 0)
        return rc;
    }
  }
  if (replaced.flush == Flush::DoneByCaller)
    return 0;
  return ::fsync(fd) == 0 ? 0 : -errno;
}

// Takes back a backup of the file of st made by KeepBackup: a file moved
// away goes back unless another took its name meanwhile (on a file system
// without RENAME_NOREPLACE, checked just before a plain rename); a link goes.
void UndoBackup(const std::string &target, const std::string &backup, bool movedAway, const struct stat &st)
{
  if (movedAway) {
    if (NoReplaceRefused(RenameNoReplace(AT_FDCWD, backup, target)) && Vacant(target) && Names(backup, st))
      (void)::rename(backup.c_str(), target.c_str());
  } else if (Names(backup, st)) {
    (void)::unlink(backup.c_str());
  }
}

// Puts the prepared new file in target's place by rename: with vacant,
// target is to be no file, and one that took the name meanwhile stays.
using Rename = std::function<int(bool vacant)>;

// A replacement before its last check (SetLastCheckHookForTests).
TestHook &LastCheck()
{
  static TestHook last;
  return last;
}

void RunLastCheckHook(const std::string &target)
{
  LastCheck().Run(target);
}

// The last steps of a replacement, after Prepare: the backup, the checks,
// and the rename.
int Put(const std::string &target, const std::string &backup, const Replaced &replaced, const StillTarget &check,
        const Rename &rename)
{
  RunLastCheckHook(target);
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
  if (replaced.flush == Flush::Here)
    SyncFolder(FolderOf(target));
  return 0;
}

// Renames from (in folder, a descriptor or AT_FDCWD) to target; with vacant
// never over a file (-ESTALE when one took the name).
int RenameTo(int folder, const std::string &from, const std::string &target, bool vacant)
{
  if (vacant) {
    const int rc = RenameNoReplace(folder, from, target);
    if (rc == 0)
      return 0;
    if (rc == -EEXIST)
      return -ESTALE;
    if (!NoReplaceRefused(rc))
      return rc;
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

// Where DescriptorPath looks: /proc/self/fd, or a test's folder.
struct DescriptorFolder {
  std::mutex mutex;
  std::string folder = "/proc/self/fd";
};

DescriptorFolder &Descriptors()
{
  static DescriptorFolder descriptors;
  return descriptors;
}

// Whether DescriptorPath(fd) opens the file open on fd: /proc is there.
bool DescriptorPathWorks(int fd)
{
  struct stat own, named;
  return ::fstat(fd, &own) == 0 && ::stat(DescriptorPath(fd).c_str(), &named) == 0 && SameFile(own, named);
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
      RunAccessStepHook("made");
      return fd;
    }
    err = errno;
  }
  return -err;
}

std::string DescriptorPath(int fd)
{
  DescriptorFolder &descriptors = Descriptors();
  std::lock_guard<std::mutex> guard(descriptors.mutex);
  return descriptors.folder + "/" + std::to_string(fd);
}

int LookAsRead(int fd, FileAsRead &read)
{
  struct stat st;
  if (::fstat(fd, &st) != 0)
    return -errno;
  read = AsRead(st);
  return 0;
}

int LookAsRead(const std::string &path, FileAsRead &read)
{
  read = FileAsRead{};
  if (HasNul(path))
    return -ENOENT;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0)
    return errno == ENOENT ? 0 : -errno;
  read = AsRead(st);
  return 0;
}

int ReplaceFile(const std::string &temp, const std::string &target, const std::string &backup,
                UserAttributes attributes, const StillTarget &check, const std::optional<FileAsRead> &read, Flush flush)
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
  replaced.read = read;
  replaced.flush = flush;
  if (int rc = Prepare(tfd.get(), target, attributes, replaced); rc != 0)
    return rc;
  if (int rc = tfd.close(); rc != 0)
    return rc;
  return Put(target, backup, replaced, check, [&](bool vacant) { return RenameTo(AT_FDCWD, temp, target, vacant); });
}

bool SameAccessLists(const std::string &source, const std::string &copy)
{
  if (HasNul(source) || HasNul(copy))
    return false;
  AccessLists theirs, mine;
  struct stat st, cst;
  if (ReadAccessLists(source, theirs) != 0 || ReadAccessLists(copy, mine) != 0 || ::stat(source.c_str(), &st) != 0 ||
      ::stat(copy.c_str(), &cst) != 0)
    return false;
  for (std::size_t i = 0; i < std::size(ACCESS_LISTS); ++i) {
    // A list the copy's file system does not offer is left (CopyAccess).
    if (!mine.offered[i] && IsNfs4List(i))
      continue;
    const bool has = theirs.has[i] && !RestatesMode(i, theirs.value[i], st.st_mode);
    const bool got = mine.has[i] && !RestatesMode(i, mine.value[i], cst.st_mode);
    if (has != got || (has && theirs.value[i] != mine.value[i]))
      return false;
  }
  return true;
}

int CopyAccess(const std::string &source, int fd, unsigned mode)
{
  if (HasNul(source))
    return -ENOENT;
  AccessLists lists;
  if (int rc = ReadAccessLists(source, lists); rc != 0)
    return rc;
  return GiveAccess(fd, lists, static_cast<mode_t>(mode & 07777), true);
}

namespace {

// The default list of a folder, which the files and folders made in it
// take as theirs; a file system without POSIX lists offers none.
constexpr const char *DEFAULT_LIST = "system.posix_acl_default";

// Gives the folder fd the default list value, or none where has is false
// (one fd took from its parent goes). -ENOTSUP where that cannot be done.
int SetDefaultList(int fd, bool has, const std::string &value)
{
  if (has)
    return SetExtendedAttribute(fd, DEFAULT_LIST, value) == 0 ? 0 : -ENOTSUP;
  std::string now;
  const int rc = GetExtendedAttribute(fd, DEFAULT_LIST, now);
  if (rc == -ENODATA || rc == -ENOTSUP)
    return 0;
  return rc == 0 && RemoveExtendedAttribute(fd, DEFAULT_LIST) == 0 ? 0 : -ENOTSUP;
}

}  // namespace

int CopyFolderAccess(const std::string &source, int fd, unsigned mode)
{
  if (HasNul(source))
    return -ENOENT;
  AccessLists lists;
  if (int rc = ReadAccessLists(source, lists); rc != 0)
    return rc;
  std::string defaults;
  const int rc = GetExtendedAttribute(source, DEFAULT_LIST, defaults);
  if (rc == -ENOENT)
    return rc;
  if (rc != 0 && rc != -ENOTSUP && rc != -ENODATA)
    return -ENOTSUP;
  if (int set = SetDefaultList(fd, rc == 0, defaults); set != 0)
    return set;
  if (int set = SetAccessLists(fd, lists, true); set != 0)
    return set;
  // Not the lists again after the mode, as for a file: the folder keeps
  // the owner's bits that mode adds while it is filled; the mask, the
  // group bits of mode, is the source's already.
  if (::fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0)
    return -errno;
  RunAccessStepHook("mode set");
  return 0;
}

namespace {

// A POSIX access list as the system keeps it in its attribute: a version
// (2) in four bytes, then entries of eight: a tag and permissions of two
// bytes each and an id of four, all little-endian.
constexpr std::uint32_t POSIX_LIST_VERSION = 2;
constexpr std::uint16_t LIST_OWNER = 0x01, LIST_OWNING_GROUP = 0x04, LIST_MASK = 0x10, LIST_OTHERS = 0x20;

unsigned LittleEndian(const std::string &bytes, std::size_t at, std::size_t size)
{
  unsigned value = 0;
  for (std::size_t i = size; i-- > 0;)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Whether list has the form above.
bool IsPosixList(const std::string &list)
{
  return list.size() >= 4 && (list.size() - 4) % 8 == 0 && LittleEndian(list, 0, 4) == POSIX_LIST_VERSION;
}

bool HasMask(const std::string &list)
{
  for (std::size_t at = 4; at < list.size(); at += 8)
    if (LittleEndian(list, at, 2) == LIST_MASK)
      return true;
  return false;
}

// The permission bits (rwx) of bits that an entry of list tagged tag
// stands for: its owner's, its others', and its group's for the mask, or
// for the owning group's entry of a list without one; none for the others.
std::optional<unsigned> ClassOf(std::uint16_t tag, bool mask, mode_t bits)
{
  if (tag == LIST_OWNER)
    return (bits >> 6) & 7;
  if (tag == LIST_OTHERS)
    return bits & 7;
  if (tag == LIST_MASK || (tag == LIST_OWNING_GROUP && !mask))
    return (bits >> 3) & 7;
  return std::nullopt;
}

// Narrows the entries of the POSIX list that stand for permission bits to
// those of bits (the others stay: the mask bounds them). False for a list
// not of that form.
bool NarrowPosixList(std::string &list, mode_t bits)
{
  if (!IsPosixList(list))
    return false;
  const bool mask = HasMask(list);
  for (std::size_t at = 4; at < list.size(); at += 8)
    if (const std::optional<unsigned> allowed = ClassOf(static_cast<std::uint16_t>(LittleEndian(list, at, 2)), mask, bits))
      list[at + 2] = static_cast<char>(static_cast<unsigned char>(list[at + 2]) & *allowed);
  return true;
}

// The permission bits a file's POSIX list gives it (see ClassOf); false for
// a list not of that form.
bool BitsOfPosixList(const std::string &list, mode_t &bits)
{
  if (!IsPosixList(list))
    return false;
  const bool mask = HasMask(list);
  bits = 0;
  for (std::size_t at = 4; at < list.size(); at += 8) {
    const auto tag = static_cast<std::uint16_t>(LittleEndian(list, at, 2));
    const mode_t perm = LittleEndian(list, at + 2, 2) & 7;
    if (tag == LIST_OWNER)
      bits |= perm << 6;
    else if (tag == LIST_OTHERS)
      bits |= perm;
    else if (tag == LIST_MASK || (tag == LIST_OWNING_GROUP && !mask))
      bits |= perm << 3;
  }
  return true;
}

// The umask of this process, as the system shows it without changing it;
// false where it does not (no /proc).
bool ReadUmask(mode_t &umask)
{
  std::FILE *status = std::fopen("/proc/self/status", "re");
  if (status == nullptr)
    return false;
  char line[256];
  bool found = false;
  while (!found && std::fgets(line, sizeof line, status) != nullptr) {
    unsigned value = 0;
    found = std::sscanf(line, "Umask: %o", &value) == 1;
    umask = static_cast<mode_t>(value & 0777);
  }
  std::fclose(status);
  return found;
}

// The permission bits a new file asking for 0666 gets in folder: what
// folder's default list leaves of them, else what the umask leaves; 0600
// where neither can be read (no wider than either).
mode_t NewFileBits(const std::string &folder)
{
  std::string defaults;
  const int rc = GetExtendedAttribute(folder, DEFAULT_LIST, defaults);
  mode_t bits = 0;
  if (rc == 0)
    return BitsOfPosixList(defaults, bits) ? bits & 0666 : 0600;
  mode_t umask = 0;
  if ((rc == -ENODATA || rc == -ENOTSUP) && ReadUmask(umask))
    return 0666 & ~umask;
  return 0600;
}

}  // namespace

int CopyAccessNoWider(const std::string &source, int fd, const std::string &folder)
{
  if (HasNul(source) || HasNul(folder))
    return -ENOENT;
  struct stat st;
  if (::stat(source.c_str(), &st) != 0)
    return -errno;
  AccessLists lists;
  if (int rc = ReadAccessLists(source, lists); rc != 0)
    return rc;
  const mode_t bits = st.st_mode & 0777 & NewFileBits(folder);
  for (std::size_t i = 0; i < std::size(ACCESS_LISTS); ++i)
    if (lists.has[i] && std::string_view(ACCESS_LISTS[i]) == "system.posix_acl_access" &&
        !NarrowPosixList(lists.value[i], bits))
      return -ENOTSUP;
  // The lists first: fd stays its writer's alone till they are final, and
  // a narrowed POSIX list already gives it the bits. The mode after them
  // narrows a list of another form too.
  if (int rc = SetAccessLists(fd, lists, true); rc != 0)
    return rc;
  if (::fchmod(fd, bits) != 0)
    return -errno;
  RunAccessStepHook("mode set");
  return 0;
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
    // A nameless file gets its name through /proc: without it, it could
    // never be put in place, so a named one is made instead.
    if (fd_ >= 0 && DescriptorPathWorks(fd_)) {
      RunAccessStepHook("made");
      return;
    }
    if (fd_ >= 0)
      ::close(fd_);
    else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      fd_ = -errno;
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
      RunAccessStepHook("made");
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

int TempFile::Place(const std::string &backup, const StillTarget &check, UserAttributes attributes,
                    const std::optional<FileAsRead> &read, Flush flush)
{
  const FolderChange change;
  if (fd_ < 0)
    return fd_;
  if (HasNul(backup))
    return -ENOENT;
  Replaced replaced;
  replaced.read = read;
  replaced.flush = flush;
  if (int rc = Prepare(fd_, target_, attributes, replaced); rc != 0)
    return rc;
  // A file to be replaced is renamed over, so the new file needs a name
  // first: given before the last check, so that nothing another program
  // does to the target after that check is met by a step of ours but the
  // rename itself.
  if (name_.empty() && replaced.exists)
    if (int rc = GiveName(); rc != 0)
      return rc;
  const int rc = Put(target_, backup, replaced, check, [&](bool vacant) {
    if (!name_.empty())
      return RenameTo(folder_, name_, target_, vacant);
    // A nameless file takes target's free name at once, which a link never
    // replaces.
    const std::string self = DescriptorPath(fd_);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0
           : errno == EEXIST                                                                   ? -ESTALE
                                                                                               : -errno;
  });
  if (rc == 0) {
    name_.clear();
    ::close(fd_);
    fd_ = -EBADF;
  }
  return rc;
}

int TempFile::GiveName()
{
  const std::string self = DescriptorPath(fd_);
  int err = EEXIST;
  for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
    std::string name = BaseName(TempFileName(target_));
    if (::linkat(AT_FDCWD, self.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      name_ = std::move(name);
      return 0;
    }
    err = errno;
  }
  return -err;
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

void UseDescriptorPathsForTests(const std::string &folder)
{
  DescriptorFolder &descriptors = Descriptors();
  std::lock_guard<std::mutex> guard(descriptors.mutex);
  descriptors.folder = folder.empty() ? "/proc/self/fd" : folder;
}

void RefuseLinksAndNoReplaceForTests(bool refuse)
{
  refuseLinksAndNoReplace = refuse;
}

void SetAccessStepHookForTests(std::function<void(const std::string &step)> hook)
{
  AccessStep().Set(std::move(hook));
}

void SetLastCheckHookForTests(std::function<void(const std::string &target)> hook)
{
  LastCheck().Set(std::move(hook));
}

}  // namespace qiv::platform
