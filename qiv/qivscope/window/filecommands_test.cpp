/*
 * Tests the explorer's file commands: the splitting of the editor's parameters, the refusal of new
 * folder names and the overwrite dialog's buttons on their own, then cut, copy and paste, copy and
 * move to a chosen folder, delete, rename, new folder, open and edit on a real window over
 * temporary folders. Each window test lists a folder with ListFolder, picks rows with Select and
 * triggers an action, through RunCommand when the command runs on its own thread. The fixture's
 * recording sink scripts the user's replies (answer, directory, inputs, questionAnswer) and keeps
 * every box and question shown in boxes, which the checks read along with the files on disk and
 * the description file. PATH is put back within each test that changes it, XDG_DATA_DIRS in
 * TearDown.
 */
#include "qiv/qivscope/window/filecommands.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "filelib/metadata/propsntfs.h"
#include "platform/folderlock.h"
#include "platform/xattr.h"
#include "qiv/common/fileops.h"
#include "qiv/qivscope/window/clipboard.h"
#include "qiv/qivscope/window/commandfixture_test.h"
#include "qiv/qivscope/window/overwritedlg.h"
#include "qiv/qivscope/window/progressinfo.h"
#include "testsupport/helperprocess.h"

namespace qiv {
namespace {

using namespace commandfixture;

// The quote characters themselves are dropped: they only switch whether blanks split.
TEST(SplitParameters, WordsAtBlanksAndQuotedParts)
{
  struct Case {
    const char *text;
    std::vector<std::string> words;
  };
  // An empty pair of quotes gives one empty word, since a quote marks a word begun even when
  // nothing is added; quotes inside a word join its parts, so a"b c"d is the one word ab cd.
  for (const Case &c : {Case{"", {}}, Case{"   ", {}}, Case{"-n", {"-n"}}, Case{" --line  3 ", {"--line", "3"}},
                        Case{"-t \"two words\" x", {"-t", "two words", "x"}}, Case{"\"\"", {""}},
                        Case{"a\"b c\"d", {"ab cd"}}}) {
    EXPECT_EQ(SplitParameters(c.text), c.words) << c.text;
  }
}

// Only the exact names "." and ".." are refused among dotted names, so ".hidden" and "..." pass;
// any '/' refuses a name, also a leading one as in "/etc".
TEST(NewFolderName, PathsAndEmptyNamesAreRefused)
{
  for (const char *name : {"", ".", "..", "/", "a/b", "/etc"})
    EXPECT_TRUE(IsRefusedFolderName(name)) << name;
  // A leading '-' is allowed: the name only ever reaches the file operations as part of an
  // absolute path.
  for (const char *name : {"new", ".hidden", "...", "two words", "-x"})
    EXPECT_FALSE(IsRefusedFolderName(name)) << name;
}

// Each button, clicked on the opened dialog, must end it with the result OverwriteCallback
// switches on.
TEST(OverwriteDialog, ButtonsEndWithTheirResults)
{
  TOverwriteDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Confirm file replace");
  EXPECT_TRUE(dialog.YesBtn->isDefault());
  struct Case {
    QPushButton *button;
    int result;
  };
  for (const Case &c : {Case{dialog.YesBtn, mrYes}, Case{dialog.NoBtn, mrNo}, Case{dialog.BtnYesToAll, mrYesToAll},
                        Case{dialog.CancelBtn, mrCancel}}) {
    dialog.open();
    c.button->click();
    EXPECT_EQ(dialog.result(), c.result) << c.button->text().toStdString();
  }
  dialog.open();
  // Escape rejects the dialog, which must end it with mrCancel like the Cancel button, so
  // OverwriteCallback answers it as No.
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_EQ(dialog.result(), mrCancel);

  // A name with a blank is shown to check in the screenshot that it fits the label.
  dialog.LabelText->setText("holiday photo.jpg");
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  ASSERT_TRUE(QDir().mkpath(QIV_SCREENSHOT_DIR));
  ASSERT_TRUE(dialog.grab().save(QString(QIV_SCREENSHOT_DIR) + "/qivscope-overwrite.png"));
}

// Adds to CommandTest the clean-up of the MIME data folder AssociateText may set.
class FileCommands : public CommandTest {
protected:
  void TearDown() override
  {
    CommandTest::TearDown();
    qunsetenv("XDG_DATA_DIRS");
  }
  // A MIME database of the test's own: ".txt" files open with a viewer, no
  // other type with anything.
  void AssociateText()
  {
    // The MIME database is put under the XDG_DATA_HOME the base fixture set; naming it as the only
    // XDG_DATA_DIRS keeps the system's own associations out.
    const QString data = home.path() + "/data";
    ASSERT_TRUE(QDir(data).mkpath("mime"));
    ASSERT_TRUE(QDir(data).mkpath("applications"));
    // A globs2 line is weight, MIME type and pattern; the ".desktop" file then ties text/plain to
    // an application.
    WriteFile(data + "/mime/globs2", "50:text/plain:*.txt\n");
    WriteFile(data + "/applications/viewer.desktop",
              "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer %f\nMimeType=text/plain;\n");
    // Set before the window is made, so that the opener it starts sees this database.
    qputenv("XDG_DATA_DIRS", data.toUtf8());
  }
  // a.txt and "b c.txt" with description entries, and c.txt without one.
  QString MakeSource()
  {
    // The blank in "b c.txt" is why its description entry is quoted; c.txt has no entry, so a copy
    // of it carries none.
    const QString source = Folder("source");
    WriteFile(source + "/a.txt", "first\n");
    WriteFile(source + "/b c.txt", "second\n");
    WriteFile(source + "/c.txt", "third\n");
    WriteFile(source + "/DESCRIPT.ION", "a.txt First file\r\n\"b c.txt\" Second file\r\n");
    return source;
  }
};

TEST_F(FileCommands, CutAndPasteMovesFilesAndTheirEntries)
{
  const QString source = MakeSource();
  const QString target = Folder("target");
  TQivApp form;
  // Listing waits until the extraction ended, so the rows Select looks for are all there.
  ListFolder(form, source);
  // Paste is only enabled while the program's list of names exists; here it must not yet.
  EXPECT_FALSE(form.ActionPaste->isEnabled());
  Select(form, {"a.txt", "b c.txt"});
  ASSERT_TRUE(form.ActionCut->isEnabled());
  form.ActionCut->trigger();
  // FillClipboard makes one entry per selected row in row order, so entry 1 is the second row, "b
  // c.txt", with its full path.
  ASSERT_TRUE(FileopClipboard);
  ASSERT_EQ(FileopClipboard->Items().size(), 2u);
  EXPECT_EQ(FileopClipboard->Items()[1].src, (source + "/b c.txt").toStdString());
  EXPECT_EQ(FileopClipboard->Items()[1].op, op_move);
  EXPECT_TRUE(form.ActionPaste->isEnabled());

  // Listing the target makes it the current folder, which Paste takes as its destination before
  // the command starts.
  ListFolder(form, target);
  RunCommand(form, form.ActionPaste);
  // No box: the target is empty, so no question is asked, and no step failed.
  EXPECT_TRUE(sink.boxes.empty());
  EXPECT_EQ(ReadFile(target + "/a.txt"), "first\n");
  EXPECT_EQ(ReadFile(target + "/b c.txt"), "second\n");
  EXPECT_FALSE(QFile::exists(source + "/a.txt"));
  EXPECT_FALSE(QFile::exists(source + "/b c.txt"));
  // Each file's entry went with it.
  const QByteArray moved = ReadFile(target + "/DESCRIPT.ION");
  EXPECT_TRUE(moved.contains("a.txt First file")) << moved.toStdString();
  EXPECT_TRUE(moved.contains("\"b c.txt\" Second file")) << moved.toStdString();
  EXPECT_FALSE(ReadFile(source + "/DESCRIPT.ION").contains("First file"));
  // Every entry, also one to move, shows as "Copying".
  EXPECT_EQ(form.FileCommands->ProgressDialog->LabelStatus->text(), "Copying " + source + "/b c.txt");
  // Finish hides the progress window once the command thread ended.
  EXPECT_FALSE(form.FileCommands->ProgressDialog->isVisible());
  // The finished step drops the list because one of its entries was a move; a list of copies alone
  // stays.
  EXPECT_FALSE(FileopClipboard);
  // Finish ran UpdateActions after the list was dropped, so Paste is disabled again.
  EXPECT_FALSE(form.ActionPaste->isEnabled());
  // The watcher brings the moved files and the new description file into
  // the list.
  EXPECT_TRUE(WaitFor([&] { return Shown(form).size() == 3; })) << Shown(form).join(",").toStdString();
}

// The first paste copies the three files into an empty target; the second meets three conflicts,
// and the answers decide which are replaced.
TEST_F(FileCommands, OverwriteAnswersOfACopyPastedTwice)
{
  struct Case {
    const char *name;
    std::vector<int> answers;  // given in turn
    int questions;
    int replaced;
  };
  // Traced through OverwriteCallback: No or Cancel becomes a standing No, so one question and
  // nothing replaced; Yes resets the answer, so each of the three conflicts is asked; Yes then No
  // asks twice and replaces one; Yes to all stands for the rest, so one question replaces all
  // three.
  for (const Case &c : {Case{"No", {mrNo}, 1, 0}, Case{"Cancel", {mrCancel}, 1, 0},
                        Case{"Yes", {mrYes, mrYes, mrYes}, 3, 3}, Case{"Yes then No", {mrYes, mrNo}, 2, 1},
                        Case{"Yes to all", {mrYesToAll}, 1, 3}}) {
    SCOPED_TRACE(c.name);
    const QString source = MakeSource();
    const QString target = Folder(QString("target ") + c.name);
    TQivApp form;
    ListFolder(form, source);
    Select(form, {"a.txt", "b c.txt", "c.txt"});
    form.ActionCopy->trigger();
    ListFolder(form, target);
    RunCommand(form, form.ActionPaste);
    ASSERT_TRUE(sink.boxes.empty());
    // Every file is changed after the first paste, so each entry of the second one meets a target
    // of its name.
    for (const char *name : {"/a.txt", "/b c.txt", "/c.txt"})
      WriteFile(target + name, "changed\n");

    std::vector<QString> asked;
    std::size_t next = 0;
    // OverwriteCallback shows only the part after the last '/', so the label holds the bare file
    // name.
    sink.answer = [&](QDialog &dialog) {
      asked.push_back(dynamic_cast<TOverwriteDialog &>(dialog).LabelText->text());
      // Answers beyond the list are No; none of the cases needs more than it lists.
      return next < c.answers.size() ? c.answers[next++] : int(mrNo);
    };
    // A list of copies stays for a second paste.
    RunCommand(form, form.ActionPaste);
    EXPECT_EQ(static_cast<int>(asked.size()), c.questions);
    // The first conflict is always a.txt, as the list holds the rows in row order.
    EXPECT_EQ(asked.front(), "a.txt");
    int replaced = 0;
    for (const char *name : {"/a.txt", "/b c.txt", "/c.txt"})
      replaced += ReadFile(target + name) != "changed\n";
    EXPECT_EQ(replaced, c.replaced);
    // The finished step resets the answer, so a later command asks afresh.
    EXPECT_EQ(form.OverwriteAnswer, 0);
    EXPECT_TRUE(sink.boxes.empty());
    // Sources are copied, never touched.
    EXPECT_EQ(ReadFile(source + "/a.txt"), "first\n");
    // The answer refers to asked and next of this pass, which end with it; clearing it keeps a
    // later pass from reaching them.
    sink.answer = nullptr;
  }
}

// One chosen folder takes a copy of all three files, another a move of two.
TEST_F(FileCommands, CopyAndMoveToAChosenFolder)
{
  const QString source = MakeSource();
  const QString target = Folder("chosen");
  TQivApp form;
  ListFolder(form, source);
  Select(form, {"a.txt", "b c.txt", "c.txt"});

  // Cancelling the folder choice does nothing.
  sink.directory.clear();
  // SelectDirectory returns the cleared name, which ends the command before it starts.
  form.ActionCopyToDirectory->trigger();
  EXPECT_FALSE(form.FileCommands->Running());
  // The caption is recorded as the code passes it.
  EXPECT_EQ(sink.directoryCaptions, std::vector<QString>{"Select copy destinaiton"});
  EXPECT_EQ(FilesIn(target).size(), 0);

  sink.directory = target;
  RunCommand(form, form.ActionCopyToDirectory);
  // The description file is made in the target and carries the entries of the copied files.
  EXPECT_EQ(FilesIn(target),
            QStringList({"DESCRIPT.ION", "a.txt", "b c.txt", "c.txt"}));
  EXPECT_TRUE(ReadFile(target + "/DESCRIPT.ION").contains("\"b c.txt\" Second file"));
  // The status shows the last item handled, the third row.
  EXPECT_EQ(form.FileCommands->ProgressDialog->LabelStatus->text(), "Copying " + source + "/c.txt");

  const QString moved = Folder("moved");
  sink.directory = moved;
  Select(form, {"a.txt", "b c.txt"});
  RunCommand(form, form.ActionMoveToDirectory);
  EXPECT_EQ(sink.directoryCaptions.back(), "Select move destinaiton");
  // Unlike Paste, a move to a folder says "Moving".
  EXPECT_EQ(form.FileCommands->ProgressDialog->LabelStatus->text(), "Moving " + source + "/b c.txt");
  EXPECT_EQ(FilesIn(moved), QStringList({"DESCRIPT.ION", "a.txt", "b c.txt"}));
  EXPECT_TRUE(ReadFile(moved + "/DESCRIPT.ION").contains("a.txt First file"));
  EXPECT_FALSE(QFile::exists(source + "/a.txt"));
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(FileCommands, ACommandActsOnWhatWasSelectedWhenItStarted)
{
  const QString source = MakeSource();
  const QString target = Folder("snapshot");
  // An a.txt already in the target makes the first item ask the overwrite question, during which
  // the list changes.
  WriteFile(target + "/a.txt", "old\n");
  const QString elsewhere = Folder("elsewhere");
  TQivApp form;
  ListFolder(form, source);
  Select(form, {"a.txt", "b c.txt", "c.txt"});
  sink.directory = target;
  // While the first question is open the list is rebuilt on another
  // folder, selection and tree included; the command goes on unchanged.
  sink.answer = [&](QDialog &) {
    // The list is rebuilt on another folder with no selection; the command took its items and
    // destination before it started, so it goes on with c.txt.
    form.SetActiveDirectory(elsewhere);
    EXPECT_TRUE(form.MainFileExListView->selectionModel()->selectedRows().isEmpty());
    return int(mrYes);
  };
  RunCommand(form, form.ActionCopyToDirectory);
  EXPECT_EQ(ReadFile(target + "/a.txt"), "first\n");
  EXPECT_EQ(ReadFile(target + "/c.txt"), "third\n");
  // Nothing is made in the folder the list shows now.
  EXPECT_EQ(FilesIn(elsewhere).size(), 0);
}

TEST_F(FileCommands, QuestionsWaitUntilTheWindowTakesInputAgain)
{
  const QString source = MakeSource();
  const QString target = Folder("disabled");
  WriteFile(target + "/a.txt", "old\n");
  TQivApp form;
  ListFolder(form, source);
  Select(form, {"a.txt"});
  sink.directory = target;
  int asked = 0;
  sink.answer = [&](QDialog &) {
    ++asked;
    // Every box must be shown only while the window takes input.
    EXPECT_TRUE(form.isEnabled());
    return int(mrYes);
  };
  // A long search disables the window while it serves events; a box shown
  // then could not be answered.
  form.setEnabled(false);
  // The folder is chosen on the GUI thread; the question is asked from the command thread, where
  // Ask finds the window disabled, marks it so and waits.
  form.ActionCopyToDirectory->trigger();
  // Events run for 200 ms with the window disabled: no question may be shown, and the command must
  // still be running.
  QTest::qWait(200);
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(form.FileCommands->Running());
  // Enabling the window sends EnabledChange to the event filter, which wakes Ask; its step is then
  // run again and the question shown.
  form.setEnabled(true);
  ASSERT_TRUE(WaitFor([&] { return !form.FileCommands->Running(); }));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(ReadFile(target + "/a.txt"), "first\n");
}

TEST_F(FileCommands, FailuresShowOneBoxPerItemAndTheCommandGoesOn)
{
  const QString source = MakeSource();
  TQivApp form;
  ListFolder(form, source);
  Select(form, {"a.txt", "b c.txt", "c.txt"});
  // a.txt vanishes after it was selected.
  ASSERT_TRUE(QFile::remove(source + "/a.txt"));
  // The chosen folder is new and empty, so only the vanished file fails.
  sink.directory = Folder("fail");
  // CopyOrMove checks that a.txt exists before copying, shows the no-entry box and returns true,
  // so b c.txt and c.txt are still copied.
  RunCommand(form, form.ActionCopyToDirectory);
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].kind, "critical");
  EXPECT_EQ(sink.boxes[0].caption, "Copy operation");
  EXPECT_EQ(sink.boxes[0].text, "Error copying " + source + "/a.txt. No such file or directory.");
  // The description file carries only the entries of the files copied.
  EXPECT_EQ(FilesIn(sink.directory), QStringList({"DESCRIPT.ION", "b c.txt", "c.txt"}));

