#include "qiv/qivscope/window/qivform.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QTest>
#include <vector>

#include "qiv/qivscope/window/messagesink.h"
#include "qiv/qivscope/window/qdirectoryextreeview.h"

namespace qiv {
namespace {

// Message boxes recorded instead of shown.
class TRecordingSink : public TMessageSink {
public:
  struct Box {
    QString kind, caption, text;
  };
  std::vector<Box> boxes;
  TRecordingSink() { SetMessageSink(this); }
  ~TRecordingSink() override { SetMessageSink(nullptr); }
  void Information(QWidget *, const QString &caption, const QString &text) override
  {
    boxes.push_back({"information", caption, text});
  }
  void Critical(QWidget *, const QString &caption, const QString &text) override
  {
    boxes.push_back({"critical", caption, text});
  }
};

TEST(StatusError, CaptionAndSentencesByOperationAndCode)
{
  struct Case {
    int optype, code;
    const char *caption, *text;
  };
  for (const Case &c : {
           Case{OPERATION_COPY, 8, "Copy operation", "Error copying /a.txt. Access denied accessing file or directory."},
           Case{OPERATION_MOVE, 5, "Move operation", "Error moving /a.txt. No such file or directory."},
           Case{OPERATION_RENAME, 6, "Rename operation", "Error renaming /a.txt. File or directory already exists."},
           Case{OPERATION_ERASE, 9, "Erase operation", "Error erasing /a.txt. No space left on device."},
           Case{OPERATION_COPY, 7, "Copy operation", "Error copying /a.txt. Invalid parameter."},
           Case{0, 8, "Error on operation", "Error with /a.txt. Access denied accessing file or directory."},
           Case{5, 4, "Error on operation", "Error with /a.txt."},
           Case{OPERATION_MOVE, 10, "Move operation", "Error moving /a.txt."},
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

TEST(MainWindow, StartsWithTheRootFolderAndItsTexts)
{
  TRecordingSink sink;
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

TEST(MainWindow, ExpandingAFolderListsItsSubfolders)
{
  TRecordingSink sink;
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

TEST(MainWindow, FailedOperationShowsTheCriticalBox)
{
  TRecordingSink sink;
  TQivApp form;
  form.DisplayStatusError(OPERATION_COPY, "/a.txt", 8);
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].kind, "critical");
  EXPECT_EQ(sink.boxes[0].caption, "Copy operation");
}

}  // namespace
}  // namespace qiv
