#include "qiv/qivtree/window/formview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QStatusBar>
#include <QLabel>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QTreeView>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/chunkfixtures.h"
#include "testsupport/containerfixtures.h"
#include "qiv/qivtree/treebuilders.h"
#include "qiv/qivtree/window/hexview.h"
#include "qiv/qivtree/window/treemodel.h"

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
  // The item reached from the root item through the given child indexes,
  // each expanded on the way as a user would; invalid when there is none.
  QModelIndex Item(std::initializer_list<int> path)
  {
    QModelIndex index = form.TreeModel->index(0, 0);
    for (int i : path) {
      // The view makes the children at its next layout; the test does not
      // wait for it.
      form.MainTreeView->expand(index);
      if (form.TreeModel->canFetchMore(index))
        form.TreeModel->fetchMore(index);
      index = form.TreeModel->index(i, 0, index);
    }
    return index;
  }
  static QString Text(const QModelIndex &index) { return index.data().toString(); }
  void Select(const QModelIndex &index)
  {
    ASSERT_TRUE(index.isValid());
    form.MainTreeView->setCurrentIndex(index);
  }
  // Clicks an item in the tree as a user would.
  void Click(const QModelIndex &index)
  {
    ASSERT_TRUE(index.isValid());
    form.MainTreeView->scrollTo(index);
    const QRect rect = form.MainTreeView->visualRect(index);
    ASSERT_FALSE(rect.isEmpty());
    QTest::mouseClick(form.MainTreeView->viewport(), Qt::LeftButton, {}, rect.center());
  }
  // Saves a picture of the window under the build's screenshot folder.
  QImage Screenshot(const QString &name)
  {
    const QImage image = form.grab().toImage();
    EXPECT_TRUE(QDir().mkpath(QIV_SCREENSHOT_DIR));
    const QString path = QString(QIV_SCREENSHOT_DIR) + "/" + name;
    EXPECT_TRUE(image.save(path, "PNG"));
    EXPECT_FALSE(QImage(path).isNull());
    return image;
  }
  // The middle of the character at column of the painted row holding byte
  // index: the view paints its rows as monospaced text, one cell a character.
  QPoint CellPoint(qsizetype index, int column)
  {
    const qsizetype row = index / THexView::BytesPerRow - form.HexEditor->FirstVisibleRow();
    const QFontMetricsF metrics(form.HexEditor->font());
    const qreal width = metrics.horizontalAdvance(QChar('0'));
    return QPointF((column + 0.5) * width, (static_cast<qreal>(row) + 0.5) * metrics.height()).toPoint();
  }
  // Where byte index shows its hexadecimal digits and its character.
  QPoint HexPoint(qsizetype index)
  {
    const QString text = form.HexEditor->RowText(index / THexView::BytesPerRow);
    return CellPoint(index, static_cast<int>(text.indexOf("  ") + 2 + 3 * (index % THexView::BytesPerRow)));
  }
  QPoint CharPoint(qsizetype index)
  {
    const QString text = form.HexEditor->RowText(index / THexView::BytesPerRow);
    return CellPoint(index, static_cast<int>(text.size() - THexView::BytesPerRow + index % THexView::BytesPerRow));
  }
  // Shows the window and waits until it has the focus, so that shortcuts
  // reach it.
  void ShowActive()
  {
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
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

// A fixed single border with the system menu and the minimise button: the
// panes keep their sizes whatever the window is asked to be.
TEST_F(FormView, TheWindowHasAFixedSize)
{
  const Qt::WindowFlags flags = form.windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const QSize shown = form.size();
  EXPECT_EQ(form.minimumSize(), shown);
  EXPECT_EQ(form.maximumSize(), shown);
  form.resize(1200, 900);
  QCoreApplication::processEvents();
  EXPECT_EQ(form.size(), shown);
  EXPECT_EQ(form.centralWidget()->width(), 769);
  EXPECT_EQ(form.centralWidget()->height() + form.statusBar()->height(), 447);
  EXPECT_EQ(form.MainTreeView->size(), QSize(177, 409));
  EXPECT_EQ(form.AttributePanel->size(), QSize(569, 369));
  EXPECT_EQ(form.HexEditor->size(), QSize(569, 369));
}

TEST_F(FormView, OpensAWaveAndShowsItsTree)
{
  const QString path = Wave();
  form.OpenFile(path);
  EXPECT_TRUE(form.messages.empty());
  EXPECT_EQ(form.StatusPanel0->text(), "Opened " + path);
  EXPECT_EQ(form.StatusPanel1->text(), "OK");
  ASSERT_TRUE(Item({0, 0}).isValid());
  EXPECT_EQ(Text(Item({})), "RIFF");
  EXPECT_EQ(Text(Item({0})), "WAVE");
  EXPECT_EQ(Text(Item({0, 0})), "fmt ");
  EXPECT_EQ(Text(Item({0, 0, 0})), "#text");
  EXPECT_EQ(Text(Item({0, 2, 1})), "IART");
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
  EXPECT_EQ(Text(Item({})), "XML");
  const QModelIndex root = Item({1});  // after the declaration
  ASSERT_EQ(Text(root), "root");
  Select(root);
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
  EXPECT_EQ(form.TreeModel->rowCount(), 0);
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
  EXPECT_EQ(form.TreeModel->rowCount(), 0);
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

// The user clicks through the tree, drags over bytes and copies them with the
// keyboard shortcut and the menu command.
TEST_F(FormView, UserSelectsNodesAndCopiesBytes)
{
  ShowActive();
  form.OpenFile(Wave());
  form.MainTreeView->expandAll();

  Click(Item({}));
  EXPECT_EQ(form.EditNodeType->text(), "DOCUMENT_NODE");
  EXPECT_TRUE(form.AttributePanel->isVisible());

  Click(Item({0, 0, 0}));  // the bytes of "fmt "
  EXPECT_EQ(form.EditNodeType->text(), "TEXT_NODE");
  ASSERT_TRUE(form.HexEditor->isVisible());
  EXPECT_EQ(form.HexEditor->Data().size(), 16);

  // Keyboard navigation reaches the next node, the element "data".
  QTest::keyClick(form.MainTreeView, Qt::Key_Down);
  EXPECT_EQ(Text(form.MainTreeView->currentIndex()), "data");
  EXPECT_EQ(form.EditNodeType->text(), "ELEMENT_NODE");
  EXPECT_FALSE(form.HexEditor->isVisible());
  QTest::keyClick(form.MainTreeView, Qt::Key_Up);
  ASSERT_TRUE(form.HexEditor->isVisible());

  // A drag from byte 4 to byte 6 selects three bytes; Shift+click on a
  // character extends the selection to its byte.
  QWidget *bytes = form.HexEditor->viewport();
  QTest::mousePress(bytes, Qt::LeftButton, {}, HexPoint(4));
  QTest::mouseMove(bytes, HexPoint(6));
  QTest::mouseRelease(bytes, Qt::LeftButton, {}, HexPoint(6));
  EXPECT_EQ(form.HexEditor->SelStart(), 4);
  EXPECT_EQ(form.HexEditor->SelCount(), 3);
  ASSERT_TRUE(form.ActionCopyHex->isEnabled());
  QApplication::clipboard()->clear();
  QTest::keyClick(form.HexEditor, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "40 1F 00");

  QTest::mouseClick(bytes, Qt::LeftButton, Qt::ShiftModifier, CharPoint(9));
  EXPECT_EQ(form.HexEditor->SelCount(), 6);
  QApplication::clipboard()->clear();
  form.ActionCopyText->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), QString::fromLatin1("@\x1F\0\0\x80>", 6));
}

