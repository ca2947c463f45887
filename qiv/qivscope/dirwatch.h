// The folder watcher: watches one folder (or its whole subtree) in a thread
// of its own and reports entries created, deleted and given a later
// modification time, in batches.
//
// Two roads lead to a batch. Where the kernel notifies changes, the thread
// sleeps on its notifications and turns them into items; a regular file is
// reported once it is closed after writing (or moved in), never half written.
// A file made without a name and then linked is closed through its nameless
// entry, under the name the kernel gives that ("#" and its inode number):
// that close completes the file its new name still names. A file that
// nothing wrote since it was made is complete when a program that did not
// write it closes it (one made without write access); those closes are asked
// for only while such a file awaits one, as every reader of the folder's
// files makes one. A file nothing writes through its folder (linked in from
// a nameless file made in another folder, whose close is reported there, or
// a further name of a file written elsewhere) is complete once two looks at
// it a moment apart find it unchanged; as its writer may only have paused,
// it is looked at again until it has stayed unchanged for SETTLE_BOUND, and
// each change seen meanwhile is reported once it stays still.
// Where notifications may miss changes (network and FUSE mounts, or no
// notifications at all), the thread compares a new listing with its snapshot
// every two seconds. Lost notifications, or a subtree too large for the
// system's watches, lead to a full comparison, so no change goes unreported.
//
// A watch may hold its snapshot back until its owner has listed the folder
// (DeferSnapshot), so that the two do not read the folder at the same time.
// The folders are watched from the start all the same, and the system keeps
// their notifications until the snapshot is complete. The shown folder is
// watched before its owner lists it; in subtree mode the owner lists each
// subfolder once the watch thread has watched it (TWatchProgress). As such a snapshot
// cannot tell what the listing saw, those early notifications are reported
// as they came: a complete entry as created even where the snapshot knows it,
// a name gone as deleted even where it does not, a written file as changed.
//
// The component is used from one thread (the GUI thread). The watch thread
// hands each batch to the sink, which must not wait for that thread (a window
// posts the batch as an event); back in that thread the batch is given to
// Deliver, which raises OnChange unless the batch belongs to an earlier watch.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/dates.h"
#include "common/files.h"
#include "platform/foldernotify.h"

