/*
 * Tests drive ExecuteProperties end to end without a person at the screen. Answer installs a
 * callback in the fixture's sink, which is handed the dialog, shows it, runs the test's steps and
 * returns OK or Cancel. Afterwards each test checks the boxes the sink recorded, the
 * description-file entry read through Entry, and the file's own metadata read through the
 * identification library. Files are made fresh in the fixture's folder, some with external tools,
 * and a test is skipped where a tool is missing. SetUp loads the identification database before
 * any test runs, and TearDown releases it before the base fixture tears down.
 */
#include "qiv/qivscope/window/propdialog.h"
// The main window before the description-file unit: both name a comparer
// CompareNames.
#include "qiv/qivscope/window/qivform.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTreeView>
#include <QTest>
#include <optional>

#include "filelib/metadata/qiv.h"
#include "qiv/common/extract.h"
#include "qiv/common/save.h"
#include "qiv/qivscope/columns.h"
#include "qiv/qivscope/window/cmdfixtures_test.h"
#include "common/files.h"
#include "qiv/qivscope/window/filelistmodel.h"
#include "qiv/qivscope/window/listfileinfo.h"
#include "testsupport/birthtime.h"

namespace qiv {
namespace {

using namespace cmdfixtures;

// The format identifier a generated JPEG's list item carries, as the first test checks. It also
// tells which items should report a failed write to the file itself.
constexpr const char *JPEG_FFID = "000001305-31-000JPEG";

// Writes an entry with a title and a description.
void StoreEntry(const std::string &path, const std::string &title, const std::string &description)
{
  // Each step is asserted. A fatal failure here only leaves this helper, so callers that must stop
  // wrap it in ASSERT_NO_FATAL_FAILURE.
  tdhandle fdh = qiv_open(path, FILE_OPEN_FLAGS_WRITE);
  ASSERT_NE(fdh, nullptr);
  ASSERT_EQ(qiv_settitle(fdh, std::nullopt, title), FILE_STATUS_OK);
  ASSERT_EQ(qiv_setdescription(fdh, std::nullopt, description), FILE_STATUS_OK);
  ASSERT_EQ(qiv_close(fdh), FILE_STATUS_OK);
}

// What the file itself says about itself.
tmetadata OwnMetadata(const std::string &path)
{
  // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a function that
  // returns a value.
  tmetadata metadata;
  tfileinfo info;
  EXPECT_EQ(extract_getinfo(path, EXTRACT_OPTION_STANDARD, true, metadata, info), FILE_STATUS_OK);
  return metadata;
}

// Overloads let one check read a field from a full record and from the list item's compact record
// alike.
std::string Field(const tmetadata &metadata, int index) { return metadata.data[static_cast<std::size_t>(index)]; }
std::string Field(const TCompactMetadata &metadata, int index) { return std::string(metadata.Field(index)); }

void Screenshot(QWidget &widget, const QString &name)
{
  // mkpath also succeeds when the folder already exists, so repeated screenshots in one run do not
  // fail.
  ASSERT_TRUE(QDir().mkpath(QIV_SCREENSHOT_DIR));
  ASSERT_TRUE(widget.grab().toImage().save(QString(QIV_SCREENSHOT_DIR) + '/' + name));
}

class Properties : public CommandTest {
protected:
  // The base fixture's folder and sink come first; the identification needs magic.db before any
  // item is made or any file is examined.
  void SetUp() override
  {
    CommandTest::SetUp();
    ASSERT_TRUE(extract_init(ResolveDataFile("magic.db")));
  }
  void TearDown() override
  {
    // Released in the reverse order of SetUp.
    extract_done();
    CommandTest::TearDown();
  }

  // The list item of a file, made as the listing makes it.
  TResourceItem Item(const char *name)
  {
    // FindFirstEx returns 0 on success; the search is closed once the item has copied its stats.
    TSearchRecExt search;
    EXPECT_EQ(FindFirstEx(Path(name), {attr_any}, search), 0);
    TResourceItem item;
    CreateSingleFileEntry(item, search.Stats, false, false, true);
    FindCloseEx(search);
    return item;
  }