  // Copying into the folder the files are in: each is refused on its own.
  sink.boxes.clear();
  // The source folder itself is chosen as the destination.
  sink.directory = source;
  Select(form, {"b c.txt", "c.txt"});
  RunCommand(form, form.ActionCopyToDirectory);
  // The error is not the destination folder's absence, so CopyOrMove goes on after each item and
  // each of the two gets its own box.
  ASSERT_EQ(sink.boxes.size(), 2u);
  EXPECT_EQ(sink.boxes[1].text, "Error copying " + source + "/c.txt. Invalid parameter.");
}

TEST_F(FileCommands, AnItemDoneWhoseEntryCouldNotFollowSaysSo)
{
  const QString source = MakeSource();
  const QString target = Folder("target");
  // Description files without any write bit are never replaced, also by root.
  WriteFile(target + "/DESCRIPT.ION", "other.txt Other\r\n");
  // With its write bit gone the target's description file cannot take the new entry.
  ASSERT_TRUE(QFile::setPermissions(target + "/DESCRIPT.ION", QFileDevice::ReadOwner));
  TQivApp form;
  ListFolder(form, source);
  Select(form, {"a.txt"});
  form.ActionCopy->trigger();
  ListFolder(form, target);
  RunCommand(form, form.ActionPaste);
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].caption, "Copy operation");
  // The file itself is copied; the box only says its entry was not.
  EXPECT_EQ(sink.boxes[0].text, "Copied " + source +
                                    "/a.txt, but its description was not copied. Access denied accessing file "
                                    "or directory.");
  EXPECT_EQ(ReadFile(target + "/a.txt"), "first\n");

  // Moved out of, and erased in, a folder whose description file is
  // read-only: the files went, their entries stayed.
  ASSERT_TRUE(QFile::setPermissions(source + "/DESCRIPT.ION", QFileDevice::ReadOwner));
  const QByteArray entries = ReadFile(source + "/DESCRIPT.ION");
  sink.boxes.clear();
  ListFolder(form, source);
  Select(form, {"b c.txt"});
  sink.directory = Folder("moved");
  RunCommand(form, form.ActionMoveToDirectory);
  Select(form, {"a.txt"});
  // The delete's question is answered Yes.
  sink.questionAnswer = true;
  RunCommand(form, form.ActionDelete);
  // Three boxes: the move's, the delete's question at index 1, and the erase's.
  ASSERT_EQ(sink.boxes.size(), 3u);
  EXPECT_EQ(sink.boxes[0].caption, "Move operation");
  EXPECT_EQ(sink.boxes[0].text, "Moved " + source +
                                    "/b c.txt, but its description entry stayed behind in the folder it left. "
                                    "Access denied accessing file or directory.");
  EXPECT_EQ(sink.boxes[2].caption, "Erase operation");
  EXPECT_EQ(sink.boxes[2].text, "Erased " + source +
                                    "/a.txt, but its description entry stayed behind. Access denied accessing "
                                    "file or directory.");
  EXPECT_EQ(ReadFile(sink.directory + "/b c.txt"), "second\n");
  EXPECT_FALSE(QFile::exists(source + "/a.txt"));
  // The read-only description file kept all its entries, also those of the files that went.
  EXPECT_EQ(ReadFile(source + "/DESCRIPT.ION"), entries);
}