namespace qiv {

enum TNotifyType : uint8_t {
  nNone = 0,
  nCreateDir = 1,
  nDeleteDir = 2,
  nCreateFile = 3,
  nDeleteFile = 4,
  nChangeFileMTime = 5,
};

// A set of TNotifyType, one bit per member.
class TNotifyFilters {
public:
  constexpr TNotifyFilters() = default;
  constexpr TNotifyFilters(std::initializer_list<TNotifyType> members)
  {
    for (auto m : members)
      bits_ = uint8_t(bits_ | (1u << m));
  }
  constexpr bool contains(TNotifyType t) const { return (bits_ >> t) & 1u; }
  friend constexpr bool operator==(TNotifyFilters, TNotifyFilters) = default;

private:
  uint8_t bits_ = 0;
};

constexpr TNotifyFilters kDefaultNotifyFilters = {nCreateDir, nDeleteDir, nCreateFile, nDeleteFile,
                                                  nChangeFileMTime};

struct TNotificationItem {
  tresourceattributes attributes;  // attr_directory marks a folder
  std::string name;                // full path of the entry, UTF-8
  TDatetime mtime = 0;             // modification time, UTC; 0 when unknown
  TNotifyType event = nNone;
  // A change of a file's contents that is complete: the file was closed
  // after writing, another file took its name, or a comparison of listings
  // found a later time. Other changes may come while a file is written.
  bool written = false;
};

// One batch on its way from the watch thread to the component: the items and
// the generation of the watch that made them.
struct TNotificationBatch {
  uint64_t generation = 0;
  std::vector<TNotificationItem> items;
};

class TDirectoryWatch;

// How far a watch that defers its snapshot has come in watching the folders
// of its subtree, for the one who lists the subtree meanwhile. A change made
// in a folder listed before it was watched would reach neither the listing
// nor the watch, whose snapshot taken afterwards already holds it; so the
// lister waits until each subfolder is watched before it lists it. Any
// thread may call.
class TWatchProgress {
public:
  // Sleeps until folder (a path ending in '/') is watched, the watch has
  // watched every folder it will, or stop answers true (asked at the start
  // and at each Wake). Each folder is waited for once: it is forgotten then.
  void AwaitWatched(const std::string &folder, const std::function<bool()> &stop);
  // Lets the waits ask their stop again.
  void Wake();
  // For the watch thread: folder is watched (or was tried and cannot be).
  void Watched(const std::string &folder);
  // For the watch thread: no more folders will be watched before the
  // snapshot (every one is, or the watch ends or compares listings).
  void Finish();

private:
  std::mutex m_;
  std::condition_variable cv_;
  std::unordered_set<std::string> watched_;  // not yet waited for
  bool finished_ = false;
};

// Receives each batch in the watch thread; must not block on the component's
// thread, which may be waiting for the watch thread to stop.
using TNotificationSink = std::function<void(TNotificationBatch &&batch)>;
using TFileNotifyEvent = std::function<void(TDirectoryWatch &Sender, const std::vector<TNotificationItem> &Changes)>;
// Makes the notifier of a watch thread (tests put their own in between).
using TNotifierFactory = std::function<std::unique_ptr<platform::FolderNotifier>()>;

// The error of a folder that cannot be watched; what() is "Invalid
// Directory: " followed by the folder.
class EInvalidDirectory : public std::runtime_error {
public:
  explicit EInvalidDirectory(const std::string &dir) : std::runtime_error("Invalid Directory: " + dir) {}
};

// Snapshot order: names compared ignoring the case of ASCII letters, then
// bytewise, so that names differing only in case stay two entries.
struct CompareNames {
  bool operator()(std::string_view a, std::string_view b) const;
};
// (Named as a class: the description file's routine of the same name must
// not hide it where both headers are included.)
// What the snapshot keeps of an entry beside its full path, the key.
struct TSnapshotEntry {
  tresourceattributes attributes;
  TDatetime mtime = 0;
};
using TSnapshot = std::map<std::string, TSnapshotEntry, struct CompareNames>;

// The watch thread: builds its snapshot, then follows the folder by either
// road until it is stopped. Destroying it stops it and joins it.
class TWatchThread {
public:
  struct Settings {
    std::string Directory;  // ends in '/'
    bool WatchSubDirs = false;
    TNotifyFilters NotifyFilters = kDefaultNotifyFilters;
    uint64_t Generation = 0;
    TNotificationSink Sink;
    TNotifierFactory Notifiers;
    bool DeferSnapshot = false;  // the snapshot waits for TakeSnapshot
  };
  // Milliseconds between two comparisons on the snapshot road.
  static constexpr int POLL_INTERVAL = 2000;
  // A batch collects the notifications that follow each other within this
  // many milliseconds, for at most BATCH_WINDOW milliseconds.
  static constexpr int TEN_MSECS = 10;
  static constexpr int BATCH_WINDOW = 100;
  // Milliseconds a new file that nothing writes through its folder must stay
  // unchanged before it is taken as complete.
  static constexpr int STILL_INTERVAL = 1000;
  // Milliseconds a file completed by looks must stay unchanged before its
  // looks end; the looks come at doubling intervals from STILL_INTERVAL.
  static constexpr int SETTLE_BOUND = 30000;

  explicit TWatchThread(Settings settings);
  ~TWatchThread();
  TWatchThread(const TWatchThread &) = delete;
  TWatchThread &operator=(const TWatchThread &) = delete;

  // Lets a thread that defers its snapshot take it now. Any thread may call.
  void TakeSnapshot();
  // Of a subtree watch that defers its snapshot; null for any other.
  const std::shared_ptr<TWatchProgress> &Progress() const { return progress_; }
  // How many new files the watch kept track of until their completion, as
  // of its last batch (for tests). Any thread may call.
  std::size_t AwaitedFiles() const { return awaitedFiles_.load(std::memory_order_acquire); }

private:
  using TClock = std::chrono::steady_clock;
  // A new file awaiting completion (see awaited_).
  struct TAwaited {
    std::string path;
    platform::EntryLook look;  // at the last look
    TClock::time_point looked;
    bool written = false;  // written through its folder: its writer's close comes here
    int watch = -1;        // its folder's, asked for closes while the file is looked at
  };
  // A file completed by looks, looked at again (see settling_).
  struct TSettling {
    platform::EntryLook look;  // at the last look
    TClock::time_point due;    // of the next look
    TClock::duration wait;     // from the last look to the next
    TClock::duration still{};  // how long the looks have found it unchanged
    bool changed = false;      // since it was last reported
  };

