/*
 * Builds the five-page options dialog and converts the report export setting between its
 * comma-separated index text and the ordered, ticked term list that the Reports page edits.
 * ReportTermsFromText parses the text with ReportTermIndexes and gives the list that
 * SetReportTerms loads. ReportTerms reads the list back in its current order, and
 * ReportTermsToText writes the indexes of the ticked terms. The dialog loads no settings itself:
 * it builds the controls, wires the two browse buttons and exposes every control as a public
 * pointer.
 */
#include "qiv/qivscope/window/optionsdlg.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <charconv>

#include "filelib/filebase.h"
#include "filelib/filevalidation.h"
#include "qiv/qivscope/columns.h"
#include "qiv/qivscope/window/dialogframe.h"
#include "qiv/qivscope/window/reorderchecklistbox.h"

namespace qiv {

namespace {

// Strips only space characters at both ends. Tabs and other blanks stay, and FieldIndex then
// rejects the value.
std::string_view Trim(std::string_view s)
{
  while (!s.empty() && s.front() == ' ')
    s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ')
    s.remove_suffix(1);
  return s;
}

// A field index 1 to 19 written in decimal, else 0.
int FieldIndex(std::string_view value)
{
  int index = 0;
  // from_chars must consume the whole value. "3x" stops after the 3 and is rejected, an empty
  // value fails with an error, and "-2" parses but falls outside the range below.
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), index);
  if (error != std::errc() || end != value.data() + value.size())
    return 0;
  // Keeps every result within 1 to FILE_MAX_METADATA_ELEMENTS, the range ReportTermsFromText
  // indexes metadata_terms and its own table with.
  return index >= 1 && index <= FILE_MAX_METADATA_ELEMENTS ? index : 0;
}

// Decodes with an explicit length, so the view need not be null-terminated.
QString Text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Created as a child of parent, so it is deleted with the page.
QCheckBox *CheckBox(const QString &caption, const QString &hint, QWidget *parent)
{
  auto *box = new QCheckBox(caption, parent);
  box->setToolTip(hint);
  return box;
}

}  // namespace

std::vector<int> ReportTermIndexes(std::string_view text)
{
  std::vector<int> indexes;
  // Splits one comma-separated piece at a time. " 3, x,20 ,1" gives 3, drops "x" and 20 (above the
  // limit), then gives 1, so the result is {3, 1}. Empty pieces, as in "1,,2", are dropped.
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    if (const int index = FieldIndex(Trim(text.substr(0, comma))); index > 0)
      indexes.push_back(index);
    // With no comma left the whole rest was the last piece and the loop ends. A trailing comma
    // leaves an empty rest, which also ends it.
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  return indexes;
}

std::vector<TReportTerm> ReportTermsFromText(const std::string &text)
{
  std::vector<TReportTerm> terms;
  // Indexed directly by field number, so slot 0 is unused. It marks the fields already placed, so
  // the second pass adds each remaining field once.
  std::vector<bool> listed(FILE_MAX_METADATA_ELEMENTS + 1, false);
  // Ticked terms keep the text's order. An index repeated in the text adds one ticked term per
  // occurrence.
  for (const int index : ReportTermIndexes(text)) {
    terms.push_back({std::string(metadata_terms[static_cast<std::size_t>(index)]), true});
    listed[static_cast<std::size_t>(index)] = true;
  }
  // Example: text "3,1" yields term 3 and term 1 ticked, then terms 2, 4, 5 and on up to the
  // limit, cleared.
  for (int index = 1; index <= FILE_MAX_METADATA_ELEMENTS; ++index) {
    if (!listed[static_cast<std::size_t>(index)])
      terms.push_back({std::string(metadata_terms[static_cast<std::size_t>(index)]), false});
  }
  return terms;
}

std::string ReportTermsToText(const std::vector<TReportTerm> &terms)
{
  std::string text;
  for (const TReportTerm &term : terms) {
    // The index comes from the term's qualified name, so the text follows list order, not index
    // order.
    if (term.checked)
      text += std::to_string(MetadataTermsToIndex(term.term)) + ",";
  }
  // Each ticked term appended an index and a comma. Dropping the last character removes the
  // trailing comma, so "3,1," becomes "3,1". With nothing ticked the text stays empty.
  if (!text.empty())
    text.pop_back();
  return text;
}

