#include "qiv/qivscope/dirwatch.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <set>
#include <utility>

#include "platform/fs.h"
#include "platform/volumes.h"

namespace qiv {

namespace {

using platform::FolderEvent;
using platform::FolderWait;

// A modification time as a Julian day in UTC, to the millisecond, as the
// folder search reports it; 0 when the system keeps none.
TDatetime JulianOf(const platform::FileTime &t)
{
  if (!t.present)
    return 0;
  int year, month, day, hour, minute, second;
  UNIXToDateTime(t.sec, year, month, day, hour, minute, second);
  TDatetime value = 0;
  return TryEncodeDateTime(year, month, day, hour, minute, second, t.nsec / 1000000, value) ? value : 0;
}

TNotificationItem ItemOf(const std::string &path, uint32_t attributes, const platform::FileTime &mtime)
{
  TNotificationItem item;
  item.attributes = WinAttrToExtAttr(attributes);
  item.name = path;
  item.mtime = JulianOf(mtime);
  return item;
}

// The entry named by path as an item (a symbolic link without a target
// gives neither attributes nor time); false when there is no such entry.
bool ReadEntry(const std::string &path, TNotificationItem &item)
{
  platform::FileInfo info;
  if (platform::StatFile(path, info) == 0) {
    item = ItemOf(path, info.attributes, info.mtime);
    return true;
  }
  uint64_t links;
  if (platform::EntryKindOf(path, links) == platform::EntryKind::Missing)
    return false;
  item = TNotificationItem();
  item.name = path;
  return true;
}

// An item or a snapshot entry.
template <class T>
bool IsFolder(const T &entry)
{
  return entry.attributes.contains(attr_directory);
}

bool IsRealFolder(const std::string &path)
{
  uint64_t links;
  return platform::EntryKindOf(path, links) == platform::EntryKind::Folder;
}

bool StartsWith(std::string_view s, std::string_view prefix)
{
  return s.substr(0, prefix.size()) == prefix;
}

std::unique_ptr<platform::FolderNotifier> SystemNotifier()
{
  int err = 0;
  return platform::OpenFolderNotifier(true, err);
}

// Whether the entry's name is one the kernel gives a file made without a
// name ('#' and digits).
bool IsNamelessEntry(std::string_view path)
{
  const std::string_view name = path.substr(path.rfind('/') + 1);
  return name.size() > 1 && name[0] == '#' &&
         std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool CompareNames::operator()(std::string_view a, std::string_view b) const
{
  return platform::SearchOrder(a, b);
}

// ---- TWatchProgress ----

void TWatchProgress::AwaitWatched(const std::string &folder, const std::function<bool()> &stop)
{
  std::unique_lock lock(m_);
  cv_.wait(lock, [&] { return finished_ || watched_.count(folder) > 0 || stop(); });
  watched_.erase(folder);
}

void TWatchProgress::Wake()
{
  // Under the lock: a waiter that found its stop false is asleep by now.
  std::lock_guard lock(m_);
  cv_.notify_all();
}

void TWatchProgress::Watched(const std::string &folder)
{
  {
    std::lock_guard lock(m_);
    if (finished_)
      return;
    watched_.insert(folder);
  }
  cv_.notify_all();
}

void TWatchProgress::Finish()
{
  {
    std::lock_guard lock(m_);
    finished_ = true;
    watched_.clear();
  }
  cv_.notify_all();
}

// ---- TWatchThread ----

TWatchThread::TWatchThread(Settings settings) : s_(std::move(settings))
{
  notifier_ = s_.Notifiers ? s_.Notifiers() : SystemNotifier();
  if (!notifier_)
    return;
  // The shown folder is watched before its owner goes on to list it, so
  // nothing that happens there from now on goes unnoticed; its subfolders
  // are watched by the thread, and listed once watched.
  if (s_.DeferSnapshot)
    WatchFolder(s_.Directory);
  if (s_.DeferSnapshot && s_.WatchSubDirs)
    progress_ = std::make_shared<TWatchProgress>();
  thread_ = std::thread([this] { Execute(); });
}

TWatchThread::~TWatchThread()
{
  {
    std::lock_guard lock(snapshotLock_);
    terminated_.store(true, std::memory_order_release);
  }
  snapshotCall_.notify_all();
  if (notifier_)
    notifier_->Wake();
  if (thread_.joinable())
    thread_.join();
  if (progress_)
    progress_->Finish();
}

void TWatchThread::TakeSnapshot()
{
  {
    std::lock_guard lock(snapshotLock_);
    snapshotCalled_ = true;
  }
  snapshotCall_.notify_all();
}

bool TWatchThread::AwaitSnapshotCall()
{
  std::unique_lock lock(snapshotLock_);
  snapshotCall_.wait(lock, [this] { return snapshotCalled_ || Terminated(); });
  return !Terminated();
}

void TWatchThread::Execute()
{
  try {
    if (platform::IsRemoteFileSystem(s_.Directory))
      notifier_->StopWatching();
    if (s_.DeferSnapshot) {
      WatchTree(s_.Directory, s_.WatchSubDirs);
      if (!AwaitSnapshotCall())
        return;
    }
    CreateResourceList(s_.Directory, snapshot_, s_.WatchSubDirs);
    if (s_.DeferSnapshot)
      CatchUp();
    if (notifier_->Watching() && !fallBack_)
      FollowNotifications();
    FollowSnapshots();
  } catch (...) {
    // Out of memory: the watch ends quietly; the listing stays as it is, and
    // goes on without waiting for it.
    if (progress_)
      progress_->Finish();
  }
}

void TWatchThread::CreateResourceList(const std::string &Dir, TSnapshot &aList, bool recursive)
{
  Walk(Dir, &aList, recursive);
}

void TWatchThread::WatchTree(const std::string &Dir, bool recursive)
{
  if (notifier_->Watching() && !fallBack_)
    Walk(Dir, nullptr, recursive);
  if (progress_)
    progress_->Finish();
}

void TWatchThread::Walk(const std::string &Dir, TSnapshot *aList, bool recursive)
{
  // A subtree walk leaves out the kernel's views (/proc, /sys, /dev and their
  // kin), as the listing does, and enters no folder twice (a bind mount can
  // show a folder again below itself).
  std::vector<platform::MountPoint> mounts;
  if (recursive)
    mounts = platform::MountPoints();
  std::set<std::pair<uint64_t, uint64_t>> visited;
  std::vector<std::string> folders{Dir};
  for (std::size_t f = 0; f < folders.size() && !Terminated(); ++f) {
    TakeEvents();
    std::string folder = folders[f];
    if (folder.empty() || folder.back() != '/')
      folder += '/';
    uint64_t dev = 0, ino = 0;
    if (recursive && platform::FileIdentity(folder, dev, ino) == 0 && !visited.emplace(dev, ino).second)
      continue;
    WatchFolder(folder);
    if (!aList && progress_)
      progress_->Watched(folder);
    if (!aList && !recursive)
      break;
    std::unique_ptr<platform::FolderNames> names;
    if (platform::FolderNames::Open(folder, "*", names) != 0)
      continue;
    // The names come in snapshot order, so each entry goes right after the
    // one before it. A stop ends even the walk of a large folder at once:
    // whoever stops the watch waits for its thread.
    auto hint = aList ? aList->end() : TSnapshot::iterator();
    for (std::size_t i = 0; i < names->Count() && !Terminated(); ++i) {
      const platform::FolderEntry &e = names->At(i);
      if (e.name == "." || e.name == "..")
        continue;
      std::string path = folder + e.name;
      if (!aList) {
        const bool realFolder =
            e.type == platform::EntryType::Folder || (e.type == platform::EntryType::Unknown && IsRealFolder(path));
        if (realFolder && !platform::IsOnPseudoFileSystem(mounts, path))
          folders.push_back(path + '/');
        continue;
      }
      platform::FolderNames::Brief brief;
      if (names->StatBrief(i, brief) != 0)
        continue;  // gone since its name was read
      if (recursive && (brief.attributes & platform::FILE_ATTRIBUTE_DIRECTORY) && !brief.link &&
          !platform::IsOnPseudoFileSystem(mounts, path))
        folders.push_back(path + '/');
      const TSnapshotEntry entry{WinAttrToExtAttr(brief.attributes), JulianOf(brief.mtime)};
      hint = std::next(aList->emplace_hint(hint, std::move(path), entry));
    }
  }
  TakeEvents();
}

void TWatchThread::TakeEvents()
{
  if (notifier_->Watching() && !fallBack_)
    notifier_->Take(taken_);
}

// Watches one folder when notifications are followed. A folder that cannot be
// watched for want of watches, or a root that cannot be watched at all,
// sends the thread to the snapshot road.
void TWatchThread::WatchFolder(const std::string &folder)
{
  if (fallBack_ || !notifier_->Watching())
    return;
  int watch = -1;
  int err = notifier_->AddWatch(folder, watch);
  if (err == 0) {
    watches_[watch] = folder;
    closesAsked_.erase(watch);  // a watch added anew asks for none
  } else if (err == ENOSPC || folder == s_.Directory)
    fallBack_ = true;
}

// Ends the watches of a folder that left the tree and of every folder below.
void TWatchThread::Forget(const std::string &folder)
{
  for (auto it = watches_.begin(); it != watches_.end();) {
    if (StartsWith(it->second, folder)) {
      notifier_->RemoveWatch(it->first);
      closesAsked_.erase(it->first);
      it = watches_.erase(it);
    } else {
      ++it;
    }
  }
}

void TWatchThread::FollowNotifications()
{
  std::vector<FolderEvent> events;
  while (!Terminated() && !fallBack_) {
    events.clear();
    // What a walk took is handled before anything newer is waited for.
    if (!taken_.empty() || notifier_->Wait(MsecsToLook(), events) == FolderWait::Events) {
      // Notifications that follow each other closely become one batch.
      const auto start = TClock::now();
      for (;;) {
        ProcessEvents(events);
        if (Terminated() || fallBack_ || TClock::now() - start >= std::chrono::milliseconds(BATCH_WINDOW))
          break;
        if (notifier_->Wait(TEN_MSECS, events) != FolderWait::Events)
          break;
      }
    }
    LookAtAwaited();
    Post();
  }
  if (fallBack_ && !Terminated()) {
    notifier_->StopWatching();
    watches_.clear();
    closesAsked_.clear();
    taken_.clear();
    ForgetAllAwaited();
    settling_.clear();
    Rescan();
    Post();
  }
}

// Compares every POLL_INTERVAL milliseconds; a tree whose listing takes
// long is compared less often, so the watch keeps to a tenth of a processor.
void TWatchThread::FollowSnapshots()
{
  std::vector<FolderEvent> none;
  taken_ = {};  // the comparisons see whatever these told
  auto interval = std::chrono::milliseconds(POLL_INTERVAL);
  while (!Terminated()) {
    if (notifier_->Wait(int(interval.count()), none) != FolderWait::TimedOut)
      continue;
    const auto start = std::chrono::steady_clock::now();
    Rescan();
    Post();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    interval = std::max(std::chrono::milliseconds(POLL_INTERVAL), 10 * took);
  }
}

void TWatchThread::ProcessEvents(std::vector<FolderEvent> &events)
{
  if (!taken_.empty()) {
    taken_.insert(taken_.end(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
    events.swap(taken_);
    taken_.clear();
  }
  while (!events.empty()) {
    for (const FolderEvent &e : events)
      ProcessEvent(e);
    events.clear();
    // A lost notification makes the whole comparison the only sure way.
    if (rescan_) {
      rescan_ = false;
      Rescan();
    }
    events.swap(taken_);
  }
}

void TWatchThread::ProcessEvent(const FolderEvent &e)
{
  using namespace platform;
  if (e.what & FOLDER_EVENT_OVERFLOW) {
    rescan_ = true;
    return;
  }
  auto w = watches_.find(e.watch);
  if (w == watches_.end())
    return;  // a watch already forgotten
  if (e.what & FOLDER_EVENT_WATCH_ENDED) {
    ForgetAwaitedIn(w->second, false);
    closesAsked_.erase(w->first);
    watches_.erase(w);
    return;
  }
  const std::string folder = w->second;
  if (e.what & FOLDER_EVENT_SELF_GONE) {
    // The shown folder was moved or deleted: its path is what the user sees,
    // so it is compared from now on; subfolders are handled by their parent.
    if (folder == s_.Directory)
      fallBack_ = true;
    return;
  }
  if (e.name.empty())
    return;
  const std::string path = folder + e.name;
  const bool folderEvent = e.what & FOLDER_EVENT_IS_FOLDER;
  if (e.what & FOLDER_EVENT_WRITTEN)
    namelessWritten_.erase(path);
  if (e.what & (FOLDER_EVENT_DELETED | FOLDER_EVENT_MOVED_OUT)) {
    EntryLeft(path, folderEvent, e.what & FOLDER_EVENT_MOVED_OUT);
  } else if (e.what & FOLDER_EVENT_CREATED) {
    EntryCreated(path, folderEvent, e.watch);
  } else if ((e.what & FOLDER_EVENT_WRITTEN) && awaited_.count(path)) {
    NamelessClosed(path);
  } else if (e.what & (FOLDER_EVENT_WRITTEN | FOLDER_EVENT_MOVED_IN)) {
    EntryArrived(path, folderEvent, true);
  } else if (e.what & FOLDER_EVENT_CLOSED) {
    ClosedUnwritten(path);
  } else if (e.what & (FOLDER_EVENT_MODIFIED | FOLDER_EVENT_ATTRIB)) {
    if (e.what & FOLDER_EVENT_MODIFIED)
      WrittenThrough(path);
    EntryChanged(path);
  }
}

// A new name: folders, links and special files are complete at once; a
// regular file may still be written, also when it is a further name of a
// file that exists already (its writer may go on writing it under the other
// name), and is reported when its writer closes it here (under its name, or
// under its nameless entry's when it was linked to the name) or once looks
// find it still.
void TWatchThread::EntryCreated(const std::string &path, bool folder, int watch)
{
  if (!folder) {
    uint64_t links = 0;
    platform::EntryKind kind = platform::EntryKindOf(path, links);
    if (kind == platform::EntryKind::Missing)
      return;
    if (kind == platform::EntryKind::RegularFile) {
      AwaitClose(path, watch);
      if (early_)
        unfinished_.insert(path);
      return;
    }
  }
  EntryArrived(path, folder);
}

// An entry is complete under this name: new to the snapshot, or complete or
// begun before the snapshot, it is created (with its contents in subtree
// mode); otherwise known, it may have a later time.
void TWatchThread::EntryArrived(const std::string &path, bool folder, bool written)
{
  ForgetAwaited(path);
  TNotificationItem now;
  if (!ReadEntry(path, now))
    return;
  const bool begunEarly = unfinished_.erase(path) > 0;
  auto known = snapshot_.find(path);
  if (known != snapshot_.end() && !early_ && !begunEarly) {
    // A file closed after writing, or another put in its place, has new
    // contents whatever its time says: times are as coarse as the clock.
    if (written && !IsFolder(now)) {
      known->second = TSnapshotEntry{now.attributes, now.mtime};
      now.written = true;
      Emit(now, nChangeFileMTime);
      return;
    }
    ChangeIfLater(known->second, now);
    return;
  }
  snapshot_.insert_or_assign(path, TSnapshotEntry{now.attributes, now.mtime});
  Emit(now, IsFolder(now) ? nCreateDir : nCreateFile);
  if (folder && s_.WatchSubDirs)
    AddSubtree(path + '/');
}

void TWatchThread::EntryChanged(const std::string &path)
{
  auto known = snapshot_.find(path);
  TNotificationItem now;
  if (known == snapshot_.end() || !ReadEntry(path, now))
    return;
  if (early_)
    Emit(now, nChangeFileMTime);  // the snapshot may hold the new time already
  else
    ChangeIfLater(known->second, now);
}

void TWatchThread::ChangeIfLater(TSnapshotEntry &known, const TNotificationItem &now)
{
  if (now.mtime <= known.mtime)
    return;  // a time that goes back is not a change to report
  known.mtime = now.mtime;
  known.attributes = now.attributes;
  Emit(now, nChangeFileMTime);
}

// A name left: reported when the snapshot knows it, a folder together with
// everything the snapshot holds below it. The watches of a folder moved away
// would report under its old name, so they end.
void TWatchThread::EntryLeft(const std::string &path, bool folder, bool moved)
{
  const std::string below = path + '/';
  if (folder && moved)
    Forget(below);
  unfinished_.erase(path);
  ForgetAwaited(path);
  settling_.erase(path);
  namelessWritten_.erase(path);
  if (folder)
    ForgetAwaitedIn(below, true);
  auto it = snapshot_.find(path);
  if (it == snapshot_.end()) {
    // Never complete, so never reported; unless it left before the snapshot
    // was taken, when whoever listed the folder may have seen it.
    if (early_) {
      TNotificationItem gone;
      gone.name = path;
      if (folder)
        gone.attributes = {attr_directory};
      Emit(gone, folder ? nDeleteDir : nDeleteFile);
    }
    return;
  }
  const bool knownFolder = IsFolder(it->second);
  Emit(it->first, it->second, knownFolder ? nDeleteDir : nDeleteFile);
  snapshot_.erase(it);
  if (!knownFolder)
    return;
  // Entries below the folder follow it in name order, within the names that
  // start like it when case is ignored.
  for (auto d = snapshot_.lower_bound(below);
       d != snapshot_.end() && platform::CompareIgnoringCase(std::string_view(d->first).substr(0, below.size()), below) == 0;) {
    if (StartsWith(d->first, below)) {
      Emit(d->first, d->second, IsFolder(d->second) ? nDeleteDir : nDeleteFile);
      d = snapshot_.erase(d);
    } else {
      ++d;
    }
  }
}

// A file written through its nameless entry in this folder awaits that
// entry's close; any other is looked at a moment from now.
void TWatchThread::AwaitClose(const std::string &path, int watch)
{
  const platform::EntryLook look = platform::LookAtEntry(path);
  if (look.inode == 0)
    return;  // gone already: its leaving is reported on its own
  ForgetAwaited(path);
  std::string key = path.substr(0, path.rfind('/') + 1) + platform::NamelessEntryName(look.inode);
  // A key already taken names the inode's earlier name, which it has left.
  auto [it, fresh] = awaited_.try_emplace(key);
  if (!fresh)
    awaitedAt_.erase(it->second.path);
  const auto now = TClock::now();
  it->second = TAwaited{path, look, now, namelessWritten_.count(key) > 0, watch};
  awaitedAt_[path] = std::move(key);
  nextLook_ = std::min(nextLook_, now + std::chrono::milliseconds(STILL_INTERVAL));
}

void TWatchThread::ForgetAwaited(const std::string &path)
{
  auto at = awaitedAt_.find(path);
  if (at == awaitedAt_.end())
    return;
  awaited_.erase(at->second);
  awaitedAt_.erase(at);
}

void TWatchThread::ForgetAwaitedIn(const std::string &folder, bool below)
{
  const auto within = [&](const std::string &path) {
    return StartsWith(path, folder) && (below || path.find('/', folder.size()) == std::string::npos);
  };
  for (auto it = awaited_.begin(); it != awaited_.end();) {
    if (within(it->second.path)) {
      awaitedAt_.erase(it->second.path);
      it = awaited_.erase(it);
    } else {
      ++it;
    }
  }
  std::erase_if(namelessWritten_, within);
  std::erase_if(settling_, [&](const auto &file) { return within(file.first); });
}

void TWatchThread::ForgetAllAwaited()
{
  awaited_.clear();
  awaitedAt_.clear();
  namelessWritten_.clear();
  nextLook_ = TClock::time_point::max();
}

// The nameless entry's writer closed it: complete under the name it was
// linked to, as a close under that name would make it, unless the name was
// given to another file meanwhile (whose own events tell of it).
void TWatchThread::NamelessClosed(const std::string &entry)
{
  auto it = awaited_.find(entry);
  if (it == awaited_.end())
    return;
  const TAwaited file = std::move(it->second);
  awaited_.erase(it);
  awaitedAt_.erase(file.path);
  if (platform::EntryInode(file.path) == file.look.inode)
    EntryArrived(file.path, false, true);
}

std::unordered_map<std::string, TWatchThread::TAwaited>::iterator TWatchThread::FindAwaited(const std::string &entry)
{
  auto it = awaited_.find(entry);
  if (it != awaited_.end())
    return it;
  auto at = awaitedAt_.find(entry);
  return at == awaitedAt_.end() ? awaited_.end() : awaited_.find(at->second);
}

// A file written through this folder is complete when its writer closes it,
// which is reported here. A nameless entry may be written before a link gives
// it a name.
void TWatchThread::WrittenThrough(const std::string &entry)
{
  auto it = FindAwaited(entry);
  if (it != awaited_.end())
    it->second.written = true;
  else if (IsNamelessEntry(entry))
    namelessWritten_.insert(entry);
}

// A program that did not write the file closed it: complete if nothing has
// written it, as a file made without write access is. Otherwise its writer's
// close, or its looks, tell when it is.
void TWatchThread::ClosedUnwritten(const std::string &entry)
{
  auto it = FindAwaited(entry);
  if (it == awaited_.end() || it->second.written || platform::LookAtEntry(it->second.path) != it->second.look)
    return;
  const std::string path = it->second.path;
  const platform::EntryLook look = it->second.look;
  EntryArrived(path, false, true);
  Settle(path, look);
}

// Of a file that nothing writes through its folder, only looks tell that its
// writer, elsewhere, is done: two looks STILL_INTERVAL apart that find it
// unchanged complete it, and it settles. Files that stay still together are
// looked at together: a look is at most every BATCH_WINDOW milliseconds.
void TWatchThread::LookAtAwaited()
{
  const auto now = TClock::now();
  if (now < nextLook_)
    return;
  const auto still = std::chrono::milliseconds(STILL_INTERVAL);
  nextLook_ = TClock::time_point::max();
  std::vector<std::pair<std::string, platform::EntryLook>> complete;
  for (auto it = awaited_.begin(); it != awaited_.end();) {
    TAwaited &file = it->second;
    if (file.written) {
      ++it;
      continue;
    }
    if (now - file.looked < still) {
      nextLook_ = std::min(nextLook_, file.looked + still);
      ++it;
      continue;
    }
    const platform::EntryLook look = platform::LookAtEntry(file.path);
    if (look.inode == file.look.inode && look != file.look) {
      file.look = look;
      file.looked = now;
      nextLook_ = std::min(nextLook_, now + still);
      ++it;
      continue;
    }
    // Still, or its name left or names another file (whose events tell).
    if (look == file.look)
      complete.emplace_back(file.path, look);
    awaitedAt_.erase(file.path);
    it = awaited_.erase(it);
  }
  const std::vector<std::string> changed = LookAtSettling(now);
  if (nextLook_ != TClock::time_point::max())
    nextLook_ = std::max(nextLook_, now + std::chrono::milliseconds(BATCH_WINDOW));
  for (const auto &[path, look] : complete) {
    EntryArrived(path, false, true);
    Settle(path, look);
  }
  for (const std::string &path : changed)
    EntryArrived(path, false, true);
}

void TWatchThread::Settle(const std::string &path, const platform::EntryLook &look)
{
  const auto still = std::chrono::milliseconds(STILL_INTERVAL);
  const auto due = TClock::now() + still;
  settling_.insert_or_assign(path, TSettling{look, due, still});
  nextLook_ = std::min(nextLook_, due);
}

// A file changed since its last look is not complete: it is reported once a
// look finds it still again. Each look that finds it still doubles the wait
// for the next, until it has been still for SETTLE_BOUND.
std::vector<std::string> TWatchThread::LookAtSettling(TClock::time_point now)
{
  const auto still = std::chrono::milliseconds(STILL_INTERVAL);
  std::vector<std::string> changed;
  for (auto it = settling_.begin(); it != settling_.end();) {
    TSettling &file = it->second;
    if (now >= file.due) {
      const platform::EntryLook look = platform::LookAtEntry(it->first);
      if (look.inode != file.look.inode) {
        it = settling_.erase(it);  // its name left or names another file, whose events tell
        continue;
      }
      if (look != file.look) {
        file = TSettling{look, now + still, still, {}, true};
      } else {
        if (file.changed)
          changed.push_back(it->first);
        file.changed = false;
        file.still += file.wait;
        if (file.still >= std::chrono::milliseconds(SETTLE_BOUND)) {
          it = settling_.erase(it);
          continue;
        }
        file.wait *= 2;
        file.due = now + file.wait;
      }
    }
    nextLook_ = std::min(nextLook_, file.due);
    ++it;
  }
  return changed;
}

// The kernel's mask is per folder: a folder's watch asks for closes without
// writing while some file there awaits one, and only then.
void TWatchThread::AskForCloses()
{
  if (!notifier_->Watching() || fallBack_)
    return;
  std::set<int> wanted;
  for (const auto &[key, file] : awaited_)
    if (!file.written)
      wanted.insert(file.watch);
  const std::vector<int> asked(closesAsked_.begin(), closesAsked_.end());
  for (int watch : asked)
    if (!wanted.count(watch))
      AskForCloses(watch, false);
  for (int watch : wanted)
    if (!closesAsked_.count(watch))
      AskForCloses(watch, true);
}

// The folder's path may name another folder by now, whose watch the kernel
// changed instead (the move's own events are on their way): a watch of
// ours is set right by the next call, any other ends.
void TWatchThread::AskForCloses(int watch, bool wanted)
{
  auto folder = watches_.find(watch);
  if (folder == watches_.end())
    return;
  if (wanted)
    closesAsked_.insert(watch);
  else
    closesAsked_.erase(watch);
  int named = -1;
  if (notifier_->WatchCloses(folder->second, wanted, named) != 0 || named == watch)
    return;
  if (!watches_.count(named))
    notifier_->RemoveWatch(named);
  else if (wanted)
    closesAsked_.insert(named);
  else
    closesAsked_.erase(named);
}

int TWatchThread::MsecsToLook() const
{
  if (nextLook_ == TClock::time_point::max())
    return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(nextLook_ - TClock::now()).count();
  return int(std::clamp<int64_t>(left, 0, STILL_INTERVAL));
}

// A folder that arrived in subtree mode: watched, listed, and whatever it
// holds reported as created.
void TWatchThread::AddSubtree(const std::string &folder)
{
  TSnapshot listing;
  CreateResourceList(folder, listing, true);
  for (const auto &[name, entry] : listing)
    if (snapshot_.emplace(name, entry).second || early_)
      Emit(name, entry, IsFolder(entry) ? nCreateDir : nCreateFile);
}

// Handles everything the system queued before the snapshot was complete,
// each notification as it came (see early_), in batches of at most
// BATCH_WINDOW milliseconds. Whatever comes while this runs is handled the
// same way, which reports no less.
void TWatchThread::CatchUp()
{
  if (!notifier_->Watching() || fallBack_)
    return;
  early_ = true;
  std::vector<FolderEvent> events;
  auto posted = std::chrono::steady_clock::now();
  while (!Terminated() && !fallBack_ && (notifier_->Take(events) || !taken_.empty())) {
    ProcessEvents(events);
    if (std::chrono::steady_clock::now() - posted >= std::chrono::milliseconds(BATCH_WINDOW)) {
      Post();
      posted = std::chrono::steady_clock::now();
    }
  }
  early_ = false;
  Post();
}

// Compares a new listing with the snapshot: entries gone, entries new, and
// entries with a later time; the snapshot then matches the listing.
void TWatchThread::Rescan()
{
  TSnapshot listing;
  CreateResourceList(s_.Directory, listing, s_.WatchSubDirs);
  if (Terminated())
    return;  // a listing cut short would report false deletions
  for (auto it = snapshot_.begin(); it != snapshot_.end();) {
    auto now = listing.find(it->first);
    if (now == listing.end() || IsFolder(now->second) != IsFolder(it->second)) {
      Emit(it->first, it->second, IsFolder(it->second) ? nDeleteDir : nDeleteFile);
      it = snapshot_.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto &[name, entry] : listing)
    if (snapshot_.emplace(name, entry).second)
      Emit(name, entry, IsFolder(entry) ? nCreateDir : nCreateFile);
  // Every file awaited ends here, as its close may have been lost: the
  // comparison reported it if its name is new, and one still written under
  // its name is reported changed when its writer closes it.
  ForgetAllAwaited();
  for (auto &[name, known] : snapshot_) {
    const TSnapshotEntry &now = listing.find(name)->second;
    if (now.mtime > known.mtime) {
      // With the time it had before; a comparison sees whole files only.
      Emit(name, known, nChangeFileMTime, true);
      known.mtime = now.mtime;
    }
  }
}

// Adds an item to the batch. A file written in several steps (truncated,
// then written) has one change per batch, with its latest time.
void TWatchThread::Emit(const TNotificationItem &item, TNotifyType event)
{
  if (!s_.NotifyFilters.contains(event))
    return;
  if (event == nChangeFileMTime) {
    auto [at, fresh] = changed_.try_emplace(item.name, batch_.size());
    if (!fresh) {
      batch_[at->second].mtime = item.mtime;
      batch_[at->second].attributes = item.attributes;
      batch_[at->second].written = batch_[at->second].written || item.written;
      return;
    }
  }
  batch_.push_back(item);
  batch_.back().event = event;
}

void TWatchThread::Emit(const std::string &name, const TSnapshotEntry &entry, TNotifyType event, bool written)
{
  TNotificationItem item;
  item.attributes = entry.attributes;
  item.name = name;
  item.mtime = entry.mtime;
  item.written = written;
  Emit(item, event);
}

void TWatchThread::Post()
{
  AskForCloses();
  awaitedFiles_.store(awaited_.size() + namelessWritten_.size(), std::memory_order_release);
  changed_.clear();
  if (batch_.empty())
    return;
  TNotificationBatch batch{s_.Generation, std::move(batch_)};
  batch_.clear();
  if (s_.Sink)
    s_.Sink(std::move(batch));
}

// ---- TDirectoryWatch ----

TDirectoryWatch::TDirectoryWatch() = default;

TDirectoryWatch::~TDirectoryWatch()
{
  SetActive(false);
}

void TDirectoryWatch::SetDirectory(const std::string &Value)
{
  if (Value.empty()) {
    SetActive(false);
    Directory_.clear();
    return;
  }
  std::string dir = Value.back() == '/' ? Value : Value + '/';
  if (dir == Directory_)
    return;
  if (!DirectoryExists(dir))
    throw EInvalidDirectory(dir);
  Directory_ = std::move(dir);
  if (Active_)
    Restart();
}

void TDirectoryWatch::SetActive(bool Value)
{
  if (Value == Active_)
    return;
  if (!Value) {
    Active_ = false;
    Thread_.reset();
    return;
  }
  if (!DirectoryExists(Directory_))
    throw EInvalidDirectory(Directory_);
  Active_ = true;
  Restart();
}

void TDirectoryWatch::SetNotifyFilters(TNotifyFilters Value)
{
  if (Value == NotifyFilters_)
    return;
  NotifyFilters_ = Value;
  if (Active_)
    Restart();
}

void TDirectoryWatch::SetWatchSubDirs(bool Value)
{
  if (Value == WatchSubDirs_)
    return;
  WatchSubDirs_ = Value;
  if (Active_)
    Restart();
}

// Ends the running watch (waiting for its thread) and starts a new one, whose
// batches carry a new generation.
void TDirectoryWatch::Restart()
{
  Thread_.reset();
  ++Generation_;
  Thread_ = std::make_unique<TWatchThread>(
      TWatchThread::Settings{Directory_, WatchSubDirs_, NotifyFilters_, Generation_, Sink_, Notifiers_, DeferSnapshot_});
}

void TDirectoryWatch::TakeSnapshot()
{
  if (Thread_)
    Thread_->TakeSnapshot();
}

std::shared_ptr<TWatchProgress> TDirectoryWatch::WatchProgress() const
{
  return Thread_ ? Thread_->Progress() : nullptr;
}

void TDirectoryWatch::Deliver(TNotificationBatch &&batch)
{
  if (!Active_ || batch.generation != Generation_)
    return;
  std::vector<TNotificationItem> changes = std::move(batch.items);
  if (OnChange)
    OnChange(*this, changes);
}

}  // namespace qiv
