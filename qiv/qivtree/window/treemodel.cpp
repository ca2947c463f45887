/*
 * Presents a TDocumentTree lazily. A node reports children through hasChildren but counts zero
 * rows until fetchMore has the tree make them and records the node in shown_; after that, index
 * and rowCount walk its children vector. Indexes carry node pointers, and parent recovers a row
 * from a node's place among its parent's children.
 */
#include "qiv/qivtree/window/treemodel.h"

namespace qiv {

void TTreeModel::SetTree(TDocumentTree *tree, const QString &label)
{
  beginResetModel();
  tree_ = tree;
  label_ = label;
  // Nodes of a previous tree must not count as shown.
  shown_.clear();
  endResetModel();
}

TTreeNode *TTreeModel::NodeOf(const QModelIndex &index)
{
  return index.isValid() ? static_cast<TTreeNode *>(index.internalPointer()) : nullptr;
}

QModelIndex TTreeModel::index(int row, int column, const QModelIndex &parent) const
{
  if (tree_ == nullptr || column != 0 || row < 0 || row >= rowCount(parent))
    return {};
  if (!parent.isValid())
    return createIndex(row, column, &tree_->Root());
  // rowCount has already refused rows of nodes not yet shown, so the children exist here.
  return createIndex(row, column, &NodeOf(parent)->children[static_cast<std::size_t>(row)]);
}

QModelIndex TTreeModel::parent(const QModelIndex &index) const
{
  const TTreeNode *node = NodeOf(index);
  if (node == nullptr || node->parent == nullptr)
    return {};
  TTreeNode *parent = node->parent;
  if (parent->parent == nullptr)
    return createIndex(0, 0, parent);
  // The row comes from the node's address within its parent's contiguous children.
  return createIndex(static_cast<int>(parent - parent->parent->children.data()), 0, parent);
}

int TTreeModel::rowCount(const QModelIndex &parent) const
{
  if (tree_ == nullptr)
    return 0;
  if (!parent.isValid())
    return 1;
  const TTreeNode *node = NodeOf(parent);
  // This stays zero until fetchMore announces the rows, so views never ask for children that have
  // not been made.
  return shown_.count(node) != 0 ? static_cast<int>(node->children.size()) : 0;
}

int TTreeModel::columnCount(const QModelIndex &) const
{
  return 1;
}

bool TTreeModel::hasChildren(const QModelIndex &parent) const
{
  if (!parent.isValid())
    return tree_ != nullptr;
  const TTreeNode *node = NodeOf(parent);
  // Before MakeChildren runs, the node's own flag answers, so the expander shows without making
  // anything.
  return node->childrenMade ? !node->children.empty() : node->hasChildren;
}

QVariant TTreeModel::data(const QModelIndex &index, int role) const
{
  const TTreeNode *node = NodeOf(index);
  if (node == nullptr || role != Qt::DisplayRole)
    return {};
  return node->parent == nullptr ? label_ : QString::fromStdString(node->nodeName);
}

Qt::ItemFlags TTreeModel::flags(const QModelIndex &index) const
{
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

bool TTreeModel::canFetchMore(const QModelIndex &parent) const
{
  const TTreeNode *node = NodeOf(parent);
  return node != nullptr && shown_.count(node) == 0;
}

void TTreeModel::fetchMore(const QModelIndex &parent)
{
  TTreeNode *node = NodeOf(parent);
  if (node == nullptr || shown_.count(node) != 0)
    return;
  tree_->MakeChildren(*node);
  if (node->children.empty()) {
    // It promised children that the file no longer holds: its expander goes.
    shown_.insert(node);
    emit dataChanged(parent, parent);
    return;
  }
  // The views learn of the rows as they are inserted; until then the node
  // counts none.
  beginInsertRows(parent, 0, static_cast<int>(node->children.size()) - 1);
  shown_.insert(node);
  endInsertRows();
}

}  // namespace qiv
