#include "qiv/qivaddons/shell_columns/columnobj.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "filelib/metadata/qiv.h"
#include "platform/foldernotify.h"
#include "platform/fs.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "qiv/common/extract.h"

namespace qiv::columnobj {

using namespace platform;

const CLSID CLASS_DescriptionColumn = MakeGUID("{D60CA33B-2C5D-4316-AFC3-B91C601B7958}");
const IID IID_IDescriptionColumn = MakeGUID("{D9ADC602-64F9-4C61-86E1-C631ACFC21B2}");
const GUID LIBID_qivfieldlib = MakeGUID("{ECFE258D-2BA0-42BC-8601-F8CA99967213}");

const std::array<TColumnRow, COLUMN_COUNT> Columns = {{
    {13, "dc:title", "4DOS Description"},
    {1, "dc:creator", "QIV Database: creator"},
    {2, "dc:subject", "QIV Database: subject"},
    {3, "dc:source", "QIV Database: source"},
    {4, "dc:rights", "QIV Database: rights"},
    {5, "dc:identifier", "QIV Database: identifier"},
    {6, "dc:type", "QIV Database: genre"},
    {7, "dc:date", "QIV Database: date"},
    {15, "qiv:source", "QIV Database: origin"},
}};

namespace {

// What tells one state of a file from another: a rewrite changes the times,
// a replacement the inode.
struct TStamp {
  bool exists = false;
  uint64_t size = 0;
  int64_t modified = 0, changed = 0;
  uint64_t device = 0, inode = 0;
  // Every change of it is reported to a watch of its folder: it is reached
  // by its own name, not through a symbolic link, and a file has no other
  // name (a write through another name is reported to that name's folder).
  bool watchable = false;

  friend bool operator==(const TStamp &, const TStamp &) = default;
};

// A file system keeps times in ticks of a coarse clock: two changes within
// one tick leave the same times. A stamp younger than this may still change
// without showing it, so what depends on it is worked out again.
constexpr int64_t SETTLE_NS = 2'000'000'000;

bool Settled(const TStamp &stamp)
{
  if (!stamp.exists)
    return true;
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  return now - std::max(stamp.modified, stamp.changed) > SETTLE_NS;
}

TStamp StampOf(const std::string &path)
{
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesEx(path, data))
    return {};
  const bool folder = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
  return TStamp{true,       data.size,  data.modifiedNs, data.changedNs,
                data.device, data.inode, !data.linked && (folder || data.links == 1)};
}

int64_t NowNs()
{
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A watch follows a folder, not its path: a folder above it renamed or
// replaced, a link on the way pointed elsewhere, a file system mounted over
// it, or a write through a shared mapping, reach no watch. What a watch
// keeps true is therefore stamped again when it is older than this; a file
// is asked for its nine columns well within it.
constexpr int64_t TRUST_NS = 2'000'000'000;

std::string_view FolderOf(std::string_view path)
{
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The row of the column whose property id is pid; -1 for none.
int ColumnIndexOf(DWORD pid)
{
  for (int i = 0; i < COLUMN_COUNT; ++i)
    if (Columns[static_cast<std::size_t>(i)].pid == pid)
      return i;
  return -1;
}

bool IsBlankOrControl(char16_t c)
{
  return c <= 0x20 || c == 0x7F;
}

// What one record shows in the nine columns, as the shell receives it: in
// UTF-16, trimmed of blanks and control characters; empty for no value. The
// system's 8-bit code page is UTF-8: the pass through it keeps every
// character.
using TColumnValues = std::array<std::u16string, COLUMN_COUNT>;

TColumnValues ValuesOf(const tmetadata &record)
{
  TColumnValues values;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::u16string text = WideFromUtf8(record.data[Columns[i].pid]);
    const auto first = std::find_if_not(text.begin(), text.end(), IsBlankOrControl);
    const auto last = std::find_if_not(text.rbegin(), std::make_reverse_iterator(first), IsBlankOrControl).base();
    values[i].assign(first, last);
  }
  return values;
}

// Paths are looked up as views of the caller's name, without a copy.
struct TPathHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view path) const { return std::hash<std::string_view>{}(path); }
};
template <class T>
using TPathMap = std::unordered_map<std::string, T, TPathHash, std::equal_to<>>;

