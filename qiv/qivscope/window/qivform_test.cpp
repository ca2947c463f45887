#include "qiv/qivscope/window/qivform.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QBuffer>
#include <QProcess>
#include <QScrollBar>
#include <QStyle>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <random>
#include <filesystem>
#include <fstream>
#include <vector>

#include "testsupport/chunkfixtures.h"
#include "testsupport/helperprocess.h"
#include "qiv/common/fileops.h"
#include "qiv/qivscope/config.h"
#include "qiv/qivscope/window/background.h"
#include "qiv/qivscope/window/commandfixture_test.h"
#include "qiv/qivscope/window/deeptree_test.h"
#include "qiv/qivscope/window/filelistmodel.h"
#include "qiv/qtcommon/qtfixtures_test.h"
#include "qiv/qivscope/window/optionsdlg.h"
#include "qiv/qivscope/window/qdirectoryextreeview.h"
#include "qiv/qivscope/window/reorderchecklistbox.h"

namespace qiv {
namespace {

using commandfixture::Completed;
using commandfixture::ListFolder;
using commandfixture::ReadFile;
using commandfixture::WriteFile;
using qtfixtures::TRecordingSink;
using qtfixtures::WaitFor;

// The names of the list's items in the order they reached it (the list
// shows them sorted).
std::vector<std::string> ArrivalOrder(const TFileListModel &list)
{
  std::vector<int> rows(static_cast<std::size_t>(list.rowCount()));
  std::iota(rows.begin(), rows.end(), 0);
  std::sort(rows.begin(), rows.end(), [&](int a, int b) { return list.Rank(a) < list.Rank(b); });
  std::vector<std::string> names;
  for (const int row : rows)
    names.push_back(list.Item(row).FileName);
  return names;
}

QByteArray Bytes(const chunkfixtures::Bytes &b)
{
  return QByteArray(reinterpret_cast<const char *>(b.data()), static_cast<qsizetype>(b.size()));
}

// A fresh settings folder per test, so no test reads or writes the user's.
class Explorer : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(settings.isValid());
    ASSERT_TRUE(folder.isValid());
    qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
  }
  void TearDown() override { qunsetenv("XDG_CONFIG_HOME"); }

  // A folder of several formats and a subfolder.
  void MakeFixture()
  {
    QDir dir(folder.path());
    QImage image(16, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(dir.filePath("picture.png")));
    ASSERT_TRUE(image.save(dir.filePath("photo.jpg")));
    ASSERT_TRUE(image.save(dir.filePath("bitmap.bmp")));
    WriteFile(dir.filePath("sound.wav"), Bytes(chunkfixtures::WaveFile()));
    WriteFile(dir.filePath("page.html"),
              "<!DOCTYPE html>\n<html><head><title>A page title</title></head><body><p>Hello</p></body></html>\n");
    WriteFile(dir.filePath("R&D notes.txt"), "plain words\n");
    ASSERT_TRUE(dir.mkpath("subfolder"));
  }
  QString Cell(TQivApp &form, const QString &name, int column)
  {
    for (int row = 0; row < form.FileList->rowCount(); ++row) {
      if (QString::fromStdString(form.FileList->Item(row).FileName) == name)
        return form.FileList->data(form.FileList->index(row, column), Qt::DisplayRole).toString();
    }
    return "(no row)";
  }

  QTemporaryDir settings;
  QTemporaryDir folder;
  TRecordingSink sink;
};

TEST(StatusError, CaptionAndSentencesByOperationAndCode)
{
  struct Case {
    int optype, code;
    const char *caption, *text;
  };
  for (const Case &c : {
           Case{OPERATION_COPY, 8, "Copy operation",
                "Error copying /a.txt. Access denied accessing file or directory."},
           Case{OPERATION_MOVE, 5, "Move operation", "Error moving /a.txt. No such file or directory."},
           Case{OPERATION_RENAME, 6, "Rename operation", "Error renaming /a.txt. File or directory already exists."},
           Case{OPERATION_ERASE, 9, "Erase operation", "Error erasing /a.txt. No space left on device."},
           Case{OPERATION_COPY, 7, "Copy operation", "Error copying /a.txt. Invalid parameter."},
           Case{0, 8, "Error on operation", "Error with /a.txt. Access denied accessing file or directory."},
           Case{5, 4, "Error on operation", "Error with /a.txt."},
           Case{OPERATION_MOVE, 10, "Move operation", "Error moving /a.txt."},
           Case{OPERATION_COPY, ERR_DESCFILE, "Copy operation",
                "Error copying /a.txt. The description file is never copied or moved itself: its entries go "
                "with their files."},
           Case{OPERATION_COPY, ERR_TEMPNAME, "Copy operation",
                "/a.txt was not copied: a file of that name is taken for a temporary file of this system's "
                "programs, which a save, copy or move ended midway can leave behind. It may be erased when no "
                "program of this system is saving in that folder."},
           Case{OPERATION_MOVE, ERR_TEMPNAME, "Move operation",
                "/a.txt was not moved: a file of that name is taken for a temporary file of this system's "
                "programs, which a save, copy or move ended midway can leave behind. It may be erased when no "
                "program of this system is saving in that folder."},
           // An access list the target cannot keep: nothing of the item went.
           Case{OPERATION_COPY, ERR_NOACL, "Copy operation",
                "Error copying /a.txt. The target's file system cannot keep its access list, so no copy was "
                "made."},
           Case{OPERATION_MOVE, ERR_NOACL, "Move operation",
                "Error moving /a.txt. The target's file system cannot keep its access list, so it stays where "
                "it was."},
           Case{OPERATION_MOVE, ERR_CHANGED, "Move operation",
                "Error moving /a.txt. Another program changed the file meanwhile; it stays where it was."},
           // The item was done; its description entry could not follow.
           Case{OPERATION_COPY, ERR_ENTRYSTAYED | ERR_ACCES, "Copy operation",
                "Copied /a.txt, but its description was not copied. Access denied accessing file or directory."},
           Case{OPERATION_MOVE, ERR_ENTRYSTAYED | ERR_NOSPC, "Move operation",
                "Moved /a.txt, but its description entry stayed behind in the folder it left. No space left on "
                "device."},
           Case{OPERATION_ERASE, ERR_ENTRYSTAYED | ERR_IO, "Erase operation",
                "Erased /a.txt, but its description entry stayed behind."},
           Case{OPERATION_ERASE, ERR_ENTRYSTAYED | ERR_ROFS, "Erase operation",
                "Erased /a.txt, but its description entry stayed behind. The file system is read-only."},
           Case{OPERATION_ERASE, ERR_ENTRYSTAYED | ERR_FBIG, "Erase operation",
                "Erased /a.txt, but its description entry stayed behind. The file would be larger than the "
                "file-size limit allows."},
           Case{OPERATION_ERASE, ERR_ENTRYSTAYED | ERR_HELD, "Erase operation",
                "Erased /a.txt, but its description entry stayed behind. Another program is writing the folder's "
                "description file."},
           // The error box of an operation appends no reason but its own.
           Case{OPERATION_ERASE, ERR_FBIG, "Erase operation", "Error erasing /a.txt."},
           // A property set the target refused: a copy was made without it,
           // a move did not happen.
           Case{OPERATION_COPY, ERR_PROPSETSTAYED | ERR_NOTSUP, "Copy operation",
                "Copied /a.txt, but its property set was not copied. The target's file system keeps no extended "
                "attributes."},
           Case{OPERATION_COPY, ERR_PROPSETSTAYED | ERR_NOSPC, "Copy operation",
                "Copied /a.txt, but its property set was not copied. It does not fit in the target's file "
                "system."},
           Case{OPERATION_MOVE, ERR_PROPSETSTAYED | ERR_NOTSUP, "Move operation",
                "Error moving /a.txt. The target cannot keep its property set, so the file stays where it was. "
                "The target's file system keeps no extended attributes."},
           Case{OPERATION_MOVE, ERR_PROPSETSTAYED | ERR_IO, "Move operation",
                "Error moving /a.txt. The target cannot keep its property set, so the file stays where it was. "
                "Input/output error."},
           // A folder merged into one whose own attributes differ.
           Case{OPERATION_MOVE, ERR_PROPSETSTAYED | ERR_EXIST, "Move operation",
                "Moved /a.txt into a folder of the same name, but the emptied folder stays where it was: the two "
                "folders carry different property sets or other attributes."},
       }) {
    const TStatusError error = StatusErrorText(c.optype, "/a.txt", c.code);
    EXPECT_EQ(error.caption, c.caption);
    EXPECT_EQ(error.text, c.text);
  }
}

TEST(UpDirectory, GoesToTheParentAndStopsAtTheRoot)
{
  struct Case {
    const char *from, *to;
  };
  for (const Case &c : {Case{"/data/photos/", "/data/"}, Case{"/data/photos", "/data/"}, Case{"/data", "/"},
                        Case{"/", "/"}}) {
    EXPECT_EQ(UpDirectory(c.from), c.to) << c.from;
  }
}

