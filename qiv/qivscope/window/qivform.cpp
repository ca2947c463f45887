#include "qiv/qivscope/window/qivform.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <cerrno>
#include <unordered_map>

#include <QCoreApplication>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>

#include "common/dos.h"
#include "common/files.h"
#include "common/system.h"
#include "filelib/metadata/storeio.h"
#include "platform/volumes.h"
#include "qiv/common/extract.h"
#include "qiv/common/fileops.h"
#include "qiv/qivscope/config.h"
#include "qiv/qivscope/window/aboutbox.h"
#include "qiv/qivscope/window/background.h"
#include "qiv/qivscope/window/clipboard.h"
#include "qiv/qivscope/window/filecommands.h"
#include "qiv/qivscope/window/filelistmodel.h"
#include "qiv/qtcommon/busywait.h"
#include "qiv/qtcommon/messagesink.h"
#include "qiv/qivscope/window/optionsdlg.h"
#include "qiv/qivscope/window/progressbardlg.h"
#include "qiv/qivscope/window/propdialog.h"
#include "qiv/qivscope/window/qdirectoryextreeview.h"
#include "qiv/qivscope/window/reportcmds.h"
#include "qiv/qivscope/window/search.h"

namespace qiv {

namespace {

QIcon ThemeIcon(const char *name, QStyle::StandardPixmap fallback)
{
  return QIcon::fromTheme(name, QApplication::style()->standardIcon(fallback));
}

// The icon of a mounted volume by what is mounted.
QIcon VolumeIcon(const platform::MountPoint &mount)
{
  const std::string &type = mount.fstype;
  if (type == "nfs" || type == "nfs4" || type == "cifs" || type == "smb3" || type.rfind("fuse.", 0) == 0)
    return ThemeIcon("folder-remote", QStyle::SP_DriveNetIcon);
  if (type == "iso9660" || type == "udf")
    return ThemeIcon("drive-optical", QStyle::SP_DriveCDIcon);
  if (mount.path.rfind("/media/", 0) == 0 || mount.path.rfind("/run/media/", 0) == 0)
    return ThemeIcon("drive-removable-media", QStyle::SP_DriveFDIcon);
  return ThemeIcon("drive-harddisk", QStyle::SP_DriveHDIcon);
}

}  // namespace

namespace {

// The sentence that says why, after the one that says what happened.
QString ReasonText(int code)
{
  switch (code) {
  case ERR_NOENT:
    return " No such file or directory.";
  case ERR_EXIST:
    return " File or directory already exists.";
  case ERR_INVAL:
    return " Invalid parameter.";
  case ERR_ACCES:
    return " Access denied accessing file or directory.";
  case ERR_NOSPC:
    return " No space left on device.";
  case ERR_DESCFILE:
    return " The description file is never copied or moved itself: its entries go with their files.";
  case ERR_CHANGED:
    return " Another program changed the file meanwhile; it stays where it was.";
  default:
    return QString();
  }
}

// Why an item's description entry could not follow it.
QString EntryReasonText(int code)
{
  const auto sentence = [](std::string_view text) { return " " + QString::fromUtf8(text.data(), text.size()); };
  switch (code) {
  case ERR_ROFS:
    return sentence(WriteErrorText(EROFS));
  case ERR_FBIG:
    return sentence(WriteErrorText(EFBIG));
  case ERR_HELD:
    return sentence(FOLDER_HELD_TEXT);
  default:
    return ReasonText(code);
  }
}

// What happened to an item that was copied, moved or erased while its
// description entry could not follow it; empty for other operations.
QString EntryStayedText(int optype, const QString &src)
{
  switch (optype) {
  case OPERATION_MOVE:
    return "Moved " + src + ", but its description entry stayed behind in the folder it left.";
  case OPERATION_COPY:
    return "Copied " + src + ", but its description was not copied.";
  case OPERATION_ERASE:
    return "Erased " + src + ", but its description entry stayed behind.";
  default:
    return QString();
  }
}

// Why a file's property set could not go to its target.
QString PropertySetReasonText(int code)
{
  switch (code) {
  case ERR_NOTSUP:
    return " The target's file system keeps no extended attributes.";
  case ERR_NOSPC:
    return " It does not fit in the target's file system.";
  case ERR_PERM:
    return " Operation not permitted.";
  case ERR_IO:
    return " Input/output error.";
  default:
    return ReasonText(code);
  }
}

// What happened to a file whose property set could not go to its target:
// a copy was made without it, a move did not happen. Empty for other
// operations.
QString PropertySetStayedText(int optype, const QString &src)
{
  switch (optype) {
  case OPERATION_MOVE:
    return "Error moving " + src + ". The target cannot keep its property set, so the file stays where it was.";
  case OPERATION_COPY:
    return "Copied " + src + ", but its property set was not copied.";
  default:
    return QString();
  }
}

// Another program saving its settings at the same moment (a logout closes
// them all) holds the settings file a short while; the window keeps painting
// meanwhile.
bool SaveConfigFileKeepingWindowPainted()
{
  const TBusyWait wait;
  return SaveConfigFile();
}

}  // namespace

TStatusError StatusErrorText(int optype, const QString &src, int code)
{
  TStatusError error;
  QString first;
  switch (optype) {
  case OPERATION_MOVE:
    error.caption = "Move operation";
    first = "Error moving ";
    break;
  case OPERATION_COPY:
    error.caption = "Copy operation";
    first = "Error copying ";
    break;
  case OPERATION_RENAME:
    error.caption = "Rename operation";
    first = "Error renaming ";
    break;
  case OPERATION_ERASE:
    error.caption = "Erase operation";
    first = "Error erasing ";
    break;
  default:
    error.caption = "Error on operation";
    first = "Error with ";
  }
  const int reason = code & ~(ERR_ENTRYSTAYED | ERR_PROPSETSTAYED);
  // A folder merged by a move into one with other attributes of the same
  // names: what it held went, the folder itself stayed.
  if ((code & ERR_PROPSETSTAYED) != 0 && reason == ERR_EXIST && optype == OPERATION_MOVE) {
    error.text = "Moved " + src +
                 " into a folder of the same name, but the emptied folder stays where it was: the two folders carry "
                 "different property sets or other attributes.";
    return error;
  }
  // A file a copy or move left out, as its name is the shape of the
  // programs' own temporary files: one a save or copy ended at the instant
  // it named its new file, or one being written now.
  if (code == ERR_TEMPNAME && (optype == OPERATION_COPY || optype == OPERATION_MOVE)) {
    error.text = src + (optype == OPERATION_COPY ? " was not copied" : " was not moved") +
                 ": a file of that name is taken for a temporary file of this system's programs, which a save, "
                 "copy or move ended midway can leave behind. It may be erased when no program of this system "
                 "is saving in that folder.";
    return error;
  }
  // A file or folder whose access list the target cannot keep: nothing of
  // it went.
  if (code == ERR_NOACL && (optype == OPERATION_COPY || optype == OPERATION_MOVE)) {
    error.text = first + src + ". The target's file system cannot keep its access list, so " +
                 (optype == OPERATION_COPY ? "no copy was made." : "it stays where it was.");
    return error;
  }
  if ((code & ERR_PROPSETSTAYED) != 0) {
    if (const QString text = PropertySetStayedText(optype, src); !text.isEmpty()) {
      error.text = text + PropertySetReasonText(reason);
      return error;
    }
  }
  const QString stayed = (code & ERR_ENTRYSTAYED) != 0 ? EntryStayedText(optype, src) : QString();
  error.text = stayed.isEmpty() ? first + src + "." + ReasonText(reason) : stayed + EntryReasonText(reason);
  return error;
}

TStatusError MissingFolderText(int optype, const QString &src, const QString &folder)
{
  TStatusError error = StatusErrorText(optype, src, ERR_OK);
  error.text += " The folder " + folder + " does not exist.";
  return error;
}

TStatusError SpecialFileText(int optype, const QString &path)
{
  TStatusError error = StatusErrorText(optype, path, ERR_OK);
  error.text += " FIFOs, sockets and devices are never copied, moved or replaced.";
  return error;
}

std::string ResolveDataFile(const std::string &name)
{
  if (name.empty() || name.front() == '/')
    return name;
  const QString beside = QCoreApplication::applicationDirPath() + '/' + QString::fromStdString(name);
  if (QFileInfo(beside).isFile())
    return beside.toStdString();
  return FExpand(name);
}

QString UpDirectory(const QString &folder)
{
  QString dir = WideIncludeTrailingPathDelimiter(folder);
  dir.chop(1);
  const int last = dir.lastIndexOf('/');
  if (last >= 0)
    dir.truncate(last);
  return dir + '/';
}

TQivApp::TQivApp(QWidget *parent) : QMainWindow(parent)
{
  setWindowTitle("Qivscope");
  std::string notice;
  (void)LoadConfigFile(&notice);
  if (!notice.empty())
    MessageSink().Warning(this, QString(), QString::fromStdString(notice));
  InitIdentification();
  BuildActions();
  BuildMenus();
  BuildToolBar();
  BuildStatusBar();
  ActionToggleFlatMode->setChecked(Configuration.FlatMode);
  {
    std::lock_guard lock(ListLock);
    ResourceCounts = {};
  }

  auto *splitter = new QSplitter(this);
  DirectoryExTreeView = new TDirectoryExTreeView(splitter);
  BuildFileList(splitter);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({240, 760});
  setCentralWidget(splitter);
  FormProgressBarDialog = new TFormProgressBarDialog(this);
  FileCommands = std::make_unique<TFileCommands>(*this);
  Search = std::make_unique<TSearch>(*this, *SearchProxy);

  AddColumns();
  bool refreshed = false;
  ResetColumns(refreshed);

  // The watch thread must not wait for this thread: its batches are posted,
  // and one that arrives after the window closed, or from a watch that has
  // since been restarted on another folder, is dropped.
  FileNotifyThread.SetSink([this](TNotificationBatch &&batch) {
    auto posted = std::make_shared<TNotificationBatch>(std::move(batch));
    QMetaObject::invokeMethod(
        this,
        [this, posted] {
          if (!closed_)
            FileNotifyThread.Deliver(std::move(*posted));
        },
        Qt::QueuedConnection);
  });
  pendingTimer_.setSingleShot(true);
  connect(&pendingTimer_, &QTimer::timeout, this, [this] { ShowPending(false); });
  // The watch reads the folder once the listing has ended (ExecuteEnd).
  FileNotifyThread.SetDeferSnapshot(true);
  FileNotifyThread.OnChange = [this](TDirectoryWatch &, const std::vector<TNotificationItem> &changes) {
    FileNotifyThreadChange(changes);
  };
  OnBackgroundWorkEnded(this, [this] {
    if (closeWhenIdle_ && !BackgroundWorkRunning())
      close();
  });
  connect(DirectoryExTreeView, &QTreeWidget::itemSelectionChanged, this, &TQivApp::DirectoryExTreeViewChange);
  connect(DirectoryExTreeView, &QTreeWidget::itemExpanded, this, &TQivApp::DirectoryExTreeViewExpanded);

  resize(1024, 700);
  setWindowState(Qt::WindowMaximized);
  LoadTreeDirectory();
  UpdateActions();
  EditSearch->setFocus();
}

TQivApp::~TQivApp()
{
  FileCommands.reset();
  StopWorkers();
  if (extractStarted_)
    extract_done();
}

void TQivApp::InitIdentification()
{
  extractStarted_ = true;
  if (!extract_init(ResolveDataFile(Configuration.MagicDbPath)))
    MessageSink().Information(this, QString(), "Magic database file not found!");
}

void TQivApp::BuildFileList(QWidget *parent)
{
  MainFileExListView = new QTreeView(parent);
  FileList = new TFileListModel(this);
  FileListProxy = SearchProxy = new TSearchProxy(this);
  FileListProxy->setSourceModel(FileList);
  MainFileExListView->setModel(FileListProxy);
  MainFileExListView->setItemDelegate(new TFileListDelegate(MainFileExListView));
  MainFileExListView->setRootIsDecorated(false);
  MainFileExListView->setUniformRowHeights(true);
  MainFileExListView->setAllColumnsShowFocus(true);
  MainFileExListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  MainFileExListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  MainFileExListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The list never starts a drag and accepts no drop.
  MainFileExListView->setDragEnabled(false);
  MainFileExListView->setAcceptDrops(false);
  MainFileExListView->setContextMenuPolicy(Qt::CustomContextMenu);
  QHeaderView *header = MainFileExListView->header();
  header->setSectionsMovable(true);
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(true);
  header->setStretchLastSection(false);
  connect(header, &QHeaderView::sectionClicked, this, &TQivApp::MainFileExListViewHeaderClick);
  connect(header, &QHeaderView::sectionResized, this, &TQivApp::KeepColumnWidth);
  connect(MainFileExListView, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
    PopupMenuResourceSelected->popup(MainFileExListView->viewport()->mapToGlobal(pos));
  });
  connect(MainFileExListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TQivApp::UpdateActions);
}

