// The shell's properties dialog on Qt: a sheet of tabs, one per property
// page, each page built from its dialog resource (controls placed in dialog
// units of the resource's font) and driven through its dialog procedure with
// the messages a page expects: initialisation, edit changes, leaving the
// page, apply; and the page callback on release.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <map>
#include <vector>

#include "platform/propsheet.h"

class QDialogButtonBox;
class QPushButton;
class QTabWidget;

namespace qiv::platform {

class TPropertySheet;

// One page: a widget holding the resource's controls, and the window the
// page's dialog procedure talks to.
class TDialogPage : public QWidget, public TWindow {
public:
  TDialogPage(TPropertySheet &sheet, HPROPSHEETPAGE page);

  LRESULT SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  TWindow *Parent() override;
  bool SetItemText(int id, const std::u16string &text) override;
  bool GetItemText(int id, std::u16string &text) override;
  LPARAM GetLong(int index) override;
  void SetLong(int index, LPARAM value) override;
  bool LimitItemText(int id, std::size_t bytes) override;
  void ShowMessage(const std::string &caption, const std::string &text, UINT type) override;

  // The control id (an edit, static or check box), or nullptr.
  QWidget *Control(int id) const;
  // The ids of the page's controls, in increasing order.
  std::vector<int> ControlIds() const;
  HPROPSHEETPAGE Page() const { return page_; }
  // Runs the dialog procedure; its message result is in GetLong(DWLP_MSGRESULT).
  bool Dispatch(UINT msg, WPARAM wParam, LPARAM lParam);
  // Sends a page notification; the procedure's message result.
  LRESULT Notify(int code);
  void Initialise();

private:
  void Build(const TDialogResource &resource);
  // A user's edit of control id: cut to its limit, then told to the procedure.
  void Edited(int id);

  TPropertySheet &sheet_;
  HPROPSHEETPAGE page_;
  std::map<int, QWidget *> controls_;
  std::map<int, std::size_t> limits_;  // UTF-8 bytes an edit takes
  bool settingText_ = false;  // text put by the procedure is no user's edit
  LPARAM msgResult_ = 0, user_ = 0;
};

class TPropertySheet : public QDialog, public TWindow {
public:
  // Takes the pages over: each page window is made and initialised at once;
  // pages are destroyed, with their release callbacks, when the sheet is.
  TPropertySheet(const QString &caption, std::vector<HPROPSHEETPAGE> pages, QWidget *parent = nullptr);
  ~TPropertySheet() override;

  LRESULT SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  TWindow *Parent() override { return nullptr; }
  bool SetItemText(int, const std::u16string &) override { return false; }
  bool GetItemText(int, std::u16string &) override { return false; }
  LPARAM GetLong(int) override { return 0; }
  void SetLong(int, LPARAM) override {}
  bool LimitItemText(int, std::size_t) override { return false; }
  // Through the message handler, else a message box.
  void ShowMessage(const std::string &caption, const std::string &text, UINT type) override;

  // Who shows the pages' messages instead of a message box of the sheet's
  // own: the shell's message sink.
  using TMessageHandler = std::function<void(UINT type, const QString &caption, const QString &text)>;
  void SetMessageHandler(TMessageHandler handler) { messageHandler_ = std::move(handler); }

  int PageCount() const { return static_cast<int>(pages_.size()); }
  TDialogPage *PageAt(int index) const { return pages_.at(index); }
  QPushButton *OkButton() const;
  QPushButton *CancelButton() const;
  QPushButton *ApplyButton() const;

  // What the buttons do: Apply and OK ask the active page to let go and
  // every page to apply; OK then closes the sheet. False when a page refused.
  bool ApplyAll();

private:
  QTabWidget *tabs_;
  QDialogButtonBox *buttons_;
  std::vector<TDialogPage *> pages_;  // owned by the tabs
  TMessageHandler messageHandler_;
};

}  // namespace qiv::platform