TEST_F(Explorer, StartsWithTheRootFolderAndItsMenus)
{
  TQivApp form;
  EXPECT_EQ(form.windowTitle(), "Qivscope");
  ASSERT_EQ(form.DirectoryExTreeView->topLevelItemCount(), 1);
  QTreeWidgetItem *root = form.DirectoryExTreeView->topLevelItem(0);
  EXPECT_EQ(root->text(0), "/");
  EXPECT_GT(root->childCount(), 0);
  EXPECT_EQ(form.DirectoryExTreeView->Directory(), "/");
  EXPECT_EQ(form.StatusPanels[STATUSBAR_CURRENT_DIR]->text(), "/");
  EXPECT_FALSE(form.ActionUpDirectory->isEnabled());
  EXPECT_FALSE(form.ActionAdvancedSearch->isEnabled());
  EXPECT_TRUE(form.ActionOptions->isEnabled());

  QStringList menus;
  for (QAction *menu : form.menuBar()->actions())
    menus << menu->text();
  EXPECT_EQ(menus, QStringList({"File", "", "Edit", "View", "Tools", "Help"}));
  EXPECT_EQ(form.ActionRefresh->shortcut(), QKeySequence("F5"));
  EXPECT_EQ(form.ActionProperties->text(), "ActionProperties");
}

TEST_F(Explorer, ExpandingAFolderListsItsSubfolders)
{
  TQivApp form;
  form.SetActiveDirectory("/usr");
  QTreeWidgetItem *usr = form.DirectoryExTreeView->currentItem();
  ASSERT_NE(usr, nullptr);
  EXPECT_EQ(usr->text(0), "usr");
  EXPECT_TRUE(form.ActionUpDirectory->isEnabled());
  usr->setExpanded(true);
  EXPECT_TRUE(TDirectoryExTreeView::DataOf(usr)->Filled);
  bool lib = false;
  for (int i = 0; i < usr->childCount(); ++i)
    lib = lib || usr->child(i)->text(0) == "lib";
  EXPECT_TRUE(lib);

  form.ActionUpDirectory->trigger();
  EXPECT_EQ(form.DirectoryExTreeView->Directory(), "/");
}

TEST_F(Explorer, FailedOperationShowsTheCriticalBox)
{
  TQivApp form;
  form.DisplayStatusError(OPERATION_COPY, "/a.txt", 8);
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].kind, "critical");
  EXPECT_EQ(sink.boxes[0].caption, "Copy operation");
}

TEST(ReportTerms, ExportedFieldsFirstThenTheOthers)
{
  const std::vector<TReportTerm> terms = ReportTermsFromText("5, 13 ,abc,25");
  ASSERT_EQ(terms.size(), 19u);
  EXPECT_EQ(terms[0].term, "dc:identifier");
  EXPECT_TRUE(terms[0].checked);
  EXPECT_EQ(terms[1].term, "dc:title");
  EXPECT_TRUE(terms[1].checked);
  EXPECT_EQ(terms[2].term, "dc:creator");
  EXPECT_FALSE(terms[2].checked);
  EXPECT_EQ(ReportTermsToText(terms), "5,13");
  std::vector<TReportTerm> none = terms;
  for (TReportTerm &t : none)
    t.checked = false;
  EXPECT_EQ(ReportTermsToText(none), "");
  EXPECT_EQ(ReportTermsToText(ReportTermsFromText("13,1")), "13,1");
}

TEST_F(Explorer, StartsWithDefaultSettings)
{
  TQivApp form;
  EXPECT_EQ(form.windowTitle(), "Qivscope");
  ASSERT_EQ(form.FileListProxy->columnCount(), MAX_COLUMNS);
  QStringList titles;
  for (int i = 0; i < MAX_COLUMNS; ++i) {
    titles << form.FileListProxy->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_FALSE(form.MainFileExListView->header()->isSectionHidden(i)) << i;
  }
  EXPECT_EQ(titles.front(), "Name");
  EXPECT_EQ(titles[16], "FFID ");
  EXPECT_EQ(titles.back(), "dc:subject");
  EXPECT_TRUE(form.MainFileExListView->header()->sectionsMovable());
  EXPECT_EQ(form.DirectoryExTreeView->Directory(), "/");
  EXPECT_EQ(form.StatusPanels[STATUSBAR_CURRENT_DIR]->text(), "/");
  ASSERT_TRUE(WaitFor([&] { return Completed(form); }));
  EXPECT_TRUE(form.StatusPanels[STATUSBAR_FILE_COUNT_IDX]->text().endsWith(" files"));
  EXPECT_TRUE(form.StatusPanels[STATUSBAR_DIR_COUNT_IDX]->text().endsWith(" folders"));
  EXPECT_FALSE(form.ActionUpDirectory->isEnabled());
  EXPECT_FALSE(form.ActionToggleFlatMode->isChecked());
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(Explorer, ASettingsFileThatIsNoTextIsSaidOnceAndKeptAside)
{
  const QString qiv = QDir(settings.path()).filePath("qiv"), file = qiv + "/qivscope.ini";
  ASSERT_TRUE(QDir().mkpath(qiv));
  WriteFile(file, QByteArray("\x1f\x8b\x08\x00[General]\ndebug=1\n\x01", 23));
  {
    TQivApp form;
  }
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].kind, "warning");
  const QStringList kept = QDir(qiv).entryList({"qivscope.ini.unreadable-*"});
  ASSERT_EQ(kept.size(), 1);
  EXPECT_EQ(sink.boxes[0].text, "The settings file " + file + " could not be read; it was kept as " + qiv + "/" +
                                    kept[0] + " and the defaults are used.");
  {
    TQivApp form;
  }
  EXPECT_EQ(sink.boxes.size(), 1u);  // said once
}

TEST_F(Explorer, ListsAFolderWithFormatsAndMetadata)
{
  MakeFixture();
  TQivApp form;
  ListFolder(form, folder.path());
  EXPECT_EQ(form.StatusPanels[STATUSBAR_FILE_COUNT_IDX]->text(), "6 files");
  EXPECT_EQ(form.StatusPanels[STATUSBAR_DIR_COUNT_IDX]->text(), "1 folders");
  EXPECT_EQ(form.FileList->rowCount(), 7);
  EXPECT_EQ(Cell(form, "picture.png", FILELIST_COLUMN_FILEMIME_INDEX), "image/png");
  EXPECT_EQ(Cell(form, "photo.jpg", FILELIST_COLUMN_FILEMIME_INDEX), "image/jpeg");
  EXPECT_EQ(Cell(form, "page.html", FILELIST_COLUMN_QIVTITLE_INDEX), "A page title");
  EXPECT_EQ(Cell(form, "R&D notes.txt", FILELIST_COLUMN_QIVNAME_INDEX), "R&D notes.txt");
  EXPECT_EQ(Cell(form, "subfolder", FILELIST_COLUMN_FFID_INDEX), "000000000-50-0000000");
  EXPECT_EQ(Cell(form, "picture.png", FILELIST_COLUMN_FILEPATH_INDEX), folder.path() + "/");
  EXPECT_FALSE(Cell(form, "sound.wav", FILELIST_COLUMN_FFID_INDEX).isEmpty());
  // Folders sort before files by name.
  EXPECT_EQ(form.FileListProxy->data(form.FileListProxy->index(0, 0)).toString(), "subfolder");
  EXPECT_TRUE(form.ActionUpDirectory->isEnabled());
}

TEST_F(Explorer, ListsInFolderOrderWithTheDescriptionFileLast)
{
  QDir dir(folder.path());
  for (int i = 0; i < 59; ++i)
    WriteFile(dir.filePath(QString("file%1.txt").arg(i, 2, 10, QChar('0'))), "text\n");
  WriteFile(dir.filePath("DESCRIPT.ION"), "file00.txt First file\r\n");
  TQivApp form;
  ASSERT_TRUE(WaitFor([&] { return Completed(form); }));
  ListFolder(form, folder.path());
  ASSERT_EQ(form.FileList->rowCount(), 60);
  const std::vector<std::string> came = ArrivalOrder(*form.FileList);
  for (int i = 0; i < 59; ++i)
    EXPECT_EQ(came[static_cast<std::size_t>(i)], QString("file%1.txt").arg(i, 2, 10, QChar('0')).toStdString());
  EXPECT_EQ(came[59], "DESCRIPT.ION");
  EXPECT_EQ(form.StatusPanels[STATUSBAR_FILE_COUNT_IDX]->text(), "60 files");
  EXPECT_EQ(Cell(form, "file00.txt", FILELIST_COLUMN_QIVTITLE_INDEX), "First file");
}

