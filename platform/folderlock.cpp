#include "platform/folderlock.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace qiv::platform {

namespace {

// Orders every holder of a folder lock in this process. Recursive, so that
// one thread may take the locks it needs one inside the other.
std::recursive_mutex &ProcessLock()
{
  static std::recursive_mutex lock;
  return lock;
}

// A folder this process holds: the one descriptor that carries the lock and
// how many holders share it.
struct HeldFolder {
  int fd = -1;
  int holders = 0;
};

// The folders held, by device and inode (two paths of one folder are one
// lock). Used only by the thread that owns ProcessLock.
std::map<std::pair<std::uint64_t, std::uint64_t>, HeldFolder> &HeldFolders()
{
  static std::map<std::pair<std::uint64_t, std::uint64_t>, HeldFolder> folders;
  return folders;
}

// Short naps between tries: another writer holds a folder only for the
// time of one rewrite.
constexpr std::chrono::milliseconds RETRY_PAUSE{10};

// flock with LOCK_NB, tried until it succeeds or wait has passed: 0,
// EWOULDBLOCK when the wait passed, or the errno of a try that failed
// otherwise (a file system that keeps no such locks).
int LockWithin(int fd, std::chrono::milliseconds wait)
{
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
      return 0;
    const int err = errno;
    if (err != EWOULDBLOCK && err != EINTR)
      return err;
    if (std::chrono::steady_clock::now() >= deadline)
      return EWOULDBLOCK;
    std::this_thread::sleep_for(RETRY_PAUSE);
  }
}

}  // namespace

FolderLock::FolderLock(const std::string &folder, std::chrono::milliseconds wait) : process_(ProcessLock())
{
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    error_ = errno;
    if (fd >= 0)
      ::close(fd);
    process_.unlock();
    return;
  }
  device_ = st.st_dev;
  inode_ = st.st_ino;
  HeldFolder &held = HeldFolders()[{device_, inode_}];
  if (held.holders > 0) {
    ::close(fd);
  } else if (int err = LockWithin(fd, wait); err != 0) {
    ::close(fd);
    HeldFolders().erase({device_, inode_});
    error_ = err;
    process_.unlock();
    return;
  } else {
    held.fd = fd;
  }
  ++held.holders;
  held_ = true;
}

FolderLock::~FolderLock()
{
  Release();
}

void FolderLock::Release()
{
  if (!held_)
    return;
  held_ = false;
  auto it = HeldFolders().find({device_, inode_});
  if (it != HeldFolders().end() && --it->second.holders == 0) {
    // Closing the only descriptor of the open file description lets go of
    // the lock for every process.
    ::close(it->second.fd);
    HeldFolders().erase(it);
  }
  process_.unlock();
}

}  // namespace qiv::platform
