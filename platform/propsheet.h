// Property pages and the dialogs they are made of, as an extension sees
// them: a page record with its dialog resource, dialog procedure and page
// callback; windows reached through handles; messages and notifications.
// The windows themselves belong to the shell (platform/dialogs builds them
// with Qt); an extension only talks to them through the routines here, so it
// needs no window library of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/shellext.h"

namespace qiv::platform {

using LRESULT = std::intptr_t;

// --- Dialog resources ---

enum class TControlKind { Static, Edit, MultiLineEdit, CheckBox };

// One control; position and size in dialog units.
struct TDialogControl {
  int id;
  TControlKind kind;
  std::string text;
  int x, y, cx, cy;
  bool disabled = false;
};

struct TDialogResource {
  int id;
  std::string fontName;
  int fontSize;  // points
  int cx, cy;    // dialog units
  std::vector<TDialogControl> controls;
};

// --- Windows and messages ---

// A window the shell made: a property sheet or one of its pages.
class TWindow {
public:
  virtual LRESULT SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
  virtual TWindow *Parent() = 0;
  // The text of the control id; false when there is no such control.
  virtual bool SetItemText(int id, const std::u16string &text) = 0;
  virtual bool GetItemText(int id, std::u16string &text) = 0;
  // The two slots a dialog procedure keeps: DWLP_MSGRESULT and DWLP_USER.
  virtual LPARAM GetLong(int index) = 0;
  virtual void SetLong(int index, LPARAM value) = 0;
  // The most UTF-8 bytes the user may type into the edit control id; false
  // when there is no such edit.
  virtual bool LimitItemText(int id, std::size_t bytes) = 0;
  // Shows a message box over the window (type: MB_ICON*).
  virtual void ShowMessage(const std::string &caption, const std::string &text, UINT type) = 0;

protected:
  ~TWindow() = default;
};
using HWND = TWindow *;

constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_USER = 0x0400;
constexpr UINT PSM_CHANGED = WM_USER + 104;
constexpr UINT PSM_CANCELTOCLOSE = WM_USER + 107;
constexpr UINT EN_CHANGE = 0x0300;
constexpr int DWLP_MSGRESULT = 0;
constexpr int DWLP_USER = 16;

constexpr int PSN_FIRST = -200;
constexpr int PSN_SETACTIVE = PSN_FIRST - 0;
constexpr int PSN_KILLACTIVE = PSN_FIRST - 1;
constexpr int PSN_APPLY = PSN_FIRST - 2;
constexpr int PSN_RESET = PSN_FIRST - 3;
constexpr LRESULT PSNRET_NOERROR = 0;
constexpr LRESULT PSNRET_INVALID = 1;

struct NMHDR {
  HWND hwndFrom = nullptr;
  std::uintptr_t idFrom = 0;
  int code = 0;
};

constexpr WPARAM MAKEWPARAM(int low, int high)
{
  return (static_cast<WPARAM>(low) & 0xFFFF) | ((static_cast<WPARAM>(high) & 0xFFFF) << 16);
}
constexpr int LOWORD(WPARAM w) { return static_cast<int>(w & 0xFFFF); }
constexpr int HIWORD(WPARAM w) { return static_cast<int>((w >> 16) & 0xFFFF); }

// Routines an extension calls on the shell's windows; each answers false or
// 0 for a null window.
LRESULT SendMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
HWND GetParent(HWND window);
bool SetDlgItemTextW(HWND dialog, int id, const std::u16string &text);
// Copies at most max - 1 code units of the control's text and a terminator
// into buffer (a pair that would be split is left out); the units copied.
UINT GetDlgItemTextW(HWND dialog, int id, char16_t *buffer, int max);
LPARAM GetWindowLongPtr(HWND window, int index);
void SetWindowLongPtr(HWND window, int index, LPARAM value);
// What the user may type into an edit: at most bytes of UTF-8, so that what
// is typed fits the field it goes to (a longer typed or pasted text loses
// what was put in last). Text the procedure sets is not cut.
bool SetDlgItemLimit(HWND dialog, int id, std::size_t bytes);

constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_ICONERROR = 0x0010;
constexpr UINT MB_ICONWARNING = 0x0030;
constexpr UINT MB_ICONINFORMATION = 0x0040;
constexpr int IDOK = 1;
// A message box with one OK button over window's sheet (texts in UTF-8);
// IDOK once it is closed, 0 for a null window.
int MessageBox(HWND window, const std::string &text, const std::string &caption, UINT type);

// --- Property pages ---

struct PROPSHEETPAGE;
using DLGPROC = bool (*)(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
using LPFNPSPCALLBACK = UINT (*)(HWND dialog, UINT msg, PROPSHEETPAGE *page);

constexpr DWORD PSP_USETITLE = 0x0008;
constexpr DWORD PSP_USEREFPARENT = 0x0040;
constexpr DWORD PSP_USECALLBACK = 0x0080;
constexpr UINT PSPCB_RELEASE = 1;
constexpr UINT PSPCB_CREATE = 2;

struct PROPSHEETPAGE {
  DWORD dwSize = 48;
  DWORD dwFlags = 0;
  int pszTemplate = 0;                        // the resource's id
  const TDialogResource *pResource = nullptr;  // and the resource itself
  std::string pszTitle;
  DLGPROC pfnDlgProc = nullptr;
  LPARAM lParam = 0;
  LPFNPSPCALLBACK pfnCallback = nullptr;
  RefCount *pcRefParent = nullptr;  // held while the page lives (PSP_USEREFPARENT)
};

// A page the shell can show: the record, kept until the page is destroyed.
struct TPropSheetPage {
  PROPSHEETPAGE page;
};

// A new page from the record (its reference on pcRefParent taken); nullptr
// when the memory is not there.
HPROPSHEETPAGE CreatePropertySheetPage(const PROPSHEETPAGE &page);
// Calls the page callback with PSPCB_RELEASE (PSP_USECALLBACK), drops the
// reference on pcRefParent and frees the page.
bool DestroyPropertySheetPage(HPROPSHEETPAGE page);

}  // namespace qiv::platform