// Batches that follow each other closely reach the list together, so the
// list is laid out and painted once for them; the first batch of a listing
// and the end of it show at once, and what the watcher adds meanwhile
// finds the rows about to show.
TEST_F(Explorer, QuickBatchesReachTheListTogether)
{
  TQivApp form;
  ASSERT_TRUE(WaitFor([&] { return Completed(form); }));
  form.FileList->Clear();
  auto batch = [&](int first, int count) {
    TItemBatch items;
    for (int i = first; i < first + count; ++i) {
      items.push_back(std::make_unique<TResourceItem>());
      items.back()->PathName = "/data/";
      items.back()->FileName = "f" + std::to_string(i);
    }
    return items;
  };
  // No showing comes from the clock until the end: what shows, shows
  // because the first rows came, or because a call asked for them.
  form.ListRefreshMs = 24 * 3600 * 1000;
  QSignalSpy inserted(form.FileList, &QAbstractItemModel::rowsInserted);
  TItemBatch items = batch(0, 25);
  form.AddItems(items);
  form.UpdateStatusBar(25, 0);
  EXPECT_EQ(form.FileList->rowCount(), 25);  // the first rows at once
  items = batch(25, 25);
  form.AddItems(items);
  items = batch(50, 25);
  form.AddItems(items);
  form.UpdateStatusBar(75, 0);
  items = batch(75, 25);
  form.AddItems(items);
  EXPECT_EQ(form.FileList->rowCount(), 25);
  auto again = std::make_unique<TResourceItem>();
  again->PathName = "/data/";
  again->FileName = "f80";
  form.AddFileItem(std::move(again), true);  // listed already: not twice
  EXPECT_EQ(form.FileList->rowCount(), 100);
  EXPECT_EQ(inserted.count(), 2);  // the gathered batches together

  items = batch(100, 10);
  form.AddItems(items);
  form.ExecuteEnd(110, 0);
  EXPECT_EQ(form.FileList->rowCount(), 110);
  EXPECT_EQ(inserted.count(), 3);
  EXPECT_EQ(form.StatusPanels[STATUSBAR_FILE_COUNT_IDX]->text(), "110 files");
  const std::vector<std::string> came = ArrivalOrder(*form.FileList);
  for (int row = 0; row < 110; ++row)
    EXPECT_EQ(came[static_cast<std::size_t>(row)], "f" + std::to_string(row));
}

// Rows that wait for the next showing reach the list on their own, with no
// further call, whenever the clock lets them.
TEST_F(Explorer, GatheredBatchesShowWithoutAnotherCall)
{
  TQivApp form;
  ASSERT_TRUE(WaitFor([&] { return Completed(form); }));
  form.FileList->Clear();
  for (const int first : {0, 25}) {
    TItemBatch items;
    for (int i = first; i < first + 25; ++i) {
      items.push_back(std::make_unique<TResourceItem>());
      items.back()->PathName = "/data/";
      items.back()->FileName = "f" + std::to_string(i);
    }
    form.AddItems(items);
  }
  form.UpdateStatusBar(50, 0);
  EXPECT_TRUE(WaitFor([&] {
    return form.FileList->rowCount() == 50 && form.StatusPanels[STATUSBAR_FILE_COUNT_IDX]->text() == "50 files";
  }));
}

TEST_F(Explorer, EntriesComeFromTheFolderDescriptionFileReadOnce)
{
  QDir dir(folder.path());
  ASSERT_TRUE(dir.mkpath("sub"));
  // A name the description file cannot hold comes first; it must not spoil
  // the entries looked up after it.
  WriteFile(dir.filePath("a\nb.txt"), "text\n");
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::green);
  ASSERT_TRUE(image.save(dir.filePath("later.png")));
  WriteFile(dir.filePath("DESCRIPT.ION"), "sub A folder title\r\nlater.png A file title\r\n");
  TQivApp form;
  ListFolder(form, folder.path());
  EXPECT_EQ(form.FileList->rowCount(), 4);
  EXPECT_EQ(Cell(form, "sub", FILELIST_COLUMN_QIVTITLE_INDEX), "A folder title");
  EXPECT_EQ(Cell(form, "later.png", FILELIST_COLUMN_QIVTITLE_INDEX), "A file title");
  EXPECT_EQ(Cell(form, "a\nb.txt", FILELIST_COLUMN_QIVTITLE_INDEX), "");
  // A file with an entry is still identified when the entry names no format.
  EXPECT_EQ(Cell(form, "later.png", FILELIST_COLUMN_FILEMIME_INDEX), "image/png");
}

TEST_F(Explorer, FilesCreatedAndDeletedInTheShownFolderAppearAndGo)
{
  QDir dir(folder.path());
  WriteFile(dir.filePath("first.txt"), "text\n");
  TQivApp form;
  ListFolder(form, folder.path());
  ASSERT_EQ(form.FileList->rowCount(), 1);

  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(dir.filePath("new.png")));
  ASSERT_TRUE(dir.mkdir("newfolder"));
  EXPECT_TRUE(WaitFor([&] { return form.FileList->rowCount() == 3; }));
  EXPECT_EQ(Cell(form, "new.png", FILELIST_COLUMN_FILEMIME_INDEX), "image/png");
  EXPECT_EQ(form.StatusPanels[STATUSBAR_FILE_COUNT_IDX]->text(), "2 files");
  EXPECT_EQ(form.StatusPanels[STATUSBAR_DIR_COUNT_IDX]->text(), "1 folders");

  ASSERT_TRUE(QFile::remove(dir.filePath("first.txt")));
  ASSERT_TRUE(dir.rmdir("newfolder"));
  EXPECT_TRUE(WaitFor([&] { return form.FileList->rowCount() == 1; }));
  EXPECT_EQ(Cell(form, "first.txt", 0), "(no row)");
  EXPECT_EQ(form.StatusPanels[STATUSBAR_FILE_COUNT_IDX]->text(), "1 files");
  EXPECT_EQ(form.StatusPanels[STATUSBAR_DIR_COUNT_IDX]->text(), "0 folders");
}

TEST_F(Explorer, FilesCreatedAndDeletedWhileTheFolderIsListedAreRightAfterwards)
{
  QDir dir(folder.path());
  for (int i = 0; i < 60; ++i)
    WriteFile(dir.filePath(QString("file%1.txt").arg(i, 2, 10, QChar('0'))), "text\n");
  TQivApp form;
  ASSERT_TRUE(WaitFor([&] { return Completed(form); }));
  // As the first rows arrive, the listing has read the names but goes on
  // identifying the files.
  bool changed = false;
  bool listing = false;
  QObject::connect(form.FileList, &QAbstractItemModel::rowsInserted, [&] {
    if (changed)
      return;
    changed = true;
    listing = !Completed(form);
    WriteFile(dir.filePath("new.txt"), "text\n");
    QFile::remove(dir.filePath("file00.txt"));
    // Reported too, as the watch cannot tell what the listing saw: a listed
    // file rewritten (as created) and one that came and went (as deleted).
    WriteFile(dir.filePath("file01.txt"), "more text\n");
    WriteFile(dir.filePath("brief.txt"), "text\n");
    QFile::remove(dir.filePath("brief.txt"));
  });
  ListFolder(form, folder.path());
  ASSERT_TRUE(changed);
  EXPECT_TRUE(listing);
  EXPECT_TRUE(WaitFor([&] { return Cell(form, "new.txt", 0) == "new.txt" && Cell(form, "file00.txt", 0) == "(no row)"; }));
  // Changes are handled in order: once a later one shows, all have been.
  WriteFile(dir.filePath("mark.txt"), "text\n");
  ASSERT_TRUE(WaitFor([&] { return Cell(form, "mark.txt", 0) == "mark.txt"; }));
  EXPECT_EQ(form.FileList->rowCount(), 61);
  EXPECT_EQ(form.StatusPanels[STATUSBAR_FILE_COUNT_IDX]->text(), "61 files");
  EXPECT_EQ(Cell(form, "file01.txt", 0), "file01.txt");
  EXPECT_EQ(Cell(form, "brief.txt", 0), "(no row)");
}

TEST_F(Explorer, CreatedFilesTakeTheirEntriesFromTheDescriptionFileAsItIsNow)
{
  QDir dir(folder.path());
  WriteFile(dir.filePath("first.txt"), "text\n");
  WriteFile(dir.filePath("DESCRIPT.ION"), "first.txt One\r\nsecond.txt Two\r\n");
  TQivApp form;
  ListFolder(form, folder.path());
  ASSERT_EQ(form.FileList->rowCount(), 2);
  WriteFile(dir.filePath("second.txt"), "text\n");
  ASSERT_TRUE(WaitFor([&] { return form.FileList->rowCount() == 3; }));
  EXPECT_EQ(Cell(form, "second.txt", FILELIST_COLUMN_QIVTITLE_INDEX), "Two");
  // The description file changes: the next file created sees its new entry.
  WriteFile(dir.filePath("DESCRIPT.ION"), "first.txt One\r\nsecond.txt Two\r\nthird.txt Three\r\n");
  WriteFile(dir.filePath("third.txt"), "text\n");
  ASSERT_TRUE(WaitFor([&] { return form.FileList->rowCount() == 4; }));
  EXPECT_EQ(Cell(form, "third.txt", FILELIST_COLUMN_QIVTITLE_INDEX), "Three");
}

TEST_F(Explorer, FlatModeListsTheSubtreeAndEndsOnLinkLoops)
{
  QDir dir(folder.path());
  ASSERT_TRUE(dir.mkpath("a/b"));
  WriteFile(dir.filePath("top.txt"), "1\n");
  WriteFile(dir.filePath("a/middle.txt"), "2\n");
  WriteFile(dir.filePath("a/b/bottom.txt"), "3\n");
  // A link back up: without the visited set the walk would never end.
  ASSERT_TRUE(QFile::link(folder.path(), dir.filePath("a/b/loop")));
  TQivApp form;
  ListFolder(form, folder.path());
  EXPECT_EQ(form.FileList->rowCount(), 2);  // top.txt and the folder a

  form.ActionToggleFlatMode->trigger();
  EXPECT_TRUE(Configuration.FlatMode);
  ASSERT_TRUE(WaitFor([&] { return Completed(form); }));
  QStringList names;
  for (int row = 0; row < form.FileList->rowCount(); ++row)
    names << QString::fromStdString(form.FileList->Item(row).FileName);
  names.sort();
  EXPECT_EQ(names, QStringList({"bottom.txt", "middle.txt", "top.txt"}));
  EXPECT_EQ(Cell(form, "bottom.txt", FILELIST_COLUMN_FILEPATH_INDEX), folder.path() + "/a/b/");
  EXPECT_EQ(form.StatusPanels[STATUSBAR_DIR_COUNT_IDX]->text(), "3 folders");
  form.ActionToggleFlatMode->trigger();
  EXPECT_FALSE(Configuration.FlatMode);
}

