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
#include <vector>

#include "qiv/qivscope/appconst.h"
#include "qiv/qivscope/columns.h"
#include "qiv/qivscope/exinfo.h"

namespace qiv {

// The icon of a FILE_ICON_INDEX_* value: from the desktop theme, else the
// style's standard icon.
QIcon FileIcon(int index);

class TFileListModel : public QAbstractTableModel {
  Q_OBJECT

public:
  explicit TFileListModel(QObject *parent = nullptr);

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Appends the items in their order, taking them over.
  void Append(std::vector<std::unique_ptr<TResourceItem>> &items);
  void Append(std::unique_ptr<TResourceItem> item);
  void Clear();
  void RemoveRow(int row);
  const TResourceItem &Item(int row) const { return *items_[static_cast<std::size_t>(row)]; }
  // Puts item in the place of row's item and redraws the row.
  void Replace(int row, TResourceItem item)
  {
    *items_[static_cast<std::size_t>(row)] = std::move(item);
    emit dataChanged(index(row, 0), index(row, MAX_COLUMNS - 1));
  }
  // The row of the item whose folder and name make path, from row from on;
  // -1 when none.
  int FindPath(const std::string &path, int from = 0) const;

  // The place of row's item among the items a sort finds equal: set by the
  // last sort for the items it sorted, and after them in the order they
  // came for the items added since.
  std::uint64_t Rank(int row) const { return ranks_[static_cast<std::size_t>(row)]; }
  // Ranks the items of rows (every row once) in that order.
  void SetRanks(const std::vector<int> &rows);

private:
  std::vector<std::unique_ptr<TResourceItem>> items_;
  std::vector<std::uint64_t> ranks_;  // by row
  std::uint64_t nextRank_ = 0;
  std::array<QIcon, FILE_ICON_COUNT> icons_;
};

// Sorts rows by the column table's order; the direction is the view's.
// Rows the order finds equal keep the order they had, so a row a filter
// hid and shows again, or one whose text changed back, returns to its place.
class TFileListProxy : public QSortFilterProxyModel {
  Q_OBJECT

public:
  explicit TFileListProxy(QObject *parent = nullptr);
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

protected:
  bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
  // Whether the list shows the item of row a before that of row b when it
  // is sorted by column in order.
  static bool Before(const TFileListModel &model, int a, int b, int column, Qt::SortOrder order);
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
