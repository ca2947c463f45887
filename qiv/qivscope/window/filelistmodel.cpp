/*
 * Serves the file list to Qt views. A table model owns one item per row and keeps the rows in
 * sorted order itself. A proxy passes its sort requests to that model, and a delegate sizes each
 * cell by its row's name cell. Append and Replace place new or changed rows through Merge, which
 * rebuilds the row vector in one layout change and remaps persistent indexes through
 * MovePersistent. Sort reorders everything. The ordering rule, Before, reads the column and
 * direction set by the last Sort, plus each row's cached key and rank.
 */
#include "qiv/qivscope/window/filelistmodel.h"

#include <QApplication>
#include <QBrush>
#include <QMetaEnum>
#include <QStyle>
#include <algorithm>
#include <numeric>

namespace qiv {

QIcon FileIcon(int index)
{
  if (index < 0 || index >= FILE_ICON_COUNT)
    return {};
  const TFileIcon &icon = FileIconImageList[static_cast<std::size_t>(index)];
  const QMetaEnum pixmaps = QMetaEnum::fromType<QStyle::StandardPixmap>();
  // keyToValue gives -1 for a name that is not a StandardPixmap key; the fallback is then a null
  // icon, and fromTheme may return that.
  const int standard = pixmaps.keyToValue(std::string(icon.StandardIcon).c_str());
  const QIcon fallback =
      standard < 0 ? QIcon() : QApplication::style()->standardIcon(static_cast<QStyle::StandardPixmap>(standard));
  return QIcon::fromTheme(QString::fromUtf8(icon.ThemeName.data(), static_cast<qsizetype>(icon.ThemeName.size())),
                          fallback);
}

// Icons are looked up once here, so data() only indexes icons_ for each decoration request.
TFileListModel::TFileListModel(QObject *parent) : QAbstractTableModel(parent)
{
  for (int i = 0; i < FILE_ICON_COUNT; ++i)
    icons_[static_cast<std::size_t>(i)] = FileIcon(i);
}

int TFileListModel::rowCount(const QModelIndex &parent) const
{
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TFileListModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : MAX_COLUMNS; }

QVariant TFileListModel::data(const QModelIndex &index, int role) const
{
  // An index whose row lies past the current count yields an empty variant rather than reaching
  // Item.
  if (!index.isValid() || index.row() >= rowCount())
    return {};
  const TResourceItem &item = Item(index.row());
  const int column = index.column();
  switch (role) {
  case Qt::DisplayRole:
    return QString::fromUtf8(MainFileExListViewGetText(item, column));
  case Qt::DecorationRole: {
    const int icon = MainFileExListViewGetImageIndex(item, column);
    return icon < 0 || icon >= FILE_ICON_COUNT ? QVariant() : QVariant(icons_[static_cast<std::size_t>(icon)]);
  }
  case Qt::ForegroundRole:
    return MainFileExListViewPaintGrey(item, column) ? QVariant(QBrush(QColor(128, 128, 128))) : QVariant();
  case Qt::TextAlignmentRole:
    switch (Columninfo[static_cast<std::size_t>(column)].Alignment) {
    case TColumnAlignment::taRightJustify:
      return int(Qt::AlignRight | Qt::AlignVCenter);
    case TColumnAlignment::taCenter:
      return int(Qt::AlignCenter);
    default:
      return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
  default:
    return {};
  }
}

QVariant TFileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
  if (orientation != Qt::Horizontal || section < 0 || section >= MAX_COLUMNS || role != Qt::DisplayRole)
    return {};
  const std::string_view title = Columninfo[static_cast<std::size_t>(section)].ShortTitle;
  return QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
}

bool TFileListModel::Before(const TRow &a, const TRow &b) const
{
  // With sortColumn_ at -1 only rank decides, so rows keep the order they arrived in. Example,
  // descending with a.key 5 and b.key 3: (5 < 3) is false, which equals (order == Ascending), also
  // false, so a goes first.
  if (sortColumn_ >= 0) {
    if (a.key != b.key)
      return (a.key < b.key) == (sortOrder_ == Qt::AscendingOrder);
    const int compared = MainFileExListViewCompareNodes(*a.item, *b.item, sortColumn_);
    if (compared != 0)
      return sortOrder_ == Qt::AscendingOrder ? compared < 0 : compared > 0;
  }
  // The rank tie-break ignores sortOrder_, so rows that are equal keep their earlier order in both
  // directions. Ranks are unique, so two distinct rows are never equal.
  return a.rank < b.rank;
}

void TFileListModel::Append(std::vector<std::unique_ptr<TResourceItem>> &items)
{
  if (items.empty())
    return;
  std::vector<TRow> fresh;
  fresh.reserve(items.size());
  for (auto &item : items) {
    const std::uint64_t key = MainFileExListViewSortKey(*item, sortColumn_);
    // nextRank_ keeps growing across appends, so a later row sorts after an earlier row it equals.
    fresh.push_back({std::move(item), nextRank_++, key});
  }
  items.clear();
  const auto before = [this](const TRow &a, const TRow &b) { return Before(a, b); };
  // Sorting the batch first turns it into one ordered run, which is what both insertion paths
  // below need.
  std::sort(fresh.begin(), fresh.end(), before);
  // Rows that all go in one place (after the last row, as a folder's names
  // in order do) are one insertion.
  const auto place = std::upper_bound(rows_.begin(), rows_.end(), fresh.front(), before);
  const int first = static_cast<int>(place - rows_.begin());
  const int count = static_cast<int>(fresh.size());
  // If no existing row at place comes before the last new row, the whole run fits contiguously
  // there. Example: with rows a, c, e and new rows b, d, place is c; Before(c, d) holds, so the
  // merge path is taken.
  if (place == rows_.end() || !Before(*place, fresh.back())) {
    beginInsertRows({}, first, first + count - 1);
    rows_.insert(place, std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    endInsertRows();
    return;
  }
  // Else they join at the end and then take their places in one change:
  // an insertion per place would have the proxy and the view go through
  // every row for each of them.
  const int end = rowCount();
  beginInsertRows({}, end, end + count - 1);
  rows_.insert(rows_.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
  endInsertRows();
  // The appended rows sit at end through end + count - 1, already in list order, as Merge
  // requires.
  std::vector<int> moving(static_cast<std::size_t>(count));
  std::iota(moving.begin(), moving.end(), end);
  Merge(moving);
}

void TFileListModel::Append(std::unique_ptr<TResourceItem> item)
{
  std::vector<std::unique_ptr<TResourceItem>> one;
  one.push_back(std::move(item));
  Append(one);
}

void TFileListModel::Merge(std::vector<int> moving)
{
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const auto rowBefore = [this](int a, int b) {
    return Before(rows_[static_cast<std::size_t>(a)], rows_[static_cast<std::size_t>(b)]);
  };
  // The other rows, in order. The buffers of a merge are kept for the next
  // one: a large block taken anew each time costs a fault per page.
  moves_.assign(rows_.size(), 0);
  for (const int row : moving)
    moves_[static_cast<std::size_t>(row)] = 1;
  std::vector<int> &rest = rest_;
  rest.clear();
  for (std::size_t row = 0; row < rows_.size(); ++row)
    if (moves_[row] == 0)
      rest.push_back(static_cast<int>(row));
  // Each moving row goes after the rows of rest that come before it. Rows
  // in order land near where the last one did: the search steps out from
  // there by doubling strides, then halves, so that each row costs a few
  // comparisons (each looks at two items scattered in memory).
  const auto firstAfter = [&](std::vector<int>::iterator from, int row) {
    // A galloping search: it probes from, from+2, from+6, from+14 and so on. Once a probe follows
    // row, or fewer than a stride's worth of rows remain, it binary-searches only that bracket.
    auto low = from;
    for (std::ptrdiff_t stride = 1;; stride *= 2) {
      if (rest.end() - low <= stride)
        return std::upper_bound(low, rest.end(), row, rowBefore);
      const auto probe = low + (stride - 1);
      if (rowBefore(row, *probe))
        return std::upper_bound(low, probe, row, rowBefore);
      low = probe + 1;
    }
  };
  std::vector<TRow> &merged = spare_;
  merged.clear();
  merged.reserve(rows_.size());
  std::vector<int> &newRow = newRow_;
  newRow.resize(rows_.size());
  const auto take = [&](int row) {
    // newRow maps each old row to its new position; MovePersistent reads it after the swap.
    newRow[static_cast<std::size_t>(row)] = static_cast<int>(merged.size());
    merged.push_back(std::move(rows_[static_cast<std::size_t>(row)]));
  };
  auto next = rest.begin();
  // moving must be in list order, because next only advances through rest.
  for (const int row : moving) {
    const auto end = firstAfter(next, row);
    std::for_each(next, end, take);
    next = end;
    take(row);
  }
  std::for_each(next, rest.end(), take);
  // After the swap, merged holds the old, moved-from rows. Clearing it keeps its capacity in
  // spare_ for the next merge.
  rows_.swap(merged);
  merged.clear();
  MovePersistent(newRow);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TFileListModel::MovePersistent(const std::vector<int> &newRow)
{
  const QModelIndexList from = persistentIndexList();
  QModelIndexList to;
  to.reserve(from.size());
  for (const QModelIndex &index : from)
    to.push_back(index.isValid() ? this->index(newRow[static_cast<std::size_t>(index.row())], index.column())
                                 : QModelIndex());
  changePersistentIndexList(from, to);
}

void TFileListModel::Replace(std::vector<std::pair<int, TResourceItem>> &changes)
{
  std::vector<int> changed;
  for (auto &[row, item] : changes) {
    TRow &changedRow = rows_[static_cast<std::size_t>(row)];
    *changedRow.item = std::move(item);
    // The key is recomputed because the new item may sort differently under the current column.
    changedRow.key = MainFileExListViewSortKey(*changedRow.item, sortColumn_);
    // dataChanged is emitted at the row's position before any move, while the index still names
    // that row.
    emit dataChanged(index(row, 0), index(row, MAX_COLUMNS - 1));
    changed.push_back(row);
  }
  changes.clear();
  // Only a changed row can stand out of order with its neighbours.
  const auto inOrder = [this](int row) {
    const std::size_t r = static_cast<std::size_t>(row);
    // A changed row is in place only if it is strictly after its predecessor and strictly before
    // its successor. The first and last rows skip the missing side.
    return (r == 0 || Before(rows_[r - 1], rows_[r])) && (r + 1 == rows_.size() || Before(rows_[r], rows_[r + 1]));
  };
  if (std::all_of(changed.begin(), changed.end(), inOrder))
    return;
  // Merge takes the moving rows in list order, so the changed rows are ordered by Before first.
  // The unchanged rows are already in order among themselves.
  std::sort(changed.begin(), changed.end(), [this](int a, int b) {
    return Before(rows_[static_cast<std::size_t>(a)], rows_[static_cast<std::size_t>(b)]);
  });
  Merge(std::move(changed));
}

void TFileListModel::Replace(int row, TResourceItem item)
{
  std::vector<std::pair<int, TResourceItem>> one;
  one.emplace_back(row, std::move(item));
  Replace(one);
}

void TFileListModel::Sort(int column, Qt::SortOrder order)
{
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Rows the new order finds equal keep the order they have: each is ranked
  // by its row, which also tells where it was.
  sortColumn_ = column;
  sortOrder_ = order;
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    rows_[row].rank = row;
    rows_[row].key = MainFileExListViewSortKey(*rows_[row].item, column);
  }
  // Later appends get ranks after every sorted row, so they follow the rows they equal.
  nextRank_ = rows_.size();
  std::sort(rows_.begin(), rows_.end(), [this](const TRow &a, const TRow &b) { return Before(a, b); });
  std::vector<int> newRow(rows_.size());
  for (std::size_t row = 0; row < rows_.size(); ++row)
    newRow[rows_[row].rank] = static_cast<int>(row);
  MovePersistent(newRow);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TFileListModel::Clear()
{
  beginResetModel();
  rows_.clear();
  // With no rows left, ranks can start again from zero without colliding.
  nextRank_ = 0;
  endResetModel();
}

void TFileListModel::RemoveRow(int row)
{
  beginRemoveRows({}, row, row);
  // Removing a row leaves the remaining rows in order, so no reordering is needed.
  rows_.erase(rows_.begin() + row);
  endRemoveRows();
}

int TFileListModel::FindPath(const std::string &path, int from) const
{
  for (int row = from; row < rowCount(); ++row) {
    const TResourceItem &item = Item(row);
    // Case is significant: "a.txt" and "A.txt" are two files.
    if (path.size() == item.PathName.size() + item.FileName.size() && path.starts_with(item.PathName) &&
        path.ends_with(item.FileName))
      return row;
  }
  return -1;
}

TFileListProxy::TFileListProxy(QObject *parent) : QSortFilterProxyModel(parent) {}

void TFileListProxy::sort(int column, Qt::SortOrder order)
{
  // The proxy sorts nothing itself; the model reorders its own rows. With no source model the call
  // does nothing.
  if (auto *model = static_cast<TFileListModel *>(sourceModel()))
    model->Sort(column, order);
}

QSize TFileListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  // The name cell's height is the minimum for every other cell in the row.
  if (index.column() != FILELIST_COLUMN_QIVNAME_INDEX) {
    const QModelIndex name = index.siblingAtColumn(FILELIST_COLUMN_QIVNAME_INDEX);
    size.setHeight(std::max(size.height(), QStyledItemDelegate::sizeHint(option, name).height()));
  }
  return size;
}

}  // namespace qiv