  void Execute();
  // Sleeps until TakeSnapshot or a stop; false on a stop.
  bool AwaitSnapshotCall();
  // Appends one item (event nNone) per entry of Dir, and with recursive of
  // every real subfolder below it (symbolic links are not descended), until
  // the thread is told to stop. With the notifications road each folder is
  // watched before it is listed.
  void CreateResourceList(const std::string &Dir, TSnapshot &aList, bool recursive);
  // Watches Dir, and with recursive every real folder below it, reading no
  // more than the folders' names and types.
  void WatchTree(const std::string &Dir, bool recursive);
  // The walk of both: folders in the order found; with aList, every entry.
  void Walk(const std::string &Dir, TSnapshot *aList, bool recursive);
  void CatchUp();
  bool Terminated() const { return terminated_.load(std::memory_order_acquire); }
  void WatchFolder(const std::string &folder);
  void Forget(const std::string &folder);
  void FollowNotifications();
  void FollowSnapshots();
  // Takes the events in order, after those a walk took before they were
  // read, and empties the list; a rescan asked for meanwhile is done once
  // they are handled, then whatever the walks took meanwhile.
  void ProcessEvents(std::vector<platform::FolderEvent> &events);
  // Moves the events ready now into taken_: a walk of a large subtree never
  // lets the system's queue overflow, however many closes its own listings
  // of folders cause.
  void TakeEvents();
  void ProcessEvent(const platform::FolderEvent &e);
  void EntryCreated(const std::string &path, bool folder, int watch);
  void EntryArrived(const std::string &path, bool folder, bool written = false);
  void EntryChanged(const std::string &path);
  void ChangeIfLater(TSnapshotEntry &known, const TNotificationItem &now);
  void EntryLeft(const std::string &path, bool folder, bool moved);
  // The bookkeeping of new files not yet complete (see awaited_).
  void AwaitClose(const std::string &path, int watch);
  void ForgetAwaited(const std::string &path);
  // Of the files in folder, and with below of those deeper down too.
  void ForgetAwaitedIn(const std::string &folder, bool below);
  // A close reported under the kernel's name of the nameless entry of a file
  // awaited: completes the file.
  void NamelessClosed(const std::string &entry);
  // The file awaited under entry, a name or a nameless entry's; end() when
  // there is none.
  std::unordered_map<std::string, TAwaited>::iterator FindAwaited(const std::string &entry);
  // A write through the folder, under a name or a nameless entry.
  void WrittenThrough(const std::string &entry);
  // A close by a program that did not write, under either name.
  void ClosedUnwritten(const std::string &entry);
  // Completes the files awaited that have been still for STILL_INTERVAL, and
  // looks again at the files so completed, when such a look is due.
  void LookAtAwaited();
  // Looks again at look's file a moment after it was completed by looks.
  void Settle(const std::string &path, const platform::EntryLook &look);
  // Looks at the files settling whose look is due; answers those that
  // changed and have been still since.
  std::vector<std::string> LookAtSettling(TClock::time_point now);
  // Asks the watches of the folders where files are looked at for closes
  // without writing, and the others no more.
  void AskForCloses();
  void AskForCloses(int watch, bool wanted);
  // Milliseconds until the next look is due; -1 when none is.
  int MsecsToLook() const;
  void ForgetAllAwaited();
  void AddSubtree(const std::string &folder);
  void Rescan();
  void Emit(const TNotificationItem &item, TNotifyType event);
  void Emit(const std::string &name, const TSnapshotEntry &entry, TNotifyType event, bool written = false);
  void Post();

