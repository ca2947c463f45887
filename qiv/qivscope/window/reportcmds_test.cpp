/*
 * Tests of the report and import commands, driven through the main window's actions as a user
 * would. The Reports fixture writes two text files, a hidden file and a subfolder, and stores a
 * title for alpha.txt through the qiv metadata calls. It then opens the window on that folder and
 * waits until the listing worker has finished and all five rows are in. Each test triggers an
 * action and checks three things: the message boxes caught by sink, the state of the progress
 * window, and the bytes of the written files. Failures are provoked with FileSizeLimit, and the
 * last test checks that the window refuses to close while a command works in the background.
 */
#include "qiv/qivscope/window/reportcmds.h"
// The main window before the description-file unit: both name a comparer
// CompareNames.
#include "qiv/qivscope/window/qivform.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTreeView>
#include <fstream>
#include <optional>

#include "common/dates.h"
#include "filelib/metadata/qiv.h"
#include "qiv/qivscope/columns.h"
#include "qiv/qivscope/window/cmdfixtures_test.h"
#include "qiv/qivscope/window/filelistmodel.h"
#include "qiv/qivscope/window/progressbardlg.h"
#include "qiv/qivscope/window/background.h"
#include "qiv/qivscope/window/synccall.h"
#include "testsupport/filesizelimit.h"
#include "testsupport/imgfixtures.h"

namespace qiv {
namespace {

using namespace cmdfixtures;

// Traced cases: "0,20,x,5," keeps only 5, since 0 and 20 are out of range, x is no decimal and the
// trailing empty value is skipped. " 13 , 1 " shows that blanks around a value are allowed.
TEST(CsvTerms, DecimalFieldIndexesFillTheSlotsInOrder)
{
  struct Case {
    const char *text;
    std::vector<int> terms;
  };
  // Becomes "1,2,...,19,13,1,2": the first 19 values fill every slot, so the final 13, 1 and 2
  // must be dropped.
  std::string many;
  for (int i = 1; i <= 19; ++i)
    many += std::to_string(i) + ",";
  many += "13,1,2";
  std::vector<int> all(19);
  for (int i = 0; i < 19; ++i)
    all[static_cast<std::size_t>(i)] = i + 1;
  for (const Case &c : {Case{"13,1", {13, 1}}, Case{" 13 , 1 ", {13, 1}}, Case{"0,20,x,5,", {5}}, Case{"", {}},
                        Case{many.c_str(), all}}) {
    const tmetadata_indexes terms = CsvMetadataTerms(c.text);
    std::vector<int> expected = c.terms;
    // Slots left unfilled stay 0, so the expectation is padded with zeros to the slot count before
    // the whole array is compared.
    expected.resize(terms.size(), 0);
    EXPECT_EQ(std::vector<int>(terms.begin(), terms.end()), expected) << c.text;
  }
  const tfileinfo_indexes info = CsvFileinfoTerms();
  // The four columns in the order the header gives, then a 0 in the fifth slot.
  EXPECT_EQ(std::vector<int>(info.begin(), info.begin() + 5), std::vector<int>({6, 2, 1, 9, 0}));
}

using fixture::FileSizeLimit;

// Uses ASSERT inside a void helper, so a failure only leaves this function; callers wrap it in
// ASSERT_NO_FATAL_FAILURE to stop the test too.
void StoreTitle(const std::string &path, const std::string &title)
{
  tdhandle fdh = qiv_open(path, FILE_OPEN_FLAGS_WRITE);
  ASSERT_NE(fdh, nullptr);
  ASSERT_EQ(qiv_settitle(fdh, std::nullopt, title), FILE_STATUS_OK);
  ASSERT_EQ(qiv_close(fdh), FILE_STATUS_OK);
}

class Reports : public CommandTest {
protected:
  void SetUp() override
  {
    CommandTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(WriteBytes(QPath("alpha.txt"), "alpha\n"));
    ASSERT_NO_FATAL_FAILURE(WriteBytes(QPath("beta.txt"), "beta words\n"));
    // A dot file that the reports must leave out, checked by the HTML test.
    ASSERT_NO_FATAL_FAILURE(WriteBytes(QPath(".hidden.txt"), "not for reports\n"));
    ASSERT_TRUE(QDir(folder.path()).mkdir("sub"));
    ASSERT_NO_FATAL_FAILURE(StoreTitle(Path("alpha.txt"), "Alpha title"));
    form = std::make_unique<TQivApp>();
    form->SetActiveDirectory(folder.path());
    // Waits for the listing worker before counting rows, so no later rows can arrive during a
    // test.
    ASSERT_TRUE(WaitFor([&] { return form->FileListThread && form->FileListThread->Finished(); }));
    // The five rows are alpha, beta, .hidden.txt, sub and DESCRIPT.ION; the HTML report below
    // shows four of them.
    ASSERT_TRUE(WaitFor([&] { return form->FileList->rowCount() == 5; }));  // with DESCRIPT.ION
  }
  void TearDown() override
  {
    form.reset();
    CommandTest::TearDown();
  }

