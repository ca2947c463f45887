/*
 * Builds and drives the editor's main window. The constructor lays out the fixed-size window, the
 * file-information page, the menus and the status bar. FormCreate then adds one page per metadata
 * store, fills their mapping lists, loads the settings and opens the signature database. Opening a
 * file clears every page and refills each from its store, and the embedded page gets the same
 * FileInfo and Metadata that the information view was given. Save/Export passes the opened path,
 * plus the format id and MIME type from FileInfo, to every store the settings switch on; closing
 * the window saves the settings.
 */
#include "qiv/editor/window/mainform.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeWidget>

#include "common/dos.h"
#include "platform/fs.h"
#include "qiv/common/extract.h"
#include "qiv/editor/config.h"
#include "qiv/editor/mapping.h"
#include "qiv/editor/window/aboutbox.h"
#include "qiv/editor/window/cfileinfo.h"
#include "qiv/qtcommon/busywait.h"
#include "qiv/qtcommon/messagesink.h"
#include "qiv/editor/window/opendialog.h"
#include "qiv/editor/window/options.h"
#include "qiv/editor/window/progressdlg.h"
#include "qiv/editor/window/tabclasses.h"

namespace qiv {

using editor::Configuration;
using editor::LoadConfigFile;
using editor::SaveConfigFile;

namespace {

// The size is passed explicitly, so the conversion takes the whole string and does not stop at a
// null byte.
QString FromUtf8(const std::string &s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// The rows of a mapping table; a store without a name for a field shows a
// dash.
QString FromView(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Fills a page's three-column mapping list with group, label and store name.
void AddMappingRows(QTreeWidget *list, const TMappingTable &table)
{
  // Sorting is off while rows are added, so no re-sort happens per item; switching it back on
  // sorts the filled list once.
  list->setSortingEnabled(false);
  // Rows run from 1 to MAX_MAPPING_ROWS, so slot 0 of the table is never shown.
  for (int row = 1; row <= MAX_MAPPING_ROWS; ++row) {
    const TMappingEntry &entry = table[std::size_t(row)];
    // Constructed with the list as its parent, the item is appended at top level and owned by the
    // list.
    new QTreeWidgetItem(list, QStringList{FromView(entry.group), FromView(entry.label),
                                          entry.name.empty() ? QString("-") : FromView(entry.name)});
  }
  list->setSortingEnabled(true);
}

// Another program saving its settings at the same moment (a logout closes
// them all) holds the settings file a short while; the window keeps painting
// meanwhile.
bool SaveConfigFileKeepingWindowPainted()
{
  // The wait object lives for the whole save and ends when the function returns.
  const TBusyWait wait;
  return SaveConfigFile();
}

}  // namespace

std::string ResolveDataFile(const std::string &name)
{
  // An empty name, or one starting with a slash, is returned unchanged.
  if (name.empty() || name.front() == '/')
    return name;
  const QString beside = QCoreApplication::applicationDirPath() + '/' + FromUtf8(name);
  // isFile is false for a folder or a missing path, so only an existing file beside the executable
  // wins. For example, "magic.db" becomes the application folder plus "/magic.db" when that file
  // is there.
  if (QFileInfo(beside).isFile())
    return QFile::encodeName(beside).toStdString();
  // Otherwise the name goes through FExpand; nothing checks here that the result exists.
  return FExpand(name);
}

TQivScribeForm::TQivScribeForm(QWidget *parent) : QMainWindow(parent)
{
  setWindowTitle("QivScribe");
  // There is no maximize hint among the flags, which matches the fixed size set next.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFixedSize(658, 424);
  PageControlMain = new QTabWidget(this);
  setCentralWidget(PageControlMain);
  BuildFileInfoPage();
  BuildMenus();
  BuildStatusBar();
  Aboutbox = new TAboutbox(this);
  ProgressDialog = new TProgressDialog(this);
  // primaryScreen is null when Qt sees no screen; the window then keeps the position Qt gives it.
  if (QScreen *screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  // FormCreate runs last, so its pages come after the File information tab and any box it shows
  // has a finished window as parent.
  FormCreate();
}

// extract_done pairs with the extract_init call in FormCreate.
TQivScribeForm::~TQivScribeForm() { extract_done(); }

void TQivScribeForm::BuildFileInfoPage()
{
  TabSheetFileInfo = new QWidget(PageControlMain);
  // The list has fixed geometry inside the page and no layout, to go with the window's fixed size.
  ListViewFileInformation = new QTreeWidget(TabSheetFileInfo);
  ListViewFileInformation->setGeometry(16, 16, 617, 281);
  ListViewFileInformation->setRootIsDecorated(false);
  ListViewFileInformation->setSelectionBehavior(QAbstractItemView::SelectRows);
  // The rows only show facts, so none can be edited.
  ListViewFileInformation->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListViewFileInformation->setHeaderLabels({"Property", "Value"});
  ListViewFileInformation->setColumnWidth(0, 180);
  ListViewFileInformation->setColumnWidth(1, 433);
  PageControlMain->addTab(TabSheetFileInfo, "File information");
}

void TQivScribeForm::BuildMenus()
{
  ActionFileOpen = new QAction("Open", this);
  ActionFileSaveExport = new QAction("Save/Export", this);
  ActionFileSaveExport->setEnabled(false);
  ActionAbout = new QAction("About", this);
  Exit1 = new QAction("E&xit", this);
  Export = new QAction("General options", this);
  File1 = menuBar()->addMenu("&File");
  File1->addAction(ActionFileOpen);
  File1->addAction(ActionFileSaveExport);
  File1->addSeparator();
  File1->addAction(Exit1);
  MainOptions = menuBar()->addMenu("Options");
  MainOptions->addAction(Export);
  Help1 = menuBar()->addMenu("&Help");
  Help1->addAction(ActionAbout);
  connect(ActionFileOpen, &QAction::triggered, this, &TQivScribeForm::ActionFileOpenExecute);
  connect(ActionFileSaveExport, &QAction::triggered, this, &TQivScribeForm::ActionFileSaveExportExecute);
  connect(ActionAbout, &QAction::triggered, this, &TQivScribeForm::ActionAboutExecute);
  connect(Exit1, &QAction::triggered, this, &QWidget::close);
  connect(Export, &QAction::triggered, this, &TQivScribeForm::ExportClick);
}

void TQivScribeForm::BuildStatusBar()
{
  // The panels are indexed by the header's constants: the file name at 0, the read-only flag at 1.
  StatusPanels[STATUSBAR_FILENAME_INDEX] = new QLabel("No opened file.", this);
  StatusPanels[STATUSBAR_FILENAME_INDEX]->setFixedWidth(500);
  StatusPanels[STATUSBAR_READFLAG_INDEX] = new QLabel(this);
  statusBar()->addWidget(StatusPanels[STATUSBAR_FILENAME_INDEX]);
  // Stretch 1 gives the flag panel whatever width is left after the 500 pixels of the name panel.
  statusBar()->addWidget(StatusPanels[STATUSBAR_READFLAG_INDEX], 1);
  statusBar()->setSizeGripEnabled(false);  // the window keeps its size
}

void TQivScribeForm::FormCreate()
{
  InternalMetaTabSheet = new TInternalMetadataTabSheet(PageControlMain, "Embedded metadata");
  OSMetaTabSheet = new TOSMetadataTabSheet(PageControlMain, "OS NTFS Metadata");
  QivTabSheet = new TQivMetaTabSheet(PageControlMain, "QIV metadata");
  SidecarXMPTabSheet = new TSidecarXMPMetaTabSheet(PageControlMain, "Sidecar XMP metadata");
  PADTabSheet = new TPADMetaTabSheet(PageControlMain, "ASP PAD metadata");
  // The File information tab is already first, and these pages follow in this order.
  for (TMetadataTabSheet *page : std::initializer_list<TMetadataTabSheet *>{
           InternalMetaTabSheet, OSMetaTabSheet, QivTabSheet, SidecarXMPTabSheet, PADTabSheet})
    PageControlMain->addTab(page, page->windowTitle());
  AddMappingRows(QivTabSheet->ListViewMapping, XMPMapping);
  AddMappingRows(SidecarXMPTabSheet->ListViewMapping, XMPMapping);
  AddMappingRows(PADTabSheet->ListViewMapping, PADMapping);
  AddMappingRows(OSMetaTabSheet->ListViewMapping, PropertySetMapping);
  // The settings are loaded before extract_init because they name the signature database. A
  // message the loader leaves in notice is shown as a warning; the loader's return value is not
  // used.
  std::string notice;
  (void)LoadConfigFile(&notice);
  if (!notice.empty())
    MessageSink().Warning(this, QString(), QString::fromStdString(notice));
  // When initialisation fails, the window still opens and an information box reports it.
  if (!extract_init(ResolveDataFile(Configuration.MagicDbPath)))
    MessageSink().Information(this, QString(), "Magic database not found. Qivlens partially disabled.");
}

void TQivScribeForm::ActionFileOpenExecute()
{
  TOpenDialog dialog(this);
  // A cancelled dialog or an empty selection leaves the current file and its pages untouched.
  if (MessageSink().ExecDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return;
  // Kept for Save/Export, which writes to the path the pages were filled from.
  BinaryFileToOpen = dialog.selectedFiles().first();
  BinaryFileToOpenReadOnly = dialog.ReadOnlyBox->isChecked();
  OpenTheFile(BinaryFileToOpen, BinaryFileToOpenReadOnly);
}

void TQivScribeForm::OpenTheFile(const QString &Fname, bool readonly)
{
  // encodeName gives the local 8-bit bytes of the name, the form the store libraries take.
  const std::string fname = QFile::encodeName(Fname).toStdString();
  const bool keepdates = Configuration.KeepFileDates;
  platform::FileTime atime;
  // The access time is read before anything else reads the file, and only when KeepFileDates is
  // on. atimeread records whether that read succeeded, so only a time that was really read gets
  // put back.
  const bool atimeread = keepdates && platform::GetAccessTime(fname, atime) == 0;
  StatusPanels[STATUSBAR_FILENAME_INDEX]->setText(Fname);
  StatusPanels[STATUSBAR_FILENAME_INDEX]->setToolTip(Fname);  // the panel may be too narrow for it
  StatusPanels[STATUSBAR_READFLAG_INDEX]->setText(readonly ? "READ" : "");
  ProgressDialog->LabelStatus->setText("Opening file...");
  ProgressDialog->setEnabled(true);
  ProgressDialog->show();
  // repaint paints at once, because the loads below run on the GUI thread and the dialog would
  // otherwise stay unpainted until they end.
  ProgressDialog->repaint();

  // Every page is cleared before any is filled, so no value from the previous file stays on a page
  // whose store lacks it.
  for (TMetadataTabSheet *page : std::initializer_list<TMetadataTabSheet *>{
           InternalMetaTabSheet, QivTabSheet, PADTabSheet, SidecarXMPTabSheet, OSMetaTabSheet})
    page->ClearTheMetadata();
  ClearTheView(ListViewFileInformation);
  // Both records are reset, so the view and the embedded page start from empty ones instead of the
  // previous file's.
  FileInfo = tfileinfo{};
  Metadata = tmetadata{};
  // The same FileInfo and Metadata then go to the embedded page, and Save/Export later reads the
  // format id and MIME type from FileInfo.
  FillTheView(ListViewFileInformation, Fname, FileInfo, Metadata, Configuration.CalculateCrc, keepdates);
  InternalMetaTabSheet->OpenTheMetadata(fname, readonly, FileInfo, Metadata);
  QivTabSheet->OpenTheMetadata(fname, readonly);
  PADTabSheet->OpenTheMetadata(fname, readonly);
  OSMetaTabSheet->OpenTheMetadata(fname, readonly);
  SidecarXMPTabSheet->OpenTheMetadata(fname, readonly);

  ProgressDialog->hide();
  ProgressDialog->setEnabled(false);
  // Put back after all the reading, nanoseconds included, so that opening leaves the access time
  // as it was; a failure to set it is ignored.
  if (atimeread)
    (void)platform::SetAccessTime(fname, atime.sec, atime.nsec);
  // Enabled only once a file has been opened, because until then there is no path to save to.
  ActionFileSaveExport->setEnabled(true);
}

void TQivScribeForm::ActionFileSaveExportExecute()
{
  // The path of the last file opened, in local 8-bit form.
  const std::string resource = QFile::encodeName(BinaryFileToOpen).toStdString();
  // The format id and MIME type found at open go with the metadata to every store.
  const std::string &ffid = FileInfo.data_string[FILE_FILEINFO_STRING_FFID_INDEX];
  const std::string &mime = FileInfo.data_string[FILE_FILEINFO_STRING_MIME_INDEX];
  // The stores are written here on the GUI thread; a wait for another
  // program keeps the window painted and takes no input meanwhile.
  TStoresSave save(this);
  // Declared after save, so it is destroyed first: the busy wait ends before the TStoresSave
  // object does.
  TBusyWait wait;
  // The stores are written in a fixed order: description file, sidecar, OS properties, PAD, and
  // the file itself last. Each is written only if its switch is on.
  if (Configuration.ExportToQiv)
    QivTabSheet->SaveTheMetadata(resource, ffid, mime);
  if (Configuration.ExportToSidecarXMP)
    SidecarXMPTabSheet->SaveTheMetadata(resource, ffid, mime);
  if (Configuration.ExportToNTFS)
    OSMetaTabSheet->SaveTheMetadata(resource, ffid, mime);
  if (Configuration.ExportToPAD)
    PADTabSheet->SaveTheMetadata(resource, ffid, mime);
  if (Configuration.ExportToFile)
    InternalMetaTabSheet->SaveTheMetadata(resource, ffid, mime);
}

void TQivScribeForm::ExportClick()
{
  TOptionsDialog dialog(this);
  // The dialog starts from the current settings.
  dialog.LoadFrom(Configuration);
  // Configuration changes only when the dialog is accepted; a rejected dialog leaves it untouched.
  if (MessageSink().ExecDialog(dialog) == QDialog::Accepted)
    dialog.StoreInto(Configuration);
}

void TQivScribeForm::ActionAboutExecute() { MessageSink().ExecDialog(*Aboutbox); }

void TQivScribeForm::closeEvent(QCloseEvent *event)
{
  // A failed save is reported, but the close still goes ahead.
  if (!SaveConfigFileKeepingWindowPainted())
    MessageSink().Information(this, QString(), "Error saving configuration file.");
  event->accept();
}

}  // namespace qiv