TEST_F(Explorer, LinksAreListedAsWhatTheyPointToAndUnreadableNamesLeftOut)
{
  QDir dir(folder.path());
  WriteFile(dir.filePath("real.txt"), "text\n");
  ASSERT_TRUE(dir.mkpath("sub"));
  // The folder tells only that these are links; what they are comes later.
  ASSERT_TRUE(QFile::link(dir.filePath("sub"), dir.filePath("tosub")));
  ASSERT_TRUE(QFile::link(dir.filePath("real.txt"), dir.filePath("tofile")));
  // A link to itself has no status at all: it is left out.
  ASSERT_TRUE(QFile::link(dir.filePath("loop"), dir.filePath("loop")));
  TQivApp form;
  ListFolder(form, folder.path());
  EXPECT_EQ(form.StatusPanels[STATUSBAR_FILE_COUNT_IDX]->text(), "2 files");
  EXPECT_EQ(form.StatusPanels[STATUSBAR_DIR_COUNT_IDX]->text(), "2 folders");
  EXPECT_EQ(form.FileList->rowCount(), 4);
  EXPECT_EQ(Cell(form, "tosub", FILELIST_COLUMN_FFID_INDEX), "000000000-50-0000000");
  EXPECT_EQ(Cell(form, "tofile", FILELIST_COLUMN_FFID_INDEX), Cell(form, "real.txt", FILELIST_COLUMN_FFID_INDEX));
  EXPECT_NE(Cell(form, "tofile", FILELIST_COLUMN_FFID_INDEX), "000000000-50-0000000");
  EXPECT_EQ(Cell(form, "loop", 0), "(no row)");
}

TEST_F(Explorer, DebugLogNamesEachFileInFolderOrder)
{
  QDir(settings.path()).mkpath("qiv");
  WriteFile(settings.path() + "/qiv/qivscope.ini", "[General]\ndebug=1\n");
  QDir dir(folder.path());
  WriteFile(dir.filePath("b.txt"), "text\n");
  WriteFile(dir.filePath("a.txt"), "text\n");
  ASSERT_TRUE(dir.mkpath("sub"));
  TQivApp form;
  ListFolder(form, folder.path());
  EXPECT_EQ(form.FileList->rowCount(), 3);
  QFile log(settings.path() + "/qiv/log.txt");
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString prefix = "Scanning .. " + folder.path() + "/";
  EXPECT_EQ(QString::fromUtf8(log.readAll()), prefix + "a.txt..Ok!\n" + prefix + "b.txt..Ok!\n");
}

// Changes below the shown folder in flat mode: a new folder is counted but
// listed as no row, and only the shown folder's own subfolders touch the tree,
// also when a folder of the same name comes and goes deeper down.
TEST_F(Explorer, FlatModeFoldersFoundLaterAreCountedNotListed)
{
  QDir dir(folder.path());
  ASSERT_TRUE(dir.mkpath("a"));
  ASSERT_TRUE(dir.mkpath("b"));
  TQivApp form;
  ListFolder(form, folder.path());
  form.ActionToggleFlatMode->trigger();
  ASSERT_TRUE(WaitFor([&] { return Completed(form); }));
  QTreeWidgetItem *shown = form.DirectoryExTreeView->currentItem();
  ASSERT_NE(shown, nullptr);
  shown->setExpanded(true);
  auto subfolders = [&] {
    QStringList names;
    for (int i = 0; i < shown->childCount(); ++i)
      names << shown->child(i)->text(0);
    names.sort();
    return names;
  };
  ASSERT_EQ(subfolders(), QStringList({"a", "b"}));
  // Files made after each change show that the worker has handled it.
  int marks = 0;
  auto settled = [&] {
    const QString mark = QString("mark%1.txt").arg(++marks);
    WriteFile(dir.filePath(mark), "x\n");
    return WaitFor([&] { return Cell(form, mark, 0) == mark; });
  };

  ASSERT_TRUE(dir.mkpath("a/b"));
  ASSERT_TRUE(dir.mkpath("c"));
  ASSERT_TRUE(settled());
  EXPECT_EQ(form.StatusPanels[STATUSBAR_DIR_COUNT_IDX]->text(), "4 folders");
  for (int row = 0; row < form.FileList->rowCount(); ++row)
    EXPECT_FALSE(form.FileList->Item(row).Attributes.contains(attr_directory)) << form.FileList->Item(row).FileName;
  EXPECT_EQ(subfolders(), QStringList({"a", "b", "c"}));

  ASSERT_TRUE(dir.rmdir("a/b"));
  ASSERT_TRUE(dir.rmdir("c"));
  ASSERT_TRUE(settled());
  EXPECT_EQ(subfolders(), QStringList({"a", "b"}));
}

// The system's notifications, with the first watch of one folder held back
// until the test lets it go: a watch thread slow to reach a subfolder.
struct WatchHold {
  std::mutex m;
  std::condition_variable cv;
  std::string folder;  // whose first watch waits
  bool reached = false;
  bool released = false;

  bool Reached()
  {
    std::lock_guard l(m);
    return reached;
  }
  void Release()
  {
    {
      std::lock_guard l(m);
      released = true;
    }
    cv.notify_all();
  }
};

class HeldNotifier final : public platform::FolderNotifier {
public:
  HeldNotifier(std::shared_ptr<WatchHold> hold, std::unique_ptr<platform::FolderNotifier> inner)
      : hold_(std::move(hold)), inner_(std::move(inner))
  {
  }
  bool Watching() const override { return inner_->Watching(); }
  int AddWatch(const std::string &folder, int &watch) override
  {
    {
      std::unique_lock l(hold_->m);
      if (folder == hold_->folder && !hold_->reached) {
        hold_->reached = true;
        hold_->cv.wait(l, [&] { return hold_->released; });
      }
    }
    return inner_->AddWatch(folder, watch);
  }
  void RemoveWatch(int watch) override { inner_->RemoveWatch(watch); }
  void StopWatching() override { inner_->StopWatching(); }
  platform::FolderWait Wait(int timeout_ms, std::vector<platform::FolderEvent> &events) override
  {
    return inner_->Wait(timeout_ms, events);
  }
  void Wake() override { inner_->Wake(); }
  bool Take(std::vector<platform::FolderEvent> &events) override { return inner_->Take(events); }

private:
  std::shared_ptr<WatchHold> hold_;
  std::unique_ptr<platform::FolderNotifier> inner_;
};

// In flat mode a subfolder is listed only once the watch follows it: a file
// made there before the watch thread has watched it is listed, never lost,
// however long that thread takes to reach it. Until then the listing does
// not list the subfolder, though another window lists the whole subtree
// meanwhile.
TEST_F(Explorer, FlatModeListsASubfolderOnceItIsWatched)
{
  QDir dir(folder.path());
  ASSERT_TRUE(dir.mkpath("a"));
  WriteFile(dir.filePath("top.txt"), "x\n");
  WriteFile(dir.filePath("a/old.txt"), "x\n");
  TQivApp form;
  ListFolder(form, folder.path());
  auto hold = std::make_shared<WatchHold>();
  hold->folder = (folder.path() + "/a/").toStdString();
  form.FileNotifyThread.SetNotifierFactory([hold]() -> std::unique_ptr<platform::FolderNotifier> {
    int err = 0;
    auto inner = platform::OpenFolderNotifier(true, err);
    if (!inner)
      return nullptr;
    return std::make_unique<HeldNotifier>(hold, std::move(inner));
  });
  // Let go before the window ends, whatever the test finds: stopping the
  // watch waits for its thread.
  const std::unique_ptr<WatchHold, void (*)(WatchHold *)> release(hold.get(), [](WatchHold *h) { h->Release(); });
  form.ActionToggleFlatMode->trigger();
  ASSERT_TRUE(WaitFor([&] { return hold->Reached(); })) << "the watch thread did not reach the subfolder";
  // The other window's listing does what a listing that did not wait for
  // the watch would have done by now.
  {
    TQivApp other;
    ListFolder(other, folder.path());
    other.ActionToggleFlatMode->trigger();
    ASSERT_TRUE(WaitFor([&] { return Completed(other) && Cell(other, "old.txt", 0) == "old.txt"; }))
        << "another window did not list the subtree";
  }
  EXPECT_EQ(Cell(form, "old.txt", 0).toStdString(), "(no row)") << "the subfolder was listed before it was watched";
  EXPECT_FALSE(Completed(form)) << "the listing ended before the subfolder was watched";
  WriteFile(dir.filePath("a/new.txt"), "x\n");
  hold->Release();
  ASSERT_TRUE(WaitFor([&] { return Completed(form); })) << "the listing did not end once the subfolder was watched";
  WriteFile(dir.filePath("mark.txt"), "x\n");  // shows once the watch has handled what came before
  ASSERT_TRUE(WaitFor([&] { return Cell(form, "mark.txt", 0) == "mark.txt"; })) << "the watch did not show mark.txt";
  int rows = 0;
  for (int row = 0; row < form.FileList->rowCount(); ++row)
    rows += form.FileList->Item(row).FileName == "new.txt";
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(Cell(form, "old.txt", 0).toStdString(), "old.txt");
  EXPECT_EQ(form.StatusPanels[STATUSBAR_FILE_COUNT_IDX]->text().toStdString(), "4 files");
}

