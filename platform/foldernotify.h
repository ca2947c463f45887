// Notifications of changes in folders (the kernel's inotify), a wake-up that
// ends a wait from another thread, and the few facts about entries and file
// systems that a folder watcher needs.
//
// A notifier is used by one thread, which sleeps in Wait; only Wake may be
// called from other threads.
#pragma once

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qiv::platform {

// What a folder event reports; an event may carry several bits.
constexpr uint32_t FOLDER_EVENT_CREATED = 0x001;    // an entry was made (a file may still be written)
constexpr uint32_t FOLDER_EVENT_WRITTEN = 0x002;    // a file open for writing was closed
constexpr uint32_t FOLDER_EVENT_MOVED_IN = 0x004;   // an entry was renamed or moved to this name
constexpr uint32_t FOLDER_EVENT_DELETED = 0x008;
constexpr uint32_t FOLDER_EVENT_MOVED_OUT = 0x010;  // an entry was renamed or moved away from this name
constexpr uint32_t FOLDER_EVENT_MODIFIED = 0x020;   // a file's contents were written
constexpr uint32_t FOLDER_EVENT_ATTRIB = 0x040;     // times, permissions, links or owner changed
constexpr uint32_t FOLDER_EVENT_SELF_GONE = 0x080;  // the watched folder itself was deleted or moved
constexpr uint32_t FOLDER_EVENT_WATCH_ENDED = 0x100;  // the watch no longer exists
constexpr uint32_t FOLDER_EVENT_OVERFLOW = 0x200;   // events were lost: anything may have changed
constexpr uint32_t FOLDER_EVENT_IS_FOLDER = 0x400;  // the entry is a folder
// A file not open for writing was closed; only from a folder whose watch
// was asked for these (a folder's own are never reported).
constexpr uint32_t FOLDER_EVENT_CLOSED = 0x800;

struct FolderEvent {
  int watch = -1;    // the watch it concerns; -1 for an overflow
  uint32_t what = 0;  // FOLDER_EVENT_* bits
  std::string name;  // entry name inside the watched folder; empty for the folder itself
};

enum class FolderWait { Events, Woken, TimedOut };

class FolderNotifier {
public:
  virtual ~FolderNotifier() = default;
  // True while folders can be watched: the system offers notifications and
  // StopWatching was not called.
  virtual bool Watching() const = 0;
  // Starts watching the entries of one folder (not of its subfolders; a
  // symbolic link is not followed). Watching a folder twice gives the same
  // watch. Returns 0 with watch set, or an errno value: ENOSPC when the
  // system's limit of watches is reached.
  [[nodiscard]] virtual int AddWatch(const std::string &folder, int &watch) = 0;
  // Asks the watch of a folder for the closes of files not open for writing
  // (FOLDER_EVENT_CLOSED), or asks for them no more. Every program that
  // reads a file there causes one, so a watcher asks only while it needs
  // them; AddWatch gives a watch without them. The folder is named by its
  // path, which may name another folder by now: watch is set to the watch
  // that path has now (a new one when it named none). Returns 0 or an errno
  // value; ENOSYS from a notifier that cannot tell closes.
  [[nodiscard]] virtual int WatchCloses(const std::string & /*folder*/, bool /*wanted*/, int &watch)
  {
    watch = -1;
    return ENOSYS;
  }
  virtual void RemoveWatch(int watch) = 0;
  // Ends every watch for good; the notifier then only sleeps and wakes.
  virtual void StopWatching() = 0;
  // Sleeps until events are ready, Wake is called or timeout_ms milliseconds
  // pass (negative: no limit). With events ready, appends those that can be
  // read at once; a wake-up is reported before them.
  virtual FolderWait Wait(int timeout_ms, std::vector<FolderEvent> &events) = 0;
  // Ends the current Wait, or the next one, from any thread.
  virtual void Wake() = 0;
  // Appends the events that can be read at once, without waiting and
  // without looking for a wake-up; true when there were any. A caller that
  // looks often for changes pays one system call when there are none.
  virtual bool Take(std::vector<FolderEvent> &events) { return Wait(0, events) == FolderWait::Events; }
};

// A notifier that watches when watch is true and the system allows it, else
// one that only sleeps and wakes. Null, with an errno value in err, only when
// not even the wake-up can be made.
std::unique_ptr<FolderNotifier> OpenFolderNotifier(bool watch, int &err);

// True when the folder lies on a file system whose changes notifications may
// miss, because they are made elsewhere: network file systems and FUSE
// mounts.
bool IsRemoteFileSystem(const std::string &folder);

enum class EntryKind { Missing, RegularFile, Folder, Other };

// What the name itself is, a symbolic link not followed (a link is Other),
// and its count of hard links.
EntryKind EntryKindOf(const std::string &path, uint64_t &links);

// The inode number of the entry that path names (a symbolic link not
// followed); 0 when there is none.
uint64_t EntryInode(const std::string &path);

// What a look at an entry sees of its contents (a symbolic link not
// followed): two equal looks a while apart tell that nothing wrote to the
// file, nor linked, renamed or changed it, in between. All zero when the
// name names nothing.
struct EntryLook {
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t mtimeSec = 0, mtimeNsec = 0;
  int64_t ctimeSec = 0, ctimeNsec = 0;
  friend bool operator==(const EntryLook &, const EntryLook &) = default;
};
EntryLook LookAtEntry(const std::string &path);

// The name under which the kernel reports the events of a file made without
// a name (O_TMPFILE), "#" and its inode number: also once a link has given
// the file a name of its own, whatever is done through the descriptor it was
// made with (its close after writing too) is reported under this name, not
// under the one it was linked to. A user's file may be called so too.
std::string NamelessEntryName(uint64_t inode);

}  // namespace qiv::platform