  void MakeJpeg(const char *name)
  {
    // GTEST_SKIP here only returns from this helper. The test itself keeps running unless it
    // checks IsSkipped.
    if (!OnPath("convert"))
      GTEST_SKIP() << "ImageMagick is not installed";
    // A 64x48 gradient image, so the JPEG has real content the identification and the write-back
    // accept.
    ASSERT_TRUE(RunTool("convert", {"-size", "64x48", "gradient:skyblue-navy", QPath(name)}));
  }

  void MakeMp3(const char *name)
  {
    if (!OnPath("lame") || !OnPath("sox"))
      GTEST_SKIP() << "lame or sox is not installed";
    const QString wav = QPath("tone.wav");
    // A two-second 440 Hz mono tone serves as input for lame.
    ASSERT_TRUE(RunTool("sox", {"-n", "-r", "44100", "-c", "1", wav, "synth", "2", "sine", "440"}));
    // Only ID3v2 tags are written: title, artist and genre. These are the values the MP3 test
    // later expects to find, or to find kept.
    ASSERT_TRUE(RunTool("lame", {"--quiet", "--id3v2-only", "--tt", "Old title", "--ta", "Maker", "--tg", "Jazz",
                                 wav, QPath(name)}));
    // The WAV is removed so the folder holds only the MP3.
    ASSERT_TRUE(QFile::remove(wav));
  }

  // Answers the dialog with steps, run while it is shown, then with answer.
  void Answer(const std::function<void(TPropertiesDialog &)> &steps, int answer = QDialog::Accepted)
  {
    // steps and answer are captured by value because the callback runs later, inside
    // ExecuteProperties, after Answer has returned. Showing the dialog and waiting for exposure
    // lets key events, focus changes and grab reach real widgets.
    sink.answer = [steps, answer](QDialog &d) {
      auto &dialog = dynamic_cast<TPropertiesDialog &>(d);
      dialog.show();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
      steps(dialog);
      dialog.hide();
      return answer;
    };
  }

