#include "qiv/qivtree/window/formview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <string>
#include <utility>
#include <vector>

#include "filestreams/chunkfixtures_test.h"
#include "qiv/qivtree/treebuilders.h"
#include "qiv/qivtree/window/hexview.h"

namespace qiv {
namespace {

// The window with its message boxes recorded instead of shown.
class TTestForm : public TMainForm {
public:
  std::vector<std::pair<QString, QString>> messages;

protected:
  void ShowMessage(const QString &caption, const QString &text) override { messages.emplace_back(caption, text); }
};

class FormView : public ::testing::Test {
protected:
  QString Write(const QString &name, const std::string &bytes)
  {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path;
  }
  QString Wave() { return Write("a.wav", Str(chunkfixtures::WaveFile())); }
  static std::string Str(const chunkfixtures::Bytes &b) { return std::string(b.begin(), b.end()); }
  // The item reached from the root item through the given child indexes.
  QTreeWidgetItem *Item(std::initializer_list<int> path)
  {
    QTreeWidgetItem *item = form.MainTreeView->topLevelItem(0);
    for (int i : path)
      item = item == nullptr ? nullptr : item->child(i);
    return item;
  }
  void Select(QTreeWidgetItem *item)
  {
    ASSERT_NE(item, nullptr);
    form.MainTreeView->setCurrentItem(item);
  }

  QTemporaryDir dir;
  TTestForm form;
};

TEST_F(FormView, WindowTexts)
{
  EXPECT_EQ(form.windowTitle(), "Qivtree");
  EXPECT_EQ(form.LabelNodeType->text(), "Node type:");
  EXPECT_EQ(form.ActionCopyHex->text(), "Copy As Hex");
  EXPECT_EQ(form.ActionCopyHex->statusTip(), "Copy the selection as hex data");
  EXPECT_EQ(form.ActionCopyHex->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
  EXPECT_EQ(form.ActionCopyText->statusTip(), "Copy selection as text");
  EXPECT_TRUE(form.ActionCopyText->shortcut().isEmpty());
  EXPECT_EQ(form.centralWidget()->width(), 769);
}

TEST_F(FormView, OpensAWaveAndShowsItsTree)
{
  const QString path = Wave();
  form.OpenFile(path);
  EXPECT_TRUE(form.messages.empty());
  EXPECT_EQ(form.StatusPanel0->text(), "Opened " + path);
  EXPECT_EQ(form.StatusPanel1->text(), "OK");
  ASSERT_NE(Item({0, 0}), nullptr);
  EXPECT_EQ(Item({})->text(0), "RIFF");
  EXPECT_EQ(Item({0})->text(0), "WAVE");
  EXPECT_EQ(Item({0, 0})->text(0), "fmt ");
  EXPECT_EQ(Item({0, 0, 0})->text(0), "#text");
  EXPECT_EQ(Item({0, 2, 1})->text(0), "IART");
}

TEST_F(FormView, ElementShowsAttributesAndTextShowsBytes)
{
  form.show();
  form.OpenFile(Wave());
  Select(Item({0, 0}));
  EXPECT_EQ(form.EditNodeType->text(), "ELEMENT_NODE");
  EXPECT_TRUE(form.AttributePanel->isVisible());
  EXPECT_FALSE(form.HexEditor->isVisible());
  EXPECT_EQ(form.AttributeEditor->rowCount(), 0);
  EXPECT_FALSE(form.ActionCopyHex->isEnabled());

  Select(Item({0, 0, 0}));
  EXPECT_EQ(form.EditNodeType->text(), "TEXT_NODE");
  EXPECT_FALSE(form.AttributePanel->isVisible());
  ASSERT_TRUE(form.HexEditor->isVisible());
  EXPECT_EQ(form.HexEditor->RowCount(), 1);
  EXPECT_EQ(form.HexEditor->RowText(0), "0x0  01 00 01 00 40 1F 00 00 80 3E 00 00 02 00 10 00  ....@....>......");
  EXPECT_FALSE(form.ActionCopyHex->isEnabled());  // nothing selected yet

  form.HexEditor->SetSelection(4, 3);
  ASSERT_TRUE(form.ActionCopyHex->isEnabled());
  form.ActionCopyHex->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), "40 1F 00");
  form.HexEditor->SetSelection(8, 2);
  form.ActionCopyText->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), QString::fromLatin1("\x80>", 2));

  // Back on an element the hexadecimal view is hidden and copying is off.
  Select(Item({0}));
  EXPECT_FALSE(form.ActionCopyHex->isEnabled());
  EXPECT_FALSE(form.ActionCopyText->isEnabled());
}

