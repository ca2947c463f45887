// A check list whose items the user puts in a new order by dragging them
// with the mouse inside the list. An item keeps its text, its associated
// data and its check mark when it moves.
#pragma once

#include <QListWidget>
#include <QPixmap>

namespace qiv {

// Where a dragged item ends up. dragIndex is the dragged item, dropIndex the
// item under the pointer at the drop (-1 below the last item), count the
// number of items. The item is taken out first, so an item dropped on a later
// one lands just before it; below the last item it goes to the end. Returns
// the item's new index.
int ReorderDropTarget(int dragIndex, int dropIndex, int count);

class TReorderCheckListBox : public QListWidget {
  Q_OBJECT

public:
  explicit TReorderCheckListBox(QWidget *parent = nullptr);

  // Adds a checkable item.
  QListWidgetItem *AddItem(const QString &text, bool checked, const QVariant &object = {});

  // The index of the item being dragged, -1 when none.
  int DragIndex = -1;
  // The picture that follows the pointer while dragging.
  QPixmap DragImage;

  virtual void DefaultStartDrag();
  // Scrolls when the pointer is near the top or bottom edge; false when no
  // drag of this list is going on.
  virtual bool DefaultDragOver(const QPoint &pos);
  virtual void DefaultDragDrop(const QPoint &pos);
  // The drag image of the text s: black text on white.
  void CreateDragImage(const QString &s);

protected:
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

private:
  void EndDrag();
};

}  // namespace qiv