TOptionsDlg::TOptionsDlg(QWidget *parent) : QDialog(parent)
{
  setWindowTitle("Options");
  // Each page builder creates its controls and sets the public pointers, so all of them must run
  // before the dialog is used.
  PageControl = new QTabWidget(this);
  PageControl->addTab(GeneralPage(), "General");
  PageControl->addTab(ViewPage(), "View");
  PageControl->addTab(SearchPage(), "Search");
  PageControl->addTab(EditorPage(), "Editor");
  PageControl->addTab(ReportsPage(), "Reports");

  // FrameTabbedDialog frames the tab widget with the dialog buttons and hands the buttons back for
  // the public pointers.
  const TDialogButtons buttons = FrameTabbedDialog(*this, PageControl);
  ButtonOK = buttons.OK;
  ButtonCancel = buttons.Cancel;
  ButtonHelp = buttons.Help;
  resize(480, 400);
}

QWidget *TOptionsDlg::GeneralPage()
{
  auto *page = new QWidget;
  auto *layout = new QGridLayout(page);
  CheckBoxExtractInfo = CheckBox("Use and update database",
                                 "Indicates if resources that are not in the QIV database should be analyzed and "
                                 "their entries to the database automatically.",
                                 page);
  EditMagicDbFileName = new QLineEdit(page);
  ButtonBrowseForMagicDb = new QPushButton("..", page);
  ButtonBrowseForMagicDb->setFixedWidth(32);
  CheckBoxKeepFileDates = CheckBox("Do not modify access time of files when extracting data",
                                   "This indicates if the access time of the file shall be kept, even if it is read "
                                   "by qivscope.",
                                   page);
  CheckBoxCreateBackups = CheckBox("Create backups of modified files",
                                   "If internal file metadata modification is supported, this indicates if a backup "
                                   "is created before modifying the file.",
                                   page);
  CheckBoxDebug = CheckBox("Debug logging", "Enabled logging of scanned ressources (in configuration directory)", page);
  // Full-width rows span both grid columns. Row 2 puts the text field in column 0 and the narrow
  // browse button in column 1.
  layout->addWidget(CheckBoxExtractInfo, 0, 0, 1, 2);
  layout->addWidget(new QLabel("Magic database filename", page), 1, 0, 1, 2);
  layout->addWidget(EditMagicDbFileName, 2, 0);
  layout->addWidget(ButtonBrowseForMagicDb, 2, 1);
  layout->addWidget(CheckBoxKeepFileDates, 3, 0, 1, 2);
  layout->addWidget(CheckBoxCreateBackups, 4, 0, 1, 2);
  layout->addWidget(CheckBoxDebug, 5, 0, 1, 2);
  // The stretch on the empty row below pushes the controls to the top of the page.
  layout->setRowStretch(6, 1);
  connect(ButtonBrowseForMagicDb, &QPushButton::clicked, this, &TOptionsDlg::ButtonBrowseForMagicDbClick);
  return page;
}

QWidget *TOptionsDlg::ViewPage()
{
  auto *page = new QWidget;
  auto *layout = new QVBoxLayout(page);
  CheckListBoxColumns = new QListWidget(page);
  // With sorting on, items are ordered by title rather than by Columninfo order. That is why
  // ColumnItem finds a column by title, not by row.
  CheckListBoxColumns->setSortingEnabled(true);
  for (const TColumnInfo &column : Columninfo) {
    auto *item = new QListWidgetItem(Text(column.LongTitle), CheckListBoxColumns);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // Every item starts unchecked. Nothing here ticks the items from settings.
    item->setCheckState(Qt::Unchecked);
  }
  layout->addWidget(CheckListBoxColumns);
  return page;
}

QWidget *TOptionsDlg::SearchPage()
{
  auto *page = new QWidget;
  auto *layout = new QVBoxLayout(page);
  auto *group = new QGroupBox("Basic search", page);
  auto *inner = new QVBoxLayout(group);
  CheckBoxBasicSearchFilenames = new QCheckBox("Search filenames", group);
  CheckBoxBasicSearchDates = new QCheckBox("Search date", group);
  CheckBoxBasicSearchCreators = new QCheckBox("Search creator", group);
  CheckBoxBasicSearchTitles = new QCheckBox("Search titles", group);
  CheckBoxBasicSearchCaseSensitive = new QCheckBox("Case Sensitive", group);
  for (QCheckBox *box : {CheckBoxBasicSearchFilenames, CheckBoxBasicSearchDates, CheckBoxBasicSearchCreators,
                         CheckBoxBasicSearchTitles, CheckBoxBasicSearchCaseSensitive})
    inner->addWidget(box);
  layout->addWidget(group);
  layout->addStretch();
  return page;
}

