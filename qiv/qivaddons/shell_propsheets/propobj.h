// The property-sheet handler: a "Description info" page in the properties of
// one file or folder, editing five fields of its entry in the folder's
// description file. An item without an entry gets the identified values
// proposed. Each edit takes no more than its field stores. Confirming writes
// the fields that differ from what the page showed (an emptied field is
// cleared) over the entry as it then stands. A value the store refuses is
// said in an error box, and the other fields are written. A description file
// that cannot be written (with why, where the store tells it), a name that
// cannot have an entry, or an item that is gone is said in an error box, and
// nothing is written.
#pragma once

#include <string>
#include <vector>

#include "filelib/filebase.h"
#include "platform/comserver.h"
#include "platform/propsheet.h"
#include "platform/shellext.h"

namespace qiv::propobj {

using platform::CLSID;
using platform::HRESULT;
using platform::IID;
using platform::ULONG;

extern const CLSID CLASS_DescriptionPropertySheet;
extern const IID IID_IDescriptionPropertySheet;
extern const platform::GUID LIBID_qivpanelib;

// Dialog resource 100 and its controls.
constexpr int IDD_DESCRIPTION = 100;
constexpr int IDC_TITLE = 101;
constexpr int IDC_CREATOR = 102;
constexpr int IDC_IDENTIFIER = 103;
constexpr int IDC_ORIGIN = 105;
constexpr int IDC_SUMMARY = 106;
constexpr int IDC_WRITETORESOURCE = 1002;
extern const platform::TDialogResource DescriptionDialog;

// The edit buffer: 2048 UTF-16 code units, the terminator included.
constexpr int OUTBUF_UNITS = 2048;

class TDescriptionPropertySheet : public platform::IShellExtInit,
                                  public platform::IShellPropSheetExt,
                                  public platform::IPersist,
                                  public platform::TComObject {
public:
  HRESULT QueryInterface(const IID &iid, void **object) override;
  ULONG AddRef() override { return DoAddRef(); }
  ULONG Release() override { return DoRelease(); }

  // IShellExtInit
  HRESULT Initialize(const std::uint8_t *folder, platform::IDataObject *data, platform::HKEY progID) override;
  // IShellPropSheetExt
  HRESULT AddPages(platform::LPFNADDPROPSHEETPAGE addPage, platform::LPARAM lParam) override;
  HRESULT ReplacePage(platform::UINT, platform::LPFNADDPROPSHEETPAGE, platform::LPARAM) override;
  // IPersist
  HRESULT GetClassID(CLSID *classID) override;

  std::string Filename;  // the one selected item; empty for none or several
  std::vector<char16_t> outbuf;
  tmetadata saved_metadata;

private:
  HRESULT ShellInit(platform::IDataObject *data);
};

// The page's dialog procedure and page callback.
bool DialogProc(platform::HWND dialog, platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam);
platform::UINT AlphaOmegaCallback(platform::HWND dialog, platform::UINT msg, platform::PROPSHEETPAGE *page);

// True when a field changed: false when both values are empty, true when
// exactly one is, else whether their bytes differ.
bool viewmustbeupdated(const std::string &oldvalue, const std::string &newvalue);

class TPropSheetFactory : public platform::TComObjectFactory {
public:
  TPropSheetFactory();
  bool UpdateRegistry(bool doRegister, const std::string &modulePath) override;
  // False when the registry file could not be written.
  [[nodiscard]] bool ApproveShellExtension(bool doRegister, const std::string &clsid);
};

TPropSheetFactory &PropSheetFactory();

}  // namespace qiv::propobj