// Flat mode over a tree deeper than the longest path the system takes: the
// listing ends, lists what lies above the limit, and the status bar says
// what it left out until the next listing.
TEST_F(Explorer, FlatModeOverADeepTreeSaysWhatItLeftOut)
{
  const std::string top = folder.path().toStdString() + "/";
  const deeptree::TDeepTree tree(top, std::string(250, 'd'), 24, {{0, "top.txt"}, {10, "middle.txt"}, {24, "leaf.txt"}});
  ASSERT_TRUE(tree.Made());
  TQivApp form;
  ListFolder(form, folder.path());
  EXPECT_EQ(form.statusBar()->currentMessage(), "");
  form.ActionToggleFlatMode->trigger();
  ASSERT_TRUE(WaitFor([&] { return Completed(form); }, 600000));
  EXPECT_EQ(Cell(form, "middle.txt", 0), "middle.txt");
  EXPECT_EQ(Cell(form, "leaf.txt", 0), "(no row)");
  EXPECT_EQ(form.statusBar()->currentMessage(), "Left out: 1 entry whose path is too long.");
  form.ActionToggleFlatMode->trigger();
  ASSERT_TRUE(WaitFor([&] { return Completed(form); }));
  EXPECT_EQ(form.statusBar()->currentMessage(), "");
}

// The window, counting the gatherings the listing hands it and marking a
// showing of more than ShowSliceRows rows before the listing's end.
class TCountingForm : public TQivApp {
public:
  TCountingForm()
  {
    QObject::connect(FileList, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
      if (!ending && static_cast<std::size_t>(last - first + 1) > ShowSliceRows)
        largeStep = true;
    });
  }
  void AddItems(TItemBatch &items) override
  {
    ++gatherings;
    TQivApp::AddItems(items);
  }
  void ExecuteEnd(int files, int dirs) override
  {
    ending = true;
    TQivApp::ExecuteEnd(files, dirs);
  }
  // Counts from here on, for the next listing.
  void Restart()
  {
    gatherings = 0;
    ending = false;
    largeStep = false;
  }
  int gatherings = 0;
  bool ending = false;
  bool largeStep = false;
};

// The changes of a model's rows and layout, counted while this lives.
struct TChanges {
  explicit TChanges(const QAbstractItemModel &model)
  {
    const auto changed = [this] { ++count; };
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &context, [this] {
      ++count;
      ++insertions;
    });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &context, changed);
    QObject::connect(&model, &QAbstractItemModel::rowsMoved, &context, changed);
    QObject::connect(&model, &QAbstractItemModel::layoutChanged, &context, changed);
    QObject::connect(&model, &QAbstractItemModel::modelReset, &context, changed);
  }
  QObject context;
  int count = 0;
  int insertions = 0;
};

// Flat mode over many files whose names, across the folders, come in no
// order. The window answers while the list fills because each showing of
// gathered rows is one bounded step of its event loop: it takes at most
// ShowSliceRows rows until the listing ends, places them as one insertion
// (and one change of the layout where they go to several places), and the
// view's model passes that on as it is, never as a change per place. Rows
// placed one by one, by the model or by a sorting proxy, make a change per
// row: thousands of passes over the whole list where a gathering should
// make one.
TEST_F(Explorer, FlatModeOverNamesInNoOrderKeepsTheWindowAnswering)
{
  constexpr int folders = 100;
  constexpr int files = 60000;
  std::mt19937 random(68);
  for (int f = 0; f < folders; ++f) {
    const std::string sub = folder.path().toStdString() + "/d" + std::to_string(f) + "/";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(sub)));
    for (int i = f; i < files; i += folders)
      std::ofstream(sub + std::to_string(random()) + ".txt") << "x\n";
  }
  TCountingForm form;
  form.setWindowState(Qt::WindowNoState);
  form.resize(1200, 600);
  form.show();
  // Steps smaller than the window's own, so that the listing outpaces the
  // showings and steps are taken; the bound holds at any size.
  form.ShowSliceRows = 1000;
  ListFolder(form, folder.path());
  form.Restart();
  const TChanges list(*form.FileList);
  const TChanges view(*form.MainFileExListView->model());
  form.ActionToggleFlatMode->trigger();
  ASSERT_TRUE(WaitFor([&] { return Completed(form); }, 600000));
  EXPECT_EQ(form.FileList->rowCount(), files);
  // In the order of the names.
  for (int row = 1; row < form.FileListProxy->rowCount(); ++row)
    ASSERT_LE(form.FileListProxy->index(row - 1, 0).data().toString(), form.FileListProxy->index(row, 0).data().toString());
  EXPECT_FALSE(form.largeStep) << "a showing took more than ShowSliceRows rows while the listing went on";
  // A showing takes every gathering that waits for it, or a step's worth of
  // rows.
  EXPECT_LE(list.insertions, form.gatherings + files / static_cast<int>(form.ShowSliceRows));
  EXPECT_LE(view.count, list.count) << "the view's model placed rows one by one";
}

// A user's drag on the header keeps a column within its width limits.
TEST_F(Explorer, DraggedColumnsKeepTheirWidthLimits)
{
  TQivApp form;
  QHeaderView *header = form.MainFileExListView->header();
  const int title = FILELIST_COLUMN_QIVTITLE_INDEX;
  const int minimum = header->sectionSize(title);  // a new list starts at it
  ASSERT_GT(minimum, 20);
  ASSERT_LT(minimum + 50, 640);
  const struct {
    int column, dragged, kept;
  } cases[] = {
      {title, 10, minimum},
      {title, minimum + 50, minimum + 50},
      {title, 5000, 640},
      {FILELIST_COLUMN_QIVDATE_INDEX, 400, 128},
  };
  for (const auto &c : cases) {
    header->resizeSection(c.column, c.dragged);
    EXPECT_EQ(header->sectionSize(c.column), c.kept) << c.column << " dragged to " << c.dragged;
  }
}

TEST_F(Explorer, OptionsDialogChangesTheShownColumns)
{
  TQivApp form;
  ASSERT_FALSE(form.MainFileExListView->header()->isSectionHidden(FILELIST_COLUMN_QIVTITLE_INDEX));
  sink.answer = [](QDialog &dialog) {
    auto &options = dynamic_cast<TOptionsDlg &>(dialog);
    EXPECT_EQ(options.windowTitle(), "Options");
    EXPECT_EQ(options.CheckListBoxColumns->count(), MAX_COLUMNS);
    // Sorted by text: "crc-32" comes first.
    EXPECT_EQ(options.CheckListBoxColumns->item(0)->text(), "crc-32");
    QListWidgetItem *title = options.ColumnItem("title");
    EXPECT_EQ(title->checkState(), Qt::Checked);
    title->setCheckState(Qt::Unchecked);
    EXPECT_EQ(options.ReorderList->count(), 19);
    EXPECT_EQ(options.ReorderList->item(0)->text(), "dc:title");
    options.ReorderList->item(0)->setCheckState(Qt::Unchecked);
    return int(QDialog::Accepted);
  };
  form.ActionOptions->trigger();
  EXPECT_TRUE(form.MainFileExListView->header()->isSectionHidden(FILELIST_COLUMN_QIVTITLE_INDEX));
  EXPECT_FALSE(Configuration.DisplayColumn[FILELIST_COLUMN_QIVTITLE_INDEX]);
  EXPECT_EQ(Configuration.ReportExportTerms, "1");
  EXPECT_TRUE(sink.boxes.empty());

  // Cancel changes nothing.
  sink.answer = [](QDialog &dialog) {
    dynamic_cast<TOptionsDlg &>(dialog).ColumnItem("title")->setCheckState(Qt::Checked);
    return int(QDialog::Rejected);
  };
  form.ActionOptions->trigger();
  EXPECT_TRUE(form.MainFileExListView->header()->isSectionHidden(FILELIST_COLUMN_QIVTITLE_INDEX));
}

// Paths in the options whose names are not UTF-8 come back from the dialog
// byte for byte when it is confirmed unchanged.
TEST_F(Explorer, OptionsKeepPathsThatAreNotUtf8)
{
  TQivApp form;
  const std::string db = (folder.path() + "/db").toStdString() + "\xe9";
  ASSERT_TRUE(std::filesystem::create_directory(db));
  std::filesystem::copy_file(ResolveDataFile(Configuration.MagicDbPath), db + "/magic.db");
  // Qt's own removal of the test folder cannot name these entries.
  struct Remover {
    std::string path;
    ~Remover() { std::filesystem::remove_all(path); }
  } remover{db};
  Configuration.MagicDbPath = db + "/magic.db";
  Configuration.EditorApplication = db + "/edit\xe9";
  sink.answer = [](QDialog &) { return int(QDialog::Accepted); };
  form.ActionOptions->trigger();
  EXPECT_EQ(Configuration.MagicDbPath, db + "/magic.db");
  EXPECT_EQ(Configuration.EditorApplication, db + "/edit\xe9");
  EXPECT_TRUE(sink.boxes.empty());
}