// The open command frees the document shown before it asks for a file; a
// cancelled dialog leaves the tree empty.
TEST_F(FormView, CancelledOpenLeavesAnEmptyTree)
{
  form.OpenFile(Wave());
  ASSERT_NE(form.RootNode, nullptr);
  bool freedBeforeDialog = false;
  bool dialogSeen = false;
  QTimer::singleShot(0, &form, [&] {
    auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
    dialogSeen = dialog != nullptr;
    freedBeforeDialog = form.RootNode == nullptr && form.ValidReader == nullptr &&
                        form.TreeModel->rowCount() == 0;
    if (dialog != nullptr)
      dialog->reject();
  });
  form.ActionOpen->trigger();
  EXPECT_TRUE(dialogSeen);
  EXPECT_TRUE(freedBeforeDialog);
  EXPECT_EQ(form.TreeModel->rowCount(), 0);
  EXPECT_TRUE(form.messages.empty());
}

// A picture of the window with a WAVE file open and the bytes of its "data"
// chunk shown, for a person to look at; the test checks that the tree and the
// hexadecimal view were painted.
TEST_F(FormView, Screenshot)
{
  ShowActive();
  form.OpenFile(Write("shot.wav", Str(chunkfixtures::WaveFile(false, "Qivtree shows every chunk of this WAVE file."))));
  form.MainTreeView->expandAll();
  Click(Item({0, 1, 0}));
  ASSERT_TRUE(form.HexEditor->isVisible());
  EXPECT_EQ(form.HexEditor->RowText(0), "0x00  51 69 76 74 72 65 65 20 73 68 6F 77 73 20 65 76  Qivtree shows ev");
  form.HexEditor->SetSelection(0, 7);

  const QImage image = Screenshot("qivtree-wave.png");

  // The selection is painted on the cells of its bytes, in both columns: the
  // first byte's cells are highlighted, the blank cells before them are not.
  const auto pixel = [&](QPoint at) {
    const QPoint p = form.HexEditor->viewport()->mapTo(&form, at);
    return image.pixel(p.x() * image.width() / form.width(), p.y() * image.height() / form.height());
  };
  const int top = 1 - static_cast<int>(QFontMetricsF(form.HexEditor->font()).height() / 2);  // above the glyphs
  const QRgb highlight = form.HexEditor->palette().highlight().color().rgb();
  EXPECT_EQ(pixel(HexPoint(0) + QPoint(0, top)), highlight);
  EXPECT_EQ(pixel(CharPoint(0) + QPoint(0, top)), highlight);
  EXPECT_NE(pixel(CharPoint(0) + QPoint(-form.HexEditor->fontMetrics().horizontalAdvance('0'), top)), highlight);
  EXPECT_NE(pixel(HexPoint(7) + QPoint(0, top)), highlight);

  // Painted text gives each area many shades; an empty one has a few.
  const auto shades = [&](QWidget *widget) {
    const QRect area(widget->mapTo(&form, QPoint(0, 0)), widget->size());
    std::set<QRgb> seen;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        seen.insert(image.pixel(x * image.width() / form.width(), y * image.height() / form.height()));
    return seen.size();
  };
  EXPECT_GT(shades(form.MainTreeView->viewport()), 8u);
  EXPECT_GT(shades(form.HexEditor->viewport()), 8u);
}

