/*
 * Wraps Linux file-system calls into routines that answer 0, or a count, on success and an errno
 * value on failure. Every path is checked for a NUL byte before any system call and answers ENOENT
 * if it has one. FillInfo turns stat results into NodeInfo, and Times turns NodeInfo back into the
 * timespec pair the system takes. Each routine that creates, removes or renames a name constructs
 * a FolderChange first and keeps it until it returns. Renames without replacing try renameat2
 * first and fall back to link and unlink, or to a look then a rename; data copies try
 * copy_file_range and fall back to a buffered loop.
 */
#include "platform/fsops.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foldercache.h"
#include "platform/replace.h"

namespace qiv::platform {

namespace {

// A std::string can hold a '\0' that c_str() would cut short: "/f\0x" would reach the system as
// "/f", so callers answer ENOENT instead.
bool HasNul(const std::string &path) { return path.find('\0') != std::string::npos; }

// Anything but a regular file, folder or link becomes Special; mode keeps only the permission
// bits, so st_mode 0100644 gives 0644.
void FillInfo(const struct stat &st, NodeInfo &info)
{
  if (S_ISREG(st.st_mode))
    info.kind = NodeKind::Regular;
  else if (S_ISDIR(st.st_mode))
    info.kind = NodeKind::Directory;
  else if (S_ISLNK(st.st_mode))
    info.kind = NodeKind::Symlink;
  else
    info.kind = NodeKind::Special;
  info.dev = st.st_dev;
  info.ino = st.st_ino;
  info.mode = st.st_mode & 07777;
  info.size = st.st_size;
  info.uid = st.st_uid;
  info.gid = st.st_gid;
  info.accessed = {st.st_atim.tv_sec, st.st_atim.tv_nsec};
  info.modified = {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
  info.changed = {st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

// The times of info as the system takes them: access, then modification.
struct Times {
  // Access time first, then modification: the order futimens and utimensat read.
  struct timespec both[2];
  explicit Times(const NodeInfo &info)
      : both{{static_cast<time_t>(info.accessed.sec), static_cast<long>(info.accessed.nsec)},
             {static_cast<time_t>(info.modified.sec), static_cast<long>(info.modified.nsec)}}
  {
  }
};

// How many taken random names CreateUniqueSymlink meets before it gives up with EEXIST.
constexpr int UNIQUE_ATTEMPTS = 100;

// What RefuseRenameNoReplaceForTests makes renameat2 with RENAME_NOREPLACE
// answer, or 0.
std::atomic<int> renameRefusal{0};

// The descriptor-level fallback of CopyFileData.
IoResult CopyThroughBuffer(int in, int out, int64_t count, IoResult done)
{
  constexpr std::size_t CHUNK = 1 << 20;
  std::unique_ptr<char[]> buffer(new char[CHUNK]);
  // done may already hold bytes copied by copy_file_range, so the loop goes on from there up to
  // count.
  while (done.count < static_cast<std::size_t>(count)) {
    std::size_t want = std::min<std::size_t>(CHUNK, static_cast<std::size_t>(count) - done.count);
    IoResult r = ReadFile(in, buffer.get(), want);
    // Bytes read are written before the read's error is looked at, so data read before a failure
    // still lands.
    IoResult w = WriteFile(out, buffer.get(), r.count);
    done.count += w.count;
    // A short write with no errno is reported as EIO.
    if (w.error != 0 || w.count < r.count) {
      done.error = w.error != 0 ? w.error : EIO;
      return done;
    }
    if (r.error != 0) {
      done.error = r.error;
      return done;
    }
    // A short read means the source ended: error stays 0 and the count is below count.
    if (r.count < want)
      return done;  // the source ended early
  }
  return done;
}

}  // namespace

int StatNode(const std::string &path, bool follow, NodeInfo &info)
{
  if (HasNul(path))
    return ENOENT;
  struct stat st;
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0)
    return errno;
  FillInfo(st, info);
  return 0;
}

int OpenSourceFile(const std::string &path, int &fd, NodeInfo &info)
{
  if (HasNul(path))
    return ENOENT;
  // Without blocking: a FIFO would wait for a writer forever.
  int made = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (made < 0)
    return errno;
  struct stat st;
  // fstat on the opened descriptor, so the kind checked is that of the file actually opened, not
  // of whatever the name points to by now.
  int err = ::fstat(made, &st) == 0 ? 0 : errno;
  if (err == 0 && !S_ISREG(st.st_mode))
    err = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
  // F_SETFL ignores the access-mode bits, so this only clears O_NONBLOCK, and later reads of the
  // regular file block as usual.
  if (err == 0 && ::fcntl(made, F_SETFL, O_RDONLY) < 0)
    err = errno;
  // fd is set only on success; on any failure the descriptor is closed here.
  if (err != 0) {
    ::close(made);
    return err;
  }
  FillInfo(st, info);
  fd = made;
  return 0;
}

int CanonicalPath(const std::string &path, std::string &canonical)
{
  if (HasNul(path))
    return ENOENT;
  // realpath with nullptr allocates its answer with malloc; the deleter frees it on every return.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved)
    return errno;
  canonical = resolved.get();
  return 0;
}

int RenameNoReplace(const std::string &from, const std::string &to)
{
  const FolderChange change;
  if (HasNul(from) || HasNul(to))
    return ENOENT;
  // Read once, so the flag test and the error below use the same value.
  const int refused = renameRefusal.load();
  if (refused == 0 && ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  int err = refused != 0 ? refused : errno;
  // Only a refusal of the call or flag goes on to the fallbacks; EEXIST, ENOENT and the rest are
  // returned as they are.
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP)
    return err;
  NodeInfo info;
  // lstat, so a link to a folder is moved like a file by link and unlink. A missing from fails the
  // stat and then the link, which answers ENOENT.
  if (StatNode(from, false, info) == 0 && info.kind == NodeKind::Directory) {
    // A folder cannot be hard-linked: its new name is looked at, then the
    // folder renamed. Between the two another program may make something
    // under that name: a file, or a folder with anything in it, makes the
    // rename fail (ENOTDIR, ENOTEMPTY or EEXIST); an empty folder made in
    // that moment is the one thing replaced. (A folder moved into itself
    // gets EINVAL from the rename too.)
    NodeInfo there;
    err = StatNode(to, false, there);
    if (err == 0)
      return EEXIST;
    if (err != ENOENT)
      return err;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }
  // link fails with EEXIST when to is taken, which keeps this path from ever replacing.
  if (::link(from.c_str(), to.c_str()) != 0)
    return errno;
  // If the old name cannot be removed, the new link is removed too, so the file keeps only its old
  // name.
  if (::unlink(from.c_str()) != 0) {
    err = errno;
    ::unlink(to.c_str());
    return err;
  }
  return 0;
}

void RefuseRenameNoReplaceForTests(int err)
{
  // Every later RenameNoReplace call sees this value until 0 is set again.
  renameRefusal = err;
}

int RenameReplacing(const std::string &from, const std::string &to)
{
  const FolderChange change;
  if (HasNul(from) || HasNul(to))
    return ENOENT;
  struct stat st;
  // A link at to is not checked, since the rename replaces the link itself. The bit test refuses
  // mode 0444 even where access(W_OK) grants it, as for a privileged user.
  if (::lstat(to.c_str(), &st) == 0 && !S_ISLNK(st.st_mode) &&
      ((st.st_mode & 0222) == 0 || ::access(to.c_str(), W_OK) != 0))
    return EACCES;
  if (::rename(from.c_str(), to.c_str()) != 0)
    return errno;
  return 0;
}

int CreateUniqueSymlink(const std::string &linktarget, const std::string &target, std::string &temp)
{
  const FolderChange change;
  if (HasNul(target) || HasNul(linktarget))
    return ENOENT;
  // Each attempt takes a new name from TempFileName; only EEXIST leads to a retry.
  for (int attempt = 0; attempt < UNIQUE_ATTEMPTS; ++attempt) {
    std::string name = TempFileName(target);
    if (::symlink(linktarget.c_str(), name.c_str()) == 0) {
      temp = std::move(name);
      return 0;
    }
    if (errno != EEXIST)
      return errno;
  }
  return EEXIST;
}

IoResult CopyFileData(int in, int out, int64_t count)
{
  IoResult done;
  while (done.count < static_cast<std::size_t>(count)) {
    std::size_t want = static_cast<std::size_t>(count) - done.count;
    // Null offsets make the kernel advance both descriptors' positions, so a fallback continues
    // where this stopped; each call asks for at most 1 GiB.
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::min<std::size_t>(want, 1u << 30), 0);
    if (n > 0) {
      done.count += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0)
      return done;  // the source ended early
    if (errno == EINTR)
      continue;
    // Kernels and file systems that cannot copy between these two files
    // answer one of these before anything is copied.
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)
      return CopyThroughBuffer(in, out, count, done);
    done.error = errno;
    return done;
  }
  return done;
}

int SetPathMode(const std::string &path, uint32_t mode)
{
  if (HasNul(path))
    return ENOENT;
  // Only permission bits go to chmod.
  return ::chmod(path.c_str(), mode & 07777) == 0 ? 0 : errno;
}

int SetDescriptorTimes(int fd, const NodeInfo &info)
{
  const Times times(info);
  return ::futimens(fd, times.both) == 0 ? 0 : errno;
}

int SetNodeTimes(const std::string &path, const NodeInfo &info)
{
  if (HasNul(path))
    return ENOENT;
  const Times times(info);
  // AT_SYMLINK_NOFOLLOW sets a link's own times, not its target's.
  return ::utimensat(AT_FDCWD, path.c_str(), times.both, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

int GiveOwner(int fd, uint32_t uid, uint32_t gid, uint32_t &mode)
{
  struct stat st;
  if (::fstat(fd, &st) != 0)
    return errno;
  if (st.st_uid != uid || st.st_gid != gid) {
    // A refusal is no failure: the file stays its writer's, as mv leaves it.
    if (::fchown(fd, uid, gid) != 0 && st.st_gid != gid)
      (void)::fchown(fd, static_cast<uid_t>(-1), gid);
    // A second look shows what actually applied. For example, if the owner stayed the writer, uid
    // differs and S_ISUID is cleared from mode.
    if (::fstat(fd, &st) != 0)
      return errno;
  }
  if (st.st_uid != uid)
    mode &= ~static_cast<uint32_t>(S_ISUID);
  if (st.st_gid != gid)
    mode &= ~static_cast<uint32_t>(S_ISGID);
  return 0;
}

int GiveLinkOwner(const std::string &path, uint32_t uid, uint32_t gid)
{
  if (HasNul(path))
    return ENOENT;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0)
    return errno;
  // The same two tries as GiveOwner, on the link itself; only a failed lstat is reported, and no
  // mode is touched.
  if ((st.st_uid != uid || st.st_gid != gid) && ::lchown(path.c_str(), uid, gid) != 0 && st.st_gid != gid)
    (void)::lchown(path.c_str(), static_cast<uid_t>(-1), gid);
  return 0;
}

uint32_t EffectiveUser() { return ::geteuid(); }

int OpenFolder(const std::string &path, int &fd)
{
  if (HasNul(path))
    return ENOENT;
  // O_NOFOLLOW with O_DIRECTORY refuses a file or a link to a folder; the test expects ENOTDIR for
  // both.
  const int made = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (made < 0)
    return errno;
  fd = made;
  return 0;
}

int SyncDescriptor(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }

int SyncFileSystem(const std::string &path)
{
  if (HasNul(path))
    return ENOENT;
  // The folder is opened only to name its file system for syncfs; syncfs's error is kept across
  // the close.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return errno;
  const int err = ::syncfs(fd) == 0 ? 0 : errno;
  ::close(fd);
  return err;
}

int SyncFileSystemOf(int fd) { return ::syncfs(fd) == 0 ? 0 : errno; }

int CreateFolder(const std::string &path, uint32_t mode)
{
  const FolderChange change;
  if (HasNul(path))
    return ENOENT;
  return ::mkdir(path.c_str(), mode) == 0 ? 0 : errno;
}

int RemoveFile(const std::string &path)
{
  const FolderChange change;
  if (HasNul(path))
    return ENOENT;
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int RemoveFolder(const std::string &path)
{
  const FolderChange change;
  if (HasNul(path))
    return ENOENT;
  return ::rmdir(path.c_str()) == 0 ? 0 : errno;
}

int ReadSymlink(const std::string &path, std::string &linktarget)
{
  if (HasNul(path))
    return ENOENT;
  // readlink neither NUL-terminates nor reports truncation. An answer that fills the buffer may be
  // cut, so the size doubles (256, 512, ...) until the answer is shorter.
  std::string buffer(256, '\0');
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0)
      return errno;
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      linktarget = std::move(buffer);
      return 0;
    }
    buffer.resize(buffer.size() * 2);
  }
}

