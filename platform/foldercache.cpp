#include "platform/foldercache.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/fs.h"

namespace qiv::platform {

namespace {

constexpr int64_t NS_PER_SEC = 1'000'000'000;

bool HasNul(const std::string &path) { return path.find('\0') != std::string::npos; }

// The folder as the system names it.
const char *SystemPath(const std::string &folder) { return folder.empty() ? "." : folder.c_str(); }

int64_t NowNs(clockid_t clock)
{
  struct timespec ts;
  ::clock_gettime(clock, &ts);
  return int64_t{ts.tv_sec} * NS_PER_SEC + ts.tv_nsec;
}

int64_t RealNowNs() { return NowNs(CLOCK_REALTIME); }

// The FolderChanges of this process that have ended.
std::atomic<uint64_t> g_folderchanges{0};

// The caches made so far, to number them.
std::atomic<uint64_t> g_caches{0};

// Whether the time sec.nsec lies after the moment limit (nanoseconds).
bool After(int64_t sec, uint32_t nsec, int64_t limit)
{
  int64_t lsec = limit / NS_PER_SEC, lnsec = limit % NS_PER_SEC;
  if (lnsec < 0) {
    --lsec;
    lnsec += NS_PER_SEC;
  }
  return sec > lsec || (sec == lsec && int64_t{nsec} > lnsec);
}

// Stamps name relative to dirfd (links followed). The clock is read first,
// so a change that lands after the stat in the stamp's tick makes it racy.
int StampAt(int dirfd, const char *name, int flags, int64_t racywindow, FileStamp &stamp)
{
  const int64_t limit = RealNowNs() - racywindow;
  struct statx stx;
  if (::statx(dirfd, name, flags | AT_STATX_SYNC_AS_STAT | AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &stx) != 0)
    return errno;
  stamp.dev = makedev(stx.stx_dev_major, stx.stx_dev_minor);
  stamp.ino = stx.stx_ino;
  stamp.size = stx.stx_size;
  stamp.mode = stx.stx_mode;
  stamp.mtime_sec = stx.stx_mtime.tv_sec;
  stamp.mtime_nsec = stx.stx_mtime.tv_nsec;
  stamp.ctime_sec = stx.stx_ctime.tv_sec;
  stamp.ctime_nsec = stx.stx_ctime.tv_nsec;
  stamp.racy = After(stamp.mtime_sec, stamp.mtime_nsec, limit) || After(stamp.ctime_sec, stamp.ctime_nsec, limit);
  return 0;
}

EntryType TypeOf(unsigned char dtype)
{
  switch (dtype) {
  case DT_DIR: return EntryType::Folder;
  case DT_REG: return EntryType::File;
  case DT_LNK: return EntryType::Link;
  case DT_UNKNOWN: return EntryType::Unknown;
  default: return EntryType::Other;
  }
}

// The cache's key for folder: without trailing slashes, but for the root.
std::string KeyOf(const std::string &folder)
{
  std::size_t end = folder.find_last_not_of('/');
  if (end == std::string::npos)
    return folder.empty() ? folder : "/";
  return folder.substr(0, end + 1);
}

bool IsDotOrDotDot(const char *name)
{
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The entries of the folder open on dir, in search order.
int ReadEntries(DIR *dir, std::vector<FolderEntry> &entries)
{
  errno = 0;
  while (struct dirent *e = ::readdir(dir)) {
    if (!IsDotOrDotDot(e->d_name))
      entries.push_back(FolderEntry{e->d_name, TypeOf(e->d_type)});
    errno = 0;
  }
  if (errno != 0)
    return errno;
  SortInSearchOrder(entries);
  return 0;
}

}  // namespace

FolderChange::~FolderChange() { g_folderchanges.fetch_add(1, std::memory_order_release); }

bool FileStamp::IsDirectory() const { return S_ISDIR(mode); }

bool FileStamp::Same(const FileStamp &o) const
{
  return dev == o.dev && ino == o.ino && size == o.size && mode == o.mode && mtime_sec == o.mtime_sec &&
         mtime_nsec == o.mtime_nsec && ctime_sec == o.ctime_sec && ctime_nsec == o.ctime_nsec;
}

FolderListing::FolderListing(std::string folder, FileStamp stamp, std::vector<FolderEntry> entries)
    : folder_(std::move(folder)), stamp_(stamp), entries_(std::move(entries))
{
}

const FolderEntry *FolderListing::Find(std::string_view name) const
{
  auto it = std::partition_point(entries_.begin(), entries_.end(),
                                 [name](const FolderEntry &e) { return SearchOrder(e.name, name); });
  return it != entries_.end() && it->name == name ? &*it : nullptr;
}

std::span<const FolderEntry> FolderListing::FindIgnoringCase(std::string_view name) const
{
  auto first = std::partition_point(entries_.begin(), entries_.end(),
                                    [name](const FolderEntry &e) { return CompareIgnoringCase(e.name, name) < 0; });
  auto last = std::partition_point(first, entries_.end(),
                                   [name](const FolderEntry &e) { return CompareIgnoringCase(e.name, name) == 0; });
  return {first, last};
}

std::string FolderListing::PathOf(const FolderEntry &entry) const
{
  if (folder_.empty())
    return entry.name;
  return folder_.back() == '/' ? folder_ + entry.name : folder_ + '/' + entry.name;
}

EntryState FolderListing::StateOf(const FolderEntry &entry) const
{
  if (entry.type == EntryType::Folder)
    return EntryState::Directory;
  if (entry.type == EntryType::File || entry.type == EntryType::Other)
    return EntryState::Other;
  const std::string path = PathOf(entry);
  const int flags = AT_STATX_SYNC_AS_STAT | AT_NO_AUTOMOUNT;
  struct statx stx;
  if (::statx(AT_FDCWD, path.c_str(), flags, STATX_TYPE, &stx) == 0)
    return S_ISDIR(stx.stx_mode) ? EntryState::Directory : EntryState::Other;
  if (errno == ENOENT && ::statx(AT_FDCWD, path.c_str(), flags | AT_SYMLINK_NOFOLLOW, STATX_TYPE, &stx) == 0 &&
      S_ISLNK(stx.stx_mode))
    return EntryState::Dangling;
  return EntryState::Missing;
}

FolderCache::FolderCache(std::size_t maxfolders, std::size_t maxentries, int64_t racywindow, int64_t recheck)
    : serial_(++g_caches), racywindow_(racywindow), recheck_(recheck), listings_(maxfolders, maxentries)
{
}

FolderCache &FolderCache::Shared()
{
  static FolderCache cache;
  return cache;
}

int FolderCache::Stamp(const std::string &path, FileStamp &stamp) const
{
  stamp = FileStamp();
  if (path.empty() || HasNul(path))
    return ENOENT;
  return StampAt(AT_FDCWD, path.c_str(), 0, racywindow_, stamp);
}

namespace {
// The innermost Hold of this thread.
thread_local FolderCache::Hold *t_hold = nullptr;
}  // namespace

FolderCache::Hold::Hold() : outer_(t_hold)
{
  t_hold = this;
}

FolderCache::Hold::~Hold()
{
  t_hold = outer_;
}

std::shared_ptr<const FolderListing> FolderCache::Hold::Find(const FolderCache *cache, const std::string &folder) const
{
  for (const Held &held : held_)
    if (held.cache == cache && held.listing->Folder() == folder)
      return held.listing;
  return nullptr;
}

int FolderCache::List(const std::string &folder, std::shared_ptr<const FolderListing> &listing)
{
  if (folder.size() > 1 && folder.back() == '/')
    return List(KeyOf(folder), listing);
  if (t_hold != nullptr) {
    if ((listing = t_hold->Find(this, folder)))
      return 0;
    int err = ListNow(folder, listing);
    if (err == 0)
      t_hold->held_.push_back({this, listing});
    return err;
  }
  return ListNow(folder, listing);
}

namespace {

// The last listing this thread found current, or took from a cache as
// found current: the identifying threads of a listing look into one folder
// thousands of times a second, and within the recheck time they answer
// without the cache's lock (a thread that holds it and is preempted would
// have all the others wait).
struct LastChecked {
  uint64_t cache = 0;  // the cache's serial number, never reused
  std::string folder;
  std::shared_ptr<const FolderListing> listing;
  int64_t at = 0;
  uint64_t changes = 0;
};
thread_local LastChecked t_last;

}  // namespace

bool FolderCache::Fresh(const FolderListing &listing, int64_t checkedAt, uint64_t checkedChanges, int64_t at,
                        uint64_t changes) const
{
  return !listing.Stamp().racy && checkedChanges == changes && at - checkedAt < recheck_;
}

int FolderCache::ListNow(const std::string &folder, std::shared_ptr<const FolderListing> &listing)
{
  listing.reset();
  if (HasNul(folder))
    return ENOENT;
  // Both taken before the stat, so a change that ends after them is looked
  // for by the next lookup.
  const int64_t at = NowNs(CLOCK_MONOTONIC);
  const uint64_t changes = g_folderchanges.load(std::memory_order_acquire);
  LastChecked &last = t_last;
  if (last.cache == serial_ && last.folder == folder && Fresh(*last.listing, last.at, last.changes, at, changes)) {
    listing = last.listing;
    return 0;
  }
  std::shared_ptr<const Checked> kept = listings_.Get(folder);
  if (kept && Fresh(*kept->listing, kept->at, kept->changes, at, changes)) {
    listing = kept->listing;
    last = LastChecked{serial_, folder, listing, kept->at, kept->changes};
    return 0;
  }
  FileStamp now;
  if (int err = StampAt(AT_FDCWD, SystemPath(folder), 0, racywindow_, now); err != 0)
    return err;
  if (!now.IsDirectory())
    return ENOTDIR;
  if (kept && StillValid(kept->listing->Stamp(), now)) {
    listing = kept->listing;
    Keep(folder, listing, at, changes);
    return 0;
  }
  if (int err = Read(folder, listing); err != 0)
    return err;
  Keep(folder, listing, at, changes);
  return 0;
}

void FolderCache::Keep(const std::string &folder, std::shared_ptr<const FolderListing> listing, int64_t at,
                       uint64_t changes)
{
  t_last = LastChecked{serial_, folder, listing, at, changes};
  const std::size_t weight = listing->Entries().size() + 1;
  listings_.Put(folder, std::make_shared<const Checked>(Checked{std::move(listing), at, changes}), weight);
}

// Lists the folder, stamped through the descriptor it is read from, so the
// stamp belongs to the folder whose entries are read.
int FolderCache::Read(const std::string &folder, std::shared_ptr<const FolderListing> &listing) const
{
  // O_DIRECTORY refuses anything else before it is opened, so a FIFO never blocks.
  int fd = ::open(SystemPath(folder), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return errno;
  FileStamp stamp;
  if (int err = StampAt(fd, "", AT_EMPTY_PATH, racywindow_, stamp); err != 0) {
    ::close(fd);
    return err;
  }
  DIR *dir = ::fdopendir(fd);
  if (!dir) {
    int err = errno;
    ::close(fd);
    return err;
  }
  std::vector<FolderEntry> entries;
  int err = ReadEntries(dir, entries);
  ::closedir(dir);
  if (err != 0)
    return err;
  listing = std::make_shared<const FolderListing>(folder, stamp, std::move(entries));
  return 0;
}

}  // namespace qiv::platform