// The user opens a file of many chunks and expands its nodes with the
// keyboard: a node's children are there once it is expanded, not before.
TEST_F(FormView, KeyboardExpansionMakesTheChildren)
{
  ShowActive();
  std::vector<chunkfixtures::Bytes> chunks(1000, chunkfixtures::Chunk("smpl", "01234567", false));
  form.OpenFile(Write("many.wav", Str(chunkfixtures::Group("RIFF", "WAVE", chunks, false))));
  const QModelIndex root = form.TreeModel->index(0, 0);
  EXPECT_EQ(form.TreeModel->rowCount(root), 0);
  EXPECT_TRUE(form.TreeModel->hasChildren(root));

  Click(root);
  QTest::keyClick(form.MainTreeView, Qt::Key_Right);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.TreeModel->rowCount(root) == 1; }));
  const QModelIndex wave = form.TreeModel->index(0, 0, root);
  EXPECT_EQ(form.TreeModel->rowCount(wave), 0);
  QTest::keyClick(form.MainTreeView, Qt::Key_Down);
  QTest::keyClick(form.MainTreeView, Qt::Key_Right);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.TreeModel->rowCount(wave) == 1000; }));
  QTest::keyClick(form.MainTreeView, Qt::Key_End);
  EXPECT_EQ(Text(form.MainTreeView->currentIndex()), "smpl");
  const QModelIndex last = form.MainTreeView->currentIndex();
  QTest::keyClick(form.MainTreeView, Qt::Key_Right);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.TreeModel->rowCount(last) == 1; }));
  QTest::keyClick(form.MainTreeView, Qt::Key_Down);
  EXPECT_EQ(form.EditNodeType->text(), "TEXT_NODE");
  EXPECT_EQ(form.HexEditor->Data(), QByteArray("01234567"));
}