void TQivApp::AddColumns()
{
  // The header's columns come from the model in table order; the list sorts
  // by the name column, ascending, at first.
  SortState = {};
  FileListProxy->sort(SortState.Column, Qt::AscendingOrder);
  MainFileExListView->header()->setSortIndicator(SortState.Column, Qt::AscendingOrder);
}

void TQivApp::ResetColumns(bool &WasRefreshed)
{
  QHeaderView *header = MainFileExListView->header();
  const QFontMetrics metrics(MainFileExListView->font());
  // A cell's margin and spacing in the list's style.
  const int margin = MainFileExListView->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 2;
  const int spacing = 1;
  for (int i = 0; i < MAX_COLUMNS; ++i) {
    const TColumnInfo &column = Columninfo[static_cast<std::size_t>(i)];
    const int sample = metrics.horizontalAdvance(QString::fromUtf8(column.AddWidth.data(),
                                                                   static_cast<qsizetype>(column.AddWidth.size())));
    const int minimum = ColumnMinWidth(i, sample, margin, spacing);
    const int maximum = ColumnMaxWidth(i, minimum);
    ColumnWidths[static_cast<std::size_t>(i)] = {minimum, maximum};
    // A column that may not grow beyond its minimum is fixed at it.
    header->setSectionResizeMode(i, maximum <= minimum ? QHeaderView::Fixed : QHeaderView::Interactive);
    if (header->sectionSize(i) < minimum || header->sectionSize(i) > maximum)
      header->resizeSection(i, minimum);
    header->setSectionHidden(i, !Configuration.DisplayColumn[static_cast<std::size_t>(i)]);
  }
  WasRefreshed = false;
}

