/*
 * Builds each property page as a Qt widget from its dialog resource and runs the page's dialog
 * procedure against it, turning Qt events into the messages a procedure expects. TPropertySheet
 * makes one TDialogPage per page record and adds it as a tab, and only then sends each page
 * WM_INITDIALOG. Edits reach the procedure as WM_COMMAND with EN_CHANGE. The OK, Apply and Cancel
 * buttons become PSN_KILLACTIVE, PSN_APPLY and PSN_RESET notifications. The page object keeps the
 * procedure's long values (DWLP_USER and DWLP_MSGRESULT), and the message result is read from
 * msgResult_ after each dispatch. Byte limits on edits are kept by cutting whole UTF-8 characters
 * after each change.
 */
#include "platform/dialogs/propertysheet.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>

namespace qiv::platform {

namespace {

// Dialog units of a font: a quarter of its average character width
// horizontally, an eighth of its height vertically.
struct TDialogUnits {
  // baseX is the average character width in pixels, baseY the font's height.
  int baseX, baseY;
  // Rounds to the nearest pixel: with baseX 7, 10 units give (70 + 2) / 4 = 18.
  int X(int units) const { return (units * baseX + 2) / 4; }
  // With baseY 15, 10 units give (150 + 4) / 8 = 19.
  int Y(int units) const { return (units * baseY + 4) / 8; }
};

TDialogUnits UnitsOf(const QFont &font)
{
  const QFontMetrics metrics(font);
  const int width = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // The width of the 52 letters over 26 is twice the average width, halved with rounding. A width
  // of 364 gives 364 / 26 = 14, then (14 + 1) / 2 = 7.
  return {(width / 26 + 1) / 2, metrics.height()};
}

QString FromWide(const std::u16string &text)
{
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string ToWide(const QString &text)
{
  // QString already holds UTF-16, so its units are copied as they are, with the size in code
  // units.
  return std::u16string(reinterpret_cast<const char16_t *>(text.utf16()), static_cast<std::size_t>(text.size()));
}

// The UTF-8 bytes of the character that starts at text[i], and its code units.
std::pair<qsizetype, qsizetype> CharAt(const QString &text, qsizetype i)
{
  const char16_t c = text[i].unicode();
  // Only a high surrogate followed by a low one counts as one 4-byte character. A lone surrogate
  // is measured as a 3-byte unit of its own, and any other unit takes 1, 2 or 3 bytes by its
  // value.
  if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
    return {4, 2};
  return {c < 0x80 ? 1 : c < 0x800 ? 2 : 3, 1};
}

// text cut to at most limit UTF-8 bytes, whole characters only: what does
// not fit goes from just before pos (what was typed or pasted last), the rest
// from the end; pos follows. False when text fits.
bool CutToBytes(QString &text, qsizetype &pos, std::size_t limit)
{
  std::vector<qsizetype> starts;  // where each character starts
  qsizetype total = 0;
  // One pass records where each character starts and totals the UTF-8 size.
  for (qsizetype i = 0; i < text.size();) {
    const auto [bytes, units] = CharAt(text, i);
    starts.push_back(i);
    total += bytes;
    i += units;
  }
  if (static_cast<std::size_t>(total) <= limit)
    return false;
  auto bytesOf = [&](qsizetype from, qsizetype to) { return QStringView(text).mid(from, to - from).toUtf8().size(); };
  // Example: text "abcXYZ", limit 4, pos 6. The total is 6 and the excess 2. Z and then Y are cut,
  // giving "abcX" with pos 4.
  qsizetype excess = total - static_cast<qsizetype>(limit);
  // Whole characters before pos, last first, until the excess is gone.
  auto at = std::upper_bound(starts.begin(), starts.end(), pos);
  qsizetype from = pos;
  while (excess > 0 && at != starts.begin()) {
    --at;
    // Each step measures one whole character, so the excess may drop below zero, but no character
    // is split.
    excess -= bytesOf(*at, from);
    from = *at;
  }
  text.remove(from, pos - from);
  pos = from;
  // The characters before pos were not enough, so the rest goes from the end, keeping a surrogate
  // pair together.
  if (excess > 0) {
    qsizetype end = text.size();
    while (excess > 0 && end > 0) {
      qsizetype start = end - 1;
      if (start > 0 && text[start].isLowSurrogate() && text[start - 1].isHighSurrogate())
        --start;
      excess -= bytesOf(start, end);
      end = start;
    }
    text.truncate(end);
    // The cursor may now lie past the shortened text.
    pos = std::min(pos, end);
  }
  return true;
}

}  // namespace

// --- TDialogPage ---

TDialogPage::TDialogPage(TPropertySheet &sheet, HPROPSHEETPAGE page) : sheet_(sheet), page_(page)
{
  // A page without a resource stays an empty widget, but its procedure is still dispatched to.
  if (page_->page.pResource)
    Build(*page_->page.pResource);
}

void TDialogPage::Build(const TDialogResource &resource)
{
  QFont font(QString::fromStdString(resource.fontName));
  font.setPointSize(resource.fontSize);
  setFont(font);
  // The font is set before the units are taken from it, because every size is in dialog units of
  // that font.
  const TDialogUnits units = UnitsOf(font);
  setFixedSize(units.X(resource.cx), units.Y(resource.cy));
  for (const TDialogControl &control : resource.controls) {
    const QString text = QString::fromStdString(control.text);
    QWidget *widget = nullptr;
    switch (control.kind) {
    case TControlKind::Static:
      widget = new QLabel(text, this);
      break;
    case TControlKind::Edit: {
      auto *edit = new QLineEdit(text, this);
      // The id is captured by value, so each edit reports its own control.
      QObject::connect(edit, &QLineEdit::textChanged, this, [this, id = control.id] { Edited(id); });
      widget = edit;
      break;
    }
    case TControlKind::MultiLineEdit: {
      auto *edit = new QPlainTextEdit(text, this);
      QObject::connect(edit, &QPlainTextEdit::textChanged, this, [this, id = control.id] { Edited(id); });
      widget = edit;
      break;
    }
    case TControlKind::CheckBox:
      widget = new QCheckBox(text, this);
      break;
    }
    widget->setGeometry(units.X(control.x), units.Y(control.y), units.X(control.cx), units.Y(control.cy));
    widget->setEnabled(!control.disabled);
    // The object name carries the id, as in "control1001" for id 1001.
    widget->setObjectName(QStringLiteral("control%1").arg(control.id));
    controls_[control.id] = widget;
  }
}

void TDialogPage::Edited(int id)
{
  // Text put by SetItemText, and the cut below, come back here through textChanged; they end here
  // without a cut or a notification.
  if (settingText_)
    return;
  QWidget *control = Control(id);
  if (const auto limit = limits_.find(id); limit != limits_.end()) {
    settingText_ = true;  // the cut is part of this edit
    if (auto *edit = qobject_cast<QLineEdit *>(control)) {
      QString text = edit->text();
      qsizetype pos = edit->cursorPosition();
      // setText puts the cursor at the end, so it is moved back to pos.
      if (CutToBytes(text, pos, limit->second)) {
        edit->setText(text);
        edit->setCursorPosition(static_cast<int>(pos));
      }
    } else if (auto *memo = qobject_cast<QPlainTextEdit *>(control)) {
      QString text = memo->toPlainText();
      qsizetype pos = memo->textCursor().position();
      if (CutToBytes(text, pos, limit->second)) {
        // setPlainText also moves the cursor, so a copy of the cursor is placed at pos and set
        // back.
        memo->setPlainText(text);
        QTextCursor cursor = memo->textCursor();
        cursor.setPosition(static_cast<int>(pos));
        memo->setTextCursor(cursor);
      }
    }
    settingText_ = false;
  }
  // Every user change is told, whether it was cut or not: the id goes in the low word, EN_CHANGE
  // in the high word, and the widget in lParam.
  Dispatch(WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), reinterpret_cast<LPARAM>(control));
}

QWidget *TDialogPage::Control(int id) const
{
  const auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

std::vector<int> TDialogPage::ControlIds() const
{
  std::vector<int> ids;
  for (const auto &[id, widget] : controls_)
    ids.push_back(id);
  return ids;
}

bool TDialogPage::Dispatch(UINT msg, WPARAM wParam, LPARAM lParam)
{
  // Reset before each call, so a procedure that sets no result leaves 0.
  msgResult_ = 0;
  // Without a procedure nothing is handled and false comes back.
  return page_->page.pfnDlgProc && page_->page.pfnDlgProc(this, msg, wParam, lParam);
}

LRESULT TDialogPage::Notify(int code)
{
  NMHDR header{&sheet_, 0, code};
  // Only a procedure that handled the notification has its result returned; otherwise 0, which
  // ApplyAll reads as consent.
  return Dispatch(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header)) ? msgResult_ : 0;
}

void TDialogPage::Initialise()
{
  // The procedure gets the page's own record, as a page's WM_INITDIALOG carries it.
  Dispatch(WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(&page_->page));
}

LRESULT TDialogPage::SendMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
  return Dispatch(msg, wParam, lParam) ? msgResult_ : 0;
}