// What a closed document leaves: no tree, no node type, no attributes, no
// bytes, nothing to copy and nothing in the status bar.
#define EXPECT_NOTHING_SHOWN()                                                       \
  do {                                                                               \
    EXPECT_EQ(form.TreeModel->rowCount(), 0);                                        \
    EXPECT_EQ(form.ValidReader, nullptr);                                            \
    EXPECT_TRUE(form.EditNodeType->text().isEmpty());                                \
    EXPECT_EQ(form.AttributeEditor->rowCount(), 0);                                  \
    EXPECT_EQ(form.HexEditor->Data().size(), 0);                                     \
    EXPECT_FALSE(form.HexEditor->isVisible());                                       \
    EXPECT_FALSE(form.ActionCopyHex->isEnabled());                                   \
    EXPECT_FALSE(form.ActionCopyText->isEnabled());                                  \
    EXPECT_TRUE(form.StatusPanel1->text().isEmpty());                                \
  } while (0)

// The user looks at bytes of one file, with some selected, then opens
// another: nothing of the first is left, and copying copies nothing of it.
TEST_F(FormView, OpeningAnotherFileLeavesNothingOfTheFirst)
{
  ShowActive();
  form.OpenFile(Wave());
  Click(Item({0, 0, 0}));
  form.HexEditor->SetSelection(0, 4);
  ASSERT_TRUE(form.ActionCopyText->isEnabled());

  const QString xml = Write("b.xml", "<?xml version=\"1.0\"?><root a=\"1\"/>");
  form.OpenFile(xml);
  EXPECT_EQ(form.StatusPanel0->text(), "Opened " + xml);
  EXPECT_EQ(form.StatusPanel1->text(), "OK");
  EXPECT_EQ(Text(Item({})), "XML");
  EXPECT_TRUE(form.EditNodeType->text().isEmpty());
  EXPECT_EQ(form.HexEditor->Data().size(), 0);
  EXPECT_FALSE(form.HexEditor->isVisible());
  EXPECT_FALSE(form.ActionCopyText->isEnabled());
  QApplication::clipboard()->setText("untouched");
  form.ActionCopyText->trigger();
  QTest::keyClick(&form, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "untouched");
}

