/*
 * Loads in-process servers by library path, keeps each in `servers_` until it reports it may
 * unload, and creates objects through their class factories. `Handlers` finds the class
 * identifiers registered below an item class and keeps those on the approved list. `ListColumns`
 * creates a provider for each approved folder column handler and asks every provider's columns for
 * every visible entry, with worker threads taking rows from a shared counter. `FormatColumns`
 * turns the resulting table into tab-separated lines. Objects must be released before
 * `FreeUnusedLibraries` can unload their library; the destructor unloads all of them regardless.
 */
#include "qiv/qivaddons/shellhost.h"

#include <atomic>
#include <memory>
#include <thread>

#include "platform/foldercache.h"
#include "platform/registry.h"
#include "platform/shellext.h"

namespace qiv::shellhost {

using namespace platform;

namespace {

using TGetClassObject = HRESULT (*)(const CLSID &, const IID &, void **);
using TCanUnloadNow = HRESULT (*)();
using TRegisterServer = HRESULT (*)();

// Handlers keeps a class only if its string form is a value name under this key.
const char APPROVED_KEY[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";

// Gives the key's default value, or empty when the key cannot be opened or the value read; callers
// take empty as "not registered".
std::string ReadDefault(HKEY root, const std::string &key)
{
  HKEY handle = nullptr;
  std::string value;
  if (RegOpenKeyEx(root, key, false, &handle) != ERROR_SUCCESS)
    return {};
  if (RegQueryValueEx(handle, "", value) != ERROR_SUCCESS)
    value.clear();
  RegCloseKey(handle);
  return value;
}

// Tabs and line ends inside a value would break the line it is shown on.
std::string OneLine(std::string text)
{
  for (char &c : text)
    if (c == '\t' || c == '\n' || c == '\r')
      c = ' ';
  return text;
}

}  // namespace

// Frees every loaded library, even one whose objects are still alive.
TShellHost::~TShellHost()
{
  for (auto &[path, server] : servers_)
    FreeLibrary(server.module);
}

// Cached by path: a second call returns the same entry without loading again. The returned pointer
// stays valid until that entry is erased from the map.
TShellHost::TServer *TShellHost::Load(const std::string &path, std::string &message)
{
  const auto found = servers_.find(path);
  if (found != servers_.end())
    return &found->second;
  HMODULE module = LoadLibrary(path, message);
  if (!module)
    return nullptr;
  TServer server{module, GetProcAddress(module, "DllGetClassObject"),
                 GetProcAddress(module, "DllCanUnloadNow")};
  // A library needs both exports to be kept; without either it is freed again.
  if (!server.getClassObject || !server.canUnloadNow) {
    message = path + " is not an in-process server";
    FreeLibrary(module);
    return nullptr;
  }
  return &servers_.emplace(path, server).first->second;
}

// Loads the library only for this call and frees it afterwards; it never enters servers_.
HRESULT TShellHost::Register(const std::string &library, bool doRegister, std::string &message)
{
  HMODULE module = LoadLibrary(library, message);
  if (!module)
    return E_FAIL;
  const char *entry = doRegister ? "DllRegisterServer" : "DllUnregisterServer";
  const auto call = reinterpret_cast<TRegisterServer>(GetProcAddress(module, entry));
  HRESULT hr = E_FAIL;
  if (call)
    hr = call();
  else
    message = library + " has no " + entry;
  FreeLibrary(module);
  return hr;
}

std::vector<CLSID> TShellHost::Handlers(const std::string &itemClass, const std::string &handlers) const
{
  std::vector<CLSID> result;
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, itemClass + "\\shellex\\" + handlers, false, &key) != ERROR_SUCCESS)
    return result;
  std::vector<std::string> names;
  (void)RegEnumKeys(key, names);
  RegCloseKey(key);
  HKEY approved = nullptr;
  const bool haveApproved = RegOpenKeyEx(HKEY_LOCAL_MACHINE, APPROVED_KEY, false, &approved) == ERROR_SUCCESS;
  for (const std::string &name : names) {
    // A handler key may be named by its class or hold the class as its value.
    CLSID clsid;
    // Tries the subkey's name as a class first, then the subkey's default value.
    if (!GUIDFromString(name, clsid) &&
        !GUIDFromString(ReadDefault(HKEY_CLASSES_ROOT, itemClass + "\\shellex\\" + handlers + "\\" + name), clsid))
      continue;
    std::string description;
    // If the approved key cannot be opened, no class is accepted and the result stays empty.
    if (haveApproved && RegQueryValueEx(approved, GUIDToString(clsid), description) == ERROR_SUCCESS)
      result.push_back(clsid);
  }
  if (haveApproved)
    RegCloseKey(approved);
  return result;
}

HRESULT TShellHost::CreateInstance(const CLSID &clsid, const IID &iid, void **object)
{
  if (!object)
    return E_POINTER;
  *object = nullptr;
  // Maps clsid to its InprocServer32 path, loads that library, asks it for a class factory, and
  // creates the object through the factory without an outer object.
  const std::string path = ReadDefault(HKEY_CLASSES_ROOT, "CLSID\\" + GUIDToString(clsid) + "\\InprocServer32");
  if (path.empty())
    return CLASS_E_CLASSNOTAVAILABLE;
  std::string message;
  TServer *server = Load(path, message);
  if (!server)
    return CLASS_E_CLASSNOTAVAILABLE;
  IClassFactory *factory = nullptr;
  HRESULT hr = reinterpret_cast<TGetClassObject>(server->getClassObject)(clsid, IID_IClassFactory,
                                                                         reinterpret_cast<void **>(&factory));
  // A call that succeeds but gives no factory is reported as E_FAIL.
  if (FAILED(hr) || !factory)
    return FAILED(hr) ? hr : E_FAIL;
  hr = factory->CreateInstance(nullptr, iid, object);
  factory->Release();
  return hr;
}