  // Types text at the end of edit, as a user would.
  static void Type(QWidget *edit, const QString &text)
  {
    // End moves the cursor past any existing text, so the typed text is appended. keyClicks sends
    // each character separately, so validators judge every keystroke.
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClicks(edit, text);
  }
  static void Clear(QLineEdit *edit)
  {
    // Deleting through a key event, rather than calling clear, passes the change through the
    // edit's validator like a user's edit would.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
  }
};

TEST_F(Properties, JpegEntryAndFileTakeTheEditsWhenTheDatabaseIsUsed)
{
  MakeJpeg("harbour.jpg");
  const std::string path = Path("harbour.jpg");
  // With the database setting on, the description-file page is the writable one. Here the file
  // page is read-only and "Also modify file" is offered and checked for a JPEG.
  Configuration.ExtractInfo = true;
  TResourceItem item = Item("harbour.jpg");
  Answer([&](TPropertiesDialog &dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Resource Properties");
    EXPECT_EQ(dialog.EditResourceNameData->text(), QString::fromStdString(path));
    EXPECT_EQ(dialog.LabelMIMETypeData->text(), "image/jpeg");
    EXPECT_EQ(dialog.LabelResourceCategoryData->text(), "image");
    EXPECT_FALSE(dialog.LabelModificationDateText->text().isEmpty());
    EXPECT_FALSE(dialog.LabelOwnerText->text().isEmpty());
    EXPECT_TRUE(dialog.CheckBoxModifyFile->isEnabled());
    EXPECT_TRUE(dialog.CheckBoxModifyFile->isChecked());
    EXPECT_TRUE(dialog.EditFileTitle->isReadOnly());
    Screenshot(dialog, "properties-jpeg-general.png");
    // Index 1 is the description-file page; the file's own page is index 2.
    dialog.PageControl->setCurrentIndex(1);
    Type(dialog.EditTitle, "Harbour at dawn");
    Type(dialog.EditCreator, "Ann Example");
    Type(dialog.EditDate, "2004-05-06");
    Type(dialog.EditSubject, "sea, boats");
    Type(dialog.MemoDescription, "Boats leaving before sunrise.");
    Screenshot(dialog, "properties-jpeg-qiv.png");
  });
  // Runs modally; the sink callback above answers it.
  ExecuteProperties(nullptr, item, Configuration);

  EXPECT_TRUE(sink.boxes.empty()) << sink.Texts().join('\n').toStdString();
  EXPECT_EQ(item.ffid.str(), JPEG_FFID);
  EXPECT_EQ(Field(item.metadata, FILE_METADATA_TITLE_INDEX), "Harbour at dawn");
  const std::optional<tmetadata> entry = Entry(path);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(Field(*entry, FILE_METADATA_TITLE_INDEX), "Harbour at dawn");
  EXPECT_EQ(Field(*entry, FILE_METADATA_CREATOR_INDEX), "Ann Example");
  // Only the first ten characters are compared, so a date stored in a longer form still passes.
  EXPECT_EQ(Field(*entry, FILE_METADATA_DATE_INDEX).substr(0, 10), "2004-05-06");
  EXPECT_EQ(Field(*entry, FILE_METADATA_DESCRIPTION_INDEX), "Boats leaving before sunrise.");
  const tmetadata own = OwnMetadata(path);
  // The file's own title and creator changed too, because "Also modify file" was checked.
  EXPECT_EQ(Field(own, FILE_METADATA_TITLE_INDEX), "Harbour at dawn");
  EXPECT_EQ(Field(own, FILE_METADATA_CREATOR_INDEX), "Ann Example");
}

// A file system that reports a birth time of zeros keeps none: the list's
// "Created" column and the dialog's creation date are empty.
TEST_F(Properties, NoCreationDateWhereTheFileSystemKeepsNone)
{
  const std::string path = fixture::FileWithoutBirthTime();
  // fixture::FileWithoutBirthTime returns an empty path where no such file is found, and then the
  // test cannot run here.
  if (path.empty())
    GTEST_SKIP() << "no file here has a birth time of zeros";
  TSearchRecExt search;
  ASSERT_EQ(FindFirstEx(path, {attr_any}, search), 0);
  TResourceItem item;
  CreateSingleFileEntry(item, search.Stats, false, false, true);
  FindCloseEx(search);
  // Zero is how the item marks an absent birth time. The list column and the dialog both show it
  // as empty text.
  EXPECT_EQ(item.CreationDate, 0);
  EXPECT_EQ(MainFileExListViewGetText(item, FILELIST_COLUMN_CREATIONDATE_INDEX), "");
  EXPECT_NE(MainFileExListViewGetText(item, FILELIST_COLUMN_MODIFICATIONDATE_INDEX), "");
  Answer(
      [&](TPropertiesDialog &dialog) {
        EXPECT_EQ(dialog.LabelCreationDateText->text(), "");
        EXPECT_NE(dialog.LabelModificationDateText->text(), "");
      },
      QDialog::Rejected);
  ExecuteProperties(nullptr, item, Configuration);
  EXPECT_TRUE(sink.boxes.empty()) << sink.Texts().join('\n').toStdString();
}

TEST_F(Properties, Mp3FileTakesItsOwnEditsAndLosesItsEntryWhenTheDatabaseIsNotUsed)
{
  // ExtractInfo is left as the fixture set it. The checks below expect the entry page to be
  // read-only and the file page writable.
  MakeMp3("tone.mp3");
  const std::string path = Path("tone.mp3");
  StoreEntry(path, "Entry title", "");
  TResourceItem item = Item("tone.mp3");
  Answer([&](TPropertiesDialog &dialog) {
    EXPECT_TRUE(dialog.EditTitle->isReadOnly());
    EXPECT_TRUE(dialog.MemoDescription->isReadOnly());
    EXPECT_EQ(dialog.EditTitle->text(), "Entry title");
    EXPECT_EQ(dialog.EditFileTitle->text(), "Old title");
    EXPECT_FALSE(dialog.EditFileTitle->isReadOnly());
    EXPECT_FALSE(dialog.EditFileCreator->isReadOnly());
    // Origin stays read-only for an MP3 while title and creator are writable.
    EXPECT_TRUE(dialog.EditFileOrigin->isReadOnly());
    EXPECT_FALSE(dialog.CheckBoxModifyFile->isEnabled());
    dialog.PageControl->setCurrentIndex(2);
    // Type appends, so the old title is cleared first to end with exactly "New title".
    Clear(dialog.EditFileTitle);
    Type(dialog.EditFileTitle, "New title");
    Screenshot(dialog, "properties-mp3-metadata.png");
  });
  ExecuteProperties(nullptr, item, Configuration);

  EXPECT_TRUE(sink.boxes.empty()) << sink.Texts().join('\n').toStdString();
  const tmetadata own = OwnMetadata(path);
  EXPECT_EQ(Field(own, FILE_METADATA_TITLE_INDEX), "New title");
  EXPECT_EQ(Field(own, FILE_METADATA_CREATOR_INDEX), "Maker");
  // The genre, which the dialog does not show, stays in the file.
  EXPECT_EQ(Field(own, FILE_METADATA_GENRE_INDEX), "Jazz");
  // The entry that existed before is gone after OK.
  EXPECT_FALSE(Entry(path).has_value());
  EXPECT_EQ(Field(item.metadata, FILE_METADATA_TITLE_INDEX), "New title");
}

TEST_F(Properties, AJpegWithoutAnEntryTakesItsOwnEditsAndGetsNoEntry)
{
  MakeJpeg("photo.jpg");
  TResourceItem item = Item("photo.jpg");
  Answer([&](TPropertiesDialog &dialog) {
    EXPECT_FALSE(dialog.EditFileSubject->isReadOnly());
    Type(dialog.EditFileTitle, "Own title");
    Type(dialog.EditFileSubject, "harbour");
  });
  ExecuteProperties(nullptr, item, Configuration);
  EXPECT_TRUE(sink.boxes.empty()) << sink.Texts().join('\n').toStdString();
  const tmetadata own = OwnMetadata(Path("photo.jpg"));
  EXPECT_EQ(Field(own, FILE_METADATA_TITLE_INDEX), "Own title");
  EXPECT_EQ(Field(own, FILE_METADATA_SUBJECT_INDEX), "harbour");
  // No description file appears, because the file had no entry.
  EXPECT_FALSE(QFile::exists(QPath("DESCRIPT.ION")));
  // Backups are on by default: the old file is kept beside the new one.
  EXPECT_TRUE(QFile::exists(QPath("photo.jpg.ba1")));
}

TEST_F(Properties, ConfirmingWithoutAChangeWritesNothing)
{
  MakeJpeg("photo.jpg");
  // The text file and the JPEG each get an entry. The description file and the JPEG are then read
  // once as byte snapshots.
  ASSERT_NO_FATAL_FAILURE(WriteBytes(QPath("notes.txt"), "plain words\n"));
  // A stored title longer than the title edit's typing limit, and a summary
  // with line ends the memo shows differently.
  const std::string longTitle(200, 't');
  StoreEntry(Path("notes.txt"), longTitle, "first line\r\nsecond line");
  StoreEntry(Path("photo.jpg"), "A photo", "");
  const QByteArray description = ReadBytes(QPath("DESCRIPT.ION"));
  const QByteArray jpeg = ReadBytes(QPath("photo.jpg"));
  // Two files times two settings give four runs. Each confirms with OK without touching any
  // control, and both snapshots must still match byte for byte.
  for (const char *name : {"notes.txt", "photo.jpg"}) {
    for (bool extractInfo : {true, false}) {
      SCOPED_TRACE(std::string(name) + (extractInfo ? " with the database" : " without"));
      Configuration.ExtractInfo = extractInfo;
      TResourceItem item = Item(name);
      Answer([&](TPropertiesDialog &dialog) {
        if (std::string(name) == "notes.txt") {
          // The 200-byte title is shown whole even though typing would stop well short of it.
          EXPECT_EQ(dialog.EditTitle->text().toStdString(), longTitle);
        }
      });
      ExecuteProperties(nullptr, item, Configuration);
      EXPECT_TRUE(sink.boxes.empty()) << sink.Texts().join('\n').toStdString();
      EXPECT_EQ(ReadBytes(QPath("DESCRIPT.ION")), description);
      EXPECT_EQ(ReadBytes(QPath("photo.jpg")), jpeg);
    }
  }
}

TEST_F(Properties, ALongStoredTitleMayShrinkButNotGrow)
{
  ASSERT_NO_FATAL_FAILURE(WriteBytes(QPath("notes.txt"), "plain words\n"));
  StoreEntry(Path("notes.txt"), std::string(200, 't'), "");
  Configuration.ExtractInfo = true;
  TResourceItem item = Item("notes.txt");
  Answer([&](TPropertiesDialog &dialog) {
    // Appending to the long title is refused: the length stays 200, while Backspace still shortens
    // it to 199.
    Type(dialog.EditTitle, "x");
    EXPECT_EQ(dialog.EditTitle->text().size(), 200);
    QTest::keyClick(dialog.EditTitle, Qt::Key_Backspace);
    EXPECT_EQ(dialog.EditTitle->text().size(), 199);
    // A new text counts UTF-8 bytes: 63 two-byte letters fit, the 64th not.
    Clear(dialog.EditTitle);
    // Each é is two bytes in UTF-8. 63 make 126 bytes and are accepted, while 64 would make 128
    // and the last is refused, so the limit lies at 126 or 127 bytes. sendKeyEvent gives both the
    // key code and the text.
    for (int i = 0; i < 64; ++i)
      QTest::sendKeyEvent(QTest::Click, dialog.EditTitle, Qt::Key_Eacute, QString(QChar(0xE9)), Qt::NoModifier);
    EXPECT_EQ(dialog.EditTitle->text(), QString(63, QChar(0xE9)));
  });
  ExecuteProperties(nullptr, item, Configuration);
  const std::optional<tmetadata> entry = Entry(Path("notes.txt"));
  ASSERT_TRUE(entry.has_value());
  // The entry stores the 63 letters as their UTF-8 bytes.
  EXPECT_EQ(Field(*entry, FILE_METADATA_TITLE_INDEX), QString(63, QChar(0xE9)).toStdString());
}

TEST_F(Properties, ALongSummaryMayShrinkButNotGrow)
{
  // Uses the dialog directly, without ExecuteProperties, to test TMetadataEdits on the memo alone.
  TPropertiesDialog dialog;
  tmetadata record;
  record.data[FILE_METADATA_DESCRIPTION_INDEX] = std::string(5000, 's');
  dialog.QivEdits.Show(record);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  dialog.PageControl->setCurrentIndex(1);
  // Typing at the end of a 5000-character summary is refused, as with the title; Backspace
  // shortens it to 4999.
  Type(dialog.MemoDescription, "x");
  EXPECT_EQ(dialog.MemoDescription->toPlainText().size(), 5000);
  QTest::keyClick(dialog.MemoDescription, Qt::Key_Backspace);
  EXPECT_EQ(dialog.MemoDescription->toPlainText().size(), 4999);
  // Once changed, the memo's value is its text, so only the record shortened by one character
  // matches.
  EXPECT_FALSE(dialog.QivEdits.Equals(record));
  record.data[FILE_METADATA_DESCRIPTION_INDEX].pop_back();
  EXPECT_TRUE(dialog.QivEdits.Equals(record));
}

TEST_F(Properties, TextFileCannotBeModifiedItself)
{
  ASSERT_NO_FATAL_FAILURE(WriteBytes(QPath("notes.txt"), "plain words\n"));
  Configuration.ExtractInfo = true;
  TResourceItem item = Item("notes.txt");
  Answer([&](TPropertiesDialog &dialog) {
    // A plain text file offers no write-back into the file, even with the database setting on.
    EXPECT_FALSE(dialog.CheckBoxModifyFile->isEnabled());
    EXPECT_FALSE(dialog.CheckBoxModifyFile->isChecked());
    EXPECT_FALSE(dialog.EditTitle->isReadOnly());
  }, QDialog::Rejected);
  // Cancelled, so nothing may be written: no description file appears.
  ExecuteProperties(nullptr, item, Configuration);
  EXPECT_FALSE(QFile::exists(QPath("DESCRIPT.ION")));
}

// The entry takes the MIME type whole from the identification; the list
// item's field holds only its start.
TEST_F(Properties, TheEntryTakesTheMimeTypeWhole)
{
  // Bytes that the identification takes as an OpenDocument spreadsheet, as the MIME check below
  // shows.
  const std::string spreadsheet =
      std::string("PK\x03\x04") + std::string(26, '\0') + "mimetypeapplication/vnd.oasis.opendocument.spreadsheet";
  ASSERT_NO_FATAL_FAILURE(WriteBytes(QPath("sheet.ods"), QByteArray::fromStdString(spreadsheet)));
  Configuration.ExtractInfo = true;
  TResourceItem item = Item("sheet.ods");
  Answer([&](TPropertiesDialog &dialog) { Type(dialog.EditTitle, "Accounts"); });
  ExecuteProperties(nullptr, item, Configuration);
  EXPECT_TRUE(sink.boxes.empty()) << sink.Texts().join('\n').toStdString();
  tfileinfo info;
  const std::optional<tmetadata> entry = Entry(Path("sheet.ods"), &info);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(Field(*entry, FILE_METADATA_TITLE_INDEX), "Accounts");
  EXPECT_EQ(info.data_string[FILE_FILEINFO_STRING_MIME_INDEX], "application/vnd.oasis.opendocument.spreadsheet");
}

TEST_F(Properties, ADateThatIsNotIso8601KeepsTheFocus)
{
  ASSERT_NO_FATAL_FAILURE(WriteBytes(QPath("notes.txt"), "plain words\n"));
  Configuration.ExtractInfo = true;
  TResourceItem item = Item("notes.txt");
  Answer([&](TPropertiesDialog &dialog) {
    // The window must be active for moving the focus to another edit to cause a focus-out on the
    // date edit.
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    dialog.PageControl->setCurrentIndex(1);
    // "2004-13" is refused when the focus leaves the edit: one critical box is shown, and the
    // focus returns to the date edit.
    Type(dialog.EditDate, "2004-13");
    dialog.EditOrigin->setFocus();
    ASSERT_EQ(sink.boxes.size(), 1u);
    EXPECT_EQ(sink.boxes[0].kind, "critical");
    EXPECT_EQ(sink.boxes[0].caption, "Error");
    EXPECT_EQ(sink.boxes[0].text, "Date should be in the YYYY[-MM[-DD]] format");
    EXPECT_TRUE(dialog.EditDate->hasFocus());
    // An empty date, a year with month, and a full timestamp are all accepted: the box count stays
    // at one.
    for (const char *date : {"", "2004-12", "2004-12-31T10:20:30Z"}) {
      Clear(dialog.EditDate);
      Type(dialog.EditDate, date);
      dialog.EditOrigin->setFocus();
      EXPECT_EQ(sink.boxes.size(), 1u) << date;
    }
  }, QDialog::Rejected);
  ExecuteProperties(nullptr, item, Configuration);
}

TEST_F(Properties, ARefusedFieldIsSkippedAndTheOthersStored)
{
  ASSERT_NO_FATAL_FAILURE(WriteBytes(QPath("notes.txt"), "plain words\n"));
  Configuration.ExtractInfo = true;
  TResourceItem item = Item("notes.txt");
  Answer([&](TPropertiesDialog &dialog) {
    Type(dialog.EditTitle, "Notes");
    // The origin must be a URI. An invalid one gives an information box and is stored empty, while
    // the title is still stored.
    Type(dialog.EditOrigin, "not a uri");
  });
  ExecuteProperties(nullptr, item, Configuration);
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].kind, "information");
  EXPECT_EQ(sink.boxes[0].text, "Invalid Origin field, should be a valid URI. Field is ignored.");
  const std::optional<tmetadata> entry = Entry(Path("notes.txt"));
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(Field(*entry, FILE_METADATA_TITLE_INDEX), "Notes");
  EXPECT_EQ(Field(*entry, FILE_METADATA_ORIGIN_INDEX), "");
}

