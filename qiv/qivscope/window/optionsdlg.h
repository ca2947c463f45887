// The options dialog: the explorer's settings on five pages, and the pure
// rules that turn the report's export terms into the dialog's ordered list
// and back.
#pragma once

#include <QDialog>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace qiv {

class TReorderCheckListBox;

// A metadata term of the report list and whether it is exported.
struct TReportTerm {
  std::string term;  // qualified name such as "dc:title"
  bool checked = false;
};

// The field indexes the "export" setting text lists, in its order: each
// comma-separated decimal value from 1 to 19, blanks around it allowed; any
// other value is dropped.
std::vector<int> ReportTermIndexes(std::string_view text);

// The exported fields of text (ReportTermIndexes) ticked first in their order, then every other field, in index
// order, cleared.
std::vector<TReportTerm> ReportTermsFromText(const std::string &text);

// The indexes of the ticked terms in list order, comma-separated.
std::string ReportTermsToText(const std::vector<TReportTerm> &terms);

class TOptionsDlg : public QDialog {
  Q_OBJECT

public:
  explicit TOptionsDlg(QWidget *parent = nullptr);

  QTabWidget *PageControl;
  QCheckBox *CheckBoxExtractInfo;
  QLineEdit *EditMagicDbFileName;
  QPushButton *ButtonBrowseForMagicDb;
  QCheckBox *CheckBoxKeepFileDates;
  QCheckBox *CheckBoxCreateBackups;
  QCheckBox *CheckBoxDebug;
  QListWidget *CheckListBoxColumns;
  QCheckBox *CheckBoxBasicSearchFilenames;
  QCheckBox *CheckBoxBasicSearchDates;
  QCheckBox *CheckBoxBasicSearchCreators;
  QCheckBox *CheckBoxBasicSearchTitles;
  QCheckBox *CheckBoxBasicSearchCaseSensitive;
  QLineEdit *EditorApplication;
  QLineEdit *EditorParameters;
  QPushButton *ButtonBrowseForEditorApplication;
  QRadioButton *RadioButtonRelativePaths;
  QRadioButton *RadioButtonAbsolutePaths;
  QGroupBox *GroupBoxReports;
  TReorderCheckListBox *ReorderList;
  QPushButton *ButtonOK;
  QPushButton *ButtonCancel;
  QPushButton *ButtonHelp;

  // The column list's item of title (exact), or nullptr.
  QListWidgetItem *ColumnItem(const QString &title) const;
  void SetReportTerms(const std::vector<TReportTerm> &terms);
  std::vector<TReportTerm> ReportTerms() const;

public slots:
  void ButtonBrowseForMagicDbClick();
  void ButtonBrowseForEditorApplicationClick();

private:
  QWidget *GeneralPage();
  QWidget *ViewPage();
  QWidget *SearchPage();
  QWidget *EditorPage();
  QWidget *ReportsPage();
};

}  // namespace qiv
