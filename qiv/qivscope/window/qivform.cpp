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

#include "common/files.h"
#include "platform/volumes.h"
#include "qiv/qivscope/window/aboutbox.h"
#include "qiv/qivscope/window/messagesink.h"
#include "qiv/qivscope/window/progressbardlg.h"
#include "qiv/qivscope/window/qdirectoryextreeview.h"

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
  error.text = first + src + ".";
  // The error codes of the file operations.
  switch (code) {
  case 5:
    error.text += " No such file or directory.";
    break;
  case 6:
    error.text += " File or directory already exists.";
    break;
  case 7:
    error.text += " Invalid parameter.";
    break;
  case 8:
    error.text += " Access denied accessing file or directory.";
    break;
  case 9:
    error.text += " No space left on device.";
    break;
  default:
    break;
  }
  return error;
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
  BuildActions();
  BuildMenus();
  BuildToolBar();
  BuildStatusBar();

  auto *splitter = new QSplitter(this);
  DirectoryExTreeView = new TDirectoryExTreeView(splitter);
  MainFileExListView = new QTreeView(splitter);
  MainFileExListView->setRootIsDecorated(false);
  MainFileExListView->setUniformRowHeights(true);
  MainFileExListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  MainFileExListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  MainFileExListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  MainFileExListView->setDragEnabled(false);
  MainFileExListView->setAcceptDrops(false);
  MainFileExListView->setContextMenuPolicy(Qt::CustomContextMenu);
  MainFileExListView->header()->setSectionsMovable(true);
  MainFileExListView->header()->setSectionsClickable(true);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({240, 760});
  setCentralWidget(splitter);
  connect(MainFileExListView, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &pos) { PopupMenuResourceSelected->popup(MainFileExListView->viewport()->mapToGlobal(pos)); });

  FormProgressBarDialog = new TFormProgressBarDialog(this);

  connect(DirectoryExTreeView, &QTreeWidget::itemSelectionChanged, this, &TQivApp::DirectoryExTreeViewChange);
  connect(DirectoryExTreeView, &QTreeWidget::itemExpanded, this, &TQivApp::DirectoryExTreeViewExpanded);

  LoadTreeDirectory();
  UpdateActions();
  resize(1024, 700);
  setWindowState(Qt::WindowMaximized);
  EditSearch->setFocus();
}

TQivApp::~TQivApp() = default;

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
    const QString path = QString::fromUtf8(mount.path);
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
  StatusPanels[STATUSBAR_CURRENT_DIR]->setText(DirectoryExTreeView->Directory());
  UpdateActions();
}

void TQivApp::DirectoryExTreeViewExpanded(QTreeWidgetItem *node)
{
  TTreeFolderData *data = TDirectoryExTreeView::DataOf(node);
  if (data == nullptr || data->Filled)
    return;
  data->Filled = true;
  if (node->childCount() == 1 && !TDirectoryExTreeView::IsPlaceholder(node->child(0)))
    return;
  if (node->childCount() == 0 || (node->childCount() == 1 && TDirectoryExTreeView::IsPlaceholder(node->child(0))))
    DirectoryExTreeView->AddSubFolders(data->Path, node);
}

void TQivApp::ActionUpDirectoryExecute()
{
  SetActiveDirectory(UpDirectory(DirectoryExTreeView->Directory()));
}

void TQivApp::ActionToggleFlatModeExecute()
{
  UpdateActions();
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
  for (QAction *always : {ActionSelectAll, ActionInvertSelection, ActionToggleFlatMode, ActionRefresh,
                          ActionOptions, ActionAbout})
    always->setEnabled(true);
  // The file commands, properties, search and reports arrive with their
  // own windows; until then their actions stay disabled.
  for (QAction *later : {ActionCut, ActionCopy, ActionPaste, ActionCopyToDirectory, ActionMoveToDirectory,
                         ActionDelete, ActionRename, ActionNewFolder, ActionOpen, ActionEdit, ActionProperties,
                         ActionImportToQiv, ActionSearch, ActionExportAsHTML, ActionExportAsSFV,
                         ActionExportReportAsCSV})
    later->setEnabled(false);
  ActionAdvancedSearch->setEnabled(false);
}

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

void TQivApp::closeEvent(QCloseEvent *event)
{
  event->accept();
}

}  // namespace qiv