// A file whose property set the target refuses: a copy is made and says
// so; a move to another volume does not happen and says why.
TEST_F(FileCommands, APropertySetThatCannotFollowIsSaid)
{
  const QString source = MakeSource();
  const std::string file = (source + "/a.txt").toStdString();
  tdhandle h = props_open(file, FILE_OPEN_FLAGS_WRITE);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(props_settitle(h, std::nullopt, std::string("First")), FILE_STATUS_OK);
  // A failure to write the property set means the file system keeps no user attributes, and
  // nothing after this could be checked.
  if (props_close(h) != FILE_STATUS_OK)
    GTEST_SKIP() << "this file system keeps no user attributes";
  // Refusals are injected only while this object lives, so they end also when an assertion leaves
  // the test early.
  struct Refusal {
    Refusal() { platform::InjectAttributeRefusalsForTests(PROPS_XATTR_NAME, ENOTSUP); }
    ~Refusal() { platform::InjectAttributeRefusalsForTests(std::string(), 0); }
  } refusal;
  TQivApp form;
  ListFolder(form, source);
  Select(form, {"a.txt"});
  sink.directory = Folder("target");
  // The copy is made although the target refuses the property set; the box says so.
  RunCommand(form, form.ActionCopyToDirectory);
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].caption, "Copy operation");
  EXPECT_EQ(sink.boxes[0].text, "Copied " + source +
                                    "/a.txt, but its property set was not copied. The target's file system "
                                    "keeps no extended attributes.");
  EXPECT_EQ(ReadFile(sink.directory + "/a.txt"), "first\n");

  struct stat here, there;
  // mkdtemp replaces the trailing XXXXXX with a unique name and makes the folder there.
  char other[] = "/dev/shm/qivtestXXXXXX";
  // The move part runs only when /dev/shm is on another device than the source, so the move cannot
  // be a rename within one volume.
  if (::stat(file.c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev ||
      ::mkdtemp(other) == nullptr)
    return;  // no second volume to move to
  sink.directory = other;
  // The selection is still a.txt, copied before and still in the source.
  RunCommand(form, form.ActionMoveToDirectory);
  ASSERT_EQ(sink.boxes.size(), 2u);
  EXPECT_EQ(sink.boxes[1].caption, "Move operation");
  EXPECT_EQ(sink.boxes[1].text, "Error moving " + source +
                                    "/a.txt. The target cannot keep its property set, so the file stays where "
                                    "it was. The target's file system keeps no extended attributes.");
  EXPECT_EQ(ReadFile(source + "/a.txt"), "first\n");
  EXPECT_FALSE(QFile::exists(QString(other) + "/a.txt"));
  QDir(other).removeRecursively();
}