TWindow *TDialogPage::Parent()
{
  return &sheet_;
}

bool TDialogPage::SetItemText(int id, const std::u16string &text)
{
  QWidget *control = Control(id);
  // Set for every kind of control, so that an edit does not report this text as a user's change or
  // cut it.
  settingText_ = true;
  bool done = true;
  if (auto *edit = qobject_cast<QLineEdit *>(control))
    edit->setText(FromWide(text));
  else if (auto *memo = qobject_cast<QPlainTextEdit *>(control))
    memo->setPlainText(FromWide(text));
  else if (auto *label = qobject_cast<QLabel *>(control))
    label->setText(FromWide(text));
  else if (auto *check = qobject_cast<QCheckBox *>(control))
    check->setText(FromWide(text));
  else
    done = false;
  settingText_ = false;
  return done;
}

bool TDialogPage::GetItemText(int id, std::u16string &text)
{
  QWidget *control = Control(id);
  if (auto *edit = qobject_cast<QLineEdit *>(control))
    text = ToWide(edit->text());
  else if (auto *memo = qobject_cast<QPlainTextEdit *>(control))
    text = ToWide(memo->toPlainText());
  else if (auto *label = qobject_cast<QLabel *>(control))
    text = ToWide(label->text());
  else if (auto *check = qobject_cast<QCheckBox *>(control))
    text = ToWide(check->text());
  else
    return false;
  return true;
}