TEST_F(Properties, ADescriptionFileThatCannotBeWrittenIsReported)
{
  ASSERT_NO_FATAL_FAILURE(WriteBytes(QPath("notes.txt"), "plain words\n"));
  // A folder in the description file's place can be neither read nor replaced.
  ASSERT_TRUE(QDir(folder.path()).mkdir("DESCRIPT.ION"));
  Configuration.ExtractInfo = true;
  TResourceItem item = Item("notes.txt");
  Answer([&](TPropertiesDialog &dialog) { Type(dialog.EditTitle, "Notes"); });
  ExecuteProperties(nullptr, item, Configuration);
  ASSERT_EQ(sink.boxes.size(), 1u) << sink.Texts().join('\n').toStdString();
  EXPECT_EQ(sink.boxes[0].kind, "critical");
  EXPECT_EQ(sink.boxes[0].caption, "Error");
  // The message names the resource, not the description file.
  EXPECT_EQ(sink.boxes[0].text, "Error modifying " + QPath("notes.txt") + " metadata database");
  // The list item keeps the edit all the same.
  EXPECT_EQ(Field(item.metadata, FILE_METADATA_TITLE_INDEX), "Notes");
  // The folder is left as it was.
  EXPECT_TRUE(QFileInfo(QPath("DESCRIPT.ION")).isDir());
}