// A file or folder whose access list the target's file system cannot keep
// is neither copied nor moved: its box names it, even inside a chosen
// folder, and says why; the rest go. (Simulated: a test cannot mount a file
// system that keeps no lists.)
TEST_F(FileCommands, AnAccessListTheTargetCannotKeepIsSaid)
{
  const QString source = MakeSource();
  ASSERT_TRUE(QDir(source).mkpath("T"));
  // T holds one file that will carry an access list and one that will not.
  WriteFile(source + "/T/kept.txt", "kept\n");
  WriteFile(source + "/T/listed.txt", "listed\n");
  // As with the refusals above, the simulation ends when this object goes, also on an early
  // return.
  struct Simulated {
    Simulated() { platform::SimulateSystemAttributeForTests("system.posix_acl_access", 0, 0); }
    ~Simulated() { platform::SimulateSystemAttributeForTests(std::string(), 0, 0); }
  } simulated;
  for (const QString &listed : {source + "/a.txt", source + "/T/listed.txt"})
    ASSERT_EQ(platform::SetExtendedAttribute(PathBytes(listed), "system.posix_acl_access", "a list"), 0);
  // The lists are written first; only then is the simulation given EOPNOTSUPP, so it is the copy,
  // not the setup, that meets the refusal.
  platform::SimulateSystemAttributeForTests("system.posix_acl_access", 0, EOPNOTSUPP);
  TQivApp form;
  ListFolder(form, source);
  Select(form, {"a.txt", "b c.txt", "T"});
  sink.directory = Folder("target");
  RunCommand(form, form.ActionCopyToDirectory);
  // Sorted, as texts in byte order: "/T/listed.txt" comes before "/a.txt" because 'T' sorts before
  // 'a'.
  QStringList texts = sink.Texts();
  texts.sort();
  const QString why = ". The target's file system cannot keep its access list, so no copy was made.";
  // The box for T names the file inside it, since CopyOrMove names the failed item itself for an
  // access-list error.
  EXPECT_EQ(texts.join('\n').toStdString(),
            ("Error copying " + source + "/T/listed.txt" + why + "\nError copying " + source + "/a.txt" + why)
                .toStdString());
  // a.txt is left out and b c.txt copied; the description file carries b c.txt's entry.
  EXPECT_EQ(FilesIn(sink.directory), QStringList({"DESCRIPT.ION", "b c.txt"}));
  // T itself is made, with only the file that carries no list.
  EXPECT_EQ(FilesIn(sink.directory + "/T"), QStringList{"kept.txt"});

  struct stat here, there;
  char other[] = "/dev/shm/qivtestXXXXXX";
  if (::stat(PathBytes(source).c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 ||
      here.st_dev == there.st_dev || ::mkdtemp(other) == nullptr)
    return;  // no second volume to move to
  sink.boxes.clear();
  sink.directory = other;
  Select(form, {"a.txt"});
  RunCommand(form, form.ActionMoveToDirectory);
  EXPECT_EQ(sink.Texts().join('\n').toStdString(),
            ("Error moving " + source +
             "/a.txt. The target's file system cannot keep its access list, so it stays where it was.")
                .toStdString());
  EXPECT_EQ(ReadFile(source + "/a.txt"), "first\n");
  EXPECT_EQ(FilesIn(other), QStringList());
  QDir(other).removeRecursively();
}

// A FIFO (as a socket or a device) is never opened, whether it was chosen
// or holds the target's name: the box names it and says why.
TEST_F(FileCommands, AFifoIsNamedWithWhyItWasLeft)
{
  const QString source = MakeSource();
  const QString target = Folder("target");
  // A FIFO among the sources, and one in the target's place under the name of a regular source
  // file.
  ASSERT_EQ(::mkfifo(PathBytes(source + "/pipe").c_str(), 0600), 0);
  // A copy of a.txt into the target meets this FIFO, not an ordinary file to replace.
  ASSERT_EQ(::mkfifo(PathBytes(target + "/a.txt").c_str(), 0600), 0);
  TQivApp form;
  ListFolder(form, source);
  sink.directory = target;
  struct Case {
    QString selected;
    QAction *action;
    QString text;
  };
  // In the third case the failed name is the target's a.txt: CopyOrMove keeps the name of the last
  // error and, finding it special, names it instead of the source.
  for (const Case &c : {Case{"pipe", form.ActionCopyToDirectory, "Error copying " + source + "/pipe."},
                        Case{"pipe", form.ActionMoveToDirectory, "Error moving " + source + "/pipe."},
                        Case{"a.txt", form.ActionCopyToDirectory, "Error copying " + target + "/a.txt."}}) {
    sink.boxes.clear();
    Select(form, {c.selected});
    RunCommand(form, c.action);
    EXPECT_EQ(sink.Texts().join('\n').toStdString(),
              (c.text + " FIFOs, sockets and devices are never copied, moved or replaced.").toStdString());
  }
  // Both FIFOs are still there as FIFOs: none was replaced, moved or removed.
  struct stat pipe, kept;
  EXPECT_TRUE(::lstat(PathBytes(source + "/pipe").c_str(), &pipe) == 0 && S_ISFIFO(pipe.st_mode));
  EXPECT_TRUE(::lstat(PathBytes(target + "/a.txt").c_str(), &kept) == 0 && S_ISFIFO(kept.st_mode));
  EXPECT_EQ(ReadFile(source + "/a.txt"), "first\n");
}

TEST_F(FileCommands, CopyingTheDescriptionFileItselfIsRefused)
{
  const QString source = MakeSource();
  TQivApp form;
  ListFolder(form, source);
  Select(form, {"DESCRIPT.ION"});
  form.ActionCopy->trigger();
  ListFolder(form, Folder("target"));
  RunCommand(form, form.ActionPaste);
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text, "Error copying " + source +
                                    "/DESCRIPT.ION. The description file is never copied or moved itself: its "
                                    "entries go with their files.");
  // Folder returns the same path on a second call, and no file reached it.
  EXPECT_EQ(FilesIn(Folder("target")), QStringList());
}

// A folder pasted with a file of the temporary files' shape in it: the
// message names that file, not the folder whose other contents went.
TEST_F(FileCommands, AFileLeftOutAsATemporaryIsNamed)
{
  const QString source = Folder("source");
  // A file of the shape taken for a temporary, inside a folder that is pasted.
  const QString left = source + "/T/.qivAbC123dEf456";
  ASSERT_TRUE(QDir(source).mkpath("T"));
  WriteFile(left, "unsaved");
  WriteFile(source + "/T/normal.txt", "normal\n");
  TQivApp form;
  ListFolder(form, source);
  Select(form, {"T"});
  form.ActionCopy->trigger();
  ListFolder(form, Folder("target"));
  RunCommand(form, form.ActionPaste);
  ASSERT_EQ(sink.boxes.size(), 1u);
  // The box names the left-out file itself, not T, since a file left out as a temporary is one
  // item inside what was chosen.
  EXPECT_EQ(sink.boxes[0].text, left + " was not copied: a file of that name is taken for a temporary file of this "
                                      "system's programs, which a save, copy or move ended midway can leave "
                                      "behind. It may be erased when no program of this system is saving in "
                                      "that folder.");
  // The rest of T went.
  EXPECT_EQ(ReadFile(Folder("target") + "/T/normal.txt"), "normal\n");
}

