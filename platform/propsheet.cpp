/*
 * Routes each routine an extension calls to the matching virtual method of TWindow, answering 0,
 * false or nullptr for a null handle. CreatePropertySheetPage and DestroyPropertySheetPage pair a
 * heap-allocated TPropSheetPage with one reference on pcRefParent, which is taken at creation and
 * dropped at destruction.
 */
#include "platform/propsheet.h"

#include <algorithm>

namespace qiv::platform {

LRESULT SendMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
  return window ? window->SendMessage(msg, wParam, lParam) : 0;
}

HWND GetParent(HWND window)
{
  return window ? window->Parent() : nullptr;
}

bool SetDlgItemTextW(HWND dialog, int id, const std::u16string &text)
{
  return dialog && dialog->SetItemText(id, text);
}

UINT GetDlgItemTextW(HWND dialog, int id, char16_t *buffer, int max)
{
  // Without room for the terminator, nothing is written.
  if (!buffer || max <= 0)
    return 0;
  std::u16string text;
  // A null dialog or a missing control leaves text empty, so only the terminator is written.
  if (!dialog || !dialog->GetItemText(id, text))
    text.clear();
  std::size_t count = std::min(text.size(), static_cast<std::size_t>(max - 1));
  // The check applies only when the text was cut: with max 5 and a high surrogate as the 4th unit,
  // count drops from 4 to 3.
  if (count > 0 && count < text.size() && text[count - 1] >= 0xD800 && text[count - 1] <= 0xDBFF)
    --count;  // never half a character
  std::copy_n(text.begin(), count, buffer);
  buffer[count] = 0;
  return static_cast<UINT>(count);
}

LPARAM GetWindowLongPtr(HWND window, int index)
{
  return window ? window->GetLong(index) : 0;
}

void SetWindowLongPtr(HWND window, int index, LPARAM value)
{
  if (window)
    window->SetLong(index, value);
}

bool SetDlgItemLimit(HWND dialog, int id, std::size_t bytes)
{
  return dialog && dialog->LimitItemText(id, bytes);
}

int MessageBox(HWND window, const std::string &text, const std::string &caption, UINT type)
{
  if (!window)
    return 0;
  window->ShowMessage(caption, text, type);
  return IDOK;
}

HPROPSHEETPAGE CreatePropertySheetPage(const PROPSHEETPAGE &page)
{
  try {
    auto *created = new TPropSheetPage{page};
    // The reference is taken only after new succeeded, so a failed allocation returns nullptr
    // without holding one.
    if ((page.dwFlags & PSP_USEREFPARENT) && page.pcRefParent)
      page.pcRefParent->Increment();
    return created;
  } catch (...) {
    return nullptr;
  }
}

bool DestroyPropertySheetPage(HPROPSHEETPAGE page)
{
  if (!page)
    return false;
  PROPSHEETPAGE &record = page->page;
  if ((record.dwFlags & PSP_USECALLBACK) && record.pfnCallback)
    record.pfnCallback(nullptr, PSPCB_RELEASE, &record);
  if ((record.dwFlags & PSP_USEREFPARENT) && record.pcRefParent)
    record.pcRefParent->Decrement();
  delete page;
  return true;
}

}  // namespace qiv::platform
