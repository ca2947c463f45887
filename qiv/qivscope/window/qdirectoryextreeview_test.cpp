#include "qiv/qivscope/window/qdirectoryextreeview.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace qiv {
namespace {

QStringList ChildTexts(const QTreeWidgetItem *node)
{
  QStringList texts;
  for (int i = 0; i < node->childCount(); ++i)
    texts << node->child(i)->text(0);
  return texts;
}

class FolderTree : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(temp.isValid());
    QDir dir(temp.path());
    for (const char *folder : {"beta", "Alpha", "gamma/inner", "gamma/Zed", "delta"})
      ASSERT_TRUE(dir.mkpath(folder));
    QFile file(dir.filePath("file.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    root = tree.AddRootNode("/", "/");
  }
  QTemporaryDir temp;
  TDirectoryExTreeView tree;
  TDirectoryExNode *root = nullptr;
};

TEST_F(FolderTree, SubfoldersComeInCaseInsensitiveOrderWithPlaceholders)
{
  auto *node = new TDirectoryExNode("t", std::make_unique<TTreeFolderData>(temp.path()));
  root->addChild(node);
  tree.AddSubFolders(temp.path(), node);
  EXPECT_EQ(ChildTexts(node), QStringList({"Alpha", "beta", "delta", "gamma"}));
  const QTreeWidgetItem *gamma = node->child(3);
  EXPECT_EQ(TDirectoryExTreeView::DataOf(gamma)->Path, temp.path() + "/gamma");
  EXPECT_TRUE(TDirectoryExTreeView::DataOf(gamma)->HasSubFolders);
  ASSERT_EQ(gamma->childCount(), 1);
  EXPECT_TRUE(TDirectoryExTreeView::IsPlaceholder(gamma->child(0)));
  EXPECT_FALSE(TDirectoryExTreeView::DataOf(node->child(0))->HasSubFolders);
  EXPECT_EQ(node->child(0)->childCount(), 0);
}

TEST_F(FolderTree, LinksCountByWhatTheyPointTo)
{
  QDir dir(temp.path());
  ASSERT_TRUE(dir.mkpath("links"));
  ASSERT_TRUE(QFile::link(dir.filePath("beta"), dir.filePath("links/to-folder")));
  ASSERT_TRUE(QFile::link(dir.filePath("file.txt"), dir.filePath("links/to-file")));
  ASSERT_TRUE(QFile::link(dir.filePath("nothing"), dir.filePath("links/dangling")));
  auto *node = new TDirectoryExNode("links", std::make_unique<TTreeFolderData>(dir.filePath("links")));
  root->addChild(node);
  tree.AddSubFolders(dir.filePath("links"), node);
  EXPECT_EQ(ChildTexts(node), QStringList({"to-folder"}));
  // Files and links that lead to no folder make no subfolder.
  ASSERT_TRUE(QFile::remove(dir.filePath("links/to-folder")));
  EXPECT_FALSE(TDirectoryExTreeView::HasSubFolder(dir.filePath("links")));
  EXPECT_TRUE(TDirectoryExTreeView::HasSubFolder(dir.filePath("gamma")));
  EXPECT_FALSE(TDirectoryExTreeView::HasSubFolder(dir.filePath("no such folder")));
}

TEST_F(FolderTree, SearchChildrenFindsOrPlaces)
{
  auto *node = new TDirectoryExNode("t", std::make_unique<TTreeFolderData>(temp.path()));
  root->addChild(node);
  tree.AddSubFolders(temp.path(), node);
  struct Case {
    const char *name;
    bool found;
    int index;
  };
  for (const Case &c : {Case{"alpha", true, 0}, Case{"BETA", true, 1}, Case{"a", false, 0},
                        Case{"c", false, 2}, Case{"gamma", true, 3}, Case{"zz", false, 4}}) {
    int index = -1;
    EXPECT_EQ(TDirectoryExTreeView::SearchChildren(node, c.name, index), c.found) << c.name;
    EXPECT_EQ(index, c.index) << c.name;
  }
}

TEST_F(FolderTree, SettingDirectoryFillsTheWayAndSelects)
{
  QSignalSpy changed(&tree, &QTreeWidget::itemSelectionChanged);
  EXPECT_EQ(tree.Directory(), "");
  const QString target = temp.path() + "/gamma/inner";
  tree.SetDirectory(target);
  EXPECT_EQ(tree.Directory(), target);
  EXPECT_GE(changed.count(), 1);
  EXPECT_TRUE(root->isExpanded());

  // A folder missing on the way stops at the deepest one found.
  tree.SetDirectory(temp.path() + "/gamma/missing/deeper");
  EXPECT_EQ(tree.Directory(), temp.path() + "/gamma");

  // Case is significant: "Gamma" is not "gamma".
  tree.SetDirectory(temp.path() + "/Gamma");
  EXPECT_EQ(tree.Directory(), temp.path());

  tree.SetDirectory("");
  EXPECT_EQ(tree.Directory(), "");
}

TEST_F(FolderTree, APathOutsideEveryRootIsRefused)
{
  tree.SetDirectory(temp.path());
  try {
    tree.SetDirectory("relative/path");
    FAIL() << "no error";
  } catch (const ESetDirectoryError &e) {
    EXPECT_STREQ(e.what(), "\"relative/path\" is not a subdirectory of \"/\"");
  }
  EXPECT_EQ(tree.Directory(), temp.path());
}

TEST_F(FolderTree, InsertAndDeleteInTheSelectedFolder)
{
  tree.SetDirectory(temp.path());
  QTreeWidgetItem *selected = tree.currentItem();
  ASSERT_NE(selected, nullptr);
  // Not read yet: the placeholder stays alone, so opening reads every folder.
  ASSERT_EQ(ChildTexts(selected), QStringList({""}));
  tree.InsertFolderInSelected("beta");
  EXPECT_EQ(ChildTexts(selected), QStringList({""}));

  tree.AddSubFolders(temp.path(), selected);
  const QStringList before = ChildTexts(selected);

  tree.InsertFolderInSelected("beta");     // has a node already
  tree.InsertFolderInSelected("missing");  // no such folder
  tree.InsertFolderInSelected("file.txt"); // not a folder
  EXPECT_EQ(ChildTexts(selected), before);

  ASSERT_TRUE(QDir(temp.path()).mkpath("Cobalt/sub"));
  tree.InsertFolderInSelected("Cobalt");
  EXPECT_EQ(ChildTexts(selected), QStringList({"Alpha", "beta", "Cobalt", "delta", "gamma"}));
  EXPECT_TRUE(TDirectoryExTreeView::DataOf(selected->child(2))->HasSubFolders);

  tree.DeleteFolderInSelected("BETA");  // exact names only
  tree.DeleteFolderInSelected("beta");
  EXPECT_EQ(ChildTexts(selected), QStringList({"Alpha", "Cobalt", "delta", "gamma"}));
}

// Reading a node again brings its folder's new subfolders in and takes the
// gone ones out, keeping what the nodes still there hold.
TEST_F(FolderTree, RefreshingANodeFollowsItsFolder)
{
  QDir dir(temp.path());
  tree.SetDirectory(temp.path() + "/gamma/inner");
  QTreeWidgetItem *node = tree.currentItem()->parent()->parent();
  ASSERT_EQ(ChildTexts(node), QStringList({"Alpha", "beta", "delta", "gamma"}));
  QTreeWidgetItem *gamma = node->child(3);
  // A node that is no subfolder of its parent's folder (a deeper mount).
  node->insertChild(0, new TDirectoryExNode("/mnt/deep", std::make_unique<TTreeFolderData>("/mnt/deep")));

  EXPECT_FALSE(tree.RefreshSubFolders(node));
  ASSERT_TRUE(dir.mkpath("Cobalt/sub"));
  ASSERT_TRUE(dir.rmdir("beta"));
  EXPECT_TRUE(tree.RefreshSubFolders(node));
  EXPECT_EQ(ChildTexts(node), QStringList({"/mnt/deep", "Alpha", "Cobalt", "delta", "gamma"}));
  EXPECT_EQ(node->child(4), gamma);  // kept, with what it holds
  EXPECT_EQ(tree.Directory(), temp.path() + "/gamma/inner");
  EXPECT_TRUE(TDirectoryExTreeView::IsPlaceholder(node->child(2)->child(0)));
  // Not read yet: left to the placeholder.
  EXPECT_FALSE(tree.RefreshSubFolders(node->child(2)));

  // The shown folder gone: its nearest folder still there is shown.
  QSignalSpy changed(&tree, &QTreeWidget::itemSelectionChanged);
  ASSERT_TRUE(QDir(temp.path() + "/gamma").removeRecursively());
  EXPECT_TRUE(tree.RefreshSubFolders(node));
  EXPECT_EQ(ChildTexts(node), QStringList({"/mnt/deep", "Alpha", "Cobalt", "delta"}));
  EXPECT_EQ(tree.Directory(), temp.path());
  EXPECT_EQ(changed.count(), 1);

  // A folder that cannot be read keeps its nodes.
  ASSERT_TRUE(QDir(temp.path()).removeRecursively());
  EXPECT_FALSE(tree.RefreshSubFolders(node));
  EXPECT_EQ(node->childCount(), 4);
}

TEST(FolderPaths, TrailingDelimiterAndJoin)
{
  EXPECT_EQ(WideIncludeTrailingPathDelimiter("/a"), "/a/");
  EXPECT_EQ(WideIncludeTrailingPathDelimiter("/"), "/");
  EXPECT_EQ(JoinPath("/", "usr"), "/usr");
  EXPECT_EQ(JoinPath("/usr", "lib"), "/usr/lib");
}

// Names read from a folder come back to it byte for byte, whatever they hold;
// valid UTF-8 reads as its characters, every other byte as an escape.
TEST(FolderPaths, NamesThatAreNotUtf8SurviveTheRoundTrip)
{
  const struct {
    std::string bytes;
    QString text;
  } cases[] = {
      {"/usr/lib", "/usr/lib"},
      {"caf\xc3\xa9", QString::fromUtf8("caf\xc3\xa9")},
      {"\xf0\x9f\x98\x80", QString::fromUtf8("\xf0\x9f\x98\x80")},
      {"caf\xe9", QString("caf") + QChar(0xDCE9)},                             // ISO-8859-1
      {"\xc0\xaf", QString(QChar(0xDCC0)) + QChar(0xDCAF)},                     // overlong
      {"\xed\xb2\x80", QString(QChar(0xDCED)) + QChar(0xDCB2) + QChar(0xDC80)},  // a surrogate
      {"a\xe2\x82", QString("a") + QChar(0xDCE2) + QChar(0xDC82)},             // cut short
  };
  for (const auto &c : cases) {
    EXPECT_EQ(PathText(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(PathBytes(PathText(c.bytes)), c.bytes);
  }
}

}  // namespace
}  // namespace qiv
