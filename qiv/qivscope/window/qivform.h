// The explorer's main window: the folder tree on the left, the file list of
// the chosen folder on the right, menus, a tool bar and a status bar. The
// list is filled by a listing worker and kept current by the folder watcher
// and a file-operation worker.
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPixmap>
#include <QString>
#include <QTimer>
#include <array>
#include <memory>
#include <optional>
#include <utility>

#include "qiv/qivscope/columns.h"
#include "qiv/qivscope/dirwatch.h"
#include "qiv/qivscope/window/listfileinfo.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QTreeView;
class QTreeWidgetItem;
class QToolBar;

namespace qiv {

class TDirectoryExTreeView;
class TFileCommands;
class TFileListModel;
class TFileListProxy;
class TFormProgressBarDialog;
class TSearch;
class TSearchProxy;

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
// The error box of a copy or move of src into folder, which is no folder
// (gone meanwhile).
TStatusError MissingFolderText(int optype, const QString &src, const QString &folder);
// The error box of a copy or move that met a FIFO, socket or device at path,
// as its source or where its target was to go.
TStatusError SpecialFileText(int optype, const QString &path);

// The parent of folder ("/a/b/" gives "/a/"); the root stays the root.
QString UpDirectory(const QString &folder);

// A data file named in the settings: an absolute path as it is; a relative
// one beside the executable when it is there, else in the current folder.
std::string ResolveDataFile(const std::string &name);

class TQivApp : public QMainWindow, public TListingView {
  Q_OBJECT

public:
  // Loads the settings, opens the signature database, builds the window and
  // lists the root folder.
  explicit TQivApp(QWidget *parent = nullptr);
  ~TQivApp() override;

  // Rebuilds the list of the tree's current folder: the workers and the
  // watcher are stopped, the list cleared and a new listing started; with
  // notifyrun the watcher and the file-operation worker follow the folder.
  void RefreshList(bool notifyrun);
  // Applies the column table and the column settings to the list.
  void ResetColumns(bool &WasRefreshed);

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
  // The worker icon of the status bar: working or idle.
  void ShowWorking(bool working);

  TDirectoryExTreeView *DirectoryExTreeView;
  QTreeView *MainFileExListView;
  TFileListModel *FileList;
  TFileListProxy *FileListProxy;
  TSearchProxy *SearchProxy;  // the same proxy, as the search sees it
  TSortState SortState;
  std::unique_ptr<TListFileInfoThread> FileListThread;
  std::unique_ptr<TListFileOperation> ListFileOperation;
  TDirectoryWatch FileNotifyThread;
  int ListingThreads = 0;  // identifying threads of a listing; 0: one per processor
  int ListRefreshMs = 40;  // milliseconds between two showings of the listing's new rows
  // Rows a timed showing takes at most: each brings comparisons of its own.
  std::size_t ShowSliceRows = 10000;
  QToolBar *MainToolBar;
  QLineEdit *EditSearch;
  std::array<QLabel *, 5> StatusPanels{};
  std::array<QPixmap, 2> workingPixmaps_;  // the status icon when idle and when working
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
  std::unique_ptr<TFileCommands> FileCommands;
  std::unique_ptr<TSearch> Search;

  // TListingView: the workers' steps, run in the GUI thread.
  void ExecuteStart() override;
  void UpdateStatusBar(int files, int dirs) override;
  void ExecuteEnd(int files, int dirs) override;
  // In the status bar, in the place of the folder's path, until the next
  // listing starts.
  void ReportLeftOut(const TLeftOut &leftOut) override;
  void AddItems(TItemBatch &items) override;
  void AddFileItem(std::unique_ptr<TResourceItem> item, bool makeVisible) override;
  void DeleteItems(const std::string &path) override;
  void UpdateItems(TItemBatch &items, TRefresh what) override;

public slots:
  void DirectoryExTreeViewChange();
  void ActionRefreshExecute();
  void ActionInvertSelectionExecute();
  void ActionOptionsExecute();
  void MainFileExListViewHeaderClick(int column);
  // A batch of the folder watcher: dropped while a listing runs, else queued
  // for the file-operation worker.
  void FileNotifyThreadChange(const std::vector<TNotificationItem> &Changes);
  void DirectoryExTreeViewExpanded(QTreeWidgetItem *node);
  void ActionUpDirectoryExecute();
  void ActionToggleFlatModeExecute();
  void ActionAboutExecute();
  void ActionPropertiesExecute();
  void ActionImportToQivExecute();
  void ActionExportAsHTMLExecute();
  void ActionExportAsSFVExecute();
  void ActionExportReportAsCSVExecute();

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  void BuildActions();
  void BuildMenus();
  void BuildToolBar();
  void BuildStatusBar();
  QAction *NewAction(const QString &caption, const QString &shortcut = {}, const QString &hint = {});
  void BuildFileList(QWidget *parent);
  void AddColumns();
  void KeepColumnWidth(int column, int oldWidth, int width);
  void ShowCounts(int files, int dirs);
  // The listing's batches and counts come every few milliseconds; each
  // shown alone would lay out and paint the list again, so they gather and
  // reach the list at most every ListRefreshMs (or the time the last
  // showing took, when that is longer), the first at once, at most
  // ShowSliceRows at a time unless all are asked for.
  void SchedulePending();
  void ShowPending(bool all = true);
  void DropPending();
  // The shown folder with its trailing "/", as items name their folder.
  std::string ShownFolder() const;
  void RemoveSubfolderNode(const std::string &path);
  void StopWorkers();
  // Opens the signature database of the settings; the box when it is missing.
  void InitIdentification();

  // Each column's minimum and maximum width, set by ResetColumns.
  std::array<std::pair<int, int>, MAX_COLUMNS> ColumnWidths{};
  bool extractStarted_ = false;
  bool closed_ = false;
  bool closeWhenIdle_ = false;  // closing waits for a command's work to end
  TItemBatch pendingItems_;
  std::optional<std::pair<int, int>> pendingCounts_;  // files, folders
  QTimer pendingTimer_;
  QElapsedTimer lastShown_;  // since the end of the last showing
  qint64 lastShowMs_ = 0;    // what it took
  QString leftOutShown_;  // the status bar's message of what the last listing left out
};

}  // namespace qiv