// A column dragged narrower than its minimum or wider than its maximum
// goes back to the nearest limit, so its text is never cut below what the
// column is meant to show; a hidden column keeps its width of nothing. The
// header makes a column that it hides as narrow as nothing before it marks
// it hidden: widened again then, it would stay a blank column.
void TQivApp::KeepColumnWidth(int column, int, int width)
{
  if (column < 0 || column >= MAX_COLUMNS || width == 0 || MainFileExListView->header()->isSectionHidden(column))
    return;
  const auto [minimum, maximum] = ColumnWidths[static_cast<std::size_t>(column)];
  if (minimum > 0 && (width < minimum || width > maximum))
    MainFileExListView->header()->resizeSection(column, std::clamp(width, minimum, maximum));
}

QAction *TQivApp::NewAction(const QString &caption, const QString &shortcut, const QString &hint)
{
  auto *action = new QAction(caption, this);
  if (!shortcut.isEmpty())
    action->setShortcut(QKeySequence(shortcut));
  if (!hint.isEmpty())
    action->setToolTip(hint);
  return action;
}

void TQivApp::BuildActions()
{
  ActionCut = NewAction("Cut", "Ctrl+X");
  ActionCopy = NewAction("Copy", "Ctrl+C");
  ActionPaste = NewAction("Paste", "Ctrl+V");
  ActionCopyToDirectory = NewAction("Copy to directory");
  ActionMoveToDirectory = NewAction("Move to directory");
  ActionSelectAll = NewAction("Select all", "Ctrl+A");
  ActionInvertSelection = NewAction("Invert Selection", {}, "Invert");
  ActionToggleFlatMode = NewAction("Flat mode toggle", {}, "Flat mode");
  ActionToggleFlatMode->setCheckable(true);
  ActionToggleFlatMode->setIcon(ThemeIcon("view-list-tree", QStyle::SP_FileDialogListView));
  ActionRefresh = NewAction("Refresh", "F5", "Refresh view");
  ActionRefresh->setIcon(ThemeIcon("view-refresh", QStyle::SP_BrowserReload));
  ActionDelete = NewAction("Delete", "Delete", "Delete selected");
  ActionDelete->setIcon(ThemeIcon("edit-delete", QStyle::SP_TrashIcon));
  ActionDelete->setEnabled(false);
  ActionRename = NewAction("Rename", "F2");
  ActionNewFolder = NewAction("New Folder");
  ActionOpen = NewAction("Open", "Ctrl+O");
  ActionEdit = NewAction("Edit");
  ActionProperties = NewAction("ActionProperties");
  ActionImportToQiv = NewAction("Import to QIV");
  ActionUpDirectory = NewAction("Up one directory");
  ActionUpDirectory->setIcon(ThemeIcon("go-up", QStyle::SP_FileDialogToParent));
  ActionSearch = NewAction("Search", {}, "Search resources");
  ActionAdvancedSearch = NewAction("Advanced Search");
  ActionAdvancedSearch->setEnabled(false);
  ActionOptions = NewAction("Options");
  ActionAbout = NewAction("About");
  ActionExportAsHTML = NewAction("Export as HTML");
  ActionExportAsSFV = NewAction("Export As SFV");
  ActionExportReportAsCSV = NewAction("CSV Report", {}, "Export the metadata elements to an UTF-8 encoded CSV.");
  ActionExit = NewAction("Exit");

  connect(ActionExit, &QAction::triggered, this, &QWidget::close);
  connect(ActionAbout, &QAction::triggered, this, &TQivApp::ActionAboutExecute);
  connect(ActionUpDirectory, &QAction::triggered, this, &TQivApp::ActionUpDirectoryExecute);
  connect(ActionToggleFlatMode, &QAction::triggered, this, &TQivApp::ActionToggleFlatModeExecute);
  connect(ActionSelectAll, &QAction::triggered, this, [this] { MainFileExListView->selectAll(); });
  connect(ActionInvertSelection, &QAction::triggered, this, &TQivApp::ActionInvertSelectionExecute);
  connect(ActionRefresh, &QAction::triggered, this, &TQivApp::ActionRefreshExecute);
  connect(ActionOptions, &QAction::triggered, this, &TQivApp::ActionOptionsExecute);
  connect(ActionProperties, &QAction::triggered, this, &TQivApp::ActionPropertiesExecute);
  connect(ActionImportToQiv, &QAction::triggered, this, &TQivApp::ActionImportToQivExecute);
  connect(ActionExportAsHTML, &QAction::triggered, this, &TQivApp::ActionExportAsHTMLExecute);
  connect(ActionExportAsSFV, &QAction::triggered, this, &TQivApp::ActionExportAsSFVExecute);
  connect(ActionExportReportAsCSV, &QAction::triggered, this, &TQivApp::ActionExportReportAsCSVExecute);
}

