#include "qiv/qivscope/window/qdirectoryextreeview.h"

#include <QApplication>
#include <QHeaderView>
#include <QSet>
#include <QSignalBlocker>
#include <QStringList>

#include "common/files.h"
#include "common/system.h"
#include "platform/foldercache.h"
#include "platform/fs.h"

namespace qiv {

namespace {

// Waits with the hourglass and without repaints of the tree, both undone on
// every way out.
class TBusyUpdate {
public:
  explicit TBusyUpdate(QWidget *widget) : widget_(widget)
  {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    widget_->setUpdatesEnabled(false);
  }
  ~TBusyUpdate()
  {
    widget_->setUpdatesEnabled(true);
    QApplication::restoreOverrideCursor();
  }
  TBusyUpdate(const TBusyUpdate &) = delete;
  TBusyUpdate &operator=(const TBusyUpdate &) = delete;

private:
  QWidget *widget_;
};

// The subfolders of directory (links followed), in the order of a folder
// search; false when the folder cannot be read. The folder's listing tells
// most entries' types without a look at each, so a folder of many files is
// read without a stat per file: the tree fills nodes on the GUI thread.
bool ReadSubFolders(const QString &directory, QStringList &names)
{
  std::shared_ptr<const platform::FolderListing> listing;
  if (platform::FolderCache::Shared().List(PathBytes(directory), listing) != 0)
    return false;
  for (const platform::FolderEntry &entry : listing->Entries()) {
    if (listing->StateOf(entry) == platform::EntryState::Directory)
      names << PathText(entry.name);
  }
  return true;
}

QStringList SubFolders(const QString &directory)
{
  QStringList names;
  (void)ReadSubFolders(directory, names);
  return names;
}

bool Holds(const QTreeWidgetItem *node, const QTreeWidgetItem *item)
{
  for (; item != nullptr; item = item->parent()) {
    if (item == node)
      return true;
  }
  return false;
}

}  // namespace

namespace {

// The length of the valid UTF-8 sequence at s[i], or 0: overlong forms,
// surrogates and code points above U+10FFFF are not valid.
std::size_t Utf8SequenceAt(std::string_view s, std::size_t i)
{
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  char32_t cp = 0;
  if (lead < 0x80)
    return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
  } else {
    return 0;
  }
  if (s.size() - i < length)
    return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80)
      return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
  if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
    return 0;
  return length;
}

constexpr char16_t ESCAPED_BYTE = 0xDC00;

}  // namespace

QString PathText(const std::string &path)
{
  QString text;
  text.reserve(static_cast<qsizetype>(path.size()));
  std::size_t i = 0;
  while (i < path.size()) {
    const std::size_t length = Utf8SequenceAt(path, i);
    if (length == 0) {
      text += QChar(static_cast<char16_t>(ESCAPED_BYTE + static_cast<unsigned char>(path[i])));
      ++i;
    } else {
      text += QString::fromUtf8(path.data() + i, static_cast<qsizetype>(length));
      i += length;
    }
  }
  return text;
}

std::string PathBytes(const QString &text)
{
  std::string path;
  path.reserve(static_cast<std::size_t>(text.size()));
  qsizetype start = 0;  // of the run of ordinary characters not yet copied
  const auto flush = [&](qsizetype end) { path += text.mid(start, end - start).toUtf8().toStdString(); };
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i].unicode();
    const bool paired = QChar::isLowSurrogate(unit) && i > 0 && QChar::isHighSurrogate(text[i - 1].unicode());
    if (unit >= ESCAPED_BYTE + 0x80 && unit <= ESCAPED_BYTE + 0xFF && !paired) {
      flush(i);
      path += static_cast<char>(unit - ESCAPED_BYTE);
      start = i + 1;
    }
  }
  flush(text.size());
  return path;
}

QString WideIncludeTrailingPathDelimiter(const QString &s)
{
  return s.endsWith('/') ? s : s + '/';
}

QString JoinPath(const QString &directory, const QString &name)
{
  return WideIncludeTrailingPathDelimiter(directory) + name;
}

TDirectoryExNode::TDirectoryExNode(const QString &text, std::unique_ptr<TTreeFolderData> data)
    : QTreeWidgetItem(QStringList{text}), data_(std::move(data))
{
}