LPARAM TDialogPage::GetLong(int index)
{
  // Only these two indices are kept; any other index reads 0, and SetLong drops writes to it.
  return index == DWLP_USER ? user_ : index == DWLP_MSGRESULT ? msgResult_ : 0;
}

void TDialogPage::SetLong(int index, LPARAM value)
{
  if (index == DWLP_USER)
    user_ = value;
  else if (index == DWLP_MSGRESULT)
    msgResult_ = value;
}

bool TDialogPage::LimitItemText(int id, std::size_t bytes)
{
  QWidget *control = Control(id);
  // Limits apply only to the two edit kinds, which Edited cuts. An unknown id gives null, which
  // casts to neither, so it also gives false.
  if (!qobject_cast<QLineEdit *>(control) && !qobject_cast<QPlainTextEdit *>(control))
    return false;
  // The limit is applied on the next edit; text already longer is not cut now.
  limits_[id] = bytes;
  return true;
}

void TDialogPage::ShowMessage(const std::string &caption, const std::string &text, UINT type)
{
  sheet_.ShowMessage(caption, text, type);
}

// --- TPropertySheet ---

TPropertySheet::TPropertySheet(const QString &caption, std::vector<HPROPSHEETPAGE> pages, QWidget *parent)
    : QDialog(parent), tabs_(new QTabWidget(this)),
      buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this))
{
  setWindowTitle(caption);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  layout->addWidget(buttons_);
  // The dialog takes a fixed size from its contents, which are the pages' fixed sizes.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // Apply stays disabled until a page sends PSM_CHANGED.
  ApplyButton()->setEnabled(false);
  for (HPROPSHEETPAGE page : pages) {
    auto *widget = new TDialogPage(*this, page);
    pages_.push_back(widget);
    tabs_->addTab(widget, QString::fromStdString(page->page.pszTitle));
  }
  // All pages are built and tabbed before any is initialised, so a procedure handling
  // WM_INITDIALOG finds every page in place.
  for (TDialogPage *page : pages_)
    page->Initialise();
  // The sheet takes its fixed size now, before it has a window: fixing the
  // size of a window already made asks the platform to pass the limits on,
  // which the offscreen platform cannot, and says so on the standard error.
  layout->activate();
  // OK closes the sheet only when ApplyAll succeeds; a refusing page keeps it open.
  connect(OkButton(), &QPushButton::clicked, this, [this] {
    if (ApplyAll())
      accept();
  });
  connect(ApplyButton(), &QPushButton::clicked, this, [this] { ApplyAll(); });
  connect(CancelButton(), &QPushButton::clicked, this, [this] {
    // Every page hears PSN_RESET, and the sheet closes whatever the pages answer.
    for (TDialogPage *page : pages_)
      page->Notify(PSN_RESET);
    reject();
  });
}