// A folder of items, and where its description file is.
//
// A watched folder reports every change of its entries, so what was read
// under its watch holds until an event says otherwise: a description file
// written, made, removed or renamed gives the folder a new version. A folder
// whose changes cannot be watched (a network mount) is stamped instead, and
// its description file stamped on every call.
struct TFolderState {
  std::string path;
  int watch = -1;        // -1: not watched
  uint64_t version = 0;  // new whenever its description file may have changed
  bool descKnown = false;
  std::string descPath;  // empty when the folder has none
  TStamp folder;         // the folder when descPath was found
  int64_t checked = 0;   // watched: when the path was last seen to name it
};

// The state of the description file an entry was read from.
struct TDescKey {
  uint64_t version = 0;
  TStamp desc;  // not watched: the file's own stamp

  friend bool operator==(const TDescKey &, const TDescKey &) = default;
};

// What one item's columns come from: its description-file entry, worked out
// again when the description file changes, else its identification, worked
// out again when the item, its sidecar or the database changes.
struct TItemState {
  // The item's status. In a watched folder it holds, without a stat, until
  // an event names the item, the watch is lost (epoch) or it is older than
  // TRUST_NS (taken).
  TStamp stamp;
  bool stamped = false;
  uint64_t epoch = 0;
  int64_t taken = 0;
  uint64_t events = 0;  // counts the events that named the item

  bool entryKnown = false;
  TDescKey descKey;
  bool hasEntry = false;
  TColumnValues entry;

  bool identityKnown = false;
  TStamp identityStamp;  // the item as identified
  unsigned database = 0;  // the database's load it was identified with
  uint64_t sidecars = 0;  // the sidecar changes it has seen
  TColumnValues identity;
};

// The signature database beside the library, loaded while it is unchanged.
struct TDatabaseState {
  bool known = false;    // loaded (or found missing) as stamped
  bool watched = false;  // its folder was watched before it was stamped
  int64_t checked = 0;   // watched: when it was last stamped
  bool watchTried = false;
  int watch = -1;
  TStamp stamp;
  bool held = false;  // one extract_init is held
  bool loaded = false;
  unsigned loads = 0;  // counts loads and drops
};

// The signature database's name, in the library's own folder.
constexpr std::string_view DATABASE_NAME = "magic.db";

// Bounds the memory the cache holds however many files a view shows.
constexpr std::size_t MAX_CACHED = 4096;
// Bounds the folders watched at once (each costs the system a watch).
constexpr std::size_t MAX_FOLDERS = 256;
// Rounds of events taken in one call before the queue counts as flooded.
constexpr int MAX_EVENT_ROUNDS = 8;

bool IsSidecarName(std::string_view name)
{
  constexpr std::string_view extension = ".xmp";
  return name.size() > extension.size() &&
         CompareIgnoringCase(name.substr(name.size() - extension.size()), extension) == 0;
}

// What the column objects of this library share. Everything below runs under
// its lock (the store's buffers are not made for concurrent calls), except
// identifications: they run outside it, each holding the chain shared, so
// that the shell's threads identify side by side; loading or dropping the
// database holds the chain alone.
//
// The shell asks nine columns of each file, one call each. The folders of
// the items and of the database are watched, so that a call learns what
// changed from one look at the change queue: an item already identified,
// and not named by an event since, is answered without touching the disk.
struct TModuleState {
  std::mutex lock;
  std::shared_mutex chain;
  int liveObjects = 0;
  TDatabaseState db;
  TPathMap<TFolderState> folders;
  TPathMap<TItemState> items;