TDirectoryExTreeView::TDirectoryExTreeView(QWidget *parent) : QTreeWidget(parent)
{
  setHeaderHidden(true);
  setColumnCount(1);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Long folder names widen the column; the view scrolls sideways.
  header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  header()->setStretchLastSection(false);
}

TTreeFolderData *TDirectoryExTreeView::DataOf(const QTreeWidgetItem *node)
{
  const auto *own = dynamic_cast<const TDirectoryExNode *>(node);
  return own == nullptr ? nullptr : own->Data();
}

bool TDirectoryExTreeView::IsPlaceholder(const QTreeWidgetItem *node)
{
  return node != nullptr && node->text(0).isEmpty();
}

QTreeWidgetItem *TDirectoryExTreeView::SelectedNode() const
{
  const QList<QTreeWidgetItem *> selected = selectedItems();
  return selected.size() == 1 ? selected.front() : nullptr;
}

QString TDirectoryExTreeView::Directory() const
{
  const TTreeFolderData *data = DataOf(SelectedNode());
  return data == nullptr ? QString() : data->Path;
}

TDirectoryExNode *TDirectoryExTreeView::AddRootNode(const QString &text, const QString &path)
{
  auto *node = new TDirectoryExNode(text, std::make_unique<TTreeFolderData>(path));
  addTopLevelItem(node);
  return node;
}

bool TDirectoryExTreeView::SearchChildren(const QTreeWidgetItem *node, const QString &name, int &index)
{
  int low = 0;
  int high = node->childCount() - 1;
  bool found = false;
  while (low <= high) {
    const int middle = (low + high) / 2;
    const int order = QString::compare(node->child(middle)->text(0), name, Qt::CaseInsensitive);
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
      if (order == 0) {
        found = true;
        low = middle;
      }
    }
  }
  index = low;
  return found;
}

bool TDirectoryExTreeView::HasSubFolder(const QString &directory)
{
  // Asked for every folder the tree shows: read only up to the first
  // subfolder, and without keeping a listing.
  return platform::HasSubfolder(PathBytes(directory));
}

void TDirectoryExTreeView::InsertFolderNode(QTreeWidgetItem *parent, const QString &name, const QString &path)
{
  int index = 0;
  SearchChildren(parent, name, index);
  auto *node = new TDirectoryExNode(name, std::make_unique<TTreeFolderData>(path));
  parent->insertChild(index, node);
  if (HasSubFolder(path)) {
    node->Data()->HasSubFolders = true;
    node->addChild(new QTreeWidgetItem(QStringList{QString()}));
  }
}

void TDirectoryExTreeView::AddSubFolders(const QString &directory, QTreeWidgetItem *parent)
{
  TBusyUpdate busy(this);
  qDeleteAll(parent->takeChildren());
  for (const QString &name : SubFolders(directory))
    InsertFolderNode(parent, name, JoinPath(directory, name));
}

QTreeWidgetItem *TDirectoryExTreeView::ChildNamed(const QTreeWidgetItem *node, const QString &name)
{
  for (int i = 0; i < node->childCount(); ++i) {
    if (node->child(i)->text(0) == name)
      return node->child(i);
  }
  return nullptr;
}

bool TDirectoryExTreeView::RefreshSubFolders(QTreeWidgetItem *node)
{
  const TTreeFolderData *data = DataOf(node);
  if (data == nullptr || (node->childCount() > 0 && IsPlaceholder(node->child(0))))
    return false;
  // Asked for by the user (opened, selected, F5): a listing read a moment
  // ago, before a folder was made, must not answer it.
  { const platform::FolderChange reread; }
  QStringList names;
  if (!ReadSubFolders(data->Path, names))
    return false;
  TBusyUpdate busy(this);
  const QSet<QString> present(names.begin(), names.end());
  QSet<QString> shown;
  QList<QTreeWidgetItem *> gone;
  bool moved = false;
  for (int i = 0; i < node->childCount(); ++i) {
    QTreeWidgetItem *child = node->child(i);
    const TTreeFolderData *own = DataOf(child);
    // Only nodes of the folder's own subfolders can go: the root also holds
    // volumes mounted deeper down.
    if (own == nullptr || own->Path != JoinPath(data->Path, child->text(0)) || present.contains(child->text(0))) {
      shown.insert(child->text(0));
    } else {
      gone << child;
      moved = moved || Holds(child, currentItem());
    }
  }
  // The shown folder went with its node: the nearest folder still there is
  // shown, once the nodes are as the folder is.
  if (moved) {
    const QSignalBlocker quiet(this);
    setCurrentItem(node);
  }
  for (QTreeWidgetItem *child : gone)
    delete node->takeChild(node->indexOfChild(child));
  bool added = false;
  for (const QString &name : names) {
    if (!shown.contains(name)) {
      InsertFolderNode(node, name, JoinPath(data->Path, name));
      added = true;
    }
  }
  if (moved)
    emit itemSelectionChanged();
  return added || !gone.isEmpty();
}

