// The qivscribe main window: one file at a time, a read-only "File
// information" page and one page per metadata store. Opening a file fills
// every page from its store; Save/Export writes each page back into its
// store, for every store that the settings switch on.
#pragma once

#include <QMainWindow>
#include <QString>
#include <string>

#include "filelib/filebase.h"

class QAction;
class QLabel;
class QMenu;
class QTabWidget;
class QTreeWidget;

namespace qiv {

class TAboutbox;
class TInternalMetadataTabSheet;
class TOSMetadataTabSheet;
class TPADMetaTabSheet;
class TProgressDialog;
class TQivMetaTabSheet;
class TSidecarXMPMetaTabSheet;

constexpr int STATUSBAR_FILENAME_INDEX = 0;
constexpr int STATUSBAR_READFLAG_INDEX = 1;

// A data file named relative in the settings: beside the executable when it
// is there, else from the current folder.
std::string ResolveDataFile(const std::string &name);

class TQivScribeForm : public QMainWindow {
  Q_OBJECT

public:
  explicit TQivScribeForm(QWidget *parent = nullptr);
  ~TQivScribeForm() override;

  // Clears every page and fills them anew from the file and its stores.
  void OpenTheFile(const QString &Fname, bool readonly);

  QTabWidget *PageControlMain;
  QWidget *TabSheetFileInfo;
  QTreeWidget *ListViewFileInformation;
  QMenu *File1;
  QMenu *MainOptions;
  QMenu *Help1;
  QAction *Exit1;
  QAction *Export;
  QAction *ActionFileOpen;
  QAction *ActionFileSaveExport;
  QAction *ActionAbout;
  QLabel *StatusPanels[2];
  TQivMetaTabSheet *QivTabSheet;
  TSidecarXMPMetaTabSheet *SidecarXMPTabSheet;
  TPADMetaTabSheet *PADTabSheet;
  TInternalMetadataTabSheet *InternalMetaTabSheet;
  TOSMetadataTabSheet *OSMetaTabSheet;
  TAboutbox *Aboutbox;
  TProgressDialog *ProgressDialog;

  tfileinfo FileInfo;
  tmetadata Metadata;
  QString BinaryFileToOpen;
  bool BinaryFileToOpenReadOnly = false;

public slots:
  void ActionFileOpenExecute();
  void ActionFileSaveExportExecute();
  void ExportClick();
  void ActionAboutExecute();

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  void BuildMenus();
  void BuildFileInfoPage();
  void BuildStatusBar();
  void FormCreate();
};

}  // namespace qiv