// A file that gives no tree closes the one shown and says why, in a message
// and in the status bar.
TEST_F(FormView, FailedOpenClosesTheDocumentAndSaysWhy)
{
  struct Case {
    QString path;
    QString message;
    QString reason;
  };
  const std::vector<Case> cases{
      {Write("empty.wav", ""), "The file is empty.", "the file is empty"},
      {Write("x.bin", "nothing anyone knows"), "Unsupported file type.", "unknown format"},
      {dir.filePath("missing.wav"), "The file could not be opened: file not found.", "file not found"},
      {dir.path(), "The file could not be opened: access denied, or not a regular file.",
       "access denied, or not a regular file"},
  };
  form.show();
  for (const Case &c : cases) {
    form.messages.clear();
    form.OpenFile(Wave());
    Select(Item({0, 1, 0}));
    form.HexEditor->SetSelection(0, 2);
    ASSERT_TRUE(form.ActionCopyHex->isEnabled());

    form.OpenFile(c.path);
    ASSERT_EQ(form.messages.size(), 1u) << c.path.toStdString();
    EXPECT_EQ(form.messages[0].first, "Error");
    EXPECT_EQ(form.messages[0].second, c.message);
    EXPECT_EQ(form.StatusPanel0->text(), "Could not open " + c.path + ": " + c.reason);
    EXPECT_NOTHING_SHOWN();
  }
  Screenshot("qivtree-failed-open.png");
}

// Cancelling the open dialog leaves no trace of the document that was shown.
TEST_F(FormView, CancelledOpenLeavesNothingShown)
{
  form.show();
  form.OpenFile(Wave());
  Select(Item({0, 0, 0}));
  form.HexEditor->SetSelection(1, 2);
  QTimer::singleShot(0, &form, [] {
    if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget()))
      dialog->reject();
  });
  form.ActionOpen->trigger();
  EXPECT_NOTHING_SHOWN();
  EXPECT_TRUE(form.StatusPanel0->text().isEmpty());
}

// Deep and long labels are shown whole: the tree's column grows to the
// longest label shown and the tree scrolls sideways to it.
TEST_F(FormView, LongLabelsCanBeReadWhole)
{
  ShowActive();
  const std::string name(48, 'n');
  std::string xml = "<?xml version=\"1.0\"?>";
  for (int i = 0; i < 6; ++i)
    xml += "<System:File" + std::to_string(i) + ">";
  xml += "<" + name + "/>";
  for (int i = 5; i >= 0; --i)
    xml += "</System:File" + std::to_string(i) + ">";
  form.OpenFile(Write("deep.xml", xml));
  const QModelIndex deepest = Item({1, 0, 0, 0, 0, 0, 0});
  ASSERT_EQ(Text(deepest), QString::fromStdString(name));
  form.MainTreeView->scrollTo(deepest);
  QApplication::processEvents();

  QTreeView *view = form.MainTreeView;
  const QFontMetrics metrics(view->font());
  const int right = view->visualRect(deepest).left() + metrics.horizontalAdvance(Text(deepest));
  EXPECT_LE(right, view->header()->sectionSize(0) - view->header()->offset());
  EXPECT_GT(view->horizontalScrollBar()->maximum(), 0);
  // Selected, and the tree scrolled to its end: the label's last character
  // is in sight.
  Select(deepest);
  view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum());
  QApplication::processEvents();
  const QRect shown = view->visualRect(deepest);
  EXPECT_LE(shown.left() + metrics.horizontalAdvance(Text(deepest)), view->viewport()->width());
  Screenshot("qivtree-long-labels.png");
}

// An ASF object's name is a whole GUID; every one can be read.
TEST_F(FormView, GuidLabelsAreNotCut)
{
  using namespace containerfixtures;
  form.show();
  form.OpenFile(Write("a.asf", AsfObject(kAsfHeader, AsfHeaderObject({})) + AsfObject(kAsfPadding, "xyz")));
  const QModelIndex guid = Item({0});
  ASSERT_EQ(Text(guid), QString::fromUtf8(kAsfHeader.data(), static_cast<qsizetype>(kAsfHeader.size())));
  const QRect rect = form.MainTreeView->visualRect(guid);
  EXPECT_GE(form.MainTreeView->header()->sectionSize(0),
            rect.left() + QFontMetrics(form.MainTreeView->font()).horizontalAdvance(Text(guid)));
}

