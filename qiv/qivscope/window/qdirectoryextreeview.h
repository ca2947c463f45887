// The explorer's folder tree: one node per folder, filled lazily one level at
// a time. The top level is one root node "/" made by the main window, with
// the mounted volumes beneath it; each node carries the folder's full path.
#pragma once

#include <QString>
#include <QTreeWidget>
#include <memory>
#include <stdexcept>

namespace qiv {

// What a node of the tree knows of its folder.
class TTreeFolderData {
public:
  explicit TTreeFolderData(QString path) : Path(std::move(path)) {}

  QString Path;                // full path; only the root "/" ends in '/'
  bool HasSubFolders = false;  // had subfolders when made, so a placeholder was added
  bool Filled = false;         // children have been read

  // The root of the tree, where a path starts.
  bool IsVolume() const { return Path == "/"; }
};

// A node that owns its folder data; a placeholder has none.
class TDirectoryExNode : public QTreeWidgetItem {
public:
  TDirectoryExNode(const QString &text, std::unique_ptr<TTreeFolderData> data);
  TTreeFolderData *Data() const { return data_.get(); }

private:
  std::unique_ptr<TTreeFolderData> data_;
};

// Setting Directory to a path that no root node holds.
class ESetDirectoryError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TDirectoryExTreeView : public QTreeWidget {
  Q_OBJECT

public:
  explicit TDirectoryExTreeView(QWidget *parent = nullptr);

  // The selected node's path when exactly one node is selected, else empty.
  QString Directory() const;
  // Walks from the root node down the path's folders, filling nodes as
  // needed, and selects the deepest node found (which fires the selection
  // change). An empty value clears the selection; a path no root node holds
  // raises ESetDirectoryError and leaves the selection alone.
  void SetDirectory(const QString &value);

  // Adds a top-level node for path, its data marked as given.
  TDirectoryExNode *AddRootNode(const QString &text, const QString &path);
  // Replaces the children of parent by the subfolders of directory, in
  // case-insensitive order, each with a placeholder when it has subfolders.
  void AddSubFolders(const QString &directory, QTreeWidgetItem *parent);
  // Adds a node for the folder name below the selected node when the folder
  // exists and no child has that name yet. A node whose children are still
  // a placeholder is left alone: it reads every folder when it is opened.
  void InsertFolderInSelected(const QString &name);
  // Removes the selected node's first child called name; false when there
  // is none.
  bool DeleteFolderInSelected(const QString &name);
  // Binary search of name among node's children (case-insensitive): true on
  // a match; index is the match's position or where name belongs.
  static bool SearchChildren(const QTreeWidgetItem *node, const QString &name, int &index);
  // Whether the folder holds at least one subfolder.
  static bool HasSubFolder(const QString &directory);

  static TTreeFolderData *DataOf(const QTreeWidgetItem *node);
  static bool IsPlaceholder(const QTreeWidgetItem *node);

  // node's child called name (exact comparison), or null.
  static QTreeWidgetItem *ChildNamed(const QTreeWidgetItem *node, const QString &name);
  // Reads node's folder again: a subfolder without a node gets one, a node
  // whose folder is gone goes (the selection moves to node when it was
  // inside), and the nodes still there keep their state. A node still
  // holding its placeholder reads every folder when it is opened, and is
  // left alone; so is a folder that cannot be read. True when a node came
  // or went.
  bool RefreshSubFolders(QTreeWidgetItem *node);
  // The selected node's folder is gone: the nearest folder above it that is
  // still there is selected, without a selection change being fired, and
  // the node of the folder gone below it goes with the nodes it holds.
  // False, and nothing done, when the selected folder is there.
  bool LeaveGoneFolder();

private:
  // Makes a child node for path below parent at its sorted position.
  void InsertFolderNode(QTreeWidgetItem *parent, const QString &name, const QString &path);
  QTreeWidgetItem *SelectedNode() const;
};

// A path or name as the window shows and keeps it. File names are bytes
// that need not be UTF-8: each byte that is not part of a valid UTF-8
// sequence becomes the lone surrogate U+DC00 + byte, which PathBytes turns
// back into that byte, so a name read from a folder reaches the folder again
// unchanged.
QString PathText(const std::string &path);
std::string PathBytes(const QString &text);

// s with '/' appended unless it ends in one.
QString WideIncludeTrailingPathDelimiter(const QString &s);

// A child path: directory, '/', name (no doubled '/' below the root).
QString JoinPath(const QString &directory, const QString &name);

}  // namespace qiv