// Two explorers run at once (this window, and the test helper as another run
// of the program): "Search creator", ticked in this one and saved as it
// closed, stays when the other, which changed nothing, closes after it.
TEST_F(Explorer, ASettingTickedStaysWhenAnotherExplorerThatChangedNothingCloses)
{
  auto form = std::make_unique<TQivApp>();
  const fixture::HelperProgram other("qivscope", {});
  ASSERT_TRUE(other.Loaded());
  sink.answer = [](QDialog &dialog) {
    dynamic_cast<TOptionsDlg &>(dialog).CheckBoxBasicSearchCreators->setChecked(true);
    return int(QDialog::Accepted);
  };
  form->ActionOptions->trigger();
  EXPECT_TRUE(form->close());
  const QString file = settings.path() + "/qiv/qivscope.ini";
  const QByteArray saved = ReadFile(file);
  EXPECT_TRUE(saved.contains("\ncreators=1\n")) << saved.toStdString();
  ASSERT_TRUE(other.Close());
  EXPECT_TRUE(other.Saved());
  EXPECT_EQ(ReadFile(file), saved);
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(Explorer, AMissingSignatureDatabaseIsReported)
{
  QDir(settings.path()).mkpath("qiv");
  WriteFile(settings.path() + "/qiv/qivscope.ini", "[General]\ndb-path=/no/such/magic.db\n");
  TQivApp form;
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text, "Magic database file not found!");
  EXPECT_EQ(sink.boxes[0].caption, "");
}

TEST_F(Explorer, BatchesOfAFolderNoLongerShownAreDropped)
{
  QDir dir(folder.path());
  ASSERT_TRUE(dir.mkpath("many"));
  ASSERT_TRUE(dir.mkpath("few"));
  for (int i = 0; i < 400; ++i)
    WriteFile(dir.filePath(QString("many/m%1.txt").arg(i)), "text\n");
  WriteFile(dir.filePath("few/only.txt"), "text\n");
  TQivApp form;
  form.SetActiveDirectory(folder.path() + "/many");
  form.SetActiveDirectory(folder.path() + "/few");
  ASSERT_TRUE(WaitFor([&] { return Completed(form); }));
  // The first listing's worker has ended: whatever it sent is here now.
  QCoreApplication::sendPostedEvents();
  ASSERT_EQ(form.FileList->rowCount(), 1);
  EXPECT_EQ(form.FileList->Item(0).FileName, "only.txt");
  EXPECT_EQ(form.StatusPanels[STATUSBAR_FILE_COUNT_IDX]->text(), "1 files");
}

TEST_F(Explorer, ClosingWhileListingDropsQueuedBatches)
{
  QDir dir(folder.path());
  for (int i = 0; i < 400; ++i)
    WriteFile(dir.filePath(QString("f%1.txt").arg(i)), "text\n");
  auto form = std::make_unique<TQivApp>();
  form->SetActiveDirectory(folder.path());
  ASSERT_TRUE(WaitFor([&] { return form->FileList->rowCount() > 0; }));
  EXPECT_TRUE(form->close());
  const int rows = form->FileList->rowCount();
  // The worker has ended: whatever it sent is here now.
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(form->FileList->rowCount(), rows);
  EXPECT_FALSE(form->FileListThread);
  form.reset();
  // The settings were saved on closing.
  EXPECT_TRUE(QFile::exists(settings.path() + "/qiv/qivscope.ini"));
}

// Saves a picture of the window for a look at it afterwards.
void Screenshot(QWidget &form, const QString &name)
{
  QCoreApplication::processEvents();  // what waits to be laid out
  ASSERT_TRUE(QDir().mkpath(QIV_SCREENSHOT_DIR));
  ASSERT_TRUE(form.grab().toImage().save(QString(QIV_SCREENSHOT_DIR) + "/" + name + ".png"));
}

// Shows the window at a size where the columns looked at are visible.
void ShowSmall(TQivApp &form)
{
  form.setWindowState(Qt::WindowNoState);
  form.resize(1200, 520);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, 60000));
}

QStringList ChildNames(QTreeWidgetItem *node)
{
  QStringList names;
  for (int i = 0; i < node->childCount(); ++i)
    names << node->child(i)->text(0);
  names.sort();
  return names;
}