  bool watchFolders = true;
  std::unique_ptr<FolderNotifier> notifier;
  bool notifierTried = false;
  std::unordered_map<int, std::string> watchedFolders;  // by watch
  uint64_t versions = 0;  // hands out folder versions
  uint64_t epoch = 1;     // new whenever a watch is lost: no stamp is trusted
  uint64_t sidecars = 0;  // counts sidecar files changed in watched folders
  std::vector<FolderEvent> events;
  std::string eventPath;
  // New whenever a folder's or an item's state may have been dropped: a
  // call's cursor into them holds while it is unchanged.
  uint64_t layout = 1;

  // Drops the database (if held) and forgets what was learnt.
  void Forget()
  {
    StopWatching();
    items.clear();
    ++layout;
    DropDatabase();
    db.known = false;
    db.stamp = {};
  }
  void DropDatabase()
  {
    std::unique_lock alone(chain);
    if (db.held)
      extract_done();
    db.held = db.loaded = false;
    ++db.loads;
  }

  // Starts watching folder; -1 when its changes cannot be watched.
  int Watch(const std::string &folder)
  {
    if (!notifierTried) {
      notifierTried = true;
      int err = 0;
      notifier = OpenFolderNotifier(true, err);
    }
    int watch = -1;
    if (!watchFolders || !notifier || !notifier->Watching() || IsRemoteFileSystem(folder) ||
        notifier->AddWatch(folder, watch) != 0)
      return -1;
    return watch;
  }
  // Every watch ends: what they kept true is looked at again.
  void StopWatching()
  {
    notifier.reset();
    notifierTried = false;
    watchedFolders.clear();
    folders.clear();
    ++layout;
    db.watch = -1;
    db.watched = db.watchTried = false;
    ++epoch;
    ++sidecars;
  }

  // A watch that no longer follows its folder's path ends: what it kept
  // true is looked at again.
  void EndWatch(int watch)
  {
    if (watch == db.watch) {
      db.watch = -1;
      db.watched = db.watchTried = false;
    }
    if (const auto watched = watchedFolders.find(watch); watched != watchedFolders.end()) {
      folders.erase(watched->second);
      watchedFolders.erase(watched);
      ++layout;
    }
    if (notifier)
      notifier->RemoveWatch(watch);  // a folder moved away would still be watched
    ++epoch;
    ++sidecars;
  }

  // Takes in the changes reported since the last call.
  void TakeChanges()
  {
    if (!notifier || (watchedFolders.empty() && db.watch < 0))
      return;
    for (int round = 0; round < MAX_EVENT_ROUNDS; ++round) {
      events.clear();
      if (!notifier->Take(events))
        return;
      for (const FolderEvent &event : events)
        if (!TakeChange(event)) {
          StopWatching();
          return;
        }
    }
    StopWatching();  // a flood that does not end: nothing watched is trusted
  }
  // False when events were lost.
  bool TakeChange(const FolderEvent &event)
  {
    if (event.what & FOLDER_EVENT_OVERFLOW)
      return false;
    const bool ended = event.what & (FOLDER_EVENT_SELF_GONE | FOLDER_EVENT_WATCH_ENDED);
    if (event.watch == db.watch && (ended || event.name == DATABASE_NAME))
      db.known = false;
    if (ended) {
      EndWatch(event.watch);
      return true;
    }
    const auto watched = watchedFolders.find(event.watch);
    if (watched == watchedFolders.end() || event.name.empty())
      return true;
    if (CompareIgnoringCase(event.name, DESCRIPTION_FILE_NAME) == 0) {
      TFolderState &folder = folders.at(watched->second);
      folder.descKnown = false;
      folder.version = ++versions;
    }
    if (IsSidecarName(event.name))
      ++sidecars;
    eventPath.assign(watched->second);
    if (!eventPath.ends_with('/'))
      eventPath += '/';
    eventPath += event.name;
    if (const auto named = items.find(eventPath); named != items.end()) {
      TItemState &item = named->second;
      // A change of status alone (times, owner, mode, extended attributes)
      // may leave what it identified as it was: the item's stamp tells.
      item.stamped = false;
      ++item.events;
      if (event.what & ~(FOLDER_EVENT_ATTRIB | FOLDER_EVENT_IS_FOLDER))
        item.identityKnown = false;
    }
    return true;
  }
};