bool TDirectoryExTreeView::LeaveGoneFolder()
{
  QTreeWidgetItem *gone = nullptr;
  QTreeWidgetItem *node = SelectedNode();
  for (; node != nullptr && node->parent() != nullptr; node = node->parent()) {
    const TTreeFolderData *data = DataOf(node);
    if (data == nullptr || DirectoryExists(PathBytes(data->Path)))
      break;
    gone = node;
  }
  if (gone == nullptr)
    return false;
  const QSignalBlocker quiet(this);
  setCurrentItem(node);
  delete node->takeChild(node->indexOfChild(gone));
  return true;
}

void TDirectoryExTreeView::InsertFolderInSelected(const QString &name)
{
  QTreeWidgetItem *selected = SelectedNode();
  Assert(selected != nullptr, "QDirectoryExTreeView", 240);
  for (int i = 0; i < selected->childCount(); ++i) {
    if (selected->child(i)->text(0) == name)
      return;
  }
  // A node whose folders are not read yet reads them all when it opens; a
  // node beside its placeholder would stop that and hide the others.
  if (selected->childCount() > 0 && IsPlaceholder(selected->child(0)))
    return;
  const QString path = JoinPath(Directory(), name);
  TBusyUpdate busy(this);
  if (DirectoryExists(PathBytes(path)))
    InsertFolderNode(selected, name, path);
}

bool TDirectoryExTreeView::DeleteFolderInSelected(const QString &name)
{
  QTreeWidgetItem *selected = SelectedNode();
  Assert(selected != nullptr, "QDirectoryExTreeView", 214);
  TBusyUpdate busy(this);
  for (int i = 0; i < selected->childCount(); ++i) {
    if (selected->child(i)->text(0) == name) {
      delete selected->takeChild(i);
      return true;
    }
  }
  return false;
}

void TDirectoryExTreeView::SetDirectory(const QString &value)
{
  if (value.isEmpty()) {
    clearSelection();
    setCurrentItem(nullptr);
    return;
  }
  QTreeWidgetItem *node = nullptr;
  QString prefix;
  for (int i = 0; i < topLevelItemCount() && node == nullptr; ++i) {
    const TTreeFolderData *data = DataOf(topLevelItem(i));
    prefix = data != nullptr && data->IsVolume() ? data->Path : QString("/");
    if (value.startsWith(prefix))
      node = topLevelItem(i);
  }
  if (node == nullptr)
    throw ESetDirectoryError(PathBytes(QString("\"%1\" is not a subdirectory of \"%2\"").arg(value, prefix)));
  // Case is significant in file names here: a folder may hold both "a" and "A".
  const QStringList names = value.mid(prefix.size()).split('/', Qt::SkipEmptyParts);
  for (const QString &name : names) {
    if (node->childCount() == 0 || IsPlaceholder(node->child(0))) {
      if (const TTreeFolderData *data = DataOf(node))
        AddSubFolders(data->Path, node);
    }
    QTreeWidgetItem *next = ChildNamed(node, name);
    // A folder made since the node was filled is read from the disk now:
    // the folder opened is always the one shown.
    if (next == nullptr && RefreshSubFolders(node))
      next = ChildNamed(node, name);
    if (next == nullptr)
      break;
    node->setExpanded(true);
    node = next;
  }
  setCurrentItem(node);
  scrollToItem(node);
}

}  // namespace qiv