// A file recognised but malformed opens with what its walk found, and the
// status bar says where the walk stopped and why.
TEST_F(FormView, MalformedFileSaysWhereItsWalkStopped)
{
  const std::string wave = Str(chunkfixtures::WaveFile());
  const struct {
    std::string bytes;
    QString problem;
  } cases[] = {
      {wave.substr(0, wave.size() - 7), "cut at offset 79"},
      // "fmt " claims 16 bytes where 10 are left.
      {wave.substr(0, 30), "a size that cannot be right at offset 20"},
  };
  for (const auto &c : cases) {
    const QString path = Write("bad.wav", c.bytes);
    form.OpenFile(path);
    EXPECT_TRUE(form.messages.empty());
    EXPECT_EQ(form.StatusPanel1->text(), "MALFORMED");
    EXPECT_EQ(form.StatusPanel0->text(), "Opened " + path + ": " + c.problem);
    EXPECT_EQ(Text(Item({0})), "WAVE");
  }
}

// The status panels are as wide as their texts: "MALFORMED" is never cut,
// and a long path is elided between whole characters.
TEST_F(FormView, StatusPanelsShowTheirTextsWhole)
{
  form.show();
  const std::string wave = Str(chunkfixtures::WaveFile());
  QString sub = dir.path();
  // Decomposed accents and characters outside the BMP: an elision inside
  // one would leave half a character.
  for (int i = 0; i < 4; ++i) {
    sub += "/" + QString("e\u0301\U0001F600").repeated(12) + QString::number(i);
    ASSERT_TRUE(QDir().mkpath(sub));
  }
  const QString path = sub + "/cut.wav";
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(wave.data(), static_cast<qint64>(wave.size() - 7));
  file.close();

  form.OpenFile(path);
  QApplication::processEvents();
  EXPECT_EQ(form.StatusPanel1->text(), "MALFORMED");
  EXPECT_EQ(form.StatusPanel1->shownText(), "MALFORMED");
  EXPECT_FALSE(form.StatusPanel1->toolTip().isEmpty());
  EXPECT_EQ(form.StatusPanel0->text(), "Opened " + path + ": cut at offset 79");

  const QString shown = form.StatusPanel0->shownText();
  const QString ellipsis(QChar(0x2026));
  ASSERT_TRUE(shown.contains(ellipsis));
  EXPECT_TRUE(shown.isValidUtf16());
  const QString text = form.StatusPanel0->text();
  const qsizetype head = shown.indexOf(ellipsis);
  const qsizetype tail = shown.size() - head - 1;
  EXPECT_TRUE(text.startsWith(shown.left(head)));
  EXPECT_TRUE(text.endsWith(shown.right(tail)));
  QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
  boundaries.setPosition(head);
  EXPECT_TRUE(boundaries.isAtBoundary()) << head;
  boundaries.setPosition(text.size() - tail);
  EXPECT_TRUE(boundaries.isAtBoundary()) << tail;
  EXPECT_LE(form.StatusPanel0->geometry().right(), form.StatusPanel1->geometry().left());
  Screenshot("qivtree-malformed.png");
}

TEST(HexView, RowsShowOffsetBytesAndCharacters)
{
  THexView view;
  view.SetData(QByteArray("0123456789abcdef\x00\xff\x7f ~", 21));
  EXPECT_EQ(view.RowCount(), 2);
  // The last row is padded so that its characters line up with the others'.
  EXPECT_EQ(view.RowText(0), "0x00  30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66  0123456789abcdef");
  EXPECT_EQ(view.RowText(1), "0x10  00 FF 7F 20 7E" + QString(11 * 3, ' ') + "  ... ~");
  EXPECT_EQ(view.RowText(2), "");
  view.SetData(QByteArray());
  EXPECT_EQ(view.RowCount(), 0);
  EXPECT_EQ(view.RowText(0), "");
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