void TQivApp::BuildMenus()
{
  QMenu *file = menuBar()->addMenu("File");
  file->addAction(ActionExportAsHTML);
  // Two menu items of their own, disabled, beside the actions of the same name.
  file->addAction("Export As SFV")->setEnabled(false);
  file->addAction("CSV Report")->setEnabled(false);
  file->addSeparator();
  file->addAction(ActionExit);
  menuBar()->addMenu(QString());
  QMenu *edit = menuBar()->addMenu("Edit");
  edit->addAction("Undo")->setEnabled(false);
  edit->addSeparator();
  edit->addActions({ActionCut, ActionCopy, ActionPaste});
  edit->addSeparator();
  edit->addActions({ActionCopyToDirectory, ActionMoveToDirectory});
  edit->addSeparator();
  edit->addActions({ActionSelectAll, ActionInvertSelection});
  QMenu *view = menuBar()->addMenu("View");
  view->addAction(ActionToggleFlatMode);
  QMenu *tools = menuBar()->addMenu("Tools");
  tools->addAction(ActionAdvancedSearch);
  tools->addSeparator();
  tools->addAction(ActionOptions);
  QMenu *help = menuBar()->addMenu("Help");
  help->addAction(ActionAbout);

  PopupMenuResourceSelected = new QMenu(this);
  PopupMenuResourceSelected->addActions({ActionNewFolder, ActionOpen, ActionEdit});
  PopupMenuResourceSelected->addSeparator();
  PopupMenuResourceSelected->addActions({ActionCut, ActionCopy, ActionPaste});
  PopupMenuResourceSelected->addSeparator();
  PopupMenuResourceSelected->addActions({ActionDelete, ActionRename});
  PopupMenuResourceSelected->addSeparator();
  PopupMenuResourceSelected->addAction(ActionImportToQiv);
  // The action's own caption is its name; the menu says "Properties".
  QAction *properties = PopupMenuResourceSelected->addAction("Properties");
  connect(properties, &QAction::triggered, ActionProperties, &QAction::trigger);
  connect(ActionProperties, &QAction::changed, properties, [properties, this] { properties->setEnabled(ActionProperties->isEnabled()); });
  // The pop-up menu is a window of its own: its actions' short cuts (F2,
  // Ctrl+O) act in the main window only when the window holds them too.
  addActions({ActionRename, ActionOpen});
}

void TQivApp::BuildToolBar()
{
  MainToolBar = addToolBar("MainToolBar");
  MainToolBar->setMovable(false);
  MainToolBar->setIconSize(QSize(24, 24));
  MainToolBar->addAction(ActionUpDirectory);
  MainToolBar->addSeparator();
  MainToolBar->addWidget(new QLabel("Search", MainToolBar));
  EditSearch = new QLineEdit(MainToolBar);
  EditSearch->setMaxLength(255);
  EditSearch->setMinimumWidth(200);
  MainToolBar->addWidget(EditSearch);
  MainToolBar->addAction(ActionSearch);
  MainToolBar->addAction(ActionToggleFlatMode);
  MainToolBar->addAction(ActionRefresh);
  MainToolBar->addAction(ActionDelete);
}

void TQivApp::BuildStatusBar()
{
  for (auto &panel : StatusPanels)
    panel = new QLabel(statusBar());
  StatusPanels[STATUSBAR_THREAD_STATUS_IDX]->setText("Final status");
  StatusPanels[STATUSBAR_THREAD_STATUS_IDX]->setFixedWidth(200);
  StatusPanels[STATUSBAR_DIR_COUNT_IDX]->setFixedWidth(100);
  StatusPanels[STATUSBAR_FILE_COUNT_IDX]->setFixedWidth(100);
  StatusPanels[STATUSBAR_CURRENT_DIR]->setTextInteractionFlags(Qt::TextSelectableByMouse);
  statusBar()->addWidget(StatusPanels[STATUSBAR_CURRENT_DIR], 1);
  for (int i : {STATUSBAR_FILE_COUNT_IDX, STATUSBAR_DIR_COUNT_IDX, STATUSBAR_THREAD_STATUS_IDX,
                STATUSBAR_THREAD_ICON_STATUS_IDX})
    statusBar()->addPermanentWidget(StatusPanels[i]);
}