void TShellHost::FreeUnusedLibraries()
{
  for (auto it = servers_.begin(); it != servers_.end();) {
    // Only S_OK unloads; erase returns the next iterator, so the loop neither skips nor revisits
    // an entry.
    if (reinterpret_cast<TCanUnloadNow>(it->second.canUnloadNow)() == S_OK) {
      FreeLibrary(it->second.module);
      it = servers_.erase(it);
    } else {
      ++it;
    }
  }
}

namespace {

struct TColumn {
  IColumnProvider *provider;
  SHCOLUMNID id;
};

// The names a view of the folder shows: not hidden. Only names are needed,
// so no entry's status is read.
std::vector<std::string> VisibleEntries(const std::string &folder)
{
  std::vector<std::string> names;
  FolderCache listings(1);
  std::shared_ptr<const FolderListing> listing;
  if (listings.List(folder, listing) != 0)
    return names;
  for (const FolderEntry &entry : listing->Entries())
    if (!entry.name.starts_with('.'))
      names.push_back(entry.name);
  return names;
}

// The value the view shows for one item and column: the handler's string, or
// nothing.
std::string ItemValue(const TColumn &column, const SHCOLUMNDATA &item)
{
  VARIANT value;
  std::string text;
  // Only string values are shown; any other type, or a failed call, leaves the cell empty.
  if (column.provider->GetItemData(&column.id, &item, &value) == S_OK && value.vt == VT_BSTR)
    text = Utf8FromWide(std::u16string_view(value.bstrVal, SysStringLen(value.bstrVal)));
  VariantClear(value);
  return OneLine(text);
}

}  // namespace

bool ListColumns(TShellHost &host, const std::string &folder, int threads, TColumnTable &table,
                 std::string &message)
{
  // Reset first, so a failed call leaves an empty table.
  table = {};
  std::vector<IColumnProvider *> providers;
  for (const CLSID &clsid : host.Handlers("Folder", "ColumnHandlers")) {
    IColumnProvider *provider = nullptr;
    if (host.CreateInstance(clsid, IID_IColumnProvider, reinterpret_cast<void **>(&provider)) == S_OK)
      providers.push_back(provider);
  }
  if (providers.empty()) {
    message = "no column handler is registered and approved";
    return false;
  }
  // The view's columns: each handler's, by index until it has no more.
  std::vector<TColumn> columns;
  // "Name" comes first, so title i+1 belongs to columns[i], just as each row starts with its name.
  table.titles.push_back("Name");
  SHCOLUMNINIT init;
  init.wszFolder = WideFromFileName(folder);
  for (IColumnProvider *provider : providers) {
    (void)provider->Initialize(&init);
    SHCOLUMNINFO info;
    // Stops at the first answer other than S_OK: a handler giving S_FALSE at index 9 adds the
    // columns for indices 0 to 8.
    for (DWORD index = 0; provider->GetColumnInfo(index, &info) == S_OK; ++index) {
      columns.push_back(TColumn{provider, info.scid});
      table.titles.push_back(Utf8FromWide(info.wszTitle));
    }
  }

  const std::vector<std::string> names = VisibleEntries(folder);
  // Rows are sized up front, so each worker writes only its own row and needs no lock.
  table.rows.assign(names.size(), {});
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    // Each fetch of next hands out a distinct index. With 3 names and 2 workers, indices 0 to 2
    // are shared out, and a worker stops when it draws 3 or more.
    for (std::size_t i = next++; i < names.size(); i = next++) {
      SHCOLUMNDATA item;
      // Names are any bytes: passed so that the handler finds the very file.
      item.wszFile = WideFromFileName(folder + (folder.ends_with('/') ? "" : "/") + names[i]);
      const std::size_t dot = names[i].rfind('.');
      // The extension starts at the last dot: "a.tar.gz" gives ".gz".
      if (dot != std::string::npos && dot > 0)
        item.pwszExt = WideFromFileName(names[i].substr(dot));
      std::vector<std::string> &row = table.rows[i];
      row.reserve(columns.size() + 1);
      row.push_back(names[i]);
      for (const TColumn &column : columns)
        row.push_back(ItemValue(column, item));
    }
  };
  std::vector<std::thread> workers;
  // Starts threads-1 extra threads and the caller works too, so threads of 1 or less runs on the
  // caller alone.
  for (int t = 1; t < threads; ++t)
    workers.emplace_back(worker);
  worker();
  for (std::thread &t : workers)
    t.join();

  // Providers are released before unloading, so their servers can answer S_OK and go.
  for (IColumnProvider *provider : providers)
    provider->Release();
  host.FreeUnusedLibraries();
  return true;
}

namespace {

std::string EscapeName(std::string_view name)
{
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    switch (c) {
    // Backslash is doubled, so an escape such as \n in the output cannot be mistaken for a name's
    // own backslash.
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string FormatColumns(const TColumnTable &table)
{
  std::string out;
  auto line = [&](const std::vector<std::string> &fields, bool named) {
    for (std::size_t i = 0; i < fields.size(); ++i)
      out += (i ? "\t" : "") + (named && i == 0 ? EscapeName(fields[i]) : fields[i]);
    out += "\n";
  };
  line(table.titles, false);
  for (const std::vector<std::string> &row : table.rows)
    line(row, true);
  return out;
}

}  // namespace qiv::shellhost