// Another program renames or erases the file while its properties are
// open: OK stores nothing (no entry for the name without a file, none for
// the file under its new name, no file made) and says the save failed; with
// "Also modify file" the file part fails too.
TEST_F(Properties, AFileThatWentWhileTheDialogWasOpenGetsNothing)
{
  const struct {
    const char *what;
    bool erase;
  } cases[] = {{"renamed", false}, {"erased", true}};
  // Each case rebuilds the files. Each name is then edited and made to vanish while the dialog is
  // open.
  Configuration.ExtractInfo = true;
  for (const auto &c : cases) {
    MakeJpeg("harbour.jpg");
    // MakeJpeg's skip only leaves MakeJpeg, so the test stops here itself.
    if (IsSkipped())
      return;
    ASSERT_NO_FATAL_FAILURE(WriteBytes(QPath("notes.txt"), "plain words\n"));
    ASSERT_NO_FATAL_FAILURE(StoreEntry(Path("notes.txt"), "Old notes", "Kept"));
    const QByteArray description = ReadBytes(QPath("DESCRIPT.ION"));
    for (const char *name : {"notes.txt", "harbour.jpg"}) {
      SCOPED_TRACE(std::string(c.what) + ": " + name);
      sink.boxes.clear();
      TResourceItem item = Item(name);
      // The rename target is kept inside the folder and removed after each name, so the final
      // listing can require an empty folder.
      const QString moved = QPath("moved") + name;
      Answer([&](TPropertiesDialog &dialog) {
        // A leading space is kept because Type appends to the title already shown.
        Type(dialog.EditTitle, " changed");
        ASSERT_TRUE(c.erase ? QFile::remove(QPath(name)) : QFile::rename(QPath(name), moved));
      });
      ExecuteProperties(nullptr, item, Configuration);
      QStringList expected = {"Error modifying " + QPath(name) + " metadata database"};
      // Only the JPEG also tries to write the file itself, so only it adds the second message.
      if (item.ffid.str() == JPEG_FFID)
        expected << "Error modifying " + QPath(name) + " resource metadata";
      EXPECT_EQ(sink.Texts(), expected);
      EXPECT_EQ(ReadBytes(QPath("DESCRIPT.ION")), description);
      EXPECT_FALSE(QFileInfo::exists(QPath(name)));
      QFile::remove(moved);
    }
    // The next case starts without a description file; StoreEntry writes a new one.
    ASSERT_TRUE(QFile::remove(QPath("DESCRIPT.ION")));
  }
  // An empty folder shows that neither a backup nor any other file was left behind by the failed
  // writes.
  QStringList left = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
  EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
}