void TQivApp::LoadTreeDirectory()
{
  DirectoryExTreeView->setUpdatesEnabled(false);
  DirectoryExTreeView->clear();
  TDirectoryExNode *root = DirectoryExTreeView->AddRootNode("/", "/");
  root->setIcon(0, ThemeIcon("drive-harddisk", QStyle::SP_DriveHDIcon));
  root->Data()->Filled = true;
  root->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  DirectoryExTreeView->AddSubFolders("/", root);
  // Mounted volumes deeper than the root's own folders are shown beneath it
  // too, so that they are one click away.
  const std::vector<platform::MountPoint> mounts = platform::MountPoints();
  for (const platform::MountPoint &mount : mounts) {
    const QString path = PathText(mount.path);
    if (mount.path == "/" || platform::IsOnPseudoFileSystem(mounts, mount.path) ||
        !DirectoryExists(mount.path))
      continue;
    const bool direct = path.lastIndexOf('/') == 0;
    int index = 0;
    const QString text = direct ? path.mid(1) : path;
    if (TDirectoryExTreeView::SearchChildren(root, text, index) && root->child(index)->text(0) == text) {
      root->child(index)->setIcon(0, VolumeIcon(mount));
      continue;
    }
    auto *node = new TDirectoryExNode(text, std::make_unique<TTreeFolderData>(path));
    root->insertChild(index, node);
    node->setIcon(0, VolumeIcon(mount));
    if (TDirectoryExTreeView::HasSubFolder(path)) {
      node->Data()->HasSubFolders = true;
      node->addChild(new QTreeWidgetItem(QStringList{QString()}));
    }
  }
  DirectoryExTreeView->setUpdatesEnabled(true);
  SetActiveDirectory("/");
}

void TQivApp::SetActiveDirectory(const QString &dir)
{
  DirectoryExTreeView->SetDirectory(dir);
  StatusPanels[STATUSBAR_CURRENT_DIR]->setText(dir);
}

void TQivApp::DirectoryExTreeViewChange()
{
  // Only the shown folder is watched: the subfolders of one shown again
  // are read anew.
  DirectoryExTreeView->RefreshSubFolders(DirectoryExTreeView->currentItem());
  StatusPanels[STATUSBAR_CURRENT_DIR]->setText(DirectoryExTreeView->Directory());
  // The file-operation worker removing a folder node moves the selection;
  // the list stays as it is then.
  if (!(ListFileOperation && ListFileOperation->Busy))
    RefreshList(true);
  UpdateActions();
}

void TQivApp::DirectoryExTreeViewExpanded(QTreeWidgetItem *node)
{
  TTreeFolderData *data = TDirectoryExTreeView::DataOf(node);
  if (data == nullptr)
    return;
  // What was made or removed below a folder that is not shown is seen when
  // it is opened again.
  if (data->Filled) {
    DirectoryExTreeView->RefreshSubFolders(node);
    return;
  }
  data->Filled = true;
  if (node->childCount() == 1 && !TDirectoryExTreeView::IsPlaceholder(node->child(0)))
    return;
  if (node->childCount() == 0 || (node->childCount() == 1 && TDirectoryExTreeView::IsPlaceholder(node->child(0))))
    DirectoryExTreeView->AddSubFolders(data->Path, node);
}

void TQivApp::ActionUpDirectoryExecute()
{
  // Selecting the parent in the tree lists it.
  SetActiveDirectory(UpDirectory(DirectoryExTreeView->Directory()));
}

void TQivApp::ActionToggleFlatModeExecute()
{
  Configuration.FlatMode = ActionToggleFlatMode->isChecked();
  RefreshList(true);
}

void TQivApp::ActionRefreshExecute()
{
  DirectoryExTreeView->RefreshSubFolders(DirectoryExTreeView->currentItem());
  RefreshList(true);
}