TModuleState &State()
{
  static TModuleState state;
  return state;
}

// The folder's description file: its exact name, else a name that differs
// only in letter case.
std::string FindDescriptionFile(const std::string &folder)
{
  const std::string prefix = folder == "/" ? "/" : folder + "/";
  std::unique_ptr<DirSearch> search;
  FileInfo info;
  if (FindFiles(prefix + DESCRIPTION_FILE_NAME, search) == 0 && search->Next(info))
    return prefix + info.name;
  // Only the names that can match are listed, each with its status.
  if (FindFiles(prefix + "DESCRIPT?ION", search) != 0)
    return {};
  while (search->Next(info))
    if (CompareIgnoringCase(info.name, DESCRIPTION_FILE_NAME) == 0 &&
        !(info.attributes & FILE_ATTRIBUTE_DIRECTORY))
      return prefix + info.name;
  return {};
}

TFolderState &FolderStateOf(TModuleState &state, std::string_view path, int64_t now);

// Brings a folder's state up to date: a watch older than TRUST_NS is checked
// to still follow the path, an unwatched folder is stamped.
TFolderState &Refreshed(TModuleState &state, TFolderState &folder, int64_t now)
{
  if (folder.watch >= 0 && now - folder.checked > TRUST_NS) {
    const TStamp stamp = StampOf(folder.path);
    if (!stamp.exists || stamp.device != folder.folder.device || stamp.inode != folder.folder.inode) {
      // The path names another folder now: it is taken anew.
      const std::string path = folder.path;
      state.EndWatch(folder.watch);
      return FolderStateOf(state, path, now);
    }
    folder.checked = now;
  }
  if (folder.watch < 0) {
    const TStamp stamp = StampOf(folder.path);
    if (!(folder.folder == stamp) || !Settled(stamp)) {
      folder.folder = stamp;
      folder.descKnown = false;
    }
  }
  if (!folder.descKnown) {
    folder.descPath = FindDescriptionFile(folder.path);
    folder.descKnown = true;
    folder.version = ++state.versions;
  }
  return folder;
}

// The folder's state, brought up to date: a new folder is watched before its
// description file is looked for, so that no change falls between the two.
TFolderState &FolderStateOf(TModuleState &state, std::string_view path, int64_t now)
{
  auto found = state.folders.find(path);
  if (found == state.folders.end()) {
    if (state.folders.size() >= MAX_FOLDERS)
      state.StopWatching();
    TFolderState fresh;
    fresh.path = path;
    fresh.watch = state.Watch(fresh.path);
    // A second name of a watched folder (through a link) shares its watch,
    // whose events name the first: it is stamped instead.
    if (fresh.watch >= 0 && !state.watchedFolders.try_emplace(fresh.watch, fresh.path).second)
      fresh.watch = -1;
    fresh.folder = StampOf(fresh.path);
    fresh.checked = now;
    found = state.folders.try_emplace(std::string(path), std::move(fresh)).first;
  }
  return Refreshed(state, found->second, now);
}

// The item's entry in its folder's description file, when it is there and
// not empty.
bool ReadDescription(const std::string &name, TColumnValues &values)
{
  if (qiv_init() != FILE_STATUS_OK)
    return false;
  bool decided = false;
  if (tdhandle handle = qiv_open(name, FILE_OPEN_FLAGS_READ)) {
    tmetadata entry;
    if (qiv_readinfo(handle) == FILE_STATUS_OK && qiv_getmetadata(handle, entry) == FILE_STATUS_OK &&
        !isemptymetadata(entry)) {
      values = ValuesOf(entry);
      decided = true;
    }
    (void)qiv_close(handle);
  }
  qiv_done();
  return decided;
}

