// Folder listings kept between lookups, and the stamps that tell whether
// something read from a file or a folder still holds.
//
// Looking up one name in a folder by listing it costs the whole folder; the
// identification chain does it for every file of a listed folder. A cached
// listing is reused while a stat of the folder gives the same stamp (device,
// inode, size, mode, modification and status-change times in nanoseconds):
// adding, removing or renaming an entry changes the folder's times.
//
// Clocks of file systems are coarse (a few milliseconds on Linux, two seconds
// on FAT), so an entry added in the same tick as the listing would leave the
// stamp as it was. A stamp whose last change lies within the racy window
// (two seconds) of the moment it was taken is therefore "racy", and nothing
// read under a racy stamp is trusted later: the folder is listed again. The
// guard assumes that the file system's clock and ours agree to within about
// a second (a network mount with a skewed clock may be listed stale until it
// next changes).
//
// The files of one folder are identified tens of microseconds apart, so a
// listing found current is answered again without a stat for a moment (the
// recheck time, a millisecond): one stat then serves a few dozen lookups.
// Changes this process makes are seen at once, as every routine of this
// layer that adds, removes or renames an entry ends that moment for every
// folder (FolderChange). A change another process makes is seen by the
// lookups that start a millisecond after the last stat, long before anyone
// who learns of it can ask (a folder watcher gathers changes for ten
// milliseconds before it reports them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/fs.h"

namespace qiv::platform {

// One state of a file or folder, as far as its status tells it apart from
// another: times are seconds since the epoch and nanoseconds.
struct FileStamp {
  uint64_t dev = 0;
  uint64_t ino = 0;
  uint64_t size = 0;
  uint32_t mode = 0;
  int64_t mtime_sec = 0;
  int64_t ctime_sec = 0;
  uint32_t mtime_nsec = 0;
  uint32_t ctime_nsec = 0;
  // The last change lies so close to the moment the stamp was taken that a
  // further change could keep the same times.
  bool racy = true;

  bool IsDirectory() const;
  // The same state: every field but racy equal.
  bool Same(const FileStamp &other) const;
};

// Whether what was read from a file stamped `then` (before reading) holds
// for the file stamped `now`.
inline bool StillValid(const FileStamp &then, const FileStamp &now)
{
  return !then.racy && then.Same(now);
}

// Made at the start of every routine of this layer that adds, removes or
// renames entries of a folder. When the routine ends, whatever it did, every
// FolderCache stats its folders again before it answers from a listing.
class FolderChange {
public:
  FolderChange() = default;
  ~FolderChange();
  FolderChange(const FolderChange &) = delete;
  FolderChange &operator=(const FolderChange &) = delete;
};

// What an entry is at the moment it is asked, links followed.
enum class EntryState : uint8_t { Missing, Dangling, Directory, Other };

// The entries of one folder ("." and ".." left out), in the order of a
// folder search: ASCII case-insensitively, then bytewise. Never changes once
// made, so it may be shared between threads.
class FolderListing {
public:
  FolderListing(std::string folder, FileStamp stamp, std::vector<FolderEntry> entries);

  // The folder as it was asked for ("" for the current folder).
  const std::string &Folder() const { return folder_; }
  // The folder's stamp, taken before its entries were read.
  const FileStamp &Stamp() const { return stamp_; }
  const std::vector<FolderEntry> &Entries() const { return entries_; }

  // The entry of exactly that name; null when there is none.
  const FolderEntry *Find(std::string_view name) const;
  // The entries whose names equal name ignoring ASCII letter case, in order.
  std::span<const FolderEntry> FindIgnoringCase(std::string_view name) const;
  // The path of an entry: the folder joined with its name.
  std::string PathOf(const FolderEntry &entry) const;
  // What the entry is now; takes a stat only for a link or an entry whose
  // type the folder did not tell (a link's target may change without the
  // folder changing).
  EntryState StateOf(const FolderEntry &entry) const;

private:
  std::string folder_;
  FileStamp stamp_;
  std::vector<FolderEntry> entries_;
};

// A map of a few dozen shared, immutable snapshots by name, each with a
// weight; the least recently used go when there are more than maxkeys or
// their weights add up to more than maxweight (the newest always stays).
// Callers lock only to look up or store a pointer: whatever they build, they
// build outside the lock.
template <class V>
class SnapshotCache {
public:
  SnapshotCache(std::size_t maxkeys, std::size_t maxweight) : maxkeys_(maxkeys), maxweight_(maxweight) {}

