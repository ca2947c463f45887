/*
 * Lets the user reorder a check list by dragging with the left mouse button, without Qt's
 * drag-and-drop. A left press records the current row and shows its text as the cursor. Moves
 * while dragging may scroll the list instead of reaching the base handler. A release inside the
 * viewport moves the item to the row from ReorderDropTarget, and every release ends the drag.
 */
#include "qiv/qivscope/window/reorderchecklistbox.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace qiv {

namespace {

constexpr int EDGE = 5;  // pixels near an edge that scroll the list while dragging

}  // namespace

int ReorderDropTarget(int dragIndex, int dropIndex, int count)
{
  // Example: with three items, dragging 0 onto 2 gives 1 (B, A, C), and a drop below the last
  // gives 2.
  if (dropIndex < 0)
    return count - 1;
  return dragIndex < dropIndex ? dropIndex - 1 : dropIndex;
}

TReorderCheckListBox::TReorderCheckListBox(QWidget *parent) : QListWidget(parent)
{
  // Dragging happens inside the list only; nothing from outside is taken.
  setAcceptDrops(false);
  setDragEnabled(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
}

QListWidgetItem *TReorderCheckListBox::AddItem(const QString &text, bool checked, const QVariant &object)
{
  auto *item = new QListWidgetItem(text, this);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  item->setData(Qt::UserRole, object);
  return item;
}

void TReorderCheckListBox::CreateDragImage(const QString &s)
{
  const QFontMetrics metrics(font());
  // std::max keeps the pixmap at least 1x1 when s is empty.
  QPixmap image(QSize(std::max(1, metrics.horizontalAdvance(s)), std::max(1, metrics.height())));
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font());
  painter.setPen(Qt::black);
  painter.drawText(QPoint(0, metrics.ascent()), s);
  painter.end();
  // White pixels are masked out, so only the text shows over the list.
  image.setMask(image.createMaskFromColor(Qt::white));
  DragImage = image;
}

void TReorderCheckListBox::DefaultStartDrag()
{
  DragIndex = currentRow();
  if (DragIndex >= 0) {
    CreateDragImage(item(DragIndex)->text());
    viewport()->setCursor(QCursor(DragImage, 0, 0));
  }
}

bool TReorderCheckListBox::DefaultDragOver(const QPoint &pos)
{
  if (DragIndex == -1)
    return false;
  QScrollBar *bar = verticalScrollBar();
  if (pos.y() < EDGE)
    bar->setValue(bar->value() - EDGE);
  else if (viewport()->height() - pos.y() <= EDGE)
    bar->setValue(bar->value() + EDGE);
  return true;
}

void TReorderCheckListBox::DefaultDragDrop(const QPoint &pos)
{
  // Also covers items removed while a drag is under way.
  if (DragIndex == -1 || DragIndex >= count())
    return;
  // The scroll position is read before the take and insert and restored afterwards, so the view
  // stays where the user left it.
  const int top = verticalScrollBar()->value();
  const QListWidgetItem *under = itemAt(pos);
  const int target = ReorderDropTarget(DragIndex, under == nullptr ? -1 : row(under), count());
  if (target == DragIndex)
    return;
  // The item itself moves, so its text, data and check mark go with it.
  QListWidgetItem *moved = takeItem(DragIndex);
  insertItem(target, moved);
  setCurrentRow(target);
  verticalScrollBar()->setValue(top);
}

void TReorderCheckListBox::mousePressEvent(QMouseEvent *event)
{
  // The base handler runs first, so currentRow is the pressed item and check-box clicks still
  // toggle.
  QListWidget::mousePressEvent(event);
  if (event->button() == Qt::LeftButton)
    DefaultStartDrag();
}

void TReorderCheckListBox::mouseMoveEvent(QMouseEvent *event)
{
  // While dragging, the base handler is skipped, so it cannot change the selection.
  if (!DefaultDragOver(event->position().toPoint()))
    QListWidget::mouseMoveEvent(event);
}

void TReorderCheckListBox::mouseReleaseEvent(QMouseEvent *event)
{
  const QPoint pos = event->position().toPoint();
  // A release outside the list cancels the drag.
  if (event->button() == Qt::LeftButton && viewport()->rect().contains(pos))
    DefaultDragDrop(pos);
  EndDrag();
  QListWidget::mouseReleaseEvent(event);
}

void TReorderCheckListBox::EndDrag()
{
  DragIndex = -1;
  viewport()->unsetCursor();
}

}  // namespace qiv
