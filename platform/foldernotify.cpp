#include "platform/foldernotify.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace qiv::platform {

namespace {

// What every watch asks for: the entries' births, deaths, renames and
// changes, and the end of the folder itself. Links are not followed and only
// folders are watched. Entries without a name still report (no
// IN_EXCL_UNLINK): a file made without a name and then linked is written
// and closed through its nameless entry, which the kernel counts as
// unlinked, so that exclusion would hide the close that completes it. A
// file removed while still open so reports under its former name too. The
// closes of files not open for writing are asked for only while wanted.
constexpr uint32_t kWatchMask = IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_MODIFY |
                                IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW | IN_ONLYDIR;

// The kernel's event bits and ours.
constexpr struct {
  uint32_t kernel;
  uint32_t ours;
} kEventMap[] = {
    {IN_CREATE, FOLDER_EVENT_CREATED},
    {IN_CLOSE_WRITE, FOLDER_EVENT_WRITTEN},
    {IN_CLOSE_NOWRITE, FOLDER_EVENT_CLOSED},
    {IN_MOVED_TO, FOLDER_EVENT_MOVED_IN},
    {IN_DELETE, FOLDER_EVENT_DELETED},
    {IN_MOVED_FROM, FOLDER_EVENT_MOVED_OUT},
    {IN_MODIFY, FOLDER_EVENT_MODIFIED},
    {IN_ATTRIB, FOLDER_EVENT_ATTRIB},
    {IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT, FOLDER_EVENT_SELF_GONE},
    {IN_IGNORED, FOLDER_EVENT_WATCH_ENDED},
    {IN_Q_OVERFLOW, FOLDER_EVENT_OVERFLOW},
    {IN_ISDIR, FOLDER_EVENT_IS_FOLDER},
};

// File systems whose changes are made by other machines or by a user-space
// server, so that the kernel's notifications may never see them.
constexpr unsigned long kRemoteMagic[] = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x65735546,  // FUSE
    0x73757245,  // Coda
    0x5346414F,  // AFS
    0x6B414653,  // kAFS
    0x564C,      // NCP
    0x01021997,  // 9P
    0x00C36400,  // Ceph
};

// Bytes read from the kernel in one Wait: enough for a burst, bounded so a
// flood never keeps the caller from its own work.
constexpr std::size_t kReadBuffer = 64 * 1024;
constexpr int kMaxReadsPerWait = 16;

uint32_t OurBits(uint32_t kernel)
{
  uint32_t ours = 0;
  for (const auto &m : kEventMap)
    if (kernel & m.kernel)
      ours |= m.ours;
  return ours;
}

// Appends the events held in the first n bytes of buf; a record that claims
// more bytes than are left ends the walk. A folder closed without writing is
// left out: every listing of a watched folder makes two such events (one for
// the folder, one for its parent), and nobody wants them.
void ParseEvents(const char *buf, std::size_t n, std::vector<FolderEvent> &events)
{
  std::size_t at = 0;
  while (n - at >= sizeof(struct inotify_event)) {
    struct inotify_event head;
    std::memcpy(&head, buf + at, sizeof head);
    at += sizeof head;
    if (head.len > n - at)
      break;
    if ((head.mask & IN_CLOSE_NOWRITE) && (head.mask & IN_ISDIR)) {
      at += head.len;
      continue;
    }
    FolderEvent e;
    e.watch = head.wd;
    e.what = OurBits(head.mask);
    const char *name = buf + at;
    e.name.assign(name, ::strnlen(name, head.len));
    at += head.len;
    events.push_back(std::move(e));
  }
}

class LinuxFolderNotifier final : public FolderNotifier {
public:
  LinuxFolderNotifier(int wakefd, int inotifyfd) : wakefd_(wakefd), inotifyfd_(inotifyfd) {}
  ~LinuxFolderNotifier() override
  {
    StopWatching();
    ::close(wakefd_);
  }
  LinuxFolderNotifier(const LinuxFolderNotifier &) = delete;
  LinuxFolderNotifier &operator=(const LinuxFolderNotifier &) = delete;

  bool Watching() const override { return inotifyfd_ >= 0; }

  int AddWatch(const std::string &folder, int &watch) override
  {
    watch = -1;
    if (inotifyfd_ < 0)
      return ENOSYS;
    if (folder.empty() || folder.find('\0') != std::string::npos)
      return ENOENT;
    watch = ::inotify_add_watch(inotifyfd_, folder.c_str(), kWatchMask);
    return watch < 0 ? errno : 0;
  }

