#include "qiv/qivaddons/shell_columns/columnobj.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <unordered_map>

#include "filelib/metadata/qiv.h"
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

TStamp StampOf(const WIN32_FILE_ATTRIBUTE_DATA &data)
{
  return TStamp{true, data.size, data.modifiedNs, data.changedNs, data.device, data.inode};
}

TStamp StampOf(const std::string &path)
{
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesEx(path, data))
    return {};
  return StampOf(data);
}

// The description file a folder holds, found again whenever the folder's
// list of names may have changed.
struct TFolderState {
  TStamp folder;
  std::string descPath;  // empty when the folder has none
};

// What one item's columns come from: its description-file entry, worked out
// again when the description file changes, else its identification, worked
// out again when the item or the database changes.
struct TItemState {
  bool entryKnown = false;
  TStamp desc;
  bool hasEntry = false;
  tmetadata entry;

  bool identityKnown = false;
  TStamp item, database;
  bool identified = false;
  tmetadata identity;
};

// Bounds the memory the cache holds however many files a view shows.
constexpr std::size_t MAX_CACHED = 4096;

// What the column objects of this library share. Everything below runs under
// its lock (the store's buffers are not made for concurrent calls), except
// identifications: they run outside it, each holding the chain shared, so
// that the shell's threads identify side by side; loading or dropping the
// database holds the chain alone.
struct TModuleState {
  std::mutex lock;
  std::shared_mutex chain;
  int liveObjects = 0;
  bool chainHeld = false;  // one extract_init is held while dbStamp is current
  bool databaseLoaded = false;
  TStamp dbStamp;
  unsigned loads = 0;  // counts loads and drops of the database
  std::unordered_map<std::string, TFolderState> folders;
  std::unordered_map<std::string, TItemState> items;

  // Drops the database (if held) and forgets what was learnt.
  void Forget()
  {
    folders.clear();
    items.clear();
    DropDatabase();
    dbStamp = {};
  }
  void DropDatabase()
  {
    std::unique_lock alone(chain);
    if (chainHeld)
      extract_done();
    chainHeld = databaseLoaded = false;
    ++loads;
  }
};

TModuleState &State()
{
  static TModuleState state;
  return state;
}