// Keeps the identification layer started with the database as it is now; a
// changed database is loaded again. Its folder is watched before it is
// stamped, so that a watched database is stamped only once.
bool DatabaseLoaded(TModuleState &state, int64_t now)
{
  TDatabaseState &db = state.db;
  if (db.known && db.watched && now - db.checked <= TRUST_NS)
    return db.loaded;
  const bool watchedSince = db.watched;  // watched since it was stamped
  if (!db.watchTried) {
    db.watchTried = true;
    db.watch = state.Watch(std::string(FolderOf(DatabasePath())));
    db.watched = db.watch >= 0;
  }
  const TStamp stamp = StampOf(DatabasePath());
  db.checked = now;
  if (db.known && db.stamp == stamp && (watchedSince || Settled(stamp)))
    return db.loaded;
  state.DropDatabase();
  db.known = true;
  db.stamp = stamp;
  if (!stamp.exists)
    return false;  // no database beside the library: nothing is identified
  std::unique_lock alone(state.chain);
  db.loaded = extract_init(DatabasePath());
  db.held = true;
  return db.loaded;
}

TItemState &CachedItem(TModuleState &state, std::string_view name)
{
  auto found = state.items.find(name);
  if (found == state.items.end()) {
    if (state.items.size() >= MAX_CACHED) {
      state.items.clear();
      ++state.layout;
    }
    found = state.items.try_emplace(std::string(name)).first;
  }
  return found->second;
}

// Brings the item's status up to date; false when it has none (it is gone).
bool StampItem(TModuleState &state, TItemState &item, const std::string &name, bool watched, int64_t now)
{
  if (watched && item.stamped && item.epoch == state.epoch && now - item.taken <= TRUST_NS)
    return true;
  item.stamp = StampOf(name);
  item.stamped = watched && item.stamp.watchable;
  item.epoch = state.epoch;
  item.taken = now;
  return item.stamp.exists;
}

// Identifies the item with the database loaded now, and keeps what it found
// while nothing it depends on changed meanwhile. The module's lock (held in
// lock) is let go meanwhile. Null when the database was dropped or loaded
// again before the identification could start.
const TColumnValues *Identify(TModuleState &state, std::unique_lock<std::mutex> &lock, const std::string &name,
                              bool watched, TColumnValues &found)
{
  const unsigned loads = state.db.loads;
  const uint64_t epoch = state.epoch, sidecars = state.sidecars;
  const uint64_t events = CachedItem(state, name).events;
  lock.unlock();
  {
    std::shared_lock shared(state.chain);
    if (state.db.loads != loads) {
      shared.unlock();
      lock.lock();
      return nullptr;
    }
    tmetadata identity;
    tfileinfo fileinfo;
    const bool identified =
        extract_getinfo(name, EXTRACT_OPTION_ALL_FAST, true, identity, fileinfo) == FILE_STATUS_OK;
    found = identified ? ValuesOf(identity) : TColumnValues{};
  }
  lock.lock();
  // Putting the access time back is no event of the watched kinds; a change
  // made while the item was read is, and the next call takes it in. The
  // stamp is taken after the access time was put back.
  TItemState &item = CachedItem(state, name);
  item.stamp = StampOf(name);
  item.stamped = watched && item.stamp.watchable && state.epoch == epoch;
  item.epoch = state.epoch;
  item.taken = NowNs();
  if (!item.stamp.exists) {
    found = {};  // gone meanwhile: no value
    return &found;
  }
  // What an item or its sidecar changed while it was read gives is not kept:
  // the next call identifies it again.
  item.identityKnown = item.events == events && state.sidecars == sidecars;
  item.identity = found;
  item.identityStamp = item.stamp;
  item.database = loads;
  item.sidecars = sidecars;
  return &found;
}

// Where a thread's last call found its item: the shell asks for the next
// column of the same item, whose states are then used without a look-up
// while no state was dropped (layout).
struct TCursor {
  std::u16string wide;
  std::string name;
  uint64_t layout = 0;
  TFolderState *folder = nullptr;
  TItemState *item = nullptr;
};