TEST_F(FileCommands, AVanishedNameIsNeverTakenAsAWildcard)
{
  const QString source = Folder("stars");
  // A file whose name is a wildcard pattern, and another it would match.
  WriteFile(source + "/*.txt", "star\n");
  WriteFile(source + "/keep.txt", "keep\n");
  TQivApp form;
  ListFolder(form, source);
  Select(form, {"*.txt"});
  // Removed after it was selected, so the command meets a name with no entry.
  ASSERT_TRUE(QFile::remove(source + "/*.txt"));
  // DeleteResource finds no entry and shows the error without calling the erase, which would have
  // expanded the name and taken keep.txt.
  RunCommand(form, form.ActionDelete);
  // The question, then the error box.
  ASSERT_EQ(sink.boxes.size(), 2u);
  EXPECT_EQ(sink.boxes[1].text, "Error erasing " + source + "/*.txt. No such file or directory.");
  EXPECT_TRUE(QFile::exists(source + "/keep.txt"));
}

TEST_F(FileCommands, DeleteAsksThenTrashesAndDropsTheEntries)
{
  const QString source = MakeSource();
  TQivApp form;
  ListFolder(form, source);
  Select(form, {"a.txt", "b c.txt"});

  // Answering No ends the command before it starts.
  sink.questionAnswer = false;
  form.ActionDelete->trigger();
  // Nothing is running and only the question was recorded.
  EXPECT_FALSE(form.FileCommands->Running());
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].caption, "Warning!");
  EXPECT_EQ(sink.boxes[0].text, "Are you sure you want to delete the selected resources?");
  EXPECT_TRUE(QFile::exists(source + "/a.txt"));

  sink.questionAnswer = true;
  RunCommand(form, form.ActionDelete);
  // The second question and nothing more: both erases succeeded.
  EXPECT_EQ(sink.boxes.size(), 2u);
  EXPECT_FALSE(QFile::exists(source + "/a.txt"));
  EXPECT_FALSE(QFile::exists(source + "/b c.txt"));
  EXPECT_TRUE(QFile::exists(source + "/c.txt"));
  EXPECT_EQ(form.FileCommands->ProgressDialog->LabelStatus->text(), "Deleting " + source + "/b c.txt");
  // In the trash, not gone for good; the entries are removed.
  EXPECT_TRUE(QFile::exists(home.path() + "/data/Trash/files/b c.txt"));
  EXPECT_FALSE(ReadFile(source + "/DESCRIPT.ION").contains("First file"));
  EXPECT_FALSE(ReadFile(source + "/DESCRIPT.ION").contains("Second file"));
  // The watcher removes the two rows; only c.txt and the description file stay.
  EXPECT_TRUE(WaitFor([&] { return Shown(form).size() == 2; })) << Shown(form).join(",").toStdString();
  QStringList shown = Shown(form);
  shown.sort();
  EXPECT_EQ(shown, QStringList({"DESCRIPT.ION", "c.txt"}));
}

TEST_F(FileCommands, RenameTakesTheEntryAlong)
{
  const QString source = MakeSource();
  TQivApp form;
  ListFolder(form, source);
  Select(form, {"b c.txt"});
  ASSERT_TRUE(form.ActionRename->isEnabled());

  // Cancelled, or the same name: nothing happens.
  sink.inputs = {std::nullopt, QString("b c.txt")};
  // The first call is cancelled; in the second the name is unchanged, which ends the rename before
  // anything is done.
  form.ActionRename->trigger();
  form.ActionRename->trigger();
  // Each question proposes the current name.
  EXPECT_EQ(sink.inputProposals, std::vector<QString>({"b c.txt", "b c.txt"}));
  EXPECT_EQ(sink.boxes[0].caption, "Rename");
  EXPECT_EQ(sink.boxes[0].text, "Enter new name for resource");
  // The two boxes are the two questions; no error was shown.
  EXPECT_EQ(sink.boxes.size(), 2u);
  EXPECT_TRUE(QFile::exists(source + "/b c.txt"));

  // A name with a leading '-' and quotes is passed as bytes in a path and needs no quoting.
  sink.inputs = {QString("-d \"e\".txt")};
  form.ActionRename->trigger();
  // One more question and no error box.
  EXPECT_EQ(sink.boxes.size(), 3u);
  EXPECT_EQ(ReadFile(source + "/-d \"e\".txt"), "second\n");
  const QByteArray entries = ReadFile(source + "/DESCRIPT.ION");
  // The entry now names the new name: the old quoted name is gone and its text stayed.
  EXPECT_TRUE(entries.contains("Second file")) << entries.toStdString();
  EXPECT_FALSE(entries.contains("\"b c.txt\"")) << entries.toStdString();

  // A name that is taken is reported and replaces nothing.
  ASSERT_TRUE(WaitFor([&] { return Shown(form).contains("-d \"e\".txt"); }));
  // a.txt is renamed to the name of a file that exists.
  Select(form, {"a.txt"});
  sink.inputs = {QString("c.txt")};
  form.ActionRename->trigger();
  // The question, then the error at index 4.
  ASSERT_EQ(sink.boxes.size(), 5u);
  EXPECT_EQ(sink.boxes[4].kind, "critical");
  EXPECT_EQ(sink.boxes[4].caption, "Error");
  EXPECT_EQ(sink.boxes[4].text, "Resource a.txt already exists.");
  EXPECT_EQ(ReadFile(source + "/c.txt"), "third\n");

  // The name is not checked for '/'; it reaches ResourceRename, whose failure gives the generic
  // box, and a.txt stays.
  sink.inputs = {QString("sub/a.txt")};
  form.ActionRename->trigger();
  EXPECT_EQ(sink.boxes.back().text, "Error executing resource rename.");
  EXPECT_TRUE(QFile::exists(source + "/a.txt"));
}

// Another program holds the folder: the rename waits on the GUI thread with
// the busy cursor while the window goes on being served (a timer of the
// window lets the holder go), then the file and its entry take the new name.
TEST_F(FileCommands, ARenameWaitingForAnotherProgramKeepsTheWindowServed)
{
  const QString source = MakeSource();
  TQivApp form;
  ListFolder(form, source);
  Select(form, {"b c.txt"});
  // The lock wait is longer than the helper is kept, so the rename gets the folder once the timer
  // lets it go.
  platform::ScopedLockWaitForTests wait(std::chrono::seconds(20));
  // A helper process holds the source folder, so the rename has to wait for it.
  fixture::HelperLockHolder holder(QFile::encodeName(source).toStdString());
  ASSERT_TRUE(holder.Held());
  bool served = false, busy = false;
  // A zero timer fires only when the event loop runs, that is while the rename waits; it records
  // the cursor and lets the helper go.
  QTimer::singleShot(0, &form, [&] {
    served = true;
    busy = QApplication::overrideCursor() != nullptr && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    holder.Let();
  });
  sink.inputs = {QString("renamed.txt")};
  // The rename runs synchronously: the trigger returns only once it ended.
  form.ActionRename->trigger();
  EXPECT_TRUE(served);
  EXPECT_TRUE(busy);
  // The wait cursor is gone once the busy wait ended.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(ReadFile(source + "/renamed.txt"), "second\n");
  const QByteArray entries = ReadFile(source + "/DESCRIPT.ION");
  EXPECT_TRUE(entries.contains("renamed.txt Second file")) << entries.toStdString();
}