// A folder made after the window listed its parent joins the tree with its
// description entry, and opens from the list; so does a folder made below a
// node the tree has read already.
TEST_F(Explorer, FoldersMadeLaterJoinTheTreeAndOpen)
{
  QDir dir(folder.path());
  ASSERT_TRUE(dir.mkpath("old/inner"));
  TQivApp form;
  ShowSmall(form);
  ListFolder(form, folder.path());
  QTreeWidgetItem *shown = form.DirectoryExTreeView->currentItem();
  ASSERT_NE(shown, nullptr);

  WriteFile(dir.filePath("DESCRIPT.ION"), "newdir A new folder\r\n");
  ASSERT_TRUE(dir.mkdir("newdir"));
  ASSERT_TRUE(WaitFor([&] { return Cell(form, "newdir", 0) == "newdir"; }));
  EXPECT_TRUE(WaitFor([&] { return Cell(form, "newdir", FILELIST_COLUMN_QIVTITLE_INDEX) == "A new folder"; }));
  shown->setExpanded(true);
  EXPECT_EQ(ChildNames(shown), QStringList({"newdir", "old"}));
  shown->setExpanded(false);
  shown->setExpanded(true);
  EXPECT_EQ(ChildNames(shown), QStringList({"newdir", "old"}));
  Screenshot(form, "qivscope-new-folder");

  // Opened from the list, as a double click does.
  const int row = [&] {
    for (int r = 0; r < form.FileListProxy->rowCount(); ++r)
      if (form.FileListProxy->index(r, 0).data().toString() == "newdir")
        return r;
    return -1;
  }();
  ASSERT_GE(row, 0);
  const QModelIndex index = form.FileListProxy->index(row, 0);
  form.MainFileExListView->selectionModel()->select(index,
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  emit form.MainFileExListView->doubleClicked(index);
  EXPECT_EQ(form.DirectoryExTreeView->Directory(), folder.path() + "/newdir");
  ASSERT_TRUE(WaitFor([&] { return Completed(form); }));
  EXPECT_EQ(form.FileListThread->RootDir(), (folder.path() + "/newdir/").toStdString());

  // A folder made below a node read before the window shows it.
  QTreeWidgetItem *old = TDirectoryExTreeView::ChildNamed(shown, "old");
  ASSERT_NE(old, nullptr);
  old->setExpanded(true);
  ASSERT_EQ(ChildNames(old), QStringList({"inner"}));
  ASSERT_TRUE(dir.mkpath("old/later"));
  WriteFile(dir.filePath("old/later/inside.txt"), "text\n");
  form.SetActiveDirectory(folder.path() + "/old/later");
  EXPECT_EQ(form.DirectoryExTreeView->Directory(), folder.path() + "/old/later");
  ASSERT_TRUE(WaitFor([&] { return Completed(form); }));
  EXPECT_EQ(Cell(form, "inside.txt", 0), "inside.txt");
  EXPECT_EQ(ChildNames(old), QStringList({"inner", "later"}));
  Screenshot(form, "qivscope-later-folder");
}

// Only the shown folder is watched; a folder made or removed below another
// node shows once that node is opened, selected or refreshed.
TEST_F(Explorer, TheTreeBelowAFolderNotShownIsReadWhenItIsOpenedSelectedOrRefreshed)
{
  QDir dir(folder.path());
  ASSERT_TRUE(dir.mkpath("media/newsub"));
  TQivApp form;
  form.SetActiveDirectory(folder.path() + "/media/newsub");
  ASSERT_TRUE(WaitFor([&] { return Completed(form); }));
  QTreeWidgetItem *newsub = form.DirectoryExTreeView->currentItem();
  QTreeWidgetItem *media = newsub->parent();
  ASSERT_TRUE(media->isExpanded());

  ASSERT_TRUE(dir.mkpath("media/opened"));
  media->setExpanded(false);
  media->setExpanded(true);
  EXPECT_EQ(ChildNames(media), QStringList({"newsub", "opened"}));

  ASSERT_TRUE(dir.mkpath("media/newsub2"));
  ASSERT_TRUE(dir.rmdir("media/opened"));
  form.DirectoryExTreeView->setCurrentItem(media);
  EXPECT_EQ(ChildNames(media), QStringList({"newsub", "newsub2"}));
  ASSERT_TRUE(WaitFor([&] { return Completed(form); }));
  EXPECT_EQ(form.StatusPanels[STATUSBAR_DIR_COUNT_IDX]->text(), "2 folders");

  form.DirectoryExTreeView->setCurrentItem(newsub);
  ASSERT_TRUE(WaitFor([&] { return Completed(form); }));
  ASSERT_TRUE(dir.mkpath("media/newsub/deeper"));
  form.ActionRefresh->trigger();
  EXPECT_EQ(ChildNames(newsub), QStringList({"deeper"}));
  ASSERT_TRUE(dir.rmdir("media/newsub/deeper"));
  form.ActionRefresh->trigger();
  EXPECT_EQ(ChildNames(newsub), QStringList());
  ASSERT_TRUE(WaitFor([&] { return Completed(form); }));
  // The watch stays on the shown folder.
  EXPECT_EQ(form.FileNotifyThread.Directory(), (folder.path() + "/media/newsub/").toStdString());
}

// A folder removed by another program after its node was made: selecting
// it drops its node, and the nearest folder still there is selected, named
// in the status bar, listed and watched in its place, whichever folder was
// shown before. So does a folder removed with the one above it.
TEST_F(Explorer, SelectingARemovedFolderListsTheNearestFolderStillThere)
{
  QDir dir(folder.path());
  ASSERT_TRUE(dir.mkpath("gone"));
  ASSERT_TRUE(dir.mkpath("kept/inner/deeper"));
  WriteFile(dir.filePath("gone/inside.txt"), "text\n");
  WriteFile(dir.filePath("kept/note.txt"), "text\n");
  WriteFile(dir.filePath("top.txt"), "text\n");
  TQivApp form;
  ShowSmall(form);
  form.SetActiveDirectory(folder.path() + "/kept/inner/deeper");
  ASSERT_TRUE(WaitFor([&] { return Completed(form); }));
  QTreeWidgetItem *deeper = form.DirectoryExTreeView->currentItem();
  QTreeWidgetItem *kept = deeper->parent()->parent();
  QTreeWidgetItem *shown = kept->parent();
  ListFolder(form, folder.path());
  ASSERT_EQ(form.DirectoryExTreeView->currentItem(), shown);
  shown->setExpanded(true);
  ASSERT_EQ(ChildNames(shown), QStringList({"gone", "kept"}));

  const auto removeElsewhere = [&](const QString &path) {
    QProcess rm;
    rm.start("rm", {"-r", path});
    ASSERT_TRUE(rm.waitForFinished(30000));
    ASSERT_EQ(rm.exitCode(), 0);
    ASSERT_FALSE(QFileInfo::exists(path));
  };
  const auto click = [&](QTreeWidgetItem *node) {
    form.DirectoryExTreeView->scrollToItem(node);
    const QRect rect = form.DirectoryExTreeView->visualItemRect(node);
    ASSERT_FALSE(rect.isEmpty());
    // On the start of its name: a long name runs on out of sight.
    QTest::mouseClick(form.DirectoryExTreeView->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 4, rect.center().y()));
  };
  const auto rows = [&] {
    QStringList names;
    for (int row = 0; row < form.FileList->rowCount(); ++row)
      names << QString::fromStdString(form.FileList->Item(row).FileName);
    names.sort();
    return names;
  };
  struct Case {
    const char *removed;  // below the folder
    const char *before;   // the folder shown before, below the folder
    QTreeWidgetItem *selected;
    QTreeWidgetItem *parent;  // the node left selected
    QStringList listed;       // its rows
    const char *files, *folders;
  };
  const std::vector<Case> cases = {
      {"kept/inner", "", deeper, kept, {"note.txt"}, "1 files", "0 folders"},
      {"gone",
       "kept",
       TDirectoryExTreeView::ChildNamed(shown, "gone"),
       shown,
       {"kept", "top.txt"},
       "1 files",
       "1 folders"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.removed);
    ListFolder(form, QDir::cleanPath(folder.path() + "/" + c.before));
    removeElsewhere(folder.path() + "/" + c.removed);
    click(c.selected);
    EXPECT_EQ(form.DirectoryExTreeView->currentItem(), c.parent);
    const QString parent = TDirectoryExTreeView::DataOf(c.parent)->Path;
    EXPECT_EQ(form.DirectoryExTreeView->Directory(), parent);
    EXPECT_EQ(form.StatusPanels[STATUSBAR_CURRENT_DIR]->text(), parent);
    ASSERT_TRUE(WaitFor([&] { return Completed(form); }));
    EXPECT_EQ(form.FileListThread->RootDir(), (parent + "/").toStdString());
    EXPECT_EQ(rows(), c.listed);
    EXPECT_EQ(form.StatusPanels[STATUSBAR_FILE_COUNT_IDX]->text().toStdString(), c.files);
    EXPECT_EQ(form.StatusPanels[STATUSBAR_DIR_COUNT_IDX]->text().toStdString(), c.folders);
    // Its changes are followed.
    EXPECT_EQ(form.FileNotifyThread.Directory(), (parent + "/").toStdString());
    WriteFile(parent + "/later.txt", "text\n");
    EXPECT_TRUE(WaitFor([&] { return rows().contains("later.txt"); })) << rows().join(' ').toStdString();
    Screenshot(form, QString("qivscope-folder-gone-") + QString(c.removed).replace('/', '-'));
    ASSERT_TRUE(QFile::remove(parent + "/later.txt"));
  }
  EXPECT_EQ(ChildNames(shown), QStringList({"kept"}));
  EXPECT_EQ(ChildNames(kept), QStringList());
  EXPECT_TRUE(sink.boxes.empty());
}

// A file listed while it is written, and one written again in a second
// step, show their size and type once they are closed.
TEST_F(Explorer, RowsOfWrittenFilesShowTheFileAsItIsNow)
{
  QImage image(64, 48, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  QByteArray png;
  QBuffer buffer(&png);
  ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
  ASSERT_TRUE(image.save(&buffer, "PNG"));
  QDir dir(folder.path());
  WriteFile(dir.filePath("first.txt"), "text\n");
  // Begun before the listing, completed after it.
  QFile writing(dir.filePath("early.png"));
  ASSERT_TRUE(writing.open(QIODevice::WriteOnly));
  TQivApp form;
  ShowSmall(form);
  ListFolder(form, folder.path());
  ASSERT_EQ(Cell(form, "early.png", FILELIST_COLUMN_SIZE_INDEX), "0");
  writing.write(png);
  writing.close();
  EXPECT_TRUE(WaitFor([&] { return Cell(form, "early.png", FILELIST_COLUMN_FILEMIME_INDEX) == "image/png"; }));
  EXPECT_EQ(Cell(form, "early.png", FILELIST_COLUMN_SIZE_INDEX), QString::number(png.size()));

  // Written in two steps: its half first, the rest later.
  const qsizetype half = png.size() / 2;
  WriteFile(dir.filePath("steps.png"), png.left(half));
  ASSERT_TRUE(WaitFor([&] { return Cell(form, "steps.png", 0) == "steps.png"; }));
  EXPECT_EQ(Cell(form, "steps.png", FILELIST_COLUMN_SIZE_INDEX), QString::number(half));
  {
    QFile rest(dir.filePath("steps.png"));
    ASSERT_TRUE(rest.open(QIODevice::Append));
    rest.write(png.mid(half));
  }
  EXPECT_TRUE(WaitFor(
      [&] { return Cell(form, "steps.png", FILELIST_COLUMN_SIZE_INDEX) == QString::number(png.size()); }, 2000));
  EXPECT_EQ(Cell(form, "steps.png", FILELIST_COLUMN_FILEMIME_INDEX), "image/png");

  // Another file put in its place, as a rewrite does.
  WriteFile(dir.filePath(".replacement"), "other text, longer\n");
  ASSERT_EQ(
      std::rename(dir.filePath(".replacement").toUtf8().constData(), dir.filePath("first.txt").toUtf8().constData()),
      0);
  EXPECT_TRUE(WaitFor([&] { return Cell(form, "first.txt", FILELIST_COLUMN_SIZE_INDEX) == "19"; }));
  Screenshot(form, "qivscope-written-files");
}

// A file that arrives while the list is scrolled to its right end leaves
// every row as high as before, the icons whole.
TEST_F(Explorer, RowsKeepTheirHeightWhenAFileArrivesWhileScrolledRight)
{
  MakeFixture();
  TQivApp form;
  ShowSmall(form);
  ListFolder(form, folder.path());
  QTreeView *list = form.MainFileExListView;
  const auto heights = [&] {
    std::vector<int> all;
    for (int row = 0; row < form.FileListProxy->rowCount(); ++row)
      all.push_back(list->visualRect(form.FileListProxy->index(row, FILELIST_COLUMN_QIVNAME_INDEX)).height());
    return all;
  };
  const int rows = form.FileListProxy->rowCount();
  const int height = list->visualRect(form.FileListProxy->index(0, FILELIST_COLUMN_QIVNAME_INDEX)).height();
  ASSERT_GE(height, list->style()->pixelMetric(QStyle::PM_SmallIconSize));
  ASSERT_EQ(heights(), std::vector<int>(static_cast<std::size_t>(rows), height));
  QScrollBar *across = list->horizontalScrollBar();
  ASSERT_GT(across->maximum(), 0);
  across->setValue(across->maximum());
  ASSERT_FALSE(list->viewport()->rect().intersects(
      list->visualRect(form.FileListProxy->index(0, FILELIST_COLUMN_QIVNAME_INDEX))));

  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::yellow);
  ASSERT_TRUE(image.save(QDir(folder.path()).filePath("arrived.png")));
  ASSERT_TRUE(WaitFor([&] { return form.FileList->rowCount() == rows + 1; }));
  EXPECT_EQ(heights(), std::vector<int>(static_cast<std::size_t>(rows + 1), height));
  across->setValue(0);
  EXPECT_EQ(heights(), std::vector<int>(static_cast<std::size_t>(rows + 1), height));
  Screenshot(form, "qivscope-file-arrived-scrolled-right");
}