void TQivApp::ActionInvertSelectionExecute()
{
  const QModelIndex first = FileListProxy->index(0, 0);
  const QModelIndex last = FileListProxy->index(FileListProxy->rowCount() - 1, 0);
  if (!first.isValid())
    return;
  MainFileExListView->selectionModel()->select(QItemSelection(first, last),
                                               QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
}

void TQivApp::MainFileExListViewHeaderClick(int column)
{
  qiv::MainFileExListViewHeaderClick(SortState, column, true);
  const Qt::SortOrder order = SortState.Descending ? Qt::DescendingOrder : Qt::AscendingOrder;
  FileListProxy->sort(column, order);
  MainFileExListView->header()->setSortIndicator(SortState.Column, order);
}

void TQivApp::StopWorkers()
{
  FileNotifyThread.SetActive(false);
  // The file-operation worker waits on the listing, so it goes first.
  ListFileOperation.reset();
  FileListThread.reset();
}

void TQivApp::RefreshList(bool notifyrun)
{
  StopWorkers();
  DropPending();
  FileList->Clear();
  // A folder removed since its node was made gives way to the nearest one
  // still there, which is listed and watched in its place.
  if (DirectoryExTreeView->LeaveGoneFolder())
    StatusPanels[STATUSBAR_CURRENT_DIR]->setText(DirectoryExTreeView->Directory());
  const std::string folder = PathBytes(WideIncludeTrailingPathDelimiter(DirectoryExTreeView->Directory()));
  // Watched before it is listed, so no change made meanwhile is lost.
  if (notifyrun) {
    try {
      FileNotifyThread.SetDirectory(folder);
      FileNotifyThread.SetWatchSubDirs(Configuration.FlatMode);
      FileNotifyThread.SetActive(true);
    } catch (const EInvalidDirectory &) {
      // A folder gone meanwhile is listed as empty and not watched.
    }
  }
  FileListThread = std::make_unique<TListFileInfoThread>(folder + "*.*", Configuration, *this, ListingThreads,
                                                         FileNotifyThread.WatchProgress());
  if (notifyrun) {
    ListFileOperation = std::make_unique<TListFileOperation>(Configuration, *this, FileListThread.get());
  }
  UpdateActions();
}

void TQivApp::FileNotifyThreadChange(const std::vector<TNotificationItem> &Changes)
{
  // A watch that waits for the listing's end reports nothing a listing could
  // still add; any other's batch is dropped while a listing runs.
  if (FileListThread && !FileListThread->Finished() && !FileNotifyThread.DeferSnapshot())
    return;
  for (const TNotificationItem &change : Changes) {
    switch (change.event) {
    case nCreateDir:
    case nCreateFile:
      Assert(ListFileOperation != nullptr, "qivform", 2265);
      ListFileOperation->AddOperation(opCreate, change.name);
      break;
    case nDeleteDir:
    case nDeleteFile:
      Assert(ListFileOperation != nullptr, "qivform", 2271);
      ListFileOperation->AddOperation(opDelete, change.name);
      break;
    case nChangeFileMTime:
      // Only whole contents: a file still being written changes again.
      if (change.written && !change.attributes.contains(attr_directory) && ListFileOperation)
        ListFileOperation->AddOperation(opUpdate, change.name);
      break;
    default:
      break;
    }
  }
}

void TQivApp::ShowCounts(int files, int dirs)
{
  {
    std::lock_guard lock(ListLock);
    ResourceCounts = {files, dirs};
  }
  StatusPanels[STATUSBAR_FILE_COUNT_IDX]->setText(QString::number(files) + " files");
  StatusPanels[STATUSBAR_DIR_COUNT_IDX]->setText(QString::number(dirs) + " folders");
}

void TQivApp::ShowWorking(bool working)
{
  // Looked up in the icon theme once: each listing shows both, and a
  // look-up searches the theme's folders.
  QPixmap &shown = workingPixmaps_[working ? 1 : 0];
  if (shown.isNull()) {
    const QIcon icon = working ? ThemeIcon("process-working", QStyle::SP_BrowserReload)
                               : ThemeIcon("process-stop", QStyle::SP_DialogApplyButton);
    shown = icon.pixmap(16, 16);
  }
  StatusPanels[STATUSBAR_THREAD_ICON_STATUS_IDX]->setPixmap(shown);
}

void TQivApp::ExecuteStart()
{
  if (!leftOutShown_.isEmpty() && statusBar()->currentMessage() == leftOutShown_)
    statusBar()->clearMessage();
  leftOutShown_.clear();
  ShowCounts(0, 0);
  StatusPanels[STATUSBAR_THREAD_STATUS_IDX]->setText("Extracting information...");
  ShowWorking(true);
}

void TQivApp::UpdateStatusBar(int files, int dirs)
{
  pendingCounts_ = {files, dirs};
  SchedulePending();
}

void TQivApp::ExecuteEnd(int files, int dirs)
{
  ShowPending();
  ShowCounts(files, dirs);
  StatusPanels[STATUSBAR_THREAD_STATUS_IDX]->setText("Extraction completed.");
  ShowWorking(false);
  FileNotifyThread.TakeSnapshot();
}

void TQivApp::ReportLeftOut(const TLeftOut &leftOut)
{
  leftOutShown_ = QString::fromStdString(LeftOutText(leftOut));
  statusBar()->showMessage(leftOutShown_);
}

void TQivApp::AddItems(TItemBatch &items)
{
  std::move(items.begin(), items.end(), std::back_inserter(pendingItems_));
  items.clear();
  SchedulePending();
}

void TQivApp::SchedulePending()
{
  if (pendingTimer_.isActive())
    return;
  // A showing costs more the longer the list is: the next one waits at
  // least as long as the last took, so the window keeps answering in
  // between however long the list grows.
  const qint64 pause = std::max<qint64>(ListRefreshMs, lastShowMs_);
  const qint64 since = lastShown_.isValid() ? lastShown_.elapsed() : pause;
  if (since >= pause || (FileList->rowCount() == 0 && !pendingItems_.empty()))
    ShowPending(false);
  else
    pendingTimer_.start(static_cast<int>(pause - since));
}

void TQivApp::ShowPending(bool all)
{
  pendingTimer_.stop();
  QElapsedTimer cost;
  cost.start();
  if (!pendingItems_.empty()) {
    if (all || pendingItems_.size() <= ShowSliceRows) {
      FileList->Append(pendingItems_);
    } else {
      const auto end = pendingItems_.begin() + static_cast<std::ptrdiff_t>(ShowSliceRows);
      TItemBatch slice(std::make_move_iterator(pendingItems_.begin()), std::make_move_iterator(end));
      pendingItems_.erase(pendingItems_.begin(), end);
      FileList->Append(slice);
    }
    // Laid out now, not at the next pass of the event loop, so that the
    // layout counts in what the showing cost.
    MainFileExListView->doItemsLayout();
  }
  if (pendingCounts_)
    ShowCounts(pendingCounts_->first, pendingCounts_->second);
  pendingCounts_.reset();
  lastShowMs_ = cost.elapsed();
  lastShown_.start();
  if (!pendingItems_.empty())
    SchedulePending();
}

void TQivApp::DropPending()
{
  pendingTimer_.stop();
  pendingItems_.clear();
  pendingCounts_.reset();
}

void TQivApp::AddFileItem(std::unique_ptr<TResourceItem> item, bool makeVisible)
{
  // What the list is about to show counts as listed.
  ShowPending();
  const bool folder = item->Attributes.contains(attr_directory);
  const QString name = PathText(item->FileName);
  const bool subfolder = folder && item->PathName == ShownFolder();
  // Listed already: a file the listing found still being written is shown
  // as it is now; a folder may still be missing from the tree.
  if (FileList->FindPath(item->PathName + item->FileName) >= 0) {
    if (subfolder)
      DirectoryExTreeView->InsertFolderInSelected(name);
    else if (!folder) {
      TItemBatch written;
      written.push_back(std::move(item));
      UpdateItems(written, TRefresh::Contents);
    }
    return;
  }
  // A flat listing holds files only; a folder found meanwhile is counted,
  // as the listing counts the folders it walks.
  if (!folder || !Configuration.FlatMode) {
    // While a search filter applies, what the watcher adds stays hidden.
    SearchProxy->SetHidden(item.get(), !makeVisible);
    FileList->Append(std::move(item));
  }
  int files = 0;
  int dirs = 0;
  {
    std::lock_guard lock(ListLock);
    (folder ? ResourceCounts.DirCount : ResourceCounts.FileCount) += 1;
    files = ResourceCounts.FileCount;
    dirs = ResourceCounts.DirCount;
  }
  ShowCounts(files, dirs);
  if (subfolder)
    DirectoryExTreeView->InsertFolderInSelected(name);
}

void TQivApp::UpdateItems(TItemBatch &items, TRefresh what)
{
  ShowPending();
  // The rows by path, once for the batch.
  std::unordered_map<std::string, int> rows;
  if (items.size() > 1) {
    for (int row = FileList->rowCount() - 1; row >= 0; --row)
      rows[FileList->Item(row).PathName + FileList->Item(row).FileName] = row;
  }
  // Replaced together: a row that moves would change the rows of the others.
  std::vector<std::pair<int, TResourceItem>> changes;
  for (const std::unique_ptr<TResourceItem> &item : items) {
    const std::string path = item->PathName + item->FileName;
    int row = -1;
    if (items.size() > 1) {
      const auto found = rows.find(path);
      row = found == rows.end() ? -1 : found->second;
    } else {
      row = FileList->FindPath(path);
    }
    if (row < 0)
      continue;
    TResourceItem shown = FileList->Item(row);
    if (RefreshItem(shown, *item, what))
      changes.emplace_back(row, std::move(shown));
  }
  FileList->Replace(changes);
  items.clear();
}

void TQivApp::DeleteItems(const std::string &path)
{
  ShowPending();
  for (int row = FileList->FindPath(path); row >= 0; row = FileList->FindPath(path, row)) {
    const TResourceItem &item = FileList->Item(row);
    const bool folder = item.Attributes.contains(attr_directory);
    FileList->RemoveRow(row);
    int files = 0;
    int dirs = 0;
    {
      std::lock_guard lock(ListLock);
      (folder ? ResourceCounts.DirCount : ResourceCounts.FileCount) -= 1;
      files = ResourceCounts.FileCount;
      dirs = ResourceCounts.DirCount;
    }
    ShowCounts(files, dirs);
  }
  RemoveSubfolderNode(path);
}

std::string TQivApp::ShownFolder() const
{
  return PathBytes(WideIncludeTrailingPathDelimiter(DirectoryExTreeView->Directory()));
}

// The tree holds the shown folder's own subfolders under its node; a folder
// of the same name deeper down (gone from a flat listing) is another one.
// A flat listing has no row for a folder, so the name alone decides: no
// file shares its name with a folder beside it.
void TQivApp::RemoveSubfolderNode(const std::string &path)
{
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || path.compare(0, slash + 1, ShownFolder()) != 0 || !ListFileOperation)
    return;
  ListFileOperation->Busy = true;
  const QString current = DirectoryExTreeView->Directory();
  if (DirectoryExTreeView->DeleteFolderInSelected(PathText(path.substr(slash + 1))))
    DirectoryExTreeView->SetDirectory(current);
  ListFileOperation->Busy = false;
}