TEST_F(Properties, AFailedRewriteIsReportedAndLeavesTheFileAsItWas)
{
  // An entry that calls the file a JPEG, while its content is no JPEG that
  // anything recognises: the write-back must refuse it.
  QByteArray bytes(300, '\0');
  // A fixed pattern, so the bytes can be compared after the failed write-back.
  for (int i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>((i * 37 + 11) & 0xFF);
  ASSERT_NO_FATAL_FAILURE(WriteBytes(QPath("broken.jpg"), bytes));
  tdhandle fdh = qiv_open(Path("broken.jpg"), FILE_OPEN_FLAGS_WRITE);
  ASSERT_NE(fdh, nullptr);
  // The item takes its JPEG identity from the entry, as the assertion on the item's ffid confirms,
  // not from the content.
  ASSERT_EQ(qiv_setffid(fdh, std::string(JPEG_FFID)), FILE_STATUS_OK);
  ASSERT_EQ(qiv_settitle(fdh, std::nullopt, std::string("Broken")), FILE_STATUS_OK);
  ASSERT_EQ(qiv_close(fdh), FILE_STATUS_OK);
  const QByteArray description = ReadBytes(QPath("DESCRIPT.ION"));
  TResourceItem item = Item("broken.jpg");
  ASSERT_EQ(item.ffid.str(), JPEG_FFID);
  Answer([&](TPropertiesDialog &dialog) {
    // The file page is writable because the item counts as a JPEG.
    ASSERT_FALSE(dialog.EditFileTitle->isReadOnly());
    Type(dialog.EditFileTitle, "Mended");
  });
  ExecuteProperties(nullptr, item, Configuration);
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].kind, "critical");
  EXPECT_EQ(sink.boxes[0].text, "Error modifying " + QPath("broken.jpg") + " resource metadata");
  // A failed write-back leaves the file, the description file and the folder listing as they were;
  // no backup remains.
  EXPECT_EQ(ReadBytes(QPath("broken.jpg")), bytes);
  EXPECT_EQ(ReadBytes(QPath("DESCRIPT.ION")), description);
  QStringList files = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
  files.sort();
  EXPECT_EQ(files, QStringList({"DESCRIPT.ION", "broken.jpg"}));
}

