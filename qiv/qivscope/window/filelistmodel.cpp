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
  const int standard = pixmaps.keyToValue(std::string(icon.StandardIcon).c_str());
  const QIcon fallback =
      standard < 0 ? QIcon() : QApplication::style()->standardIcon(static_cast<QStyle::StandardPixmap>(standard));
  return QIcon::fromTheme(QString::fromUtf8(icon.ThemeName.data(), static_cast<qsizetype>(icon.ThemeName.size())),
                          fallback);
}

TFileListModel::TFileListModel(QObject *parent) : QAbstractTableModel(parent)
{
  for (int i = 0; i < FILE_ICON_COUNT; ++i)
    icons_[static_cast<std::size_t>(i)] = FileIcon(i);
}

int TFileListModel::rowCount(const QModelIndex &parent) const
{
  return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

int TFileListModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : MAX_COLUMNS; }

QVariant TFileListModel::data(const QModelIndex &index, int role) const
{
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

void TFileListModel::Append(std::vector<std::unique_ptr<TResourceItem>> &items)
{
  if (items.empty())
    return;
  const int first = rowCount();
  beginInsertRows({}, first, first + static_cast<int>(items.size()) - 1);
  for (auto &item : items) {
    items_.push_back(std::move(item));
    ranks_.push_back(nextRank_++);
  }
  endInsertRows();
  items.clear();
}

void TFileListModel::Append(std::unique_ptr<TResourceItem> item)
{
  std::vector<std::unique_ptr<TResourceItem>> one;
  one.push_back(std::move(item));
  Append(one);
}

void TFileListModel::Clear()
{
  beginResetModel();
  items_.clear();
  ranks_.clear();
  nextRank_ = 0;
  endResetModel();
}

void TFileListModel::RemoveRow(int row)
{
  beginRemoveRows({}, row, row);
  items_.erase(items_.begin() + row);
  ranks_.erase(ranks_.begin() + row);
  endRemoveRows();
}

void TFileListModel::SetRanks(const std::vector<int> &rows)
{
  nextRank_ = 0;
  for (const int row : rows)
    ranks_[static_cast<std::size_t>(row)] = nextRank_++;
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

TFileListProxy::TFileListProxy(QObject *parent) : QSortFilterProxyModel(parent)
{
  setDynamicSortFilter(true);
}

void TFileListProxy::sort(int column, Qt::SortOrder order)
{
  // Every item, those a filter hides included, is ranked by the order the
  // list has now: items the new order finds equal keep that order.
  auto *model = static_cast<TFileListModel *>(sourceModel());
  const int shownColumn = sortColumn();
  const Qt::SortOrder shownOrder = sortOrder();
  if (model != nullptr && shownColumn >= 0) {
    std::vector<int> rows(static_cast<std::size_t>(model->rowCount()));
    std::iota(rows.begin(), rows.end(), 0);
    std::sort(rows.begin(), rows.end(), [&](int a, int b) { return Before(*model, a, b, shownColumn, shownOrder); });
    model->SetRanks(rows);
  }
  QSortFilterProxyModel::sort(column, order);
}

bool TFileListProxy::Before(const TFileListModel &model, int a, int b, int column, Qt::SortOrder order)
{
  const int compared = MainFileExListViewCompareNodes(model.Item(a), model.Item(b), column);
  if (compared != 0)
    return order == Qt::AscendingOrder ? compared < 0 : compared > 0;
  return model.Rank(a) < model.Rank(b);
}

bool TFileListProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
  // In a descending order the view shows first what this finds greater.
  const auto &model = *static_cast<const TFileListModel *>(sourceModel());
  if (sortOrder() == Qt::AscendingOrder)
    return Before(model, left.row(), right.row(), left.column(), Qt::AscendingOrder);
  return Before(model, right.row(), left.row(), left.column(), Qt::DescendingOrder);
}

QSize TFileListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  if (index.column() != FILELIST_COLUMN_QIVNAME_INDEX) {
    const QModelIndex name = index.siblingAtColumn(FILELIST_COLUMN_QIVNAME_INDEX);
    size.setHeight(std::max(size.height(), QStyledItemDelegate::sizeHint(option, name).height()));
  }
  return size;
}

}  // namespace qiv