// Entries another program writes reach the rows they belong to; a copy
// made with its entry shows the entry's title, not its own.
TEST_F(Explorer, EntriesWrittenElsewhereRefreshTheirRows)
{
  QDir dir(folder.path());
  WriteFile(dir.filePath("a.txt"), "text\n");
  WriteFile(dir.filePath("b.txt"), "text\n");
  WriteFile(dir.filePath("DESCRIPT.ION"), "a.txt First title\r\nb.txt Kept title\r\n");
  ASSERT_TRUE(dir.mkpath("source"));
  WriteFile(dir.filePath("source/page.html"),
            "<!DOCTYPE html>\n<html><head><title>Its own title</title></head><body></body></html>\n");
  WriteFile(dir.filePath("source/DESCRIPT.ION"), "page.html The entry's title\r\n");
  TQivApp form;
  ShowSmall(form);
  ListFolder(form, folder.path());
  ASSERT_EQ(Cell(form, "a.txt", FILELIST_COLUMN_QIVTITLE_INDEX), "First title");

  // A writer of its own, as another program.
  QProcess writer;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("LC_ALL", "C.UTF-8");
  writer.setProcessEnvironment(env);
  writer.setWorkingDirectory(folder.path());
  writer.start("/bin/sh", {"-c", "printf 'a.txt Second title\\r\\nb.txt Kept title\\r\\n' > DESCRIPT.ION"});
  ASSERT_TRUE(writer.waitForFinished(5000));
  ASSERT_EQ(writer.exitCode(), 0);
  EXPECT_TRUE(WaitFor([&] { return Cell(form, "a.txt", FILELIST_COLUMN_QIVTITLE_INDEX) == "Second title"; }));
  EXPECT_EQ(Cell(form, "b.txt", FILELIST_COLUMN_QIVTITLE_INDEX), "Kept title");
  Screenshot(form, "qivscope-entry-elsewhere");

  // Copied with its entry: the file comes first, its entry after it.
  ResourceCopy(dir.filePath("source/page.html").toStdString(), folder.path().toStdString(), nullptr, nullptr, nullptr,
               nullptr, false);
  ASSERT_TRUE(WaitFor([&] { return Cell(form, "page.html", 0) == "page.html"; }));
  EXPECT_TRUE(
      WaitFor([&] { return Cell(form, "page.html", FILELIST_COLUMN_QIVTITLE_INDEX) == "The entry's title"; }));
  Screenshot(form, "qivscope-copied-entry");
}

// Closing while a command's work runs waits for it, says so, and closes
// once it has ended.
TEST_F(Explorer, ClosingDuringACommandClosesWhenItEnds)
{
  TQivApp form;
  ShowSmall(form);
  std::mutex lock;
  std::condition_variable released;
  bool release = false;
  bool closedAtOnce = true;
  QString said;
  QTimer::singleShot(0, &form, [&] {
    closedAtOnce = form.close();
    said = form.statusBar()->currentMessage();
    Screenshot(form, "qivscope-closing-later");
    const std::lock_guard hold(lock);
    release = true;
    released.notify_all();
  });
  RunInBackground([&] {
    std::unique_lock hold(lock);
    released.wait(hold, [&] { return release; });
  });
  EXPECT_FALSE(closedAtOnce);
  EXPECT_EQ(said, "Qivscope will close when the current operation has ended.");
  EXPECT_TRUE(WaitFor([&] { return !form.isVisible(); }));
  EXPECT_FALSE(form.FileListThread);
}

// A column the options leave out is gone, also after a restart.
TEST_F(Explorer, ColumnsLeftOutAreGoneAlsoAfterARestart)
{
  MakeFixture();
  int chosen = 0;
  {
    TQivApp form;
    ShowSmall(form);
    ListFolder(form, folder.path());
    sink.answer = [](QDialog &dialog) {
      dynamic_cast<TOptionsDlg &>(dialog).ColumnItem("owner")->setCheckState(Qt::Unchecked);
      return int(QDialog::Accepted);
    };
    form.ActionOptions->trigger();
    QHeaderView *header = form.MainFileExListView->header();
    EXPECT_TRUE(header->isSectionHidden(FILELIST_COLUMN_OWNER_INDEX));
    // The "crc-32" item follows the checksum setting, off here.
    chosen = static_cast<int>(std::count(Configuration.DisplayColumn.begin(), Configuration.DisplayColumn.end(), true));
    EXPECT_EQ(chosen, MAX_COLUMNS - 2);
    EXPECT_EQ(header->count() - header->hiddenSectionCount(), chosen);
    Screenshot(form, "qivscope-column-left-out");
    EXPECT_TRUE(form.close());
  }
  TQivApp form;
  ShowSmall(form);
  ListFolder(form, folder.path());
  QHeaderView *header = form.MainFileExListView->header();
  EXPECT_FALSE(Configuration.DisplayColumn[FILELIST_COLUMN_OWNER_INDEX]);
  EXPECT_TRUE(header->isSectionHidden(FILELIST_COLUMN_OWNER_INDEX));
  EXPECT_EQ(header->count() - header->hiddenSectionCount(), chosen);
  // The shown columns lie side by side from the left, each with its title.
  int x = 0;
  for (int visual = 0; visual < header->count(); ++visual) {
    const int logical = header->logicalIndex(visual);
    if (header->isSectionHidden(logical))
      continue;
    EXPECT_EQ(header->sectionViewportPosition(logical), x - header->offset()) << logical;
    EXPECT_FALSE(form.FileListProxy->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString().isEmpty());
    x += header->sectionSize(logical);
  }
  Screenshot(form, "qivscope-column-after-restart");
}

// Runs a tool of the system in its own UTF-8 locale; false when it failed.
bool RunTool(const QString &program, const QStringList &arguments, const QString &folder)
{
  QProcess tool;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("LC_ALL", "C.UTF-8");
  tool.setProcessEnvironment(env);
  tool.setWorkingDirectory(folder);
  tool.start(program, arguments);
  return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// Byte-identical MP3s read the same whether they have a description entry
// (with or without the format the listing stores in it) or not.
TEST_F(Explorer, AnEntryKeepsTheFormatDescriptionOfAnMp3)
{
  const QString dir = folder.path();
  ASSERT_TRUE(RunTool("sox", {"-n", "-r", "44100", "-c", "2", "tone.wav", "synth", "1", "sine", "440"}, dir));
  ASSERT_TRUE(RunTool("lame", {"--quiet", "-b", "128", "tone.wav", "plain.mp3"}, dir));
  ASSERT_TRUE(
      RunTool("lame", {"--quiet", "-b", "128", "--add-id3v2", "--tt", "Tagged", "tone.wav", "tagged.mp3"}, dir));
  ASSERT_TRUE(QFile::remove(dir + "/tone.wav"));
  ASSERT_TRUE(QFile::copy(dir + "/plain.mp3", dir + "/described.mp3"));
  ASSERT_TRUE(QFile::copy(dir + "/tagged.mp3", dir + "/described tagged.mp3"));
  WriteFile(dir + "/DESCRIPT.ION", "described.mp3 A described song\r\n\"described tagged.mp3\" Another song\r\n");
  // A described copy reads as its plain twin does.
  auto expectTwinsAlike = [&](TQivApp &form) {
    const QString plain = Cell(form, "plain.mp3", FILELIST_COLUMN_COMMENT_INDEX);
    EXPECT_TRUE(plain.contains("MPEG 1 Layer III")) << plain.toStdString();
    EXPECT_EQ(Cell(form, "described.mp3", FILELIST_COLUMN_COMMENT_INDEX), plain);
    EXPECT_EQ(Cell(form, "described tagged.mp3", FILELIST_COLUMN_COMMENT_INDEX),
              Cell(form, "tagged.mp3", FILELIST_COLUMN_COMMENT_INDEX));
  };
  {
    TQivApp form;
    ListFolder(form, dir);
    expectTwinsAlike(form);
    EXPECT_EQ(Cell(form, "described.mp3", FILELIST_COLUMN_QIVTITLE_INDEX), "A described song");
    // Listed with "extract" on, every file gets its format stored.
    Configuration.ExtractInfo = true;
    form.RefreshList(true);
    ASSERT_TRUE(WaitFor([&] { return Completed(form); }));
    Configuration.ExtractInfo = false;
  }
  ASSERT_TRUE(ReadFile(dir + "/DESCRIPT.ION").contains("000000001-22-0011172"));
  TQivApp form;
  ListFolder(form, dir);
  expectTwinsAlike(form);
}

TEST_F(Explorer, ScreenshotOfAListedFolder)
{
  MakeFixture();
  TQivApp form;
  form.setWindowState(Qt::WindowNoState);
  form.resize(1200, 520);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, 60000));
  ListFolder(form, folder.path());
  EXPECT_TRUE(WaitFor([&] { return !Cell(form, "picture.png", FILELIST_COLUMN_COMMENT_INDEX).isEmpty(); }));
  const QImage image = form.grab().toImage();
  ASSERT_TRUE(QDir().mkpath(QIV_SCREENSHOT_DIR));
  ASSERT_TRUE(image.save(QString(QIV_SCREENSHOT_DIR) + "/qivscope-listing.png"));
}

}  // namespace
}  // namespace qiv