TPropertySheet::~TPropertySheet()
{
  // Each page window goes first, then its record with the release callback.
  for (TDialogPage *page : pages_) {
    // The record is taken before delete, since the page is gone afterwards.
    const HPROPSHEETPAGE record = page->Page();
    delete page;
    DestroyPropertySheetPage(record);
  }
}

QPushButton *TPropertySheet::OkButton() const
{
  return buttons_->button(QDialogButtonBox::Ok);
}

QPushButton *TPropertySheet::CancelButton() const
{
  return buttons_->button(QDialogButtonBox::Cancel);
}

QPushButton *TPropertySheet::ApplyButton() const
{
  return buttons_->button(QDialogButtonBox::Apply);
}

LRESULT TPropertySheet::SendMessage(UINT msg, WPARAM, LPARAM)
{
  // Only these two messages act, and wParam and lParam are ignored. Any message gives 0.
  if (msg == PSM_CHANGED)
    ApplyButton()->setEnabled(true);
  else if (msg == PSM_CANCELTOCLOSE)
    CancelButton()->setText(tr("Close"));
  return 0;
}

void TPropertySheet::ShowMessage(const std::string &caption, const std::string &text, UINT type)
{
  const QString title = QString::fromStdString(caption), message = QString::fromStdString(text);
  if (messageHandler_) {
    messageHandler_(type, title, message);
    return;
  }
  // MB_ICONERROR and MB_ICONWARNING sit in the 0xF0 bits of the type; any other icon, or none,
  // shows as information.
  const UINT icon = type & 0xF0;
  if (icon == MB_ICONERROR)
    QMessageBox::critical(this, title, message);
  else if (icon == MB_ICONWARNING)
    QMessageBox::warning(this, title, message);
  else
    QMessageBox::information(this, title, message);
}

bool TPropertySheet::ApplyAll()
{
  // Only the visible page is asked to let go. A nonzero answer stops everything before any page
  // applies.
  if (TDialogPage *active = pages_.empty() ? nullptr : pages_.at(static_cast<std::size_t>(tabs_->currentIndex())))
    if (active->Notify(PSN_KILLACTIVE) != 0)
      return false;  // the page keeps the focus
  // Pages apply in tab order. The first that answers PSNRET_INVALID stops the rest, and Apply
  // stays enabled.
  for (TDialogPage *page : pages_)
    if (page->Notify(PSN_APPLY) == PSNRET_INVALID)
      return false;
  ApplyButton()->setEnabled(false);
  return true;
}

}  // namespace qiv::platform