// The values the item's columns come from, or nullptr when it has none.
// Called with the module's lock held in lock, which an identification lets
// go meanwhile; found keeps what that identification gives.
const TColumnValues *ItemValues(TModuleState &state, std::unique_lock<std::mutex> &lock, TCursor &cursor,
                                TColumnValues &found)
{
  const std::string &name = cursor.name;
  const int64_t now = NowNs();
  state.TakeChanges();
  if (cursor.layout == state.layout) {
    cursor.folder = &Refreshed(state, *cursor.folder, now);
  } else {
    cursor.folder = &FolderStateOf(state, FolderOf(name), now);
    cursor.item = &CachedItem(state, name);
  }
  cursor.layout = state.layout;
  const TFolderState &folder = *cursor.folder;
  const bool watched = folder.watch >= 0;
  const TDescKey desc{folder.version, watched || folder.descPath.empty() ? TStamp{} : StampOf(folder.descPath)};
  const bool hasDescription = !folder.descPath.empty();
  TItemState &item = *cursor.item;
  // The item's status shows that it is there, for its entry, and that what
  // was identified still holds; an item identified now is stamped by its
  // identification.
  if ((hasDescription || item.identityKnown) && !StampItem(state, item, name, watched, now))
    return nullptr;  // the item is gone: no value
  if (!item.entryKnown || !(item.descKey == desc) || !(watched || Settled(desc.desc))) {
    // Without a description file there is no entry to look for: the store
    // would only search the folder for one again.
    item.hasEntry = hasDescription && ReadDescription(name, item.entry);
    item.descKey = desc;
    item.entryKnown = true;
  }
  if (item.hasEntry)
    return &item.entry;  // a non-empty entry decides, also for the columns it leaves empty

  // A database replaced by another thread before this identification began
  // is looked at again: a few tries, then the item has no value this time.
  const TItemState *known = &item;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (!DatabaseLoaded(state, now))
      return nullptr;
    if (known->identityKnown && known->identityStamp == known->stamp && known->database == state.db.loads &&
        known->sidecars == state.sidecars)
      return &known->identity;
    if (const TColumnValues *values = Identify(state, lock, name, watched, found))
      return values;
    known = &CachedItem(state, name);  // the lock was let go meanwhile
  }
  return nullptr;
}

// A UTF-16 copy of text, at most capacity - 1 units and a terminator.
template <std::size_t N>
void CopyText(char16_t (&dest)[N], const char *text)
{
  const std::u16string wide = WideFromUtf8(text);
  const std::size_t count = std::min(wide.size(), N - 1);
  std::copy_n(wide.begin(), count, dest);
  dest[count] = 0;
}

}  // namespace

std::string DatabasePath()
{
  // The library stays where it is while it is loaded: its folder is looked
  // up once, not on every value the shell asks for.
  static const std::string path = [] {
    const std::string module = ModuleFileName(reinterpret_cast<const void *>(&DatabasePath));
    return module.substr(0, module.rfind('/') + 1) + std::string(DATABASE_NAME);
  }();
  return path;
}

void WatchFolders(bool watch)
{
  TModuleState &state = State();
  std::lock_guard guard(state.lock);
  state.StopWatching();
  state.watchFolders = watch;
}

// --- TDescriptionColumn ---

TDescriptionColumn::TDescriptionColumn()
{
  TModuleState &state = State();
  std::lock_guard guard(state.lock);
  ++state.liveObjects;
}

TDescriptionColumn::~TDescriptionColumn()
{
  TModuleState &state = State();
  std::lock_guard guard(state.lock);
  if (--state.liveObjects == 0)
    state.Forget();  // the library may be unloaded next
}

HRESULT TDescriptionColumn::QueryInterface(const IID &iid, void **object)
{
  if (!object)
    return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IColumnProvider)
    *object = static_cast<IColumnProvider *>(this);
  else if (iid == IID_IPersist)
    *object = static_cast<IPersist *>(this);
  else if (iid == IID_IDescriptionColumn)  // a dual interface without members of its own
    *object = static_cast<IColumnProvider *>(this);
  else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

HRESULT TDescriptionColumn::Initialize(const SHCOLUMNINIT *)
{
  return S_OK;
}

