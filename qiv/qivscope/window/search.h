// The explorer's search box: it filters the list of the shown folder by file
// name, title, creator and date, as the settings choose, with or without
// regard to letter case. Items that match stay visible, the others are
// hidden; clearing the box shows every item again.
#pragma once

#include <QObject>
#include <QString>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "qiv/qivscope/config.h"
#include "qiv/qivscope/exinfo.h"
#include "qiv/qivscope/window/filelistmodel.h"

namespace qiv {

class TQivApp;

// The longest search text and compared field, in bytes.
constexpr std::size_t SEARCH_MAX_TEXT = 255;

// The text as compared: as typed when case counts, else each UTF-16 unit
// upper-cased; UTF-8, cut to 255 bytes at a character boundary.
std::string SearchText(const QString &ws, bool caseSensitive);

// True when item matches the search text S (made by SearchText with the
// same case setting) in one of the fields the settings choose.
bool SearchMatches(const TResourceItem &item, const std::string &S, const TConfiguration &config);

// The sorting proxy that also leaves out the items a search hid. Items are
// known by address; an item leaves the hidden set when its row is removed,
// so a later item at the same address is never hidden by mistake.
class TSearchProxy : public TFileListProxy {
  Q_OBJECT

public:
  explicit TSearchProxy(QObject *parent = nullptr);
  void setSourceModel(QAbstractItemModel *model) override;

  // Marks item hidden or visible; Refilter shows the change.
  void SetHidden(const TResourceItem *item, bool hidden);
  bool IsHidden(const TResourceItem *item) const { return hidden_.contains(item); }
  void Refilter();

protected:
  bool filterAcceptsRow(int row, const QModelIndex &parent) const override;

private:
  std::unordered_set<const TResourceItem *> hidden_;
};

class TSearch : public QObject {
  Q_OBJECT

public:
  // Connects the search box and the "Search" action of form.
  explicit TSearch(TQivApp &form, TSearchProxy &proxy);

  // Shows every item (repopulate) or hides those that do not match ws.
  void SearchResourceList(const QString &ws, bool repopulate);

public slots:
  // The box's text changed: a running listing stops; an emptied box shows
  // every item again (or lists the folder again after a stopped listing).
  void EditSearchChange();
  // Return in the box or the "Search" action: filters by the box's text.
  void ActionSearchExecute();

private:
  // Stops a listing that has not finished and says so in the status bar.
  void AbortUnfinishedListing();
  void SetMakeVisible(bool value);
  // An item whose row goes away while a long pass serves events is no
  // longer looked at.
  void ForgetRows(int first, int last);

  TQivApp &form_;
  TSearchProxy &proxy_;
  std::vector<const TResourceItem *> pending_;  // items of the pass under way
  std::unordered_map<const TResourceItem *, std::size_t> pendingIndex_;
};

}  // namespace qiv