TEST_F(Properties, TheCommandOfTheWindowUpdatesTheSelectedItem)
{
  ASSERT_NO_FATAL_FAILURE(WriteBytes(QPath("notes.txt"), "plain words\n"));
  TQivApp form;
  // The listing runs in a thread. Both waits are needed before the item can be selected.
  form.SetActiveDirectory(folder.path());
  ASSERT_TRUE(WaitFor([&] { return form.FileListThread && form.FileListThread->Finished(); }));
  ASSERT_TRUE(WaitFor([&] { return form.FileList->FindPath(Path("notes.txt")) >= 0; }));
  // Properties is disabled with nothing selected and enabled once the single row is selected.
  EXPECT_FALSE(form.ActionProperties->isEnabled());
  form.MainFileExListView->selectAll();
  ASSERT_EQ(form.FileList->rowCount(), 1);
  EXPECT_TRUE(form.ActionProperties->isEnabled());
  Configuration.ExtractInfo = true;
  Answer([&](TPropertiesDialog &dialog) { Type(dialog.EditTitle, "Listed notes"); });
  form.ActionProperties->trigger();
  const int row = form.FileList->FindPath(Path("notes.txt"));
  ASSERT_GE(row, 0);
  // The list's own item holds the edit, not only the copy passed to the dialog.
  EXPECT_EQ(Field(form.FileList->Item(row).metadata, FILE_METADATA_TITLE_INDEX), "Listed notes");
  const std::optional<tmetadata> entry = Entry(Path("notes.txt"));
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(Field(*entry, FILE_METADATA_TITLE_INDEX), "Listed notes");
}

