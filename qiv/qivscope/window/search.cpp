#include "qiv/qivscope/window/search.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>

#include "common/unicodedata.h"
#include "qiv/qivscope/window/qivform.h"

namespace qiv {

namespace {

// How many items a long pass compares between two looks at pending events.
constexpr int SEARCH_EVENT_STRIDE = 256;
// Above this many items a pass shows the progress window.
constexpr int SEARCH_PROGRESS_ITEMS = 1000;

std::string Cut(const std::string &s) { return std::string(CutAtCharacter(s, SEARCH_MAX_TEXT)); }

// Each UTF-16 unit upper-cased, as UTF-8, cut to 255 bytes.
std::string UpperText(const QString &s)
{
  QString upper = s;
  for (QChar &unit : upper)
    unit = QChar(ucs2_upcase(unit.unicode()));
  return Cut(upper.toStdString());
}

std::string UpperText(std::string_view s)
{
  return UpperText(QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())));
}

}  // namespace

std::string SearchText(const QString &ws, bool caseSensitive)
{
  return caseSensitive ? Cut(ws.toStdString()) : UpperText(ws);
}

bool SearchMatches(const TResourceItem &item, const std::string &S, const TConfiguration &config)
{
  const std::string_view title = item.metadata.Field(FILE_METADATA_TITLE_INDEX);
  const std::string_view creator = item.metadata.Field(FILE_METADATA_CREATOR_INDEX);
  const std::string_view date = item.metadata.Field(FILE_METADATA_DATE_INDEX);
  auto holds = [&S](std::string_view field) { return field.find(S) != std::string_view::npos; };
  if (config.BasicSearchCaseSensitive)
    return (config.BasicSearchFilenames && holds(item.FileName)) || (config.BasicSearchTitles && holds(title)) ||
           (config.BasicSearchCreators && holds(creator)) || (config.BasicSearchDates && holds(date));
  // Upper-cased only when it is looked at; the date is compared as it is.
  return (config.BasicSearchFilenames && holds(UpperText(item.FileName))) ||
         (config.BasicSearchTitles && holds(UpperText(title))) ||
         (config.BasicSearchCreators && holds(UpperText(creator))) || (config.BasicSearchDates && holds(date));
}

// ---- The filtering proxy ------------------------------------------------------

TSearchProxy::TSearchProxy(QObject *parent) : TFileListProxy(parent) {}

void TSearchProxy::setSourceModel(QAbstractItemModel *model)
{
  TFileListProxy::setSourceModel(model);
  hidden_.clear();
  auto *list = static_cast<TFileListModel *>(model);
  connect(list, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this, list](const QModelIndex &, int first, int last) {
    for (int row = first; row <= last; ++row)
      hidden_.erase(&list->Item(row));
  });
  connect(list, &QAbstractItemModel::modelAboutToBeReset, this, [this] { hidden_.clear(); });
}

void TSearchProxy::SetHidden(const TResourceItem *item, bool hidden)
{
  if (hidden)
    hidden_.insert(item);
  else
    hidden_.erase(item);
}

void TSearchProxy::Refilter() { invalidateRowsFilter(); }

bool TSearchProxy::filterAcceptsRow(int row, const QModelIndex &parent) const
{
  if (parent.isValid() || hidden_.empty())
    return true;
  return !hidden_.contains(&static_cast<const TFileListModel *>(sourceModel())->Item(row));
}

// ---- The search box -----------------------------------------------------------

TSearch::TSearch(TQivApp &form, TSearchProxy &proxy) : form_(form), proxy_(proxy)
{
  connect(form.EditSearch, &QLineEdit::textChanged, this, &TSearch::EditSearchChange);
  connect(form.EditSearch, &QLineEdit::returnPressed, this, &TSearch::ActionSearchExecute);
  connect(form.ActionSearch, &QAction::triggered, this, &TSearch::ActionSearchExecute);
  connect(form.FileList, &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [this](const QModelIndex &, int first, int last) { ForgetRows(first, last); });
  connect(form.FileList, &QAbstractItemModel::modelAboutToBeReset, this,
          [this] { std::fill(pending_.begin(), pending_.end(), nullptr); });
}

void TSearch::SetMakeVisible(bool value)
{
  if (form_.ListFileOperation)
    form_.ListFileOperation->SetMakeVisible(value);
}

void TSearch::AbortUnfinishedListing()
{
  QLabel *status = form_.StatusPanels[STATUSBAR_THREAD_STATUS_IDX];
  if (status->text() == "Extraction completed.") {
    form_.ListingAborted = false;
    return;
  }
  // A stopped listing hands nothing more to the list; the worker winds down
  // on its own, so the window never waits for the file it is reading.
  if (form_.FileListThread)
    form_.FileListThread->Terminate();
  form_.FileNotifyThread.TakeSnapshot();
  status->setText("!!!!ABORTED!!!!");
  form_.ShowWorking(false);
  form_.ListingAborted = true;
}

void TSearch::EditSearchChange()
{
  SetMakeVisible(false);
  AbortUnfinishedListing();
  if (!form_.EditSearch->text().isEmpty())
    return;
  form_.ActionSearch->setText("Search");
  SetMakeVisible(true);
  if (form_.ListingAborted)
    form_.RefreshList(true);
  else
    SearchResourceList(QString(), true);
}

void TSearch::ActionSearchExecute()
{
  const QString text = form_.EditSearch->text();
  if (text.isEmpty())
    return;
  SetMakeVisible(false);
  AbortUnfinishedListing();
  SearchResourceList(text, false);
}

void TSearch::ForgetRows(int first, int last)
{
  if (pending_.empty())
    return;
  for (int row = first; row <= last; ++row) {
    const auto found = pendingIndex_.find(&form_.FileList->Item(row));
    if (found != pendingIndex_.end())
      pending_[found->second] = nullptr;
  }
}

void TSearch::SearchResourceList(const QString &ws, bool repopulate)
{
  const TConfiguration &config = Configuration;
  const std::string S = SearchText(ws, config.BasicSearchCaseSensitive);
  const int count = form_.FileList->rowCount();
  pending_.clear();
  pendingIndex_.clear();
  for (int row = 0; row < count; ++row) {
    pending_.push_back(&form_.FileList->Item(row));
    pendingIndex_.emplace(pending_.back(), pending_.size() - 1);
  }
  // A long pass keeps the window alive: the progress window shows how far
  // it got and pending events are served now and then. A row removed
  // meanwhile drops out of the pass; a row added meanwhile keeps the state
  // it was added with.
  const bool progress = count > SEARCH_PROGRESS_ITEMS;
  if (progress)
    form_.StartProgressBar("Searching...", count - 1);
  std::vector<char> hide(pending_.size(), 0);
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    if (pending_[i] != nullptr)
      hide[i] = !repopulate && !SearchMatches(*pending_[i], S, config);
    if (progress && (i % SEARCH_EVENT_STRIDE == 0 || i + 1 == pending_.size()))
      form_.UpdateProgressBar(static_cast<int>(i));
  }
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    if (pending_[i] != nullptr)
      proxy_.SetHidden(pending_[i], hide[i] != 0);
  }
  pending_.clear();
  pendingIndex_.clear();
  proxy_.Refilter();
  if (progress) {
    form_.EndProgressBar();
    form_.EditSearch->setEnabled(true);
    form_.EditSearch->setFocus();
  }
}

}  // namespace qiv