  Settings s_;
  std::unique_ptr<platform::FolderNotifier> notifier_;
  std::shared_ptr<TWatchProgress> progress_;
  std::map<int, std::string> watches_;  // watch -> folder, ending in '/'
  bool fallBack_ = false;  // notifications cannot cover the folder: compare snapshots
  bool rescan_ = false;    // notifications were lost
  TSnapshot snapshot_;
  std::vector<TNotificationItem> batch_;
  std::unordered_map<std::string, std::size_t> changed_;  // name -> its change item in batch_
  // Notifications made before the snapshot was complete are being handled:
  // each is reported as it came, whatever the snapshot says.
  bool early_ = false;
  // Files begun then and still being written: whoever listed the folder has
  // not seen them complete, so they are reported as created when closed.
  std::unordered_set<std::string> unfinished_;
  // Regular files new under their names and not yet complete, by the name
  // their close comes under when they were made without a name: folder, '#'
  // and inode number. One that was written through its folder awaits its
  // writer's close there; any other is looked at every STILL_INTERVAL. Each
  // leaves when it is complete, when its name leaves or names another file,
  // with its folder's watch, and on a rescan: the two hold no more than the
  // files being written through a watched folder and the files changed
  // within the last moments.
  std::unordered_map<std::string, TAwaited> awaited_;       // folder#inode -> the file
  std::unordered_map<std::string, std::string> awaitedAt_;  // path -> its key in awaited_
  // Nameless entries written through a watched folder, not yet closed: once
  // linked to a name, such a file awaits its writer's close.
  std::unordered_set<std::string> namelessWritten_;
  // Files completed by looks (or by a close without writing), by path,
  // looked at again until they stay still for SETTLE_BOUND; each leaves
  // then, or when its name leaves or names another file, or with its
  // folder's watch: they hold no more than the files so completed within
  // the last SETTLE_BOUND or so, and those that have changed since.
  std::unordered_map<std::string, TSettling> settling_;
  // The watches asked for closes without writing.
  std::set<int> closesAsked_;
  TClock::time_point nextLook_ = TClock::time_point::max();
  std::atomic<std::size_t> awaitedFiles_{0};
  // Events read during a walk, to be handled after those read before it.
  std::vector<platform::FolderEvent> taken_;
  std::mutex snapshotLock_;
  std::condition_variable snapshotCall_;
  bool snapshotCalled_ = false;  // guarded by snapshotLock_
  std::atomic<bool> terminated_{false};
  std::thread thread_;
};

class TDirectoryWatch {
public:
  TDirectoryWatch();
  ~TDirectoryWatch();
  TDirectoryWatch(const TDirectoryWatch &) = delete;
  TDirectoryWatch &operator=(const TDirectoryWatch &) = delete;

  const std::string &Directory() const { return Directory_; }
  // An empty value deactivates the watch. Otherwise the folder, given a
  // trailing '/', must exist (else EInvalidDirectory); a new folder while
  // active restarts the watch there.
  void SetDirectory(const std::string &Value);
  bool Active() const { return Active_; }
  // Starts (EInvalidDirectory when the folder is missing; Active stays
  // false) or stops the watch; stopping waits for the thread to end.
  void SetActive(bool Value);
  TNotifyFilters NotifyFilters() const { return NotifyFilters_; }
  void SetNotifyFilters(TNotifyFilters Value);
  bool WatchSubDirs() const { return WatchSubDirs_; }
  void SetWatchSubDirs(bool Value);
  // Whether each later start of the watch holds its snapshot back until
  // TakeSnapshot (see the top of this file).
  bool DeferSnapshot() const { return DeferSnapshot_; }
  void SetDeferSnapshot(bool Value) { DeferSnapshot_ = Value; }
  // Lets the running watch take its snapshot; nothing when it has taken it,
  // or when no watch runs.
  void TakeSnapshot();
  // For whoever lists the subtree of a running watch that defers its
  // snapshot: how far it has come in watching the subtree's folders. Null
  // when no such watch runs (the shown folder alone is watched before it is
  // listed).
  std::shared_ptr<TWatchProgress> WatchProgress() const;
  // What the running watch keeps for new files awaiting completion, as of
  // its last batch; 0 when no watch runs. For tests.
  std::size_t AwaitedFilesForTests() const { return Thread_ ? Thread_->AwaitedFiles() : 0; }

  // Where the watch thread hands batches; taken by each start of the watch.
  void SetSink(TNotificationSink sink) { Sink_ = std::move(sink); }
  // Replaces the system's notifier for the next start of the watch.
  void SetNotifierFactory(TNotifierFactory factory) { Notifiers_ = std::move(factory); }

  // The component's own handling of a batch that reached its thread: raises
  // OnChange with the items, unless the batch comes from a watch that has
  // since been stopped or restarted (another folder, depth or filter).
  void Deliver(TNotificationBatch &&batch);
  // The generation that the batches of the running watch carry.
  uint64_t Generation() const { return Generation_; }

  TFileNotifyEvent OnChange;

private:
  void Restart();

  std::string Directory_ = "/";
  bool Active_ = false;
  TNotifyFilters NotifyFilters_ = kDefaultNotifyFilters;
  bool WatchSubDirs_ = false;
  bool DeferSnapshot_ = false;
  uint64_t Generation_ = 0;
  TNotificationSink Sink_;
  TNotifierFactory Notifiers_;
  std::unique_ptr<TWatchThread> Thread_;
};

}  // namespace qiv
