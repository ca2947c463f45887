/*
 * Tests of the basic search. SearchMatches and SearchText are checked directly against a table of
 * settings. The Search fixture, built on CommandTest, drives a real TQivApp window: it lists a
 * folder, types into EditSearch, runs the search with Return or ActionSearch, and reads back the
 * rows Shown returns. The window tests cover what a search hides and shows again, whether the
 * listing thread is kept, how selection and delete act, what happens to items added later,
 * aborting an unfinished listing, keeping the sort order, and the progress dialog. Changes to
 * Configuration take effect at the next trigger of the search.
 */
#include "qiv/qivscope/window/search.h"

#include <QAction>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>

#include "qiv/qivscope/window/commandfixture_test.h"
#include "qiv/qivscope/window/progressbardlg.h"

namespace qiv {
namespace {

using namespace commandfixture;

// The path is always "/x/" and only title, creator and date are set, so a match can come only from
// the file name or one of those three fields.
TResourceItem Item(const std::string &name, const std::string &title = {}, const std::string &creator = {},
                   const std::string &date = {})
{
  TResourceItem item;
  item.FileName = name;
  item.PathName = "/x/";
  tmetadata metadata;
  metadata.data[FILE_METADATA_TITLE_INDEX] = title;
  metadata.data[FILE_METADATA_CREATOR_INDEX] = creator;
  metadata.data[FILE_METADATA_DATE_INDEX] = date;
  item.metadata = metadata;
  return item;
}

TEST(SearchMatches, FieldsAndCaseAsTheSettingsSay)
{
  // One row per check: the text, the item, which fields are searched, case sensitivity, and the
  // expected answer.
  struct Case {
    const char *text;
    TResourceItem item;
    bool filenames, titles, creators, dates, caseSensitive;
    bool matches;
  };
  // The name holds "PHOTO" in capitals, the title "Sand", the creator a non-ASCII letter, and the
  // date dashes, so each field can be matched on its own.
  const TResourceItem photo = Item("Holiday-PHOTO.jpg", "Sea and Sand", "Ann Müller", "2004-07-01");
  for (const Case &c : {
           // Case-insensitive, "photo" matches "Holiday-PHOTO.jpg" because both sides are
           // upper-cased. The next row turns case sensitivity on and fails, since only "PHOTO" is
           // in the name. The "2004" row on Item("2004.txt") fails because names are off and the
           // date there is empty. "07-0" shows that a date is matched as a plain substring of
           // "2004-07-01".
           Case{"photo", photo, true, true, false, true, false, true},
           Case{"photo", photo, true, true, false, true, true, false},
           Case{"PHOTO", photo, true, true, false, true, true, true},
           Case{"photo", photo, false, true, true, true, false, false},
           Case{"sand", photo, false, true, false, false, false, true},
           Case{"müller", photo, false, false, true, false, false, true},
           Case{"müller", photo, false, false, false, false, false, false},
           Case{"2004", photo, false, false, false, true, false, true},
           Case{"2004", Item("2004.txt"), false, false, false, true, false, false},
           Case{"07-0", photo, false, false, false, true, true, true},
       }) {
    // A fresh configuration per row, so no setting leaks from one case into the next.
    TConfiguration config;
    config.BasicSearchFilenames = c.filenames;
    config.BasicSearchTitles = c.titles;
    config.BasicSearchCreators = c.creators;
    config.BasicSearchDates = c.dates;
    config.BasicSearchCaseSensitive = c.caseSensitive;
    // The same flag goes to SearchText and to the configuration, so the prepared text and the
    // comparison agree on case.
    EXPECT_EQ(SearchMatches(c.item, SearchText(QString::fromUtf8(c.text), c.caseSensitive), config), c.matches)
        << c.text << " case " << c.caseSensitive;
  }
}

TEST(SearchText, UpperCasedAndCutAtACharacterBoundary)
{
  // Without case sensitivity the text is upper-cased ("é" becomes "É" while "ß" stays). With it,
  // the text is left as it is.
  EXPECT_EQ(SearchText("Straße é", false), "STRAßE É");
  EXPECT_EQ(SearchText("Straße é", true), "Straße é");
  // 127 two-byte letters and one more: 255 bytes would split the last one.
  const QString longText = QString(128, QChar(0x00E9));
  // Each "\xC3\x89" is "É" in UTF-8. 127 of them make the 254 bytes expected after the cut.
  std::string upper;
  for (int i = 0; i < 127; ++i)
    upper += "\xC3\x89";
  // 128 letters would need 256 bytes. The cut drops the last whole letter, since keeping a 255th
  // byte would leave half of one.
  EXPECT_EQ(SearchText(longText, false), upper);
  // The same byte limit applies when the case is kept.
  EXPECT_EQ(SearchText(longText, true).size(), 254u);
}

class Search : public CommandTest {
protected:
  // Four files, two of them photos, one with a title in its entry.
  QString MakeFolder()
  {
    // Four files plus DESCRIPT.ION make five listed rows. Only DESCRIPT.ION gives plan.txt a
    // title.
    const QString folder = Folder("search");
    for (const char *name : {"Holiday-PHOTO.jpg", "photo-2.txt", "notes.txt", "plan.txt"})
      WriteFile(folder + "/" + name, "x\n");
    // The entry line gives plan.txt the title "A photo plan", so plan.txt matches "photo" through
    // its title, not its name.
    WriteFile(folder + "/DESCRIPT.ION", "plan.txt A photo plan\r\n");
    return folder;
  }
  void Type(TQivApp &form, const QString &text)
  {
    // Focus and select-all first, so the typed text replaces whatever the box held.
    form.EditSearch->setFocus();
    form.EditSearch->selectAll();
    // An empty text is entered as one Backspace over the selection, so clearing goes through a key
    // press like any other edit.
    if (text.isEmpty())
      QTest::keyClick(form.EditSearch, Qt::Key_Backspace);
    else
      QTest::keyClicks(form.EditSearch, text);
  }
};

TEST_F(Search, ReturnFiltersAndClearingShowsEveryItemWithoutRelisting)
{
  const QString folder = MakeFolder();
  TQivApp form;
  ListFolder(form, folder);
  // Five rows: the four files and DESCRIPT.ION.
  ASSERT_EQ(Shown(form).size(), 5);
  Type(form, "photo");
  // Typing filters nothing.
  EXPECT_EQ(Shown(form).size(), 5);
  // Return runs the search. Case-insensitive "photo" keeps the two photo names and plan.txt by its
  // title, and hides notes.txt and DESCRIPT.ION.
  QTest::keyClick(form.EditSearch, Qt::Key_Return);
  EXPECT_EQ(Shown(form), QStringList({"Holiday-PHOTO.jpg", "photo-2.txt", "plan.txt"}));

  // Case-sensitive, "photo" no longer matches "Holiday-PHOTO.jpg". plan.txt still matches, since
  // its title holds "photo" in lower case.
  Configuration.BasicSearchCaseSensitive = true;
  form.ActionSearch->trigger();
  EXPECT_EQ(Shown(form), QStringList({"photo-2.txt", "plan.txt"}));
  // With titles off, plan.txt drops out too, leaving the one file whose name holds "photo".
  Configuration.BasicSearchTitles = false;
  form.ActionSearch->trigger();
  EXPECT_EQ(Shown(form), QStringList({"photo-2.txt"}));

  // The listing thread is kept so the test can prove that clearing the box only shows hidden rows
  // again and starts no new listing.
  const TListFileInfoThread *listing = form.FileListThread.get();
  Type(form, "");
  EXPECT_EQ(Shown(form).size(), 5);
  EXPECT_EQ(form.FileListThread.get(), listing);
  // The listing's status is untouched, and no message box appeared during the whole test.
  EXPECT_EQ(form.StatusPanels[STATUSBAR_THREAD_STATUS_IDX]->text(), "Extraction completed.");
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(Search, SelectAllAndDeleteActOnTheShownItemsOnly)
{
  const QString folder = MakeFolder();
  TQivApp form;
  ListFolder(form, folder);
  // A row selected before the search and hidden by it is no longer chosen.
  Select(form, {"notes.txt"});
  // notes.txt was selected before the search; the search hides it.
  Type(form, "photo");
  form.ActionSearch->trigger();
  ASSERT_EQ(Shown(form).size(), 3);
  // Hiding a row also drops it from the selection.
  EXPECT_TRUE(form.MainFileExListView->selectionModel()->selectedRows().isEmpty());
  form.ActionSelectAll->trigger();
  EXPECT_EQ(form.MainFileExListView->selectionModel()->selectedRows().size(), 3);
  // Select-all took only the three shown rows, so the delete removes only those files.
  RunCommand(form, form.ActionDelete);
  // Exactly one message box is shown for the delete.
  ASSERT_EQ(sink.boxes.size(), 1u);
  // The shown files are gone; notes.txt, hidden, is kept.
  EXPECT_FALSE(QFile::exists(folder + "/Holiday-PHOTO.jpg"));
  EXPECT_FALSE(QFile::exists(folder + "/plan.txt"));
  EXPECT_TRUE(QFile::exists(folder + "/notes.txt"));
  EXPECT_TRUE(QFile::exists(folder + "/DESCRIPT.ION"));
  // DESCRIPT.ION stays, but the entry of the deleted plan.txt is removed from it.
  EXPECT_FALSE(ReadFile(folder + "/DESCRIPT.ION").contains("photo plan"));
}

TEST_F(Search, ItemsAddedWhileAFilterAppliesStayHidden)
{
  const QString folder = MakeFolder();
  TQivApp form;
  ListFolder(form, folder);
  Type(form, "photo");
  form.ActionSearch->trigger();
  ASSERT_EQ(Shown(form).size(), 3);
  // The new file's name holds "photo", yet the next checks expect it hidden: a filter decides only
  // over the items present when the search runs.
  WriteFile(folder + "/photo-new.txt", "x\n");
  // rowCount counts every row of the model, hidden ones included, so 6 means the new file has
  // arrived.
  ASSERT_TRUE(WaitFor([&] { return form.FileList->rowCount() == 6; }));
  EXPECT_EQ(Shown(form).size(), 3);
  // Clearing the box shows it with the others.
  Type(form, "");
  // All six rows, the late file among them.
  EXPECT_EQ(Shown(form).size(), 6);
}

TEST_F(Search, TypingStopsAnUnfinishedListingAndClearingListsAgain)
{
  const QString folder = Folder("long");
  // 1500 files, so the listing is still running when the test types.
  for (int i = 0; i < 1500; ++i)
    WriteFile(folder + QString("/f%1.txt").arg(i), "x\n");
  TQivApp form;
  // The window's first listing must finish before the test points it at the long folder.
  ASSERT_TRUE(WaitFor([&] { return Completed(form); }));
  form.SetActiveDirectory(folder);
  ASSERT_TRUE(WaitFor([&] {
    return form.StatusPanels[STATUSBAR_THREAD_STATUS_IDX]->text() == "Extracting information...";
  }));
  // Typing alone, with no Return, stops the listing that is running.
  Type(form, "f1");
  EXPECT_EQ(form.StatusPanels[STATUSBAR_THREAD_STATUS_IDX]->text(), "!!!!ABORTED!!!!");
  EXPECT_TRUE(form.ListingAborted);
  // Nothing more arrives from the stopped listing.
  const int rows = form.FileList->rowCount();
  // A pause long enough for any rows still in flight to arrive; none may arrive.
  QTest::qWait(100);
  EXPECT_EQ(form.FileList->rowCount(), rows);
  // Fewer than 1500 rows proves the listing was really cut short.
  EXPECT_LT(rows, 1500);

  // Clearing the box after an aborted listing starts a new listing, which delivers and shows all
  // 1500 files.
  Type(form, "");
  ASSERT_TRUE(WaitFor([&] { return Completed(form); }));
  EXPECT_EQ(form.FileList->rowCount(), 1500);
  EXPECT_EQ(Shown(form).size(), 1500);
}

// Sorted by a column in which many rows are equal, rows a search hid come
// back to where they were once it is cleared, in either direction.
TEST_F(Search, ClearingASearchKeepsTheOrderOfEqualRows)
{
  const QString folder = Folder("order");
  ASSERT_TRUE(QDir(folder).mkdir("alpha"));
  ASSERT_TRUE(QDir(folder).mkdir("beta"));
  for (const char *name : {"a.txt", "z.txt", "plan.txt"})
    WriteFile(folder + "/" + name, "x\n");
  WriteFile(folder + "/DESCRIPT.ION", "plan.txt A photo plan\r\n");
  TQivApp form;
  // The window is shown at a fixed size, so the header sections have screen positions for the
  // clicks.
  form.setWindowState(Qt::WindowNoState);
  form.resize(1200, 420);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  ListFolder(form, folder);
  const TListFileInfoThread *listing = form.FileListThread.get();
  // The listing thread is kept to check at the end that no search or clearing listed the folder
  // again.
  QHeaderView *header = form.MainFileExListView->header();
  // Each click on the middle of the title column's header flips the sort: the first click sorts
  // ascending, the second descending.
  const auto clickTitle = [&] {
    const int column = FILELIST_COLUMN_QIVTITLE_INDEX;
    const QPoint middle(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, middle);
  };
  struct Direction {
    const char *name;
    QStringList order;  // rows without a title keep the order by name: folders first
  };
  // Only plan.txt has a title, so it goes last ascending and first descending. The rest keep the
  // by-name order, folders first.
  const std::vector<Direction> directions = {
      {"ascending", {"alpha", "beta", "a.txt", "DESCRIPT.ION", "z.txt", "plan.txt"}},
      {"descending", {"plan.txt", "alpha", "beta", "a.txt", "DESCRIPT.ION", "z.txt"}},
  };
  for (const Direction &direction : directions) {
    SCOPED_TRACE(direction.name);
    // Clicks accumulate across loop rounds, which is what gives the ascending and then the
    // descending order.
    clickTitle();
    ASSERT_EQ(header->sortIndicatorSection(), FILELIST_COLUMN_QIVTITLE_INDEX);
    ASSERT_EQ(Shown(form).join(' ').toStdString(), direction.order.join(' ').toStdString());
    // Each text hides at least one row; "nothing matches" hides them all.
    for (const char *text : {"txt", "alpha", "plan", "nothing matches"}) {
      SCOPED_TRACE(text);
      Type(form, text);
      QTest::keyClick(form.EditSearch, Qt::Key_Return);
      ASSERT_LT(Shown(form).size(), direction.order.size());
      Type(form, "");
      // After clearing, the rows come back in the exact order they had before the search.
      EXPECT_EQ(Shown(form).join(' ').toStdString(), direction.order.join(' ').toStdString());
    }
  }
  // Only hidden and shown again, never listed anew.
  EXPECT_EQ(form.FileListThread.get(), listing);
}

TEST_F(Search, ALongListShowsTheProgressWindow)
{
  // The folder starts empty; all items come from AddItems below.
  const QString folder = Folder("many");
  TQivApp form;
  ListFolder(form, folder);
  for (const int count : {1000, 1001}) {
    SCOPED_TRACE(count);
    // Relisting empties the list before each round, so a round holds exactly count items.
    form.RefreshList(true);
    ASSERT_TRUE(WaitFor([&] { return Completed(form); }));
    // Items are added straight to the window with no files on disk, so 1000 and 1001 items cost no
    // disk writes.
    TItemBatch batch;
    for (int i = 0; i < count; ++i) {
      auto item = std::make_unique<TResourceItem>(Item(QString("item%1.txt").arg(i).toStdString()));
      // Each item gets the listed folder as its path.
      item->PathName = (folder + "/").toStdString();
      batch.push_back(std::move(item));
    }
    form.AddItems(batch);
    // The label is cleared so that only this round's search can set it.
    form.FormProgressBarDialog->LabelTitle->clear();
    // The spy records every progress position the search reports.
    QSignalSpy positions(form.FormProgressBarDialog->ProgressBar, &QProgressBar::valueChanged);
    form.EditSearch->setText("ITEM99");
    form.ActionSearch->trigger();
    // 11 matches: item99 and item990 to item999. The items' names are upper-cased to compare with
    // "ITEM99".
    EXPECT_EQ(Shown(form).size(), 11);  // item99 and item990 to item999
    // Only above 1000 items is the dialog titled "Searching...". At exactly 1000 the label stays
    // empty.
    EXPECT_EQ(form.FormProgressBarDialog->LabelTitle->text(), count > 1000 ? "Searching..." : "");
    // Above 1000 the bar's maximum becomes the last item index (count - 1, here 1000). Otherwise
    // the bar keeps a maximum of 100.
    EXPECT_EQ(form.FormProgressBarDialog->ProgressBar->maximum(), count > 1000 ? count - 1 : 100);
    // Progress positions are reported only when the list is long enough for the dialog.
    EXPECT_EQ(positions.isEmpty(), count <= 1000);
    // Afterwards the dialog is hidden and the window and search box are enabled again.
    EXPECT_FALSE(form.FormProgressBarDialog->isVisible());
    EXPECT_TRUE(form.isEnabled());
    EXPECT_TRUE(form.EditSearch->isEnabled());
    // Emptied so the next round starts with no text in the search box.
    form.EditSearch->clear();
  }
}

TEST_F(Search, ScreenshotAfterASearch)
{
  const QString folder = MakeFolder();
  // A real 16 by 8 PNG whose name matches "photo", making four matches in the shot.
  QImage image(16, 8, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  ASSERT_TRUE(image.save(folder + "/photo-3.png"));
  TQivApp form;
  form.setWindowState(Qt::WindowNoState);
  form.resize(1200, 420);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  ListFolder(form, folder);
  Type(form, "photo");
  QTest::keyClick(form.EditSearch, Qt::Key_Return);
  ASSERT_EQ(Shown(form).size(), 4);
  // A short pause so the filtered view is painted before it is grabbed.
  QTest::qWait(50);
  const QImage shot = form.grab().toImage();
  // The picture is saved into QIV_SCREENSHOT_DIR, which is made when missing.
  ASSERT_TRUE(QDir().mkpath(QIV_SCREENSHOT_DIR));
  ASSERT_TRUE(shot.save(QString(QIV_SCREENSHOT_DIR) + "/qivscope-search.png"));
}

}  // namespace
}  // namespace qiv
