// The structure viewer's tree as an item model: one top row for the document,
// labelled with its kind, and below it the tree's nodes, each made when the
// view first expands its parent, so that a file of any number of blocks costs
// only what is shown.
#pragma once

#include <QAbstractItemModel>
#include <QString>
#include <unordered_set>

#include "qiv/qivtree/treeopen.h"

namespace qiv {

class TTreeModel : public QAbstractItemModel {
  Q_OBJECT

public:
  using QAbstractItemModel::QAbstractItemModel;

  // Shows tree (borrowed; null shows nothing) under a top row labelled label.
  void SetTree(TDocumentTree *tree, const QString &label);

  // The node an index shows, or null.
  static TTreeNode *NodeOf(const QModelIndex &index);

  QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
  QModelIndex parent(const QModelIndex &index) const override;
  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  bool hasChildren(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;
  bool canFetchMore(const QModelIndex &parent) const override;
  void fetchMore(const QModelIndex &parent) override;

private:
  TDocumentTree *tree_ = nullptr;
  QString label_;
  // Nodes whose children the model has announced to its views.
  std::unordered_set<const TTreeNode *> shown_;
};

}  // namespace qiv