int CreateSymlink(const std::string &linktarget, const std::string &path)
{
  const FolderChange change;
  if (HasNul(path) || HasNul(linktarget))
    return ENOENT;
  return ::symlink(linktarget.c_str(), path.c_str()) == 0 ? 0 : errno;
}

int ListFolder(const std::string &path, std::vector<ListedEntry> &entries)
{
  entries.clear();
  if (HasNul(path))
    return ENOENT;
  struct CloseDir {
    void operator()(DIR *d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, CloseDir> dir(::opendir(path.c_str()));
  if (!dir)
    return errno;
  for (;;) {
    // readdir returns null both at the end and on an error; only errno, cleared before each call,
    // tells the two apart.
    errno = 0;
    struct dirent *entry = ::readdir(dir.get());
    if (!entry)
      break;
    ListedEntry item;
    item.name = entry->d_name;
    if (item.name == "." || item.name == "..")
      continue;
    // Where the file system gives DT_UNKNOWN, kindknown is false and kind falls to Special.
    item.kindknown = entry->d_type != DT_UNKNOWN;
    switch (entry->d_type) {
    case DT_REG: item.kind = NodeKind::Regular; break;
    case DT_DIR: item.kind = NodeKind::Directory; break;
    case DT_LNK: item.kind = NodeKind::Symlink; break;
    default: item.kind = NodeKind::Special; break;
    }
    entries.push_back(std::move(item));
  }
  // On a read error, entries keeps the names read so far, unsorted.
  if (errno != 0)
    return errno;
  // std::string's < compares bytes, giving the byte order the header promises.
  std::sort(entries.begin(), entries.end(),
            [](const ListedEntry &x, const ListedEntry &y) { return x.name < y.name; });
  return 0;
}

}  // namespace qiv::platform