TEST_F(Properties, AnItemThatLeavesTheListWhileTheDialogIsOpenStaysGone)
{
  ASSERT_NO_FATAL_FAILURE(WriteBytes(QPath("notes.txt"), "plain words\n"));
  TQivApp form;
  form.SetActiveDirectory(folder.path());
  ASSERT_TRUE(WaitFor([&] { return form.FileListThread && form.FileListThread->Finished(); }));
  ASSERT_TRUE(WaitFor([&] { return form.FileList->FindPath(Path("notes.txt")) >= 0; }));
  form.MainFileExListView->selectAll();
  Answer(
      [&](TPropertiesDialog &) {
        // The file is removed while the dialog is open. The wait lets the list drop the row before
        // the dialog is cancelled.
        ASSERT_TRUE(QFile::remove(QPath("notes.txt")));
        EXPECT_TRUE(WaitFor([&] { return form.FileList->FindPath(Path("notes.txt")) < 0; }));
      },
      QDialog::Rejected);
  form.ActionProperties->trigger();
  // Cancelling does not put the removed item back into the list.
  EXPECT_EQ(form.FileList->FindPath(Path("notes.txt")), -1);
  EXPECT_EQ(form.FileList->rowCount(), 0);
}

}  // namespace
}  // namespace qiv