TEST_F(FormView, XmlElementsShowTheirAttributes)
{
  form.show();
  form.OpenFile(Write("a.xml", "<?xml version=\"1.0\"?><root a=\"1\" b=\"two\"/>"));
  EXPECT_EQ(Item({})->text(0), "XML");
  const QList<QTreeWidgetItem *> found = form.MainTreeView->findItems("root", Qt::MatchExactly | Qt::MatchRecursive);
  ASSERT_EQ(found.size(), 1);
  Select(found[0]);
  ASSERT_EQ(form.AttributeEditor->rowCount(), 2);
  EXPECT_EQ(form.AttributeEditor->item(1, 0)->text(), "b");
  EXPECT_EQ(form.AttributeEditor->item(1, 1)->text(), "two");
}

TEST_F(FormView, UnsupportedFileShowsTheMessageAndAnEmptyTree)
{
  form.OpenFile(Wave());
  form.OpenFile(Write("x.bin", "nothing anyone knows"));
  ASSERT_EQ(form.messages.size(), 1u);
  EXPECT_EQ(form.messages[0].first, "Error");
  EXPECT_EQ(form.messages[0].second, "Unsupported file type.");
  EXPECT_EQ(form.MainTreeView->topLevelItemCount(), 0);
  EXPECT_EQ(form.RootNode, nullptr);
  EXPECT_EQ(form.ValidReader, nullptr);
}

// A name the XML document refuses ends the open with a message, never with a
// partly built tree.
TEST_F(FormView, ErrorWhileBuildingLeavesNoDocument)
{
  form.OpenFile(Wave());
  form.OpenFile(Write("bad.xml", "<?xml version=\"1.0\"?><a:b:c/>"));
  ASSERT_EQ(form.messages.size(), 1u);
  EXPECT_EQ(form.messages[0].first, "Error");
  EXPECT_EQ(form.MainTreeView->topLevelItemCount(), 0);
  EXPECT_EQ(form.RootNode, nullptr);
  EXPECT_EQ(form.ValidReader, nullptr);
}

TEST_F(FormView, LongPathsAreKeptWhole)
{
  QString sub = dir.path();
  for (int i = 0; i < 6; ++i) {
    sub += "/" + QString(60, QChar('a' + i));
    ASSERT_TRUE(QDir().mkpath(sub));
  }
  const QString path = sub + "/file.wav";
  ASSERT_GT(path.size(), 300);
  QFile::copy(Wave(), path);
  form.OpenFile(path);
  EXPECT_TRUE(form.messages.empty());
  EXPECT_EQ(form.StatusPanel0->text(), "Opened " + path);
}

TEST_F(FormView, CappedTextSaysSo)
{
  const chunkfixtures::Bytes big(static_cast<std::size_t>(MAX_NODE_TEXT) + 10, 0x41);
  form.OpenFile(Write("big.wav", Str(chunkfixtures::Group("RIFF", "WAVE", {chunkfixtures::Chunk("data", big, false)}, false))));
  Select(Item({0, 0, 0}));
  EXPECT_EQ(form.EditNodeType->text(), QString("TEXT_NODE (first %1 bytes shown)").arg(MAX_NODE_TEXT));
}

TEST(HexView, PaintsOnlyTheRowsInSight)
{
  THexView view;
  view.resize(569, 369);
  view.SetData(QByteArray(1 << 20, '\x07'));
  view.show();
  EXPECT_EQ(view.RowCount(), (1 << 20) / 16);
  EXPECT_GT(view.VisibleRowCount(), 0);
  EXPECT_LT(view.VisibleRowCount(), 100);
  EXPECT_EQ(view.RowText(0).left(8), "0x00000 ");
  view.verticalScrollBar()->setValue(1000);
  EXPECT_EQ(view.FirstVisibleRow(), 1000);
  EXPECT_TRUE(view.RowText(1000).startsWith("0x03E80  07 07"));
  EXPECT_EQ(view.RowText(view.RowCount()), "");
}

TEST(HexView, SelectionIsClampedToTheData)
{
  THexView view;
  view.SetData(QByteArray("abcdef"));
  view.SetSelection(4, 100);
  EXPECT_EQ(view.SelStart(), 4);
  EXPECT_EQ(view.SelCount(), 2);
  EXPECT_EQ(view.SelectionAsText(), "ef");
  EXPECT_EQ(view.SelectionAsHex(), "65 66");
  view.SetData(QByteArray("xy"));
  EXPECT_EQ(view.SelCount(), 0);
}

}  // namespace
}  // namespace qiv

int main(int argc, char **argv)
{
  ::testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