QWidget *TOptionsDlg::EditorPage()
{
  auto *page = new QWidget;
  auto *layout = new QGridLayout(page);
  EditorApplication = new QLineEdit(page);
  EditorParameters = new QLineEdit(page);
  ButtonBrowseForEditorApplication = new QPushButton("..", page);
  ButtonBrowseForEditorApplication->setFixedWidth(32);
  layout->addWidget(new QLabel("Editor application", page), 0, 0, 1, 2);
  layout->addWidget(EditorApplication, 1, 0);
  layout->addWidget(ButtonBrowseForEditorApplication, 1, 1);
  layout->addWidget(new QLabel("Editor parameters", page), 2, 0, 1, 2);
  layout->addWidget(EditorParameters, 3, 0);
  layout->setRowStretch(4, 1);
  connect(ButtonBrowseForEditorApplication, &QPushButton::clicked, this,
          &TOptionsDlg::ButtonBrowseForEditorApplicationClick);
  return page;
}

QWidget *TOptionsDlg::ReportsPage()
{
  auto *page = new QWidget;
  auto *layout = new QHBoxLayout(page);
  auto *paths = new QGroupBox("Paths", page);
  auto *inner = new QVBoxLayout(paths);
  RadioButtonRelativePaths = new QRadioButton("Relative paths", paths);
  RadioButtonAbsolutePaths = new QRadioButton("Absolute paths", paths);
  inner->addWidget(RadioButtonRelativePaths);
  inner->addWidget(RadioButtonAbsolutePaths);
  inner->addStretch();
  GroupBoxReports = new QGroupBox("Complex Report Options", page);
  // The reorder list is placed with fixed geometry inside the group box instead of through a
  // layout. The minimum size keeps the group large enough to show it.
  GroupBoxReports->setMinimumSize(178, 194);
  ReorderList = new TReorderCheckListBox(GroupBoxReports);
  ReorderList->setGeometry(12, 32, 154, 150);
  layout->addWidget(paths);
  layout->addWidget(GroupBoxReports);
  layout->addStretch();
  return page;
}

// Linear search by exact title. A title not in Columninfo finds nothing.
QListWidgetItem *TOptionsDlg::ColumnItem(const QString &title) const
{
  for (int i = 0; i < CheckListBoxColumns->count(); ++i) {
    if (CheckListBoxColumns->item(i)->text() == title)
      return CheckListBoxColumns->item(i);
  }
  return nullptr;
}

void TOptionsDlg::SetReportTerms(const std::vector<TReportTerm> &terms)
{
  // Clearing first makes a second load replace the list rather than add to it. Items go in the
  // given order with their ticks.
  ReorderList->clear();
  for (const TReportTerm &term : terms)
    ReorderList->AddItem(QString::fromStdString(term.term), term.checked);
}

std::vector<TReportTerm> TOptionsDlg::ReportTerms() const
{
  std::vector<TReportTerm> terms;
  // Reads rows top to bottom, so the terms come back in the list's current order. Only a Checked
  // state counts as ticked.
  for (int i = 0; i < ReorderList->count(); ++i) {
    const QListWidgetItem *item = ReorderList->item(i);
    terms.push_back({item->text().toStdString(), item->checkState() == Qt::Checked});
  }
  return terms;
}

void TOptionsDlg::ButtonBrowseForMagicDbClick()
{
  // Starts at the current text's location. A cancelled dialog returns an empty name, which leaves
  // the field unchanged.
  const QString name = QFileDialog::getOpenFileName(this, {}, EditMagicDbFileName->text(), {}, nullptr,
                                                    QFileDialog::ReadOnly);
  if (!name.isEmpty())
    EditMagicDbFileName->setText(name);
}

void TOptionsDlg::ButtonBrowseForEditorApplicationClick()
{
  // Same pattern as the database browse: a cancel keeps the old application path.
  const QString name = QFileDialog::getOpenFileName(this, {}, EditorApplication->text(), {}, nullptr,
                                                    QFileDialog::ReadOnly);
  if (!name.isEmpty())
    EditorApplication->setText(name);
}

}  // namespace qiv
