#include "platform/dialogs/propertysheet.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace qiv::platform {

namespace {

// Dialog units of a font: a quarter of its average character width
// horizontally, an eighth of its height vertically.
struct TDialogUnits {
  int baseX, baseY;
  int X(int units) const { return (units * baseX + 2) / 4; }
  int Y(int units) const { return (units * baseY + 4) / 8; }
};

TDialogUnits UnitsOf(const QFont &font)
{
  const QFontMetrics metrics(font);
  const int width = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return {(width / 26 + 1) / 2, metrics.height()};
}

QString FromWide(const std::u16string &text)
{
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string ToWide(const QString &text)
{
  return std::u16string(reinterpret_cast<const char16_t *>(text.utf16()), static_cast<std::size_t>(text.size()));
}

}  // namespace

// --- TDialogPage ---

TDialogPage::TDialogPage(TPropertySheet &sheet, HPROPSHEETPAGE page) : sheet_(sheet), page_(page)
{
  if (page_->page.pResource)
    Build(*page_->page.pResource);
}

void TDialogPage::Build(const TDialogResource &resource)
{
  QFont font(QString::fromStdString(resource.fontName));
  font.setPointSize(resource.fontSize);
  setFont(font);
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
      QObject::connect(edit, &QLineEdit::textChanged, this, [this, id = control.id] {
        if (!settingText_)
          Dispatch(WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), reinterpret_cast<LPARAM>(Control(id)));
      });
      widget = edit;
      break;
    }
    case TControlKind::MultiLineEdit: {
      auto *edit = new QPlainTextEdit(text, this);
      QObject::connect(edit, &QPlainTextEdit::textChanged, this, [this, id = control.id] {
        if (!settingText_)
          Dispatch(WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), reinterpret_cast<LPARAM>(Control(id)));
      });
      widget = edit;
      break;
    }
    case TControlKind::CheckBox:
      widget = new QCheckBox(text, this);
      break;
    }
    widget->setGeometry(units.X(control.x), units.Y(control.y), units.X(control.cx), units.Y(control.cy));
    widget->setEnabled(!control.disabled);
    widget->setObjectName(QStringLiteral("control%1").arg(control.id));
    controls_[control.id] = widget;
  }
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
  msgResult_ = 0;
  return page_->page.pfnDlgProc && page_->page.pfnDlgProc(this, msg, wParam, lParam);
}

LRESULT TDialogPage::Notify(int code)
{
  NMHDR header{&sheet_, 0, code};
  return Dispatch(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header)) ? msgResult_ : 0;
}

void TDialogPage::Initialise()
{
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
  return index == DWLP_USER ? user_ : index == DWLP_MSGRESULT ? msgResult_ : 0;
}

void TDialogPage::SetLong(int index, LPARAM value)
{
  if (index == DWLP_USER)
    user_ = value;
  else if (index == DWLP_MSGRESULT)
    msgResult_ = value;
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
  layout->setSizeConstraint(QLayout::SetFixedSize);
  ApplyButton()->setEnabled(false);
  for (HPROPSHEETPAGE page : pages) {
    auto *widget = new TDialogPage(*this, page);
    pages_.push_back(widget);
    tabs_->addTab(widget, QString::fromStdString(page->page.pszTitle));
  }
  for (TDialogPage *page : pages_)
    page->Initialise();
  connect(OkButton(), &QPushButton::clicked, this, [this] {
    if (ApplyAll())
      accept();
  });
  connect(ApplyButton(), &QPushButton::clicked, this, [this] { ApplyAll(); });
  connect(CancelButton(), &QPushButton::clicked, this, [this] {
    for (TDialogPage *page : pages_)
      page->Notify(PSN_RESET);
    reject();
  });
}

TPropertySheet::~TPropertySheet()
{
  // Each page window goes first, then its record with the release callback.
  for (TDialogPage *page : pages_) {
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
  if (msg == PSM_CHANGED)
    ApplyButton()->setEnabled(true);
  else if (msg == PSM_CANCELTOCLOSE)
    CancelButton()->setText(tr("Close"));
  return 0;
}

bool TPropertySheet::ApplyAll()
{
  if (TDialogPage *active = pages_.empty() ? nullptr : pages_.at(static_cast<std::size_t>(tabs_->currentIndex())))
    if (active->Notify(PSN_KILLACTIVE) != 0)
      return false;  // the page keeps the focus
  for (TDialogPage *page : pages_)
    if (page->Notify(PSN_APPLY) == PSNRET_INVALID)
      return false;
  ApplyButton()->setEnabled(false);
  return true;
}

}  // namespace qiv::platform
