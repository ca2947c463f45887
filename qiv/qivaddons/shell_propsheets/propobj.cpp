#include "qiv/qivaddons/shell_propsheets/propobj.h"

#include <new>

#include "filelib/metadata/qiv.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "qiv/common/extract.h"
#include "qiv/common/propsave.h"

namespace qiv::propobj {

using namespace platform;

const CLSID CLASS_DescriptionPropertySheet = MakeGUID("{F68A81AA-B338-4D30-A9F4-46E57E616347}");
const IID IID_IDescriptionPropertySheet = MakeGUID("{3C23719D-CB0A-4FA0-9068-47A8B69CFB2D}");
const GUID LIBID_qivpanelib = MakeGUID("{EC4C513C-49DF-47F6-802E-194983685035}");

const TDialogResource DescriptionDialog = {
    IDD_DESCRIPTION,
    "MS Sans Serif",
    8,
    211,
    196,
    {
        {107, TControlKind::Static, "Title", 7, 10, 60, 8},
        {IDC_TITLE, TControlKind::Edit, "", 70, 8, 134, 12},
        {108, TControlKind::Static, "Creator", 7, 28, 60, 8},
        {IDC_CREATOR, TControlKind::Edit, "", 70, 26, 134, 12},
        {111, TControlKind::Static, "Unique identifier", 7, 46, 60, 8},
        {IDC_IDENTIFIER, TControlKind::Edit, "", 70, 44, 134, 12},
        {109, TControlKind::Static, "Origin", 7, 64, 60, 8},
        {IDC_ORIGIN, TControlKind::Edit, "", 70, 62, 134, 12},
        {110, TControlKind::Static, "Summary", 7, 82, 60, 8},
        {IDC_SUMMARY, TControlKind::MultiLineEdit, "", 70, 80, 134, 45},
        {IDC_WRITETORESOURCE, TControlKind::CheckBox, "Write to resource", 70, 132, 134, 10, true},
    },
};

namespace {

// The controls and their fields, in the order the page writes them.
struct TFieldControl {
  int id;
  int index;  // FILE_METADATA_*_INDEX
};
constexpr TFieldControl WrittenFields[] = {
    {IDC_TITLE, FILE_METADATA_TITLE_INDEX},       {IDC_CREATOR, FILE_METADATA_CREATOR_INDEX},
    {IDC_SUMMARY, FILE_METADATA_DESCRIPTION_INDEX}, {IDC_ORIGIN, FILE_METADATA_ORIGIN_INDEX},
    {IDC_IDENTIFIER, FILE_METADATA_IDENTIFIER_INDEX},
};
// And the order they are shown in.
constexpr TFieldControl ShownFields[] = {
    {IDC_TITLE, FILE_METADATA_TITLE_INDEX},         {IDC_CREATOR, FILE_METADATA_CREATOR_INDEX},
    {IDC_ORIGIN, FILE_METADATA_ORIGIN_INDEX},       {IDC_SUMMARY, FILE_METADATA_DESCRIPTION_INDEX},
    {IDC_IDENTIFIER, FILE_METADATA_IDENTIFIER_INDEX},
};

// The item's folder and its name there; the root has no name in any folder.
struct TItemPlace {
  std::string folder, name;
};

TItemPlace PlaceOf(const std::string &path)
{
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return {".", path};
  if (path == "/")
    return {"/", ""};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string DatabasePath()
{
  const std::string module = ModuleFileName(reinterpret_cast<const void *>(&DialogProc));
  return module.substr(0, module.rfind('/') + 1) + "magic.db";
}

void FillControls(HWND dialog, const tmetadata &metadata)
{
  for (const TFieldControl &field : ShownFields)
    if (!metadata.data[field.index].empty())
      SetDlgItemTextW(dialog, field.id, WideFromUtf8(metadata.data[field.index]));
}

// The entry of the item, when there is one and it is not empty.
bool ReadEntry(const std::string &name, tmetadata &metadata)
{
  bool found = false;
  if (qiv_init() != FILE_STATUS_OK)
    return false;
  if (tdhandle handle = qiv_open(name, FILE_OPEN_FLAGS_READ)) {
    tmetadata entry;
    if (qiv_readinfo(handle) == FILE_STATUS_OK && qiv_getmetadata(handle, entry) == FILE_STATUS_OK &&
        !isemptymetadata(entry)) {
      newmetadata(entry, metadata);
      found = true;
    }
    (void)qiv_close(handle);
  }
  qiv_done();
  return found;
}

// Each edit takes what its field stores, counted in UTF-8 bytes as the
// store counts them, so the user meets the limit while typing instead of a
// value that is not saved.
void LimitEdits(HWND dialog)
{
  tcapabilities capabilities;
  (void)qiv_getcapabilities("", capabilities);
  for (const TFieldControl &field : ShownFields)
    if (const int32_t bytes = capabilities.write_metadata[field.index]; bytes > 0)
      (void)SetDlgItemLimit(dialog, field.id, static_cast<std::size_t>(bytes));
}

void InitDialog(HWND dialog, TDescriptionPropertySheet &sheet)
{
  LimitEdits(dialog);
  if (sheet.Filename.empty() || PlaceOf(sheet.Filename).name.empty())
    return;  // several items, or the root, which has no entry
  if (ReadEntry(sheet.Filename, sheet.saved_metadata)) {
    FillControls(dialog, sheet.saved_metadata);
    return;
  }
  // No entry: propose what identification finds; confirming writes it.
  if (extract_init(DatabasePath())) {
    tmetadata metadata;
    tfileinfo fileinfo;
    if (extract_getinfo(sheet.Filename, EXTRACT_OPTION_ALL_FAST, true, metadata, fileinfo) == FILE_STATUS_OK) {
      FillControls(dialog, metadata);
      SendMessage(GetParent(dialog), PSM_CHANGED, reinterpret_cast<WPARAM>(dialog), 0);
    }
  }
  extract_done();
}

int SetField(tdhandle handle, int index, const std::string &value)
{
  switch (index) {
  case FILE_METADATA_TITLE_INDEX: return qiv_settitle(handle, std::nullopt, value);
  case FILE_METADATA_CREATOR_INDEX: return qiv_setcreator(handle, value);
  case FILE_METADATA_DESCRIPTION_INDEX: return qiv_setdescription(handle, std::nullopt, value);
  case FILE_METADATA_ORIGIN_INDEX: return qiv_setorigin(handle, value);
  default: return qiv_setidentifier(handle, value);
  }
}

void ShowError(HWND dialog, const std::string &text)
{
  (void)MessageBox(dialog, text, "", MB_OK | MB_ICONERROR);
}

// The error of a description file that was not written, with why where the
// store tells it.
std::string NotSavedText(const std::string &path, std::string_view why)
{
  std::string text = "Error writing the QIV metadata of \"" + path + "\". Nothing was saved there.";
  if (!why.empty())
    text.append(" ").append(why);
  return text;
}

// Whether the item's name can have an entry: a line end in it would split
// the entry's line.
bool CanStoreEntry(HWND dialog, const std::string &path, const TItemPlace &place)
{
  if (place.name.find_first_of("\r\n") != std::string::npos) {
    ShowError(dialog, "The name of \"" + path + "\" cannot be stored in the description file.");
    return false;
  }
  return true;
}

void Apply(HWND dialog, TDescriptionPropertySheet &sheet)
{
  const TItemPlace place = PlaceOf(sheet.Filename);
  if (sheet.Filename.empty() || place.name.empty())
    return;  // nothing selected alone, or the root: no entry to write
  if (!CanStoreEntry(dialog, sheet.Filename, place))
    return;
  if (qiv_init() != FILE_STATUS_OK)
    return;
  tdhandle handle = qiv_open(sheet.Filename, FILE_OPEN_FLAGS_WRITE);
  bool changed = false;
  if (handle) {
    for (const TFieldControl &field : WrittenFields) {
      const UINT units = GetDlgItemTextW(dialog, field.id, sheet.outbuf.data(), OUTBUF_UNITS);
      const std::string text = Utf8FromWide(std::u16string_view(sheet.outbuf.data(), units));
      // Only what differs from what the page showed (the entry, or nothing
      // when it proposed what identification found) is written, over the
      // entry as it stands then: a value another program stored meanwhile
      // in a field the user left alone stays. An emptied field is cleared.
      if (!viewmustbeupdated(sheet.saved_metadata.data[field.index], text))
        continue;
      // A refused value leaves its field as it was, and the user is told;
      // the other fields are still written.
      if (SetField(handle, field.index, text) == FILE_STATUS_OK)
        changed = true;
      else
        ShowError(dialog, RefusedFieldText(field.index));
    }
  }
  // An item that went meanwhile gets no entry that would name nothing (or
  // whatever file takes its name next): the store checks it under the
  // folder's lock.
  std::string_view why;
  if (!handle || QivCloseTelling(handle, why, TItemCheck::MustExist) != FILE_STATUS_OK)
    ShowError(dialog, NotSavedText(sheet.Filename, why));
  else if (changed)
    SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHA, place.folder);
  qiv_done();
}

TDescriptionPropertySheet *SheetOf(HWND dialog)
{
  return reinterpret_cast<TDescriptionPropertySheet *>(GetWindowLongPtr(dialog, DWLP_USER));
}

}  // namespace

bool viewmustbeupdated(const std::string &oldvalue, const std::string &newvalue)
{
  if (oldvalue.empty() && newvalue.empty())
    return false;
  return oldvalue != newvalue;
}

// --- TDescriptionPropertySheet ---

HRESULT TDescriptionPropertySheet::QueryInterface(const IID &iid, void **object)
{
  if (!object)
    return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IShellExtInit)
    *object = static_cast<IShellExtInit *>(this);
  else if (iid == IID_IShellPropSheetExt)
    *object = static_cast<IShellPropSheetExt *>(this);
  else if (iid == IID_IPersist)
    *object = static_cast<IPersist *>(this);
  else if (iid == IID_IDescriptionPropertySheet)  // a dual interface without members of its own
    *object = static_cast<IShellExtInit *>(this);
  else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

HRESULT TDescriptionPropertySheet::Initialize(const std::uint8_t *, IDataObject *data, HKEY)
{
  try {
    return ShellInit(data);
  } catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT TDescriptionPropertySheet::ShellInit(IDataObject *data)
{
  if (!data)
    return E_INVALIDARG;
  const FORMATETC request{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium;
  const HRESULT hr = data->GetData(&request, &medium);
  if (FAILED(hr))
    return hr;
  std::vector<std::string> names = DragQueryFiles(medium.hGlobal);
  ReleaseStgMedium(medium);
  Filename = names.size() == 1 ? std::move(names[0]) : std::string();
  // "/data/photos/" is the folder photos, the entry "photos" in /data.
  while (Filename.size() > 1 && Filename.back() == '/')
    Filename.pop_back();
  outbuf.assign(OUTBUF_UNITS, 0);
  return S_OK;
}

HRESULT TDescriptionPropertySheet::AddPages(LPFNADDPROPSHEETPAGE addPage, LPARAM lParam)
{
  if (!addPage)
    return E_INVALIDARG;
  PROPSHEETPAGE page;
  page.dwSize = 48;
  page.dwFlags = PSP_USETITLE | PSP_USEREFPARENT | PSP_USECALLBACK;
  page.pszTemplate = IDD_DESCRIPTION;
  page.pResource = &DescriptionDialog;
  page.pfnDlgProc = DialogProc;
  page.pfnCallback = AlphaOmegaCallback;
  page.pcRefParent = &ComServer().Locks();
  page.lParam = reinterpret_cast<LPARAM>(this);
  try {
    page.pszTitle = "Description info";
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  HPROPSHEETPAGE handle = CreatePropertySheetPage(page);
  if (!handle)
    return E_OUTOFMEMORY;
  // The page's reference, which its release callback gives back, also when
  // the shell refuses the page and it is destroyed at once.
  AddRef();
  if (addPage(handle, lParam))
    return S_OK;
  DestroyPropertySheetPage(handle);
  return E_FAIL;
}

HRESULT TDescriptionPropertySheet::ReplacePage(UINT, LPFNADDPROPSHEETPAGE, LPARAM)
{
  return E_NOTIMPL;
}

HRESULT TDescriptionPropertySheet::GetClassID(CLSID *classID)
{
  if (!classID)
    return E_POINTER;
  *classID = CLASS_DescriptionPropertySheet;
  return S_OK;
}

// --- The page ---

bool DialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam)
{
  try {
    switch (msg) {
    case WM_INITDIALOG: {
      const auto *page = reinterpret_cast<const PROPSHEETPAGE *>(lParam);
      auto *sheet = reinterpret_cast<TDescriptionPropertySheet *>(page->lParam);
      SetWindowLongPtr(dialog, DWLP_USER, reinterpret_cast<LPARAM>(sheet));
      InitDialog(dialog, *sheet);
      SetWindowLongPtr(dialog, DWLP_MSGRESULT, 0);
      return true;
    }
    case WM_COMMAND:
      if (HIWORD(wParam) == EN_CHANGE)
        SendMessage(GetParent(dialog), PSM_CHANGED, reinterpret_cast<WPARAM>(dialog), 0);
      return false;
    case WM_NOTIFY: {
      const auto *header = reinterpret_cast<const NMHDR *>(lParam);
      if (header->code == PSN_KILLACTIVE) {
        SetWindowLongPtr(dialog, DWLP_MSGRESULT, 0);
        return true;
      }
      if (header->code == PSN_APPLY) {
        if (TDescriptionPropertySheet *sheet = SheetOf(dialog))
          Apply(dialog, *sheet);
        SendMessage(GetParent(dialog), PSM_CANCELTOCLOSE, 0, 0);
        SetWindowLongPtr(dialog, DWLP_MSGRESULT, PSNRET_NOERROR);
        return true;
      }
      return false;
    }
    default:
      return false;
    }
  } catch (...) {
    return false;  // nothing leaves the page; what failed stays unwritten
  }
}

UINT AlphaOmegaCallback(HWND, UINT msg, PROPSHEETPAGE *page)
{
  if (msg == PSPCB_RELEASE && page)
    reinterpret_cast<TDescriptionPropertySheet *>(page->lParam)->Release();
  return 255;
}

// --- TPropSheetFactory ---

TPropSheetFactory::TPropSheetFactory()
    : TComObjectFactory(TComClassInfo{CLASS_DescriptionPropertySheet, "DescriptionPropertySheet",
                                      "DescriptionPropertySheet Object", "Apartment", LIBID_qivpanelib,
                                      "qivpanelib", "1.0", IID_IDescriptionPropertySheet,
                                      "IDescriptionPropertySheet"},
                        [] { return static_cast<IShellExtInit *>(new TDescriptionPropertySheet); })
{
}

bool TPropSheetFactory::ApproveShellExtension(bool doRegister, const std::string &clsid)
{
  return platform::ApproveShellExtension(doRegister, clsid, Info().description);
}

bool TPropSheetFactory::UpdateRegistry(bool doRegister, const std::string &modulePath)
{
  if (!TComObjectFactory::UpdateRegistry(doRegister, modulePath))
    return false;
  const std::string clsid = GUIDToString(Info().clsid);
  if (!ApproveShellExtension(doRegister, clsid))
    return false;
  for (const std::string itemClass : {"*", "Directory"}) {
    const std::string handlers = itemClass + "\\shellex\\PropertySheetHandlers";
    if (!doRegister) {
      if (RegDeleteKey(HKEY_CLASSES_ROOT, handlers + "\\" + clsid) == ERROR_CANTWRITE)
        return false;
      continue;
    }
    for (const std::string &key : {itemClass + "\\shellex", handlers, handlers + "\\" + clsid}) {
      HKEY created = nullptr;
      if (RegCreateKeyEx(HKEY_CLASSES_ROOT, key, &created) != ERROR_SUCCESS)
        return false;
      RegCloseKey(created);
    }
  }
  return true;
}

TPropSheetFactory &PropSheetFactory()
{
  static TPropSheetFactory factory;
  return factory;
}

}  // namespace qiv::propobj