// Another program keeps the folder for the whole wait: the rename is said to
// have failed and nothing changed, not the file's name nor its entry.
TEST_F(FileCommands, ARenameThatCannotGetTheFolderChangesNothing)
{
  const QString source = MakeSource();
  TQivApp form;
  ListFolder(form, source);
  Select(form, {"b c.txt"});
  const QByteArray before = ReadFile(source + "/DESCRIPT.ION");
  {
    // The wait is short, and the holder keeps the folder for all of it.
    const platform::ScopedLockWaitForTests shortWait(std::chrono::milliseconds(300));
    fixture::HelperLockHolder holder(QFile::encodeName(source).toStdString());
    ASSERT_TRUE(holder.Held());
    sink.inputs = {QString("renamed.txt")};
    // Triggered inside the block, while the helper still holds the folder.
    form.ActionRename->trigger();
  }
  // The question, then the error box.
  ASSERT_EQ(sink.boxes.size(), 2u);
  EXPECT_EQ(sink.boxes[1].kind, "critical");
  EXPECT_EQ(sink.boxes[1].text, "Error executing resource rename.");
  EXPECT_TRUE(QFile::exists(source + "/b c.txt"));
  EXPECT_FALSE(QFile::exists(source + "/renamed.txt"));
  // The description file kept its entries as they were.
  EXPECT_EQ(ReadFile(source + "/DESCRIPT.ION"), before);
}

TEST_F(FileCommands, NewFolderRefusesPathsAndTakesCancelQuietly)
{
  const QString source = Folder("fresh");
  TQivApp form;
  ListFolder(form, source);
  ASSERT_TRUE(form.ActionNewFolder->isEnabled());

  // Cancelling the question shows no error box: only the question is recorded.
  sink.inputs = {std::nullopt};
  form.ActionNewFolder->trigger();
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].caption, "New folder");
  // The question proposes an empty name.
  EXPECT_EQ(sink.inputProposals, std::vector<QString>{""});

  // Each is refused by IsRefusedFolderName before anything is created: the question and an error
  // box each time.
  for (const char *name : {"/", ".", "..", "", "x/y"}) {
    sink.boxes.clear();
    sink.inputs = {QString(name)};
    form.ActionNewFolder->trigger();
    ASSERT_EQ(sink.boxes.size(), 2u) << name;
    EXPECT_EQ(sink.boxes[1].kind, "critical");
    EXPECT_EQ(sink.boxes[1].caption, "Error");
    EXPECT_EQ(sink.boxes[1].text, "Error creating folder.");
  }
  // Not even a hidden entry was made.
  EXPECT_TRUE(QDir(source).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());

  sink.boxes.clear();
  sink.inputs = {QString("two words")};
  form.ActionNewFolder->trigger();
  // Only the question: the folder was made.
  EXPECT_EQ(sink.boxes.size(), 1u);
  EXPECT_TRUE(QFileInfo(source + "/two words").isDir());
  // A folder that exists already is an error.
  sink.inputs = {QString("two words")};
  form.ActionNewFolder->trigger();
  EXPECT_EQ(sink.boxes.back().text, "Error creating folder.");

  // With an item selected, or in flat mode, there is no new folder.
  ASSERT_TRUE(WaitFor([&] { return Shown(form).size() == 1; }));
  // The watcher's row must be there to be selected; with an item selected UpdateActions disables
  // New folder.
  Select(form, {"two words"});
  EXPECT_FALSE(form.ActionNewFolder->isEnabled());
}

// A stand-in program that writes its arguments, each ended by a NUL byte,
// into a file of the test, whole or not at all.
class FakeProgram {
public:
  // The program is a shell script in folder, writing to name plus ".args" beside it.
  FakeProgram(const QString &folder, const QString &name) : path_(folder + "/" + name), out_(folder + "/" + name + ".args")
  {
    // The arguments go to a ".tmp" file first and are then renamed, so Arguments never reads half
    // a file; each argument is printed as is and ended by a NUL.
    WriteFile(path_, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + out_.toUtf8() + ".tmp'\nmv '" +
                         out_.toUtf8() + ".tmp' '" + out_.toUtf8() + "'\n");
    QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  const QString &Path() const { return path_; }
  // The arguments of its run; empty when it did not run.
  std::vector<std::string> Arguments() const
  {
    // An empty result also when the run never wrote its file within WaitFor's time.
    if (!WaitFor([&] { return QFile::exists(out_); }))
      return {};
    std::vector<std::string> args;
    for (const QByteArray &arg : ReadFile(out_).split('\0'))
      args.push_back(arg.toStdString());
    // Splitting "a\0b\0" gives "a", "b" and an empty last part, which is dropped; no arguments
    // give one empty part, dropped to none.
    args.pop_back();  // after the last NUL
    return args;
  }

private:
  QString path_, out_;
};

TEST_F(FileCommands, OpenStartsTheOpenerOrEntersAFolder)
{
  const QString source = Folder("open");
  const QString bin = Folder("bin");
  // A dash, quotes and blanks, none of which must split the name or read as an option.
  const QString name = "-x \"quoted\" 'and' spaced.txt";
  WriteFile(source + "/" + name, "text\n");
  QDir(source).mkdir("inner");
  // Named after the opener and put first on PATH, so ResourceOpen starts it.
  FakeProgram opener(bin, "xdg-open");
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", bin.toUtf8() + ":" + path);
  AssociateText();
  TQivApp form;
  ListFolder(form, source);
  Select(form, {name});
  form.ActionOpen->trigger();
  // The opener got one argument: the absolute path of the file.
  EXPECT_EQ(opener.Arguments(), std::vector<std::string>{(source + "/" + name).toStdString()});
  EXPECT_TRUE(sink.boxes.empty());

  // A type no program is associated with is said so, and no opener starts.
  WriteFile(source + "/data.qivnone", "bytes\n");
  ASSERT_TRUE(WaitFor([&] { return Shown(form).contains("data.qivnone"); }));
  Select(form, {"data.qivnone"});
  // The record of the first run goes, so a second run would be seen.
  ASSERT_TRUE(QFile::remove(bin + "/xdg-open.args"));
  form.ActionOpen->trigger();
  // The open ran synchronously, so PATH can be put back at once.
  qputenv("PATH", path);
  // Time for an opener that would have started to write its record.
  QTest::qWait(200);
  EXPECT_FALSE(QFile::exists(bin + "/xdg-open.args"));
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].caption, "Error");
  EXPECT_EQ(sink.boxes[0].text, "Error executing file association for " + source + "/data.qivnone");
  // The type has no association, which is the error behind the box.
  EXPECT_EQ(ResourceOpen((source + "/data.qivnone").toStdString()), ERR_NOASSOC);
  sink.boxes.clear();

  // A double click on a folder lists it.
  const QModelIndex inner = form.FileListProxy->index(Shown(form).indexOf("inner"), 0);
  // Selecting the folder first: the double click is connected to the open command, which acts on
  // the selection.
  form.MainFileExListView->selectionModel()->select(inner, QItemSelectionModel::ClearAndSelect |
                                                               QItemSelectionModel::Rows);
  // The open command finds a folder and lists it rather than starting the opener.
  emit form.MainFileExListView->doubleClicked(inner);
  EXPECT_EQ(form.DirectoryExTreeView->Directory(), source + "/inner");
  // The folder is entered with a trailing '/', which the status panel shows.
  EXPECT_EQ(form.StatusPanels[STATUSBAR_CURRENT_DIR]->text(), source + "/inner/");
}