std::string FolderOf(const std::string &path)
{
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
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

TStamp DescriptionStamp(TModuleState &state, const std::string &folder, const TStamp &folderStamp)
{
  auto it = state.folders.find(folder);
  if (it == state.folders.end() || !(it->second.folder == folderStamp) || !Settled(folderStamp)) {
    if (state.folders.size() >= MAX_CACHED)
      state.folders.clear();
    it = state.folders.insert_or_assign(folder, TFolderState{folderStamp, FindDescriptionFile(folder)}).first;
  }
  return it->second.descPath.empty() ? TStamp{} : StampOf(it->second.descPath);
}

// The item's entry in its folder's description file, when it is there and
// not empty.
bool ReadDescription(const std::string &name, tmetadata &record)
{
  if (qiv_init() != FILE_STATUS_OK)
    return false;
  bool decided = false;
  if (tdhandle handle = qiv_open(name, FILE_OPEN_FLAGS_READ)) {
    tmetadata entry;
    if (qiv_readinfo(handle) == FILE_STATUS_OK && qiv_getmetadata(handle, entry) == FILE_STATUS_OK &&
        !isemptymetadata(entry)) {
      newmetadata(entry, record);
      decided = true;
    }
    (void)qiv_close(handle);
  }
  qiv_done();
  return decided;
}

// Keeps the identification layer started with the database as it is now; a
// changed database is loaded again.
bool DatabaseReady(TModuleState &state, const TStamp &dbStamp)
{
  if (state.chainHeld && state.dbStamp == dbStamp && Settled(dbStamp))
    return state.databaseLoaded;
  state.DropDatabase();
  if (!dbStamp.exists)
    return false;  // no database beside the library: nothing is identified
  std::unique_lock alone(state.chain);
  state.databaseLoaded = extract_init(DatabasePath());
  state.chainHeld = true;
  state.dbStamp = dbStamp;
  return state.databaseLoaded;
}

TItemState &CachedItem(TModuleState &state, const std::string &name)
{
  auto found = state.items.find(name);
  if (found == state.items.end()) {
    if (state.items.size() >= MAX_CACHED)
      state.items.clear();
    found = state.items.try_emplace(name).first;
  }
  return found->second;
}

// Identifies the item with the database loaded now (stamped database). The
// module's lock (held in lock) is let go meanwhile. Null when the database
// was dropped or loaded again before the identification could start.
const TItemState *Identify(TModuleState &state, std::unique_lock<std::mutex> &lock, const std::string &name,
                           const TStamp &database)
{
  const unsigned loads = state.loads;
  lock.unlock();
  tmetadata identity;
  bool identified = false;
  {
    std::shared_lock shared(state.chain);
    if (state.loads != loads) {
      shared.unlock();
      lock.lock();
      return nullptr;
    }
    tfileinfo fileinfo;
    identified = extract_getinfo(name, EXTRACT_OPTION_ALL_FAST, true, identity, fileinfo) == FILE_STATUS_OK;
  }
  // The item's own stamp is taken after its identification, which puts its
  // access time back and so makes it new: it is compared, never aged.
  const TStamp stamp = StampOf(name);
  lock.lock();
  TItemState &item = CachedItem(state, name);
  item.identity = std::move(identity);
  item.identified = identified;
  item.database = database;
  item.item = stamp;
  item.identityKnown = true;
  return &item;
}

// The stamps an item's record depends on, read before the module's lock is
// taken so that the shell's threads do not queue for each other's stats.
struct TItemStamps {
  TStamp item, folder, database;
};

TItemStamps StampsOf(const std::string &name, const WIN32_FILE_ATTRIBUTE_DATA &attributes)
{
  return TItemStamps{StampOf(attributes), StampOf(FolderOf(name)), StampOf(DatabasePath())};
}

// The record the item's columns come from, or nullptr when there is none.
// Called with the module's lock held in lock, which an identification lets
// go meanwhile.
const tmetadata *ItemRecord(TModuleState &state, std::unique_lock<std::mutex> &lock, const std::string &name,
                            const TItemStamps &stamps)
{
  const TStamp &now = stamps.item;
  const TStamp desc = DescriptionStamp(state, FolderOf(name), stamps.folder);
  TItemState &item = CachedItem(state, name);
  if (!item.entryKnown || !(item.desc == desc) || !Settled(desc)) {
    item.entry = tmetadata{};
    // Without a description file there is no entry to look for: the store
    // would only search the folder for one again.
    item.hasEntry = desc.exists && ReadDescription(name, item.entry);
    item.desc = desc;
    item.entryKnown = true;
  }
  if (item.hasEntry)
    return &item.entry;  // a non-empty entry decides, also for the columns it leaves empty

  TStamp database = stamps.database;
  if (item.identityKnown && item.item == now && item.database == database && Settled(database))
    return item.identified ? &item.identity : nullptr;
  // A database replaced by another thread before this identification began
  // is looked at again: a few tries, then the item has no value this time.
  for (int attempt = 0; attempt < 3; ++attempt, database = StampOf(DatabasePath())) {
    if (!DatabaseReady(state, database)) {
      TItemState &none = CachedItem(state, name);
      none.identity = tmetadata{};
      none.identified = false;
      none.database = database;
      none.item = now;
      none.identityKnown = true;
      return nullptr;
    }
    if (const TItemState *identified = Identify(state, lock, name, database))
      return identified->identified ? &identified->identity : nullptr;
  }
  return nullptr;
}

bool IsColumnPid(DWORD pid)
{
  return (pid >= 1 && pid <= 7) || pid == 13 || pid == 15;
}

bool IsBlankOrControl(char16_t c)
{
  return c <= 0x20 || c == 0x7F;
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
    return module.substr(0, module.rfind('/') + 1) + "magic.db";
  }();
  return path;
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
  if (!(column->fmtid == CLASS_DescriptionColumn) || !IsColumnPid(column->pid))
    return S_FALSE;
  try {
    const std::string name = Utf8FromWide(item->wszFile);
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    if (!GetFileAttributesEx(name, attributes))
      return S_FALSE;
    std::u16string text;
    {
      const TItemStamps stamps = StampsOf(name, attributes);
      TModuleState &state = State();
      std::unique_lock guard(state.lock);
      const tmetadata *record = ItemRecord(state, guard, name, stamps);
      if (!record)
        return S_FALSE;
      text = WideFromUtf8(record->data[column->pid]);
    }
    // The system's 8-bit code page is UTF-8: the pass through it keeps every
    // character.
    const auto first = std::find_if_not(text.begin(), text.end(), IsBlankOrControl);
    const auto last = std::find_if_not(text.rbegin(), std::make_reverse_iterator(first), IsBlankOrControl).base();
    if (first == last)
      return S_FALSE;
    BSTR bstr = SysAllocString(std::u16string_view(&*first, static_cast<std::size_t>(last - first)));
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

void TColumnObjectFactory::ApproveShellExtension(bool doRegister, const std::string &clsid)
{
  platform::ApproveShellExtension(doRegister, clsid, Info().description);
}

bool TColumnObjectFactory::UpdateRegistry(bool doRegister, const std::string &modulePath)
{
  if (!TComObjectFactory::UpdateRegistry(doRegister, modulePath))
    return false;
  const std::string clsid = GUIDToString(Info().clsid);
  ApproveShellExtension(doRegister, clsid);
  const std::string handler = "Folder\\shellex\\ColumnHandlers\\" + clsid;
  if (!doRegister) {
    (void)RegDeleteKey(HKEY_CLASSES_ROOT, handler);
    return true;
  }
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