  // The kernel keeps one mask per folder, which a further add replaces.
  int WatchCloses(const std::string &folder, bool wanted, int &watch) override
  {
    watch = -1;
    if (inotifyfd_ < 0)
      return ENOSYS;
    if (folder.empty() || folder.find('\0') != std::string::npos)
      return ENOENT;
    watch = ::inotify_add_watch(inotifyfd_, folder.c_str(), wanted ? kWatchMask | IN_CLOSE_NOWRITE : kWatchMask);
    return watch < 0 ? errno : 0;
  }

  void RemoveWatch(int watch) override
  {
    if (inotifyfd_ >= 0)
      ::inotify_rm_watch(inotifyfd_, watch);
  }

  void StopWatching() override
  {
    if (inotifyfd_ >= 0)
      ::close(inotifyfd_);
    inotifyfd_ = -1;
  }

  FolderWait Wait(int timeout_ms, std::vector<FolderEvent> &events) override
  {
    struct pollfd fds[2] = {{wakefd_, POLLIN, 0}, {inotifyfd_, POLLIN, 0}};
    const nfds_t count = inotifyfd_ >= 0 ? 2 : 1;
    int ready;
    do
      ready = ::poll(fds, count, timeout_ms);
    while (ready < 0 && errno == EINTR);
    if (ready < 0)
      return FolderWait::Woken;  // nothing to wait on: let the caller look at its state
    if (fds[0].revents) {
      uint64_t counter;
      [[maybe_unused]] ssize_t got = ::read(wakefd_, &counter, sizeof counter);
      return FolderWait::Woken;
    }
    if (count == 2 && fds[1].revents) {
      ReadEvents(events);
      return FolderWait::Events;
    }
    return FolderWait::TimedOut;
  }

  bool Take(std::vector<FolderEvent> &events) override
  {
    if (inotifyfd_ < 0)
      return false;
    const std::size_t before = events.size();
    ReadEvents(events);
    return events.size() > before;
  }

  void Wake() override
  {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t put = ::write(wakefd_, &one, sizeof one);
  }

private:
  void ReadEvents(std::vector<FolderEvent> &events)
  {
    buffer_.resize(kReadBuffer);
    for (int i = 0; i < kMaxReadsPerWait; ++i) {
      ssize_t got = ::read(inotifyfd_, buffer_.data(), buffer_.size());
      if (got <= 0)
        break;  // EAGAIN: the queue is empty
      ParseEvents(buffer_.data(), std::size_t(got), events);
    }
  }

  int wakefd_;
  int inotifyfd_;
  std::vector<char> buffer_;
};

}  // namespace

std::unique_ptr<FolderNotifier> OpenFolderNotifier(bool watch, int &err)
{
  err = 0;
  int wakefd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakefd < 0) {
    err = errno;
    return nullptr;
  }
  int inotifyfd = watch ? ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC) : -1;
  return std::make_unique<LinuxFolderNotifier>(wakefd, inotifyfd);
}

bool IsRemoteFileSystem(const std::string &folder)
{
  struct statfs fs;
  if (folder.empty() || folder.find('\0') != std::string::npos || ::statfs(folder.c_str(), &fs) != 0)
    return false;
  const auto magic = static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul;
  for (unsigned long m : kRemoteMagic)
    if (magic == m)
      return true;
  return false;
}

EntryKind EntryKindOf(const std::string &path, uint64_t &links)
{
  links = 0;
  struct stat st;
  if (path.empty() || path.find('\0') != std::string::npos || ::lstat(path.c_str(), &st) != 0)
    return EntryKind::Missing;
  links = st.st_nlink;
  if (S_ISREG(st.st_mode))
    return EntryKind::RegularFile;
  if (S_ISDIR(st.st_mode))
    return EntryKind::Folder;
  return EntryKind::Other;
}

uint64_t EntryInode(const std::string &path)
{
  struct stat st;
  if (path.empty() || path.find('\0') != std::string::npos || ::lstat(path.c_str(), &st) != 0)
    return 0;
  return st.st_ino;
}

EntryLook LookAtEntry(const std::string &path)
{
  struct stat st;
  if (path.empty() || path.find('\0') != std::string::npos || ::lstat(path.c_str(), &st) != 0)
    return {};
  return {st.st_ino,          uint64_t(st.st_size), st.st_mtim.tv_sec,
          st.st_mtim.tv_nsec, st.st_ctim.tv_sec,    st.st_ctim.tv_nsec};
}

std::string NamelessEntryName(uint64_t inode)
{
  return '#' + std::to_string(inode);
}

}  // namespace qiv::platform