// File names are bytes: a folder whose name is not UTF-8 is entered and
// listed, and a file of such a name keeps it when its proposed name is
// accepted unchanged.
TEST_F(FileCommands, NamesThatAreNotUtf8AreKeptAsTheyAre)
{
  const QString shown = Folder("bytes");
  // The folder's name as bytes, to which names that are not UTF-8 are appended.
  const std::string source = PathBytes(shown) + "/";
  // File and folder names end in a byte that is not UTF-8.
  const std::string file = source + "caf\xe9.txt";
  const std::string folder = source + "dir\xe9";
  // Qt's own removal of the test folder cannot name these entries.
  struct Remover {
    std::string path;
    ~Remover() { std::filesystem::remove_all(path); }
  } remover{source};
  std::ofstream(file) << "text\n";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  std::ofstream(folder + "/inside.txt") << "text\n";
  TQivApp form;
  ListFolder(form, shown);

  Select(form, {QString::fromUtf8("caf\xe9.txt")});
  // The proposed name taken back as bytes equals the file's name, so the rename ends without
  // acting.
  sink.inputs = {PathText("caf\xe9.txt")};
  form.ActionRename->trigger();
  // An error box would have followed a rename attempt.
  EXPECT_EQ(sink.boxes.size(), 1u);  // the question alone
  EXPECT_TRUE(std::filesystem::exists(file));

  Select(form, {QString::fromUtf8("dir\xe9")});
  // The path goes from bytes to text and back through SetActiveDirectory, unchanged.
  form.ActionOpen->trigger();
  ASSERT_TRUE(WaitFor([&] { return Completed(form); }));
  EXPECT_EQ(Shown(form), QStringList{"inside.txt"});
  // The entered folder's name is the same bytes as made.
  EXPECT_EQ(PathBytes(form.DirectoryExTreeView->Directory()), folder);
}

// The folder chosen for a copy or move reaches the operation byte for byte,
// also where its name is not UTF-8; a single item moved there goes into it,
// never under its name.
TEST_F(FileCommands, AChosenFolderWhoseNameIsNotUtf8ReceivesTheItems)
{
  const QString source = MakeSource();
  // A chosen folder whose name is not UTF-8.
  const std::string chosen = PathBytes(work) + "/to\xe9";
  ASSERT_TRUE(std::filesystem::create_directory(chosen));
  // Qt's own removal of the test folder cannot name this one.
  struct Remover {
    std::string path;
    ~Remover() { std::filesystem::remove_all(path); }
  } remover{chosen};
  TQivApp form;
  ListFolder(form, source);
  // CopyOrMoveToDirectory turns the chosen name back into bytes with PathBytes.
  sink.directory = PathText(chosen);
  Select(form, {"c.txt"});
  RunCommand(form, form.ActionCopyToDirectory);
  Select(form, {"a.txt"});
  // A single item moved goes into the folder: CopyOrMove always adds a trailing '/' to the
  // destination.
  RunCommand(form, form.ActionMoveToDirectory);
  EXPECT_TRUE(sink.boxes.empty()) << sink.Texts().join('\n').toStdString();
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(chosen))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  // Both files and the description file are inside the chosen folder.
  EXPECT_EQ(names, (std::vector<std::string>{"DESCRIPT.ION", "a.txt", "c.txt"}));
  std::ifstream moved(chosen + "/a.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(moved), {}), "first\n");
  EXPECT_FALSE(QFile::exists(source + "/a.txt"));
}

// F2 and Ctrl+O sit only in the list's pop-up menu; pressed in the list
// they must still rename and open.
TEST_F(FileCommands, KeysOfThePopUpCommandsWorkInTheList)
{
  const QString source = MakeSource();
  QDir(source).mkdir("inner");
  TQivApp form;
  // Shown and active, so the key clicks reach the list.
  form.setWindowState(Qt::WindowNoState);
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  ListFolder(form, source);
  form.MainFileExListView->setFocus();

  Select(form, {"a.txt"});
  sink.inputs = {QString("renamed.txt")};
  // F2 runs the rename: its question proposes a.txt.
  QTest::keyClick(form.MainFileExListView, Qt::Key_F2);
  ASSERT_EQ(sink.inputProposals, std::vector<QString>{"a.txt"});
  EXPECT_TRUE(QFile::exists(source + "/renamed.txt"));

  Select(form, {"inner"});
  // Ctrl+O runs the open command, which enters the selected folder.
  QTest::keyClick(form.MainFileExListView, Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(form.DirectoryExTreeView->Directory(), source + "/inner");
}

// Runs a program as another program of the user's would; true when it
// exited with 0.
bool RunProgram(const QString &folder, const QString &program, const QStringList &arguments)
{
  // The program runs in folder, so a bare name in arguments is a name in it.
  QProcess process;
  process.setWorkingDirectory(folder);
  process.start(program, arguments);
  // False also when the program did not end within 30 seconds.
  return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The rows a description file described forget what it said once it is
// renamed, erased or moved away, in the list or by another program, as they
// learn what it says once it is written.
TEST_F(FileCommands, RowsForgetTheEntriesOfADescriptionFileRenamedOrErased)
{
  const QString source = MakeSource();
  ASSERT_TRUE(QDir(source).mkdir("sub"));
  const QString elsewhere = Folder("elsewhere");
  // Entries of two files and the folder sub.
  const QByteArray entries = "a.txt First file\r\n\"b c.txt\" Second file\r\nsub A folder\r\n";
  TQivApp form;
  form.setWindowState(Qt::WindowNoState);
  form.resize(1200, 520);
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  ListFolder(form, source);
  form.MainFileExListView->setFocus();
  // Reads each row's title column from the list model, not the proxy; a row not found gives "(no
  // row)", which matches neither expected list.
  const auto titles = [&] {
    QStringList shown;
    for (const char *name : {"a.txt", "b c.txt", "sub"}) {
      const int row = form.FileList->FindPath((source + "/" + name).toStdString());
      shown << (row < 0 ? "(no row)" : form.FileList->index(row, FILELIST_COLUMN_QIVTITLE_INDEX).data().toString());
    }
    return shown;
  };
  const QStringList described{"First file", "Second file", "A folder"};
  // A row whose entry is forgotten has an empty title.
  const QStringList forgotten{"", "", ""};

  struct Way {
    const char *name;
    std::function<void()> act;
  };
  const std::vector<Way> ways = {
      {"renamed in the list",
       [&] {
         Select(form, {"DESCRIPT.ION"});
         sink.inputs = {QString("old.ion")};
         QTest::keyClick(form.MainFileExListView, Qt::Key_F2);
         EXPECT_TRUE(QFile::exists(source + "/old.ion"));
       }},
      {"deleted in the list",
       [&] {
         Select(form, {"DESCRIPT.ION"});
         QTest::keyClick(form.MainFileExListView, Qt::Key_Delete);
         ASSERT_TRUE(WaitFor([&] { return !form.FileCommands->Running(); }));
         EXPECT_TRUE(QFile::exists(home.path() + "/data/Trash/files/DESCRIPT.ION"));
       }},
      {"erased by another program", [&] { ASSERT_TRUE(RunProgram(source, "rm", {"DESCRIPT.ION"})); }},
      {"renamed by another program", [&] { ASSERT_TRUE(RunProgram(source, "mv", {"DESCRIPT.ION", "older.ion"})); }},
      {"moved away by another program", [&] { ASSERT_TRUE(RunProgram(source, "mv", {"DESCRIPT.ION", elsewhere})); }},
  };
  // Each way starts again from a written description file.
  for (const Way &way : ways) {
    SCOPED_TRACE(way.name);
    // The last way removed the file from the source, so it is written again.
    WriteFile(source + "/DESCRIPT.ION", entries);
    // The rows must have learned the entries and the file's own row must be shown before it goes.
    ASSERT_TRUE(WaitFor([&] { return titles() == described && Shown(form).contains("DESCRIPT.ION"); }))
        << titles().join(",").toStdString();
    // Each way leaves no DESCRIPT.ION in the source, as checked after the wait.
    way.act();
    EXPECT_TRUE(WaitFor([&] { return titles() == forgotten && !Shown(form).contains("DESCRIPT.ION"); }))
        << titles().join(",").toStdString();
    EXPECT_FALSE(QFile::exists(source + "/DESCRIPT.ION"));
  }
  // No error box was shown by any way.
  EXPECT_EQ(sink.Texts().filter("Error").size(), 0) << sink.Texts().join("\n").toStdString();
  QDir().mkpath(QIV_SCREENSHOT_DIR);
  EXPECT_TRUE(form.grab().save(QString(QIV_SCREENSHOT_DIR) + "/qivscope-description-file-gone.png"));
}

TEST_F(FileCommands, OpenWithoutAnOpenerIsReported)
{
  const QString source = Folder("noopener");
  WriteFile(source + "/a.txt", "text\n");
  const QByteArray path = qgetenv("PATH");
  // PATH holds only an empty folder, so no opener is found.
  qputenv("PATH", Folder("emptybin").toUtf8());
  AssociateText();
  TQivApp form;
  ListFolder(form, source);
  Select(form, {"a.txt"});
  // The open is synchronous; PATH is put back right after it.
  form.ActionOpen->trigger();
  qputenv("PATH", path);
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].caption, "Error");
  EXPECT_EQ(sink.boxes[0].text, "Error executing file association for " + source + "/a.txt");
}