void TQivApp::ActionAboutExecute()
{
  TAboutbox about(this);
  about.exec();
}

void TQivApp::UpdateActions()
{
  const QString folder = WideIncludeTrailingPathDelimiter(DirectoryExTreeView->Directory());
  ActionUpDirectory->setEnabled(folder != "/");
  ActionToggleFlatMode->setChecked(Configuration.FlatMode);
  for (QAction *always : {ActionSelectAll, ActionInvertSelection, ActionToggleFlatMode, ActionRefresh,
                          ActionOptions, ActionAbout, ActionSearch, ActionExportAsHTML, ActionExportAsSFV,
                          ActionExportReportAsCSV})
    always->setEnabled(true);
  FileCommands->UpdateActions();
  const qsizetype selected = MainFileExListView->selectionModel()->selectedRows().size();
  ActionProperties->setEnabled(selected == 1);
  ActionImportToQiv->setEnabled(selected >= 1);
  ActionAdvancedSearch->setEnabled(false);
}

void TQivApp::ActionPropertiesExecute()
{
  const std::vector<int> rows = SelectedRows(*MainFileExListView, *FileListProxy);
  if (rows.size() != 1)
    return;
  // The dialog works on a copy: the list may lose the item while the dialog
  // is open, and takes the result back only if it still holds it.
  TResourceItem item = FileList->Item(rows.front());
  const std::string path = item.PathName + item.FileName;
  ExecuteProperties(this, item, Configuration);
  const int row = FileList->FindPath(path);
  if (row >= 0)
    FileList->Replace(row, std::move(item));
}

void TQivApp::ActionImportToQivExecute() { ImportToQiv(*this); }

void TQivApp::ActionExportAsHTMLExecute() { ExportReport(*this, TReportKind::HTML); }

void TQivApp::ActionExportAsSFVExecute() { ExportReport(*this, TReportKind::SFV); }

void TQivApp::ActionExportReportAsCSVExecute() { ExportReport(*this, TReportKind::CSV); }

