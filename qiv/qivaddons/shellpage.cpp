/*
 * Builds one property sheet for a selection of paths by asking shell property-sheet handlers to
 * add their pages. OpenProperties chooses the handler classes, removes duplicates, creates each
 * handler through the host and passes the objects to PropertiesOf. PropertiesOf gives each handler
 * a fresh selection object, collects pages through AddPage and releases every reference it was
 * handed. Extensions report changes through the exported QivShellChangeNotify, which appends to a
 * list shared by the whole process under one mutex; ChangeNotifications copies that list out.
 */
#include "qiv/qivaddons/shellpage.h"

#include <algorithm>
#include <mutex>

#include "platform/fs.h"
#include "platform/shellext.h"
#include "qiv/qtcommon/messagesink.h"

using namespace qiv::platform;

namespace {

// Shared by the exported notifier and ChangeNotifications; the mutex guards every access to
// events.
struct TNotifications {
  std::mutex lock;
  std::vector<std::string> events;
};

TNotifications &Notifications()
{
  // A function-local static is built on first use, so both sides reach the same instance without
  // depending on initialization order.
  static TNotifications notifications;
  return notifications;
}

// The shell takes at most this many pages into one sheet.
constexpr std::size_t MAXPROPPAGES = 100;

bool AddPage(HPROPSHEETPAGE page, LPARAM lParam)
{
  // lParam carries the address of PropertiesOf's page vector; from the 100th page on, each further
  // page is refused with false.
  auto *pages = reinterpret_cast<std::vector<HPROPSHEETPAGE> *>(lParam);
  if (pages->size() >= MAXPROPPAGES)
    return false;
  pages->push_back(page);
  return true;
}

bool IsFolder(const std::string &path)
{
  FileInfo info;
  // A path whose stat fails counts as not a folder, so such a selection falls back to the "*"
  // handlers.
  return StatFile(path, info) == 0 && (info.attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string BaseName(std::string path)
{
  // Trailing slashes go but a lone "/" stays: "/a/b/" gives "b", "//" gives "/", and "name" stays
  // "name".
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos || path == "/" ? path : path.substr(slash + 1);
}

}  // namespace

// How the extensions reach the running shell (platform SHChangeNotify).
extern "C" __attribute__((visibility("default"))) void QivShellChangeNotify(long event, const char *path)
{
  // Only directory updates with a path are kept; every other event is dropped.
  if (event != SHCNE_UPDATEDIR || !path)
    return;
  TNotifications &n = Notifications();
  std::lock_guard guard(n.lock);
  n.events.push_back(std::string("updatedir ") + path);
}

namespace qiv::shellhost {

std::vector<std::string> ChangeNotifications()
{
  TNotifications &n = Notifications();
  std::lock_guard guard(n.lock);
  // Returns a copy taken under the lock, so the caller reads it without locking; nothing here
  // removes entries.
  return n.events;
}

std::unique_ptr<TPropertySheet> OpenProperties(TShellHost &host, const std::vector<std::string> &items,
                                               std::string &message)
{
  // An empty selection is not a folder selection, so it uses the "*" handlers.
  const bool folders = !items.empty() && std::all_of(items.begin(), items.end(), IsFolder);
  std::vector<CLSID> handlers;
  for (const char *itemClass : folders ? std::vector<const char *>{"Directory", "Folder"} : std::vector<const char *>{"*"})
    for (const CLSID &clsid : host.Handlers(itemClass, "PropertySheetHandlers"))
      if (std::find(handlers.begin(), handlers.end(), clsid) == handlers.end())
        handlers.push_back(clsid);

  std::vector<IShellExtInit *> objects;
  for (const CLSID &clsid : handlers) {
    IShellExtInit *init = nullptr;
    // Handlers that fail to instantiate are skipped without a message.
    if (host.CreateInstance(clsid, IID_IShellExtInit, reinterpret_cast<void **>(&init)) == S_OK)
      objects.push_back(init);
  }
  std::unique_ptr<TPropertySheet> sheet = PropertiesOf(objects, items, message);
  // Libraries are released only when no sheet results, because a returned sheet holds pages those
  // handlers made.
  if (!sheet)
    host.FreeUnusedLibraries();
  return sheet;
}

std::unique_ptr<TPropertySheet> PropertiesOf(const std::vector<IShellExtInit *> &handlers,
                                             const std::vector<std::string> &items, std::string &message)
{
  std::vector<HPROPSHEETPAGE> pages;
  for (IShellExtInit *init : handlers) {
    // Each handler gets its own data object, which is released after that handler.
    IDataObject *selection = NewSelectionDataObject(items);
    IShellPropSheetExt *extension = nullptr;
    // A handler that fails Initialize or lacks IShellPropSheetExt adds nothing but is still
    // released below.
    if (init->Initialize(nullptr, selection, nullptr) == S_OK &&
        init->QueryInterface(IID_IShellPropSheetExt, reinterpret_cast<void **>(&extension)) == S_OK) {
      (void)extension->AddPages(AddPage, reinterpret_cast<LPARAM>(&pages));
      extension->Release();
    }
    selection->Release();
    // Consumes the caller's reference, so the handlers must not be used after this call.
    init->Release();
  }
  if (pages.empty()) {
    message = "no property sheet handler added a page";
    return nullptr;
  }
  QStringList names;
  for (const std::string &item : items)
    names << QString::fromStdString(BaseName(item));
  // Items "/tmp/a.txt" and "/tmp/b/" give the title "a.txt, b Properties".
  auto sheet = std::make_unique<TPropertySheet>(names.join(QStringLiteral(", ")) + QStringLiteral(" Properties"),
                                                std::move(pages));
  sheet->SetMessageHandler([window = sheet.get()](UINT type, const QString &caption, const QString &text) {
    // Only the icon bits count: MB_OK|MB_ICONWARNING shows a warning, and no icon bit shows
    // information.
    const UINT icon = type & 0xF0;
    if (icon == MB_ICONERROR)
      MessageSink().Critical(window, caption, text);
    else if (icon == MB_ICONWARNING)
      MessageSink().Warning(window, caption, text);
    else
      MessageSink().Information(window, caption, text);
  });
  return sheet;
}

}  // namespace qiv::shellhost