TEST_F(FileCommands, EditStartsTheEditorWithTheFileAsOneArgument)
{
  const QString source = Folder("edit");
  const QString name = "-n \"two\" words.txt";
  WriteFile(source + "/" + name, "text\n");
  QDir(source).mkdir("inner");
  FakeProgram editor(Folder("editor bin"), "my editor");
  TQivApp form;
  ListFolder(form, source);
  Select(form, {name});
  // No editor set: disabled.
  EXPECT_FALSE(form.ActionEdit->isEnabled());
  // A program path with a blank, in a folder name with a blank: it is run as one path.
  Configuration.EditorApplication = editor.Path().toStdString();
  // Split into "--line", "3" and "a b".
  Configuration.EditorParameters = "--line 3 \"a b\"";
  Select(form, {"inner"});
  // EditAllowed refuses a folder.
  EXPECT_FALSE(form.ActionEdit->isEnabled());
  Select(form, {name});
  ASSERT_TRUE(form.ActionEdit->isEnabled());
  // The file goes first as an argument of its own, then the split parameters.
  form.ActionEdit->trigger();
  EXPECT_EQ(editor.Arguments(),
            (std::vector<std::string>{(source + "/" + name).toStdString(), "--line", "3", "a b"}));
  EXPECT_TRUE(sink.boxes.empty());

  // An editor that does not exist: exec_separate fails and the box is shown.
  Configuration.EditorApplication = (source + "/missing editor").toStdString();
  form.ActionEdit->trigger();
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].caption, "Error");
  EXPECT_EQ(sink.boxes[0].text, "Error executing editor ");
}

TEST_F(FileCommands, ClosingStopsARunningCommand)
{
  const QString source = MakeSource();
  const QString target = Folder("closing");
  for (const char *name : {"/a.txt", "/b c.txt", "/c.txt"})
    WriteFile(target + name, "changed\n");
  // Held by pointer so the window can be destroyed while the test goes on.
  auto form = std::make_unique<TQivApp>();
  ListFolder(*form, source);
  Select(*form, {"a.txt", "b c.txt", "c.txt"});
  sink.directory = target;
  // The window closes while the first question is open; that question is
  // answered, the later ones are not asked.
  int questions = 0;
  // The close is queued and the short wait lets it run while the question is open; the question is
  // still answered Yes.
  sink.answer = [&](QDialog &) {
    ++questions;
    // Closing the window stops the command: its later questions are answered No and its next error
    // stops it.
    QMetaObject::invokeMethod(form.get(), [&] { form->close(); }, Qt::QueuedConnection);
    QTest::qWait(20);
    return int(mrYes);
  };
  form->ActionCopyToDirectory->trigger();
  // The command ended once the window closed.
  EXPECT_TRUE(WaitFor([&] { return !form->FileCommands->Running(); }));
  EXPECT_EQ(questions, 1);
  // The destructor's Stop finds no command running.
  form.reset();
  // Only a.txt got its Yes; c.txt's question was never asked.
  EXPECT_EQ(ReadFile(target + "/c.txt"), "changed\n");
}

// Paste, and copy or move to a chosen folder, into a folder another program
// removed meanwhile: one box names the folder, and nothing is made in its
// parent under its name; the sources stay as they were.
TEST_F(FileCommands, PasteIntoAFolderThatIsGoneMakesNothing)
{
  const QString source = MakeSource();
  struct Case {
    const char *what;
    bool move;
    bool paste;
  };
  for (const Case &c : {Case{"paste copied", false, true}, Case{"paste cut", true, true},
                        Case{"copy to a folder", false, false}, Case{"move to a folder", true, false}}) {
    SCOPED_TRACE(c.what);
    // Folder makes the target again for each pass.
    const QString target = Folder("target");
    TQivApp form;
    ListFolder(form, source);
    Select(form, {"a.txt", "b c.txt"});
    // For a paste, the list is filled, then the target listed, so it becomes the paste's
    // destination.
    if (c.paste) {
      (c.move ? form.ActionCut : form.ActionCopy)->trigger();
      ListFolder(form, target);
    }
    // Removed after it was chosen, so the command meets a folder that is gone.
    ASSERT_TRUE(QDir(target).removeRecursively());
    sink.boxes.clear();
    // Only the copy and move to a folder read the chosen folder.
    sink.directory = target;
    if (c.paste)
      RunCommand(form, form.ActionPaste);
    else
      RunCommand(form, c.move ? form.ActionMoveToDirectory : form.ActionCopyToDirectory);
    // CopyOrMove returns false when the missing name is the folder, so the loop stops after a.txt
    // with one box.
    ASSERT_EQ(sink.boxes.size(), 1u);
    EXPECT_EQ(sink.boxes[0].kind, "critical");
    EXPECT_EQ(sink.boxes[0].caption, c.move ? "Move operation" : "Copy operation");
    EXPECT_EQ(sink.boxes[0].text, (c.move ? "Error moving " : "Error copying ") + source + "/a.txt. The folder " +
                                      target + " does not exist.");
    // The trailing '/' made the operation refuse rather than make a file of the folder's name.
    EXPECT_FALSE(QFileInfo::exists(target));
    // Nothing else appeared in the work folder.
    EXPECT_EQ(QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"source"});
    EXPECT_EQ(FilesIn(source), QStringList({"DESCRIPT.ION", "a.txt", "b c.txt", "c.txt"}));
    EXPECT_TRUE(ReadFile(source + "/DESCRIPT.ION").contains("a.txt First file"));
  }
}

}  // namespace
}  // namespace qiv
