#include "qiv/qivscope/window/reorderchecklistbox.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QStringList>
#include <QTest>

namespace qiv {
namespace {

TEST(ReorderDropTarget, ItemIsTakenOutBeforeItLands)
{
  struct Case {
    int drag, drop, count, target;
  };
  for (const Case &c : {Case{0, 2, 3, 1},    // A on C: B, A, C
                        Case{2, 0, 3, 0},    // C on A: C, A, B
                        Case{1, 1, 3, 1},    // on itself: stays
                        Case{0, -1, 3, 2},   // below the last item: to the end
                        Case{2, -1, 3, 2},   // the last below the last: stays
                        Case{1, 0, 2, 0}}) {
    EXPECT_EQ(ReorderDropTarget(c.drag, c.drop, c.count), c.target) << c.drag << " on " << c.drop;
  }
}

class ReorderList : public ::testing::Test {
protected:
  void SetUp() override
  {
    list.resize(200, 300);
    list.AddItem("A", true, 1);
    list.AddItem("B", false, 2);
    list.AddItem("C", false, 3);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  }
  QPoint Centre(int row) { return list.visualItemRect(list.item(row)).center(); }
  // Drags the item at row with the mouse and lets it go at to.
  void Drag(int row, QPoint to)
  {
    QTest::mousePress(list.viewport(), Qt::LeftButton, {}, Centre(row));
    QTest::mouseMove(list.viewport(), to);
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, to);
  }
  QStringList Texts()
  {
    QStringList texts;
    for (int i = 0; i < list.count(); ++i)
      texts << list.item(i)->text();
    return texts;
  }
  TReorderCheckListBox list;
};

TEST_F(ReorderList, DraggingMovesItemsWithTheirMarkAndData)
{
  Drag(0, Centre(2));
  EXPECT_EQ(Texts(), QStringList({"B", "A", "C"}));
  EXPECT_EQ(list.item(1)->checkState(), Qt::Checked);
  EXPECT_EQ(list.item(1)->data(Qt::UserRole).toInt(), 1);
  EXPECT_EQ(list.DragIndex, -1);

  Drag(2, Centre(0));
  EXPECT_EQ(Texts(), QStringList({"C", "B", "A"}));
  EXPECT_EQ(list.item(0)->data(Qt::UserRole).toInt(), 3);
  EXPECT_EQ(list.item(2)->checkState(), Qt::Checked);
}

TEST_F(ReorderList, DroppingBelowTheLastItemMovesToTheEnd)
{
  Drag(0, QPoint(20, list.viewport()->height() - 10));
  EXPECT_EQ(Texts(), QStringList({"B", "C", "A"}));
  EXPECT_EQ(list.item(2)->checkState(), Qt::Checked);
}

TEST_F(ReorderList, ReleaseOutsideTheListChangesNothing)
{
  Drag(0, QPoint(20, list.viewport()->height() + 50));
  EXPECT_EQ(Texts(), QStringList({"A", "B", "C"}));
  EXPECT_EQ(list.DragIndex, -1);
}

TEST_F(ReorderList, ClickingTheCheckBoxStillTicks)
{
  const QRect rect = list.visualItemRect(list.item(1));
  // The check box sits at the item's left.
  const QPoint box(rect.left() + rect.height() / 2 + 2, rect.center().y());
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, box);
  EXPECT_EQ(Texts(), QStringList({"A", "B", "C"}));
  EXPECT_EQ(list.item(1)->checkState(), Qt::Checked);
}

TEST_F(ReorderList, DropsFromOtherControlsAreRefused)
{
  EXPECT_FALSE(list.acceptDrops());
  EXPECT_FALSE(list.viewport()->acceptDrops());
  // A drop without a drag of this list moves nothing.
  list.DefaultDragDrop(Centre(0));
  EXPECT_EQ(Texts(), QStringList({"A", "B", "C"}));
  EXPECT_FALSE(list.DefaultDragOver(Centre(0)));
}

TEST_F(ReorderList, DragImageShowsTheItemText)
{
  list.CreateDragImage("B");
  EXPECT_FALSE(list.DragImage.isNull());
  EXPECT_EQ(list.DragImage.height(), QFontMetrics(list.font()).height());
}

}  // namespace
}  // namespace qiv