HRESULT TDescriptionColumn::GetColumnInfo(DWORD index, SHCOLUMNINFO *info)
{
  if (index >= COLUMN_COUNT)
    return S_FALSE;
  if (!info)
    return E_POINTER;
  const TColumnRow &row = Columns[index];
  info->scid = SHCOLUMNID{CLASS_DescriptionColumn, row.pid};
  info->vt = VT_BSTR;
  info->fmt = LVCFMT_LEFT;
  info->cChars = 32;
  info->csFlags = SHCOLSTATE_TYPE_STR | SHCOLSTATE_SLOW;
  CopyText(info->wszTitle, row.title);
  CopyText(info->wszDescription, row.description);
  return S_OK;
}

HRESULT TDescriptionColumn::GetItemData(const SHCOLUMNID *column, const SHCOLUMNDATA *item,
                                        VARIANT *value)
{
  if (!column || !item || !value)
    return E_POINTER;
  const int index = ColumnIndexOf(column->pid);
  if (!(column->fmtid == CLASS_DescriptionColumn) || index < 0)
    return S_FALSE;
  try {
    // The shell asks for every column of every file: the name is converted
    // once per item, into storage kept from call to call.
    thread_local TCursor cursor;
    if (cursor.wide != item->wszFile) {
      cursor.wide = item->wszFile;
      FileNameFromWide(cursor.wide, cursor.name);
      cursor.layout = 0;
    }
    TModuleState &state = State();
    TColumnValues identified;
    std::unique_lock guard(state.lock);
    const TColumnValues *values = ItemValues(state, guard, cursor, identified);
    if (!values)
      return S_FALSE;
    const std::u16string &text = (*values)[static_cast<std::size_t>(index)];
    if (text.empty())
      return S_FALSE;
    BSTR bstr = SysAllocString(text);
    if (!bstr)
      return E_OUTOFMEMORY;
    VariantClear(*value);
    value->vt = VT_BSTR;
    value->bstrVal = bstr;
    return S_OK;
  } catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT TDescriptionColumn::GetClassID(CLSID *classID)
{
  if (!classID)
    return E_POINTER;
  *classID = CLASS_DescriptionColumn;
  return S_OK;
}

// --- TColumnObjectFactory ---

TColumnObjectFactory::TColumnObjectFactory()
    : TComObjectFactory(
          TComClassInfo{CLASS_DescriptionColumn, "DescriptionColumn", "DescriptionColumn Object",
                        "Apartment", LIBID_qivfieldlib, "qivfieldlib", "1.0", IID_IDescriptionColumn,
                        "IDescriptionColumn"},
          [] { return static_cast<IColumnProvider *>(new TDescriptionColumn); })
{
}

bool TColumnObjectFactory::ApproveShellExtension(bool doRegister, const std::string &clsid)
{
  return platform::ApproveShellExtension(doRegister, clsid, Info().description);
}

bool TColumnObjectFactory::UpdateRegistry(bool doRegister, const std::string &modulePath)
{
  if (!TComObjectFactory::UpdateRegistry(doRegister, modulePath))
    return false;
  const std::string clsid = GUIDToString(Info().clsid);
  if (!ApproveShellExtension(doRegister, clsid))
    return false;
  const std::string handler = "Folder\\shellex\\ColumnHandlers\\" + clsid;
  if (!doRegister)
    return RegDeleteKey(HKEY_CLASSES_ROOT, handler) != ERROR_CANTWRITE;
  for (const std::string &key : {std::string("Folder\\shellex"), std::string("Folder\\shellex\\ColumnHandlers"), handler}) {
    HKEY created = nullptr;
    if (RegCreateKeyEx(HKEY_CLASSES_ROOT, key, &created) != ERROR_SUCCESS)
      return false;
    RegCloseKey(created);
  }
  return true;
}

TColumnObjectFactory &ColumnFactory()
{
  static TColumnObjectFactory factory;
  return factory;
}

}  // namespace qiv::columnobj
