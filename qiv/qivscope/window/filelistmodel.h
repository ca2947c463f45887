// The file list's data: one row per TResourceItem, nineteen columns whose
// texts, icons, colours and order come from the column table; the sorting
// proxy the view shows, and the cells' height.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qiv/qivscope/appconst.h"
#include "qiv/qivscope/columns.h"
#include "qiv/qivscope/exinfo.h"

namespace qiv {

// The icon of a FILE_ICON_INDEX_* value: from the desktop theme, else the
// style's standard icon.
QIcon FileIcon(int index);

// The rows stay in the list's order: by the column and direction of the
// last Sort, rows the order finds equal in the order they had before it, and
// the rows added since after the ones they equal, in the order they came.
// The model keeps that order itself, so that rows arriving anywhere in it
// reach the view as one change instead of one insertion per place.
class TFileListModel : public QAbstractTableModel {
  Q_OBJECT

public:
  explicit TFileListModel(QObject *parent = nullptr);

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Takes the items over, each in its place in the list's order.
  void Append(std::vector<std::unique_ptr<TResourceItem>> &items);
  void Append(std::unique_ptr<TResourceItem> item);
  void Clear();
  void RemoveRow(int row);
  const TResourceItem &Item(int row) const { return *rows_[static_cast<std::size_t>(row)].item; }
  // Puts each item in the place of its row's item (every row once) and
  // redraws the rows; a row the order now puts elsewhere moves there.
  void Replace(std::vector<std::pair<int, TResourceItem>> &changes);
  void Replace(int row, TResourceItem item);
  // The row of the item whose folder and name make path, from row from on;
  // -1 when none.
  int FindPath(const std::string &path, int from = 0) const;

  // The place of row's item among the items a sort finds equal: set by the
  // last sort for the items it sorted, and after them in the order they
  // came for the items added since.
  std::uint64_t Rank(int row) const { return rows_[static_cast<std::size_t>(row)].rank; }

  // Orders the rows by column in order; rows it finds equal keep the order
  // they have.
  void Sort(int column, Qt::SortOrder order);

private:
  struct TRow {
    std::unique_ptr<TResourceItem> item;
    std::uint64_t rank = 0;  // the place among the rows the order finds equal
    // The item's sort key for the column sorted by: most comparisons end
    // at it, without a look at the item.
    std::uint64_t key = 0;
  };
  // Whether the list shows a before b.
  bool Before(const TRow &a, const TRow &b) const;
  // Moves the rows of moving (each once, in the list's order) to their
  // places among the others, which are in order, as one change of the
  // layout.
  void Merge(std::vector<int> moving);
  // Moves the persistent indexes from each old row to newRow[old row].
  void MovePersistent(const std::vector<int> &newRow);

  std::vector<TRow> rows_;
  // Merge's buffers, kept from one merge to the next.
  std::vector<TRow> spare_;
  std::vector<int> rest_, newRow_;
  std::vector<char> moves_;
  std::uint64_t nextRank_ = 0;
  int sortColumn_ = -1;  // none: the order the rows came in
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
  std::array<QIcon, FILE_ICON_COUNT> icons_;
};

// Leaves out the rows a subclass filters; the order is the model's own (a
// sort asked of the proxy sorts the model), so rows the model adds anywhere
// never make the proxy place them one by one.
class TFileListProxy : public QSortFilterProxyModel {
  Q_OBJECT

public:
  explicit TFileListProxy(QObject *parent = nullptr);
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
};

// Draws the cells of the list. The view measures a row by its cells in
// sight, and the name cell, with the icon, is out of sight in a list
// scrolled to the right: every cell is as high as its row's name cell, so
// rows keep their height wherever the list is scrolled.
class TFileListDelegate : public QStyledItemDelegate {
  Q_OBJECT

public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

}  // namespace qiv