  void Select(std::initializer_list<const char *> names)
  {
    QItemSelectionModel *selection = form->MainFileExListView->selectionModel();
    // Starts from an empty selection, so an earlier Select never adds to this one.
    selection->clearSelection();
    for (const char *name : names) {
      const int row = form->FileList->FindPath(Path(name));
      ASSERT_GE(row, 0) << name;
      // The selection model works on the proxy's indexes, so the source row found by path must be
      // mapped through the proxy.
      const QModelIndex index = form->FileListProxy->mapFromSource(form->FileList->index(row, 0));
      // Rows selects the whole row, not just column 0.
      selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }
  QString Report(const char *name) const { return QString::fromUtf8(ReadBytes(QPath(name))); }
  // The progress window is gone and the window usable again.
  void ExpectProgressEnded(const QString &title)
  {
    EXPECT_EQ(form->FormProgressBarDialog->LabelTitle->text(), title);
    EXPECT_FALSE(form->FormProgressBarDialog->isVisible());
    EXPECT_TRUE(form->isEnabled());
  }

  std::unique_ptr<TQivApp> form;
};

// With nothing selected, every visible item goes into the report.
TEST_F(Reports, HtmlListsEveryVisibleItemWhenNoneIsSelected)
{
  EXPECT_TRUE(form->ActionExportAsHTML->isEnabled());
  form->ActionExportAsHTML->trigger();
  EXPECT_TRUE(sink.boxes.empty()) << sink.Texts().join('\n').toStdString();
  ExpectProgressEnded("Generating HTML listing...");
  const QString html = Report("listing.htm");
  EXPECT_TRUE(html.startsWith("<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r\n"))
      << html.left(80).toStdString();
  EXPECT_TRUE(html.endsWith("</body>\r\n</html>\r\n"));
  // The link label is padded with spaces to 31 characters: "alpha.txt</a>" has 13, so 18 spaces
  // follow it.
  const QString label = QString("alpha.txt</a>").leftJustified(31, ' ');
  EXPECT_TRUE(
      html.contains("\t\t\t<td><p><tt><A href =\"alpha.txt\" title=\"alpha.txt\">" + label + "</tt></p></td>\r\n"));
  EXPECT_TRUE(html.contains("\t\t\t<td><p>Alpha title</p></td>\r\n"));
  EXPECT_TRUE(html.contains("<A href =\"beta.txt\""));
  // A folder's link uses a lowercase tag, while files use "A href".
  EXPECT_TRUE(html.contains("<a href =\"sub\" title=\"sub\">"));
  EXPECT_TRUE(html.contains("\t\t\t<td><p>directory</p></td>\r\n"));
  EXPECT_FALSE(html.contains("hidden"));
  // One header row, then the four visible items.
  EXPECT_EQ(html.count("\t\t<tr>\r\n"), 1 + 4);  // the head, then alpha, beta, sub and DESCRIPT.ION
}

// Names are bytes: the listing of a folder holding a name that is no UTF-8
// and one with a line break is UTF-8 throughout; the text shows U+FFFD for
// what is no UTF-8, and the links keep the very bytes of the names.
TEST_F(Reports, HtmlIsUtf8WhateverTheNames)
{
  // Names are built from raw bytes and written with std::ofstream, so they reach the disk without
  // passing through QString.
  const std::string bad = folder.path().toStdString() + "/bad\xFF\xFEname.jpg";
  const std::string broken = folder.path().toStdString() + "/two\nlines.txt";
  for (const std::string &name : {bad, broken}) {
    std::ofstream file(name, std::ios::binary);
    file << "bytes\n";
    ASSERT_TRUE(file.good()) << name;
  }
  form->ActionRefresh->trigger();
  ASSERT_TRUE(WaitFor([&] {
    return form->FileListThread->Finished() && form->FileList->FindPath(bad) >= 0 &&
           form->FileList->FindPath(broken) >= 0;
  }));
  form->ActionExportAsHTML->trigger();
  EXPECT_TRUE(sink.boxes.empty()) << sink.Texts().join('\n').toStdString();
  const QByteArray html = ReadBytes(QPath("listing.htm"));
  // A round trip through QString gives back the same bytes only when they are valid UTF-8.
  EXPECT_EQ(QString::fromUtf8(html).toUtf8(), html);  // nothing that is no UTF-8
  // Each of the two bytes that are no UTF-8 shows as one U+FFFD.
  const QString shown = QString("bad") + QChar(0xFFFD) + QChar(0xFFFD) + "name.jpg";
  const QString text = QString::fromUtf8(html);
  EXPECT_TRUE(text.contains("<A href =\"bad%FF%FEname.jpg\" title=\"" + shown + "\">" + shown + "</a>"))
      << html.toStdString();
  // The line break is percent-encoded in the link and written as the character reference &#10; in
  // the title and text.
  EXPECT_TRUE(text.contains("<A href =\"two%0Alines.txt\" title=\"two&#10;lines.txt\">two&#10;lines.txt</a>"))
      << html.toStdString();
  // The four earlier items plus the two new names.
  EXPECT_EQ(html.count("\t\t<tr>\r\n"), 1 + 6);  // the head, then the four items before and the two names
}

TEST_F(Reports, HtmlTakesTheStyleSheetOfTheSettings)
{
  // The temporary folder keeps the style sheet on disk for the length of the test.
  const QTemporaryDir styles;
  ASSERT_NO_FATAL_FAILURE(WriteBytes(styles.path() + "/listing.css", "p.name { font-weight: bold; }\n"));
  Configuration.CSSFilePath = (styles.path() + "/listing.css").toStdString();
  ASSERT_NO_FATAL_FAILURE(Select({"beta.txt"}));
  form->ActionExportAsHTML->trigger();
  EXPECT_TRUE(sink.boxes.empty()) << sink.Texts().join('\n').toStdString();
  const QString html = Report("listing.htm");
  EXPECT_TRUE(html.contains("<style type=\"text/css\">\r\n<!--\r\np.name { font-weight: bold; }\r\n -->\r\n"));
  // With a style sheet, the name cell carries class="name".
  EXPECT_TRUE(html.contains("<td><p class=\"name\"><tt><A href =\"beta.txt\""));
  // Only the selected item is listed.
  EXPECT_FALSE(html.contains("alpha.txt"));
}

TEST_F(Reports, SfvOfTheSelectedFilesComputesChecksumsTheListDoesNotKeep)
{
  ASSERT_NO_FATAL_FAILURE(Select({"alpha.txt", "beta.txt"}));
  form->ActionExportAsSFV->trigger();
  EXPECT_TRUE(sink.boxes.empty()) << sink.Texts().join('\n').toStdString();
  ExpectProgressEnded("Generating SFV listing...");
  // The header carries today's date, and the two checksums are those of the fixed contents
  // "alpha\n" and "beta words\n".
  const QString expected = "; SFV File created by Qivlens of Qivara\r\n; Created on " +
                           QString::fromStdString(DateToStr(Today())) +
                           "\r\nalpha.txt 9F606EEC\r\nbeta.txt 4D284F64\r\n";
  EXPECT_EQ(Report("check.sfv"), expected);
  const int row = form->FileList->FindPath(Path("alpha.txt"));
  ASSERT_GE(row, 0);
  // The report computes its checksums for itself: the item's CRC stays invalid and its column
  // stays empty.
  EXPECT_FALSE(form->FileList->Item(row).Crc_info.valid);
  const QModelIndex crc = form->FileList->index(row, FILELIST_COLUMN_CRC_INDEX);
  EXPECT_EQ(form->FileList->data(crc, Qt::DisplayRole).toString(), "");
}

TEST_F(Reports, CsvGoesToTheFileTheUserNames)
{
  const QString target = QPath("out.csv");
  // sink.answer stands in for running the modal dialog. It checks how the dialog was set up, then
  // picks the target and accepts.
  sink.answer = [&](QDialog &dialog) {
    auto *files = qobject_cast<QFileDialog *>(&dialog);
    EXPECT_NE(files, nullptr);
    // Returning Rejected on an unexpected dialog lets the command carry on, as after a cancel,
    // instead of using a null pointer.
    if (files == nullptr)
      return int(QDialog::Rejected);
    EXPECT_TRUE(files->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(files->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_FALSE(files->testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(files->nameFilters(), QStringList({"CSV files (*.csv)"}));
    // The dialog offers Report.csv as the default name.
    EXPECT_EQ(QFileInfo(files->selectedFiles().value(0)).fileName(), "Report.csv");
    files->selectFile(target);
    return int(QDialog::Accepted);
  };
  // The header's two metadata columns, dc:title then dc:creator, follow these terms in order.
  Configuration.ReportExportTerms = "13,1";
  ASSERT_NO_FATAL_FAILURE(Select({"alpha.txt", "sub"}));
  form->ActionExportReportAsCSV->trigger();
  EXPECT_TRUE(sink.boxes.empty()) << sink.Texts().join('\n').toStdString();
  ExpectProgressEnded("Generating CSV Report...");
  const QStringList lines = Report("out.csv").split("\r\n");
  // Three pieces: the header, alpha's row, and the empty text after the final CRLF.
  ASSERT_EQ(lines.size(), 3) << Report("out.csv").toStdString();
  EXPECT_EQ(lines[0], "\"File\",\"dc:title\",\"dc:creator\",\"File comment\",\"MIME Type\","
                      "\"File format identifier (FFID)\",\"File extensions\"");
  const int row = form->FileList->FindPath(Path("alpha.txt"));
  const TResourceItem &alpha = form->FileList->Item(row);
  // An empty value is written as nothing between its commas.
  auto quoted = [](const std::string &s) { return s.empty() ? s : '"' + s + '"'; };
  EXPECT_EQ(lines[1].toStdString(), "\"alpha.txt\",\"Alpha title\",," + quoted(alpha.FileComment.str()) + "," +
                                        quoted(alpha.Mime.str()) + "," + quoted(alpha.ffid.str()) + "," +
                                        quoted(alpha.FileExtensions.str()));
  EXPECT_EQ(lines[2], "");  // the folder has no row
}

TEST_F(Reports, ACancelledCsvDialogWritesNothingAndSaysSo)
{
  // No answer is set, so the save dialog comes back cancelled and the command has no file to
  // write.
  form->ActionExportReportAsCSV->trigger();
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].kind, "information");
  EXPECT_EQ(sink.boxes[0].caption, "");
  // A cancelled dialog is reported with the same text as a failed write, and with an empty
  // caption.
  EXPECT_EQ(sink.boxes[0].text, "Error writing report. Access denied.");
  EXPECT_FALSE(QFile::exists(QPath("Report.csv")));
}

TEST_F(Reports, AReportThatFailsWhenClosedIsReportedAndKeepsTheOldFile)
{
  ASSERT_NO_FATAL_FAILURE(WriteBytes(QPath("listing.htm"), "old listing"));
  ASSERT_NO_FATAL_FAILURE(Select({"alpha.txt"}));
  {
    // The report fits its buffer until it is written out at the close.
    const FileSizeLimit limit(100);
    form->ActionExportAsHTML->trigger();
  }
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text, "Error writing report. Access denied.");
  // The failed report leaves the earlier file untouched, with none of the new report's bytes in
  // it.
  EXPECT_EQ(ReadBytes(QPath("listing.htm")), "old listing");
}

TEST_F(Reports, ImportStoresTheFreshIdentification)
{
  // The page's own title differs from the stored one, so the import must replace it.
  ASSERT_NO_FATAL_FAILURE(WriteBytes(
      QPath("page.html"), "<!DOCTYPE html>\n<html><head><title>Page title</title></head><body>Hi</body></html>\n"));
  ASSERT_NO_FATAL_FAILURE(StoreTitle(Path("page.html"), "Stored title"));
  form->ActionRefresh->trigger();
  ASSERT_TRUE(WaitFor(
      [&] { return form->FileListThread->Finished() && form->FileList->FindPath(Path("page.html")) >= 0; }));
  int row = form->FileList->FindPath(Path("page.html"));
  EXPECT_EQ(form->FileList->Item(row).metadata.Field(FILE_METADATA_TITLE_INDEX), "Stored title");
  // Import is disabled without a selection and enabled once an item is selected.
  EXPECT_FALSE(form->ActionImportToQiv->isEnabled());
  ASSERT_NO_FATAL_FAILURE(Select({"page.html"}));
  EXPECT_TRUE(form->ActionImportToQiv->isEnabled());
  form->ActionImportToQiv->trigger();
  EXPECT_TRUE(sink.boxes.empty()) << sink.Texts().join('\n').toStdString();
  EXPECT_TRUE(form->isEnabled());

  row = form->FileList->FindPath(Path("page.html"));
  ASSERT_GE(row, 0);
  const TResourceItem &item = form->FileList->Item(row);
  EXPECT_EQ(item.metadata.Field(FILE_METADATA_TITLE_INDEX), "Page title");
  EXPECT_EQ(item.Mime.str(), "text/html");
  tfileinfo info;
  // Reads page.html's entry in the description file and fills info with its file information.
  const std::optional<tmetadata> entry = Entry(Path("page.html"), &info);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->data[FILE_METADATA_TITLE_INDEX], "Page title");
  // The description file and the list item hold the same format identifier.
  EXPECT_EQ(info.data_string[FILE_FILEINFO_STRING_FFID_INDEX], item.ffid.str());
  EXPECT_FALSE(item.ffid.empty());
  // The other entries are as they were.
  const std::optional<tmetadata> alpha = Entry(Path("alpha.txt"), &info);
  ASSERT_TRUE(alpha.has_value());
  EXPECT_EQ(alpha->data[FILE_METADATA_TITLE_INDEX], "Alpha title");
}

// An import whose entry cannot be written says so, with the reason where
// the value found is it: a title another program stored in a photograph
// with a vertical tab, which the entry's XML cannot carry. The file and the
// description file keep their bytes.
TEST_F(Reports, AnImportWhoseEntryCannotBeWrittenSaysSo)
{
  const struct {
    const char *what;
    const char *name;
    std::string bytes;
    bool fullDisk;
    std::string reason;
  } cases[] = {
      {"a full disk", "page.html",
       "<!DOCTYPE html>\n<html><head><title>Page title</title></head><body>Hi</body></html>\n", true, ""},
      {"a title XML cannot carry", "titled.jpg", imgfixtures::PhotoTitled("Old\vtitle"), false,
       "\nThe title holds the character U+000B, which XML metadata cannot carry."},
  };
  // Each case adds its file, relists the folder and imports only that file.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(WriteBytes(QPath(c.name), QByteArray::fromStdString(c.bytes)));
    form->ActionRefresh->trigger();
    ASSERT_TRUE(WaitFor(
        [&] { return form->FileListThread->Finished() && form->FileList->FindPath(Path(c.name)) >= 0; }));
    const QByteArray before = ReadBytes(QPath("DESCRIPT.ION"));
    ASSERT_NO_FATAL_FAILURE(Select({c.name}));
    sink.boxes.clear();
    {
      // The optional makes the limit exist only in the full-disk case, and it ends when the block
      // closes.
      std::optional<FileSizeLimit> limit;
      if (c.fullDisk)
        limit.emplace(16);  // the description file no longer fits: a full disk
      form->ActionImportToQiv->trigger();
    }
    ASSERT_EQ(sink.boxes.size(), 1u);
    EXPECT_EQ(sink.boxes[0].kind, "critical");
    EXPECT_EQ(sink.boxes[0].text.toStdString(), "Error modifying " + Path(c.name) + " metadata database" + c.reason);
    // A failed import leaves both the description file and the imported file byte for byte as
    // before.
    EXPECT_EQ(ReadBytes(QPath("DESCRIPT.ION")), before);
    EXPECT_EQ(ReadBytes(QPath(c.name)), QByteArray::fromStdString(c.bytes));
  }
}

TEST_F(Reports, TheWindowStaysOpenWhileACommandWorks)
{
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  TSyncChannel channel;
  bool closed = true;
  // While the background task holds the command running, a close asked for through the channel is
  // refused; once it is done, the next close succeeds.
  RunInBackground([&] { EXPECT_TRUE(channel.Call([&] { closed = form->close(); })); });
  EXPECT_FALSE(closed);
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->close());
}

}  // namespace
}  // namespace qiv