  // The snapshot stored under key, or null.
  std::shared_ptr<const V> Get(const std::string &key)
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = slots_.find(key);
    if (it == slots_.end())
      return nullptr;
    it->second.used = ++clock_;
    return it->second.value;
  }

  // Stores value under key in place of what was there.
  void Put(const std::string &key, std::shared_ptr<const V> value, std::size_t weight)
  {
    std::lock_guard<std::mutex> guard(lock_);
    Slot &slot = slots_[key];
    weight_ = weight_ - slot.weight + weight;
    slot = Slot{std::move(value), weight, ++clock_};
    while (slots_.size() > 1 && (slots_.size() > maxkeys_ || weight_ > maxweight_))
      EvictOldest();
  }

private:
  struct Slot {
    std::shared_ptr<const V> value;
    std::size_t weight = 0;
    uint64_t used = 0;
  };

  void EvictOldest()
  {
    auto oldest = slots_.begin();
    for (auto it = slots_.begin(); it != slots_.end(); ++it)
      if (it->second.used < oldest->second.used)
        oldest = it;
    weight_ -= oldest->second.weight;
    slots_.erase(oldest);
  }

  const std::size_t maxkeys_, maxweight_;
  std::mutex lock_;
  std::unordered_map<std::string, Slot> slots_;
  std::size_t weight_ = 0;
  uint64_t clock_ = 0;
};

// The process's cache of folder listings. Safe to use from several threads.
class FolderCache {
public:
  static constexpr int64_t RACY_WINDOW_NS = 2'000'000'000;
  static constexpr int64_t RECHECK_NS = 1'000'000;

  // At most maxfolders listings of at most maxentries entries in all;
  // racywindow and recheck in nanoseconds (tests shorten the racy window to
  // see reuse at once, and the recheck time to see at once changes they make
  // themselves).
  explicit FolderCache(std::size_t maxfolders = 32, std::size_t maxentries = std::size_t{1} << 18,
                       int64_t racywindow = RACY_WINDOW_NS, int64_t recheck = RECHECK_NS);

  // The listing of folder (a path, "" for the current folder; trailing
  // slashes make no other folder, so "dir/" and "dir" share one): the cached
  // one while the folder's stamp is unchanged and was not racy, else a new
  // one. One stat of the folder when the cached one is used, none when it
  // was found current less than the recheck time ago and no FolderChange
  // has ended since. Returns 0 or an errno value (ENOTDIR for something that
  // is not a folder).
  int List(const std::string &folder, std::shared_ptr<const FolderListing> &listing);

  // The stamp of the file or folder at path, links followed, racy by this
  // cache's window. Returns 0 or an errno value.
  int Stamp(const std::string &path, FileStamp &stamp) const;

  // The cache the library's lookups share.
  static FolderCache &Shared();

  // While a Hold lives, a folder this thread listed (or found unchanged)
  // under it is answered again without a stat: one identification looks
  // into the file's folder more than once, moments apart. Holds nest; each
  // keeps what was listed under it.
  class Hold {
  public:
    Hold();
    ~Hold();
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;

  private:
    friend class FolderCache;
    struct Held {
      const FolderCache *cache;
      std::shared_ptr<const FolderListing> listing;
    };
    std::shared_ptr<const FolderListing> Find(const FolderCache *cache, const std::string &folder) const;

    std::vector<Held> held_;
    Hold *outer_;
  };

private:
  // A listing and when it was last found current: the monotonic time and
  // the count of FolderChanges ended, both taken before its folder's stat.
  struct Checked {
    std::shared_ptr<const FolderListing> listing;
    int64_t at = 0;
    uint64_t changes = 0;
  };

  int ListNow(const std::string &folder, std::shared_ptr<const FolderListing> &listing);
  // Whether a listing found current at checkedAt, after checkedChanges
  // FolderChanges, may be answered at the moment at, after changes.
  bool Fresh(const FolderListing &listing, int64_t checkedAt, uint64_t checkedChanges, int64_t at,
             uint64_t changes) const;
  int Read(const std::string &folder, std::shared_ptr<const FolderListing> &listing) const;
  // Keeps listing as found current at the moment and count given.
  void Keep(const std::string &folder, std::shared_ptr<const FolderListing> listing, int64_t at, uint64_t changes);

  const uint64_t serial_;  // tells this cache's listings in a thread's memory from another's
  const int64_t racywindow_;
  const int64_t recheck_;
  SnapshotCache<Checked> listings_;
};

}  // namespace qiv::platform
