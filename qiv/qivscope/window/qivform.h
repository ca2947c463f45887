// The explorer's main window: the folder tree on the left, the file list of
// the chosen folder on the right, menus, a tool bar and a status bar. The
// list is filled by a listing worker and kept current by the folder watcher
// and a file-operation worker.
#pragma once

#include <QMainWindow>
#include <QString>
#include <array>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QTreeView;
class QTreeWidgetItem;
class QToolBar;

namespace qiv {

class TDirectoryExTreeView;
class TFormProgressBarDialog;

// Operation types of DisplayStatusError.
constexpr int OPERATION_MOVE = 1;
constexpr int OPERATION_COPY = 2;
constexpr int OPERATION_RENAME = 3;
constexpr int OPERATION_ERASE = 4;

// Status bar panels.
constexpr int STATUSBAR_THREAD_ICON_STATUS_IDX = 0;
constexpr int STATUSBAR_THREAD_STATUS_IDX = 1;
constexpr int STATUSBAR_DIR_COUNT_IDX = 2;
constexpr int STATUSBAR_FILE_COUNT_IDX = 3;
constexpr int STATUSBAR_CURRENT_DIR = 4;

// The caption and text of the error box of a failed file operation.
struct TStatusError {
  QString caption;
  QString text;
};
TStatusError StatusErrorText(int optype, const QString &src, int code);

// The parent of folder ("/a/b/" gives "/a/"); the root stays the root.
QString UpDirectory(const QString &folder);

class TQivApp : public QMainWindow {
  Q_OBJECT

public:
  explicit TQivApp(QWidget *parent = nullptr);
  ~TQivApp() override;

  // Selects dir in the folder tree and shows it in the status bar.
  void SetActiveDirectory(const QString &dir);
  // Fills the folder tree with the root and the mounted volumes.
  void LoadTreeDirectory();
  void StartProgressBar(const QString &title, int max);
  void UpdateProgressBar(int position);
  void EndProgressBar();
  // The error box of a failed file operation.
  void DisplayStatusError(int optype, const QString &src, int code);
  // Applies every action's enabling rule to the current selection, folder
  // and worker state.
  void UpdateActions();

  TDirectoryExTreeView *DirectoryExTreeView;
  QTreeView *MainFileExListView;
  QToolBar *MainToolBar;
  QLineEdit *EditSearch;
  std::array<QLabel *, 5> StatusPanels{};
  TFormProgressBarDialog *FormProgressBarDialog;

  QAction *ActionCut, *ActionCopy, *ActionPaste, *ActionCopyToDirectory, *ActionMoveToDirectory;
  QAction *ActionSelectAll, *ActionInvertSelection, *ActionToggleFlatMode, *ActionRefresh;
  QAction *ActionDelete, *ActionRename, *ActionNewFolder, *ActionOpen, *ActionEdit;
  QAction *ActionProperties, *ActionImportToQiv, *ActionUpDirectory, *ActionSearch;
  QAction *ActionAdvancedSearch, *ActionOptions, *ActionAbout, *ActionExportAsHTML;
  QAction *ActionExportAsSFV, *ActionExportReportAsCSV, *ActionExit;
  QMenu *PopupMenuResourceSelected;

  int FileOpError = 0;
  int OverwriteAnswer = 0;
  bool ListingAborted = false;

public slots:
  void DirectoryExTreeViewChange();
  void DirectoryExTreeViewExpanded(QTreeWidgetItem *node);
  void ActionUpDirectoryExecute();
  void ActionToggleFlatModeExecute();
  void ActionAboutExecute();

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  void BuildActions();
  void BuildMenus();
  void BuildToolBar();
  void BuildStatusBar();
  QAction *NewAction(const QString &caption, const QString &shortcut = {}, const QString &hint = {});
};

}  // namespace qiv