void TQivApp::StartProgressBar(const QString &title, int max)
{
  setEnabled(false);
  FormProgressBarDialog->setEnabled(true);
  FormProgressBarDialog->ProgressBar->setValue(0);
  FormProgressBarDialog->LabelTitle->setText(title);
  FormProgressBarDialog->ProgressBar->setMaximum(max);
  FormProgressBarDialog->show();
  FormProgressBarDialog->repaint();
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TQivApp::UpdateProgressBar(int position)
{
  FormProgressBarDialog->ProgressBar->setValue(position);
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TQivApp::EndProgressBar()
{
  FormProgressBarDialog->hide();
  setEnabled(true);
  FormProgressBarDialog->setEnabled(false);
}

void TQivApp::DisplayStatusError(int optype, const QString &src, int code)
{
  const TStatusError error = StatusErrorText(optype, src, code);
  MessageSink().Critical(this, error.caption, error.text);
}

void TQivApp::ActionOptionsExecute()
{
  TOptionsDlg dialog(this);
  const TConfiguration &c = Configuration;
  dialog.CheckBoxBasicSearchFilenames->setChecked(c.BasicSearchFilenames);
  dialog.CheckBoxBasicSearchDates->setChecked(c.BasicSearchDates);
  dialog.CheckBoxBasicSearchCreators->setChecked(c.BasicSearchCreators);
  dialog.CheckBoxBasicSearchTitles->setChecked(c.BasicSearchTitles);
  dialog.CheckBoxBasicSearchCaseSensitive->setChecked(c.BasicSearchCaseSensitive);
  dialog.CheckBoxCreateBackups->setChecked(c.CreateBackups);
  dialog.CheckBoxDebug->setChecked(c.Debug);
  dialog.CheckBoxExtractInfo->setChecked(c.ExtractInfo);
  dialog.CheckBoxKeepFileDates->setChecked(c.KeepFileDates);
  (c.ReportAbsolutePaths ? dialog.RadioButtonAbsolutePaths : dialog.RadioButtonRelativePaths)->setChecked(true);
  dialog.EditMagicDbFileName->setText(PathText(c.MagicDbPath));
  dialog.EditorApplication->setText(PathText(c.EditorApplication));
  dialog.EditorParameters->setText(QString::fromStdString(c.EditorParameters));
  for (int j = 0; j < MAX_COLUMNS; ++j) {
    const std::string_view title = Columninfo[static_cast<std::size_t>(j)].LongTitle;
    if (QListWidgetItem *item = dialog.ColumnItem(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()))))
      item->setCheckState(c.DisplayColumn[static_cast<std::size_t>(j)] ? Qt::Checked : Qt::Unchecked);
  }
  for (int i = 0; i < dialog.CheckListBoxColumns->count(); ++i) {
    QListWidgetItem *item = dialog.CheckListBoxColumns->item(i);
    if (item->text().compare("crc-32", Qt::CaseInsensitive) == 0)
      item->setCheckState(c.CalculateCrc ? Qt::Checked : Qt::Unchecked);
  }
  dialog.SetReportTerms(ReportTermsFromText(c.ReportExportTerms));

  if (MessageSink().ExecDialog(dialog) != QDialog::Accepted)
    return;

  TConfiguration &n = Configuration;
  n.BasicSearchFilenames = dialog.CheckBoxBasicSearchFilenames->isChecked();
  n.BasicSearchDates = dialog.CheckBoxBasicSearchDates->isChecked();
  n.BasicSearchCreators = dialog.CheckBoxBasicSearchCreators->isChecked();
  n.BasicSearchTitles = dialog.CheckBoxBasicSearchTitles->isChecked();
  n.BasicSearchCaseSensitive = dialog.CheckBoxBasicSearchCaseSensitive->isChecked();
  n.KeepFileDates = dialog.CheckBoxKeepFileDates->isChecked();
  n.Debug = dialog.CheckBoxDebug->isChecked();
  n.CreateBackups = dialog.CheckBoxCreateBackups->isChecked();
  n.ReportAbsolutePaths = dialog.RadioButtonAbsolutePaths->isChecked();
  const bool extractTurnedOn = !n.ExtractInfo && dialog.CheckBoxExtractInfo->isChecked();
  n.ExtractInfo = dialog.CheckBoxExtractInfo->isChecked();
  for (int j = 0; j < MAX_COLUMNS; ++j) {
    const std::string_view title = Columninfo[static_cast<std::size_t>(j)].LongTitle;
    QListWidgetItem *item = dialog.ColumnItem(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
    Assert(item != nullptr, "qivform", 1504);
    n.DisplayColumn[static_cast<std::size_t>(j)] = item->checkState() == Qt::Checked;
  }
  n.ReportExportTerms = ReportTermsToText(dialog.ReportTerms());
  n.MagicDbPath = PathBytes(dialog.EditMagicDbFileName->text());
  n.EditorApplication = PathBytes(dialog.EditorApplication->text());
  n.EditorParameters = dialog.EditorParameters->text().toStdString();

  if (!ReloadIdentification(ResolveDataFile(n.MagicDbPath)))
    MessageSink().Information(this, QString(), "Magic database file not found!");
  bool refreshed = false;
  ResetColumns(refreshed);
  if (extractTurnedOn)
    RefreshList(true);
  // A new editor program changes what "Edit" offers.
  UpdateActions();
}

void TQivApp::closeEvent(QCloseEvent *event)
{
  // A command's work under way (a report, an import, a rewrite) ends first;
  // the window closes once it has.
  if (BackgroundWorkRunning()) {
    event->ignore();
    closeWhenIdle_ = true;
    statusBar()->showMessage("Qivscope will close when the current operation has ended.");
    return;
  }
  if (!SaveConfigFileKeepingWindowPainted())
    MessageSink().Information(this, QString(), "Error saving configuration file.");
  FileCommands->Stop();
  FileopClipboard.reset();
  event->accept();
  // Steps the workers queued, and the watcher's batches, are dropped.
  closed_ = true;
  StopWorkers();
  // Items the list was to show at its next refresh go too.
  DropPending();
  if (extractStarted_) {
    extract_done();
    extractStarted_ = false;
  }
}

}  // namespace qiv
