// What the desktop shell and its in-process extensions say to each other:
// the extension interfaces with their structures, the selected names in a
// data object, and the shell's change notifications.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/registry.h"

namespace qiv::platform {

using LPARAM = std::intptr_t;
using WPARAM = std::uintptr_t;
using UINT = std::uint32_t;

// A property page made by CreatePropertySheetPage (platform/dialogs).
struct TPropSheetPage;
using HPROPSHEETPAGE = TPropSheetPage *;
// The shell's routine that takes a page into its properties dialog.
using LPFNADDPROPSHEETPAGE = bool (*)(HPROPSHEETPAGE page, LPARAM lParam);

class IShellExtInit : public IUnknown {
public:
  // folder: item-ID list of the folder (null for a selection); data carries
  // the selected names in CF_HDROP.
  virtual HRESULT Initialize(const std::uint8_t *folder, IDataObject *data, HKEY progID) = 0;

protected:
  ~IShellExtInit() = default;
};

class IShellPropSheetExt : public IUnknown {
public:
  virtual HRESULT AddPages(LPFNADDPROPSHEETPAGE addPage, LPARAM lParam) = 0;
  virtual HRESULT ReplacePage(UINT pageID, LPFNADDPROPSHEETPAGE replaceWith, LPARAM lParam) = 0;

protected:
  ~IShellPropSheetExt() = default;
};

// --- Columns of the detail view ---

struct SHCOLUMNID {
  GUID fmtid;
  DWORD pid = 0;
};

constexpr DWORD LVCFMT_LEFT = 0;
constexpr DWORD SHCOLSTATE_TYPE_STR = 0x1;
constexpr DWORD SHCOLSTATE_SLOW = 0x80;
constexpr std::size_t MAX_COLUMN_NAME_LEN = 80;
constexpr std::size_t MAX_COLUMN_DESC_LEN = 128;

struct SHCOLUMNINFO {
  SHCOLUMNID scid;
  VARTYPE vt = VT_EMPTY;
  DWORD fmt = 0;
  UINT cChars = 0;
  DWORD csFlags = 0;
  char16_t wszTitle[MAX_COLUMN_NAME_LEN] = {};
  char16_t wszDescription[MAX_COLUMN_DESC_LEN] = {};
};

// The folder the view shows; the path is whole, never cut.
struct SHCOLUMNINIT {
  ULONG dwFlags = 0;
  std::u16string wszFolder;
};

// The item one value is asked for; the path is whole, never cut.
struct SHCOLUMNDATA {
  ULONG dwFlags = 0;
  DWORD dwFileAttributes = 0;
  std::u16string pwszExt;
  std::u16string wszFile;
};

class IColumnProvider : public IUnknown {
public:
  virtual HRESULT Initialize(const SHCOLUMNINIT *init) = 0;
  virtual HRESULT GetColumnInfo(DWORD index, SHCOLUMNINFO *info) = 0;
  virtual HRESULT GetItemData(const SHCOLUMNID *column, const SHCOLUMNDATA *item, VARIANT *value) = 0;

protected:
  ~IColumnProvider() = default;
};

extern const IID IID_IShellExtInit;
extern const IID IID_IShellPropSheetExt;
extern const IID IID_IColumnProvider;

// --- Selected names ---

// A CF_HDROP block (the drop-file header, then the names as zero-terminated
// 8-bit or, with the wide flag, UTF-16 texts, ended by an empty one) holding
// the given UTF-8 names; nullptr when the memory is not there.
HGLOBAL MakeDropFiles(const std::vector<std::string> &names);
// The names of a CF_HDROP block, each whole, as file names: wide names back
// to the bytes they stand for (FileNameFromWide). Reading stops at the end of
// the block: a list without its end gives the names that are whole.
std::vector<std::string> DragQueryFiles(HGLOBAL drop);

// The shell's data object for a selection: it offers the names as CF_HDROP
// (aspect content, global memory) and nothing else. Holds one reference.
IDataObject *NewSelectionDataObject(const std::vector<std::string> &names);

// --- Files as the shell sees them ---

struct WIN32_FILE_ATTRIBUTE_DATA {
  DWORD dwFileAttributes = 0;  // FILE_ATTRIBUTE_* of platform/fs.h
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;  // last write, nanoseconds since 1970
  std::int64_t changedNs = 0;   // last change of content or status
  std::uint64_t device = 0, inode = 0;
  std::uint64_t links = 0;  // names the file has
  bool linked = false;      // path is a symbolic link to it
};

// Status of path (links followed); false when it cannot be had.
bool GetFileAttributesEx(const std::string &path, WIN32_FILE_ATTRIBUTE_DATA &data);

// --- Change notifications ---

constexpr long SHCNE_UPDATEDIR = 0x00001000;
constexpr UINT SHCNF_PATHA = 0x0001;

// Tells the running shell that something changed; without a shell in the
// process, nothing happens. The shell takes the notification by exporting
//   extern "C" void QivShellChangeNotify(long event, const char *path);
void SHChangeNotify(long event, UINT flags, const std::string &path);

}  // namespace qiv::platform
