#include "qiv/qivscope/window/listfileinfo.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <fstream>
#include <memory>
#include <optional>

#include "common/dos.h"
#include "common/system.h"
#include "common/utils.h"
#include "filelib/magicdb.h"
#include "platform/foldercache.h"
#include "platform/replace.h"
#include "platform/volumes.h"
#include "qiv/common/extract.h"
#include "qiv/qivscope/dirwatch.h"

namespace qiv {

std::mutex ListLock;

namespace {

constexpr const char *DESCRIPTION_FILE = "DESCRIPT.ION";
constexpr const char *FOLDER_FFID = "000000000-50-0000000";

using Clock = std::chrono::steady_clock;

// Takes the search record's technical data into an item.
void TakeStats(TResourceItem &item, const TFileStats &Stats)
{
  AssignText(item.owner, Stats.owner);
  item.CreationDate = Stats.ctime;
  item.ModificationDate = Stats.mtime;
  item.LastAccessDate = Stats.atime;
  item.DatesUTC = Stats.utc;
  item.Attributes = Stats.attributes;
  item.FileName = Stats.name;
  item.PathName = Stats.dirstr;
}

// A folder item: its technical data and its entry in the parent folder's
// description file (found when the look-up met no problem).
void MakeFolderItem(TResourceItem &item, const TFileStats &stats, const TStoredEntry &stored, bool clean)
{
  item.metadata = TCompactMetadata();
  TakeStats(item, stats);
  AssignText(item.ffid, FOLDER_FFID);
  item.FileSize = 0;
  tfileinfo info;
  tmetadata metadata;
  if (clean && PopulateMetadataFromDescription(stored.xmp, stored.plain, info, metadata))
    item.metadata = metadata;
}

// Whether the fields the list can show are the same.
bool SameFields(const TCompactMetadata &a, const TCompactMetadata &b)
{
  for (int index = 1; index <= FILE_MAX_METADATA_ELEMENTS; ++index)
    if (a.Field(index) != b.Field(index))
      return false;
  return true;
}

// What identification found, into the item.
void TakeIdentification(TResourceItem &item, const tfileinfo &info)
{
  AssignText(item.Mime, info.data_string[FILE_FILEINFO_STRING_MIME_INDEX]);
  AssignText(item.FileComment, info.data_string[FILE_FILEINFO_STRING_COMMENT_INDEX]);
  AssignText(item.ffid, info.data_string[FILE_FILEINFO_STRING_FFID_INDEX]);
  AssignText(item.FileExtensions, info.data_string[FILE_FILEINFO_STRING_FILEEXT_INDEX]);
}

std::string Field(const TCompactMetadata &metadata, int index) { return std::string(metadata.Field(index)); }

// The format identifier and MIME type, for an existing entry. The MIME
// type comes whole from the identification: the item holds only its start.
TEntryToStore FormatEntry(const TResourceItem &item, const tfileinfo &info)
{
  TEntryToStore entry;
  entry.name = item.FileName;
  entry.ffid = info.data_string[FILE_FILEINFO_STRING_FFID_INDEX];
  entry.mime = info.data_string[FILE_FILEINFO_STRING_MIME_INDEX];
  return entry;
}

// Everything identified, for a new entry.
TEntryToStore IdentifiedEntry(const TResourceItem &item, const tfileinfo &info)
{
  const TCompactMetadata &m = item.metadata;
  TEntryToStore entry = FormatEntry(item, info);
  entry.newEntry = true;
  entry.creator = Field(m, FILE_METADATA_CREATOR_INDEX);
  entry.title = Field(m, FILE_METADATA_TITLE_INDEX);
  entry.description = Field(m, FILE_METADATA_DESCRIPTION_INDEX);
  entry.date = Field(m, FILE_METADATA_DATE_INDEX);
  entry.origin = Field(m, FILE_METADATA_ORIGIN_INDEX);
  entry.subject = Field(m, FILE_METADATA_SUBJECT_INDEX);
  entry.type = Field(m, FILE_METADATA_GENRE_INDEX);
  entry.identifier = Field(m, FILE_METADATA_IDENTIFIER_INDEX);
  return entry;
}

// Stores the entry at once, or leaves it in toStore for the caller.
void StoreOrKeep(const TResourceItem &item, TEntryToStore entry, std::optional<TEntryToStore> *toStore)
{
  if (toStore != nullptr)
    *toStore = std::move(entry);
  else
    StoreEntries(item.PathName.str(), {std::move(entry)});
}

// A write handle of the store with what the entry is to hold.
void FillEntry(tdhandle fdh, const TEntryToStore &entry)
{
  (void)qiv_setffid(fdh, entry.ffid);
  (void)qiv_setformat(fdh, entry.mime);
  if (!entry.newEntry)
    return;
  (void)qiv_setcreator(fdh, entry.creator);
  (void)qiv_settitle(fdh, std::nullopt, entry.title);
  (void)qiv_setdescription(fdh, std::nullopt, entry.description);
  (void)qiv_setdate(fdh, entry.date);
  (void)qiv_setorigin(fdh, entry.origin);
  (void)qiv_setsubject(fdh, entry.subject);
  (void)qiv_settype(fdh, entry.type);
  (void)qiv_setidentifier(fdh, entry.identifier);
}

// Whether the entry is still to be stored, the description file being as
// it is now.
bool StillToStore(TQivFolderUpdate &update, const std::string &folder, const TEntryToStore &entry)
{
  if (!AnsiFileExists(folder + entry.name))
    return false;
  std::string xmpdata, plain;
  update.ReadEntry(entry.name, xmpdata, plain);
  tfileinfo info;
  tmetadata metadata;
  const bool stored = PopulateMetadataFromDescription(xmpdata, plain, info, metadata);
  return entry.newEntry ? !stored : stored && info.data_string[FILE_FILEINFO_STRING_FFID_INDEX].empty();
}

// The file's entry as the store reads it: from the folder's description
// already read (entry), else from the description file itself. False when
// there is no entry.
bool ReadStoredEntry(const std::string &path, const TStoredEntry *entry, tmetadata &metadata, tfileinfo &info)
{
  if (entry != nullptr) {
    initfileinfo(info);
    initmetadata(metadata);
    return PopulateMetadataFromDescription(entry->xmp, entry->plain, info, metadata);
  }
  tdhandle fdh = qiv_open(path, FILE_OPEN_FLAGS_READ);
  if (fdh == nullptr)
    return false;
  const bool found = qiv_readinfo(fdh) == FILE_STATUS_OK;
  if (found) {
    (void)qiv_getmetadata(fdh, metadata);
    (void)qiv_getinfo(fdh, info);
  }
  (void)qiv_close(fdh);
  return found;
}

// The stored entry of the file, when it has one: its metadata into the item,
// its format from the entry, else identified (and stored with extractInfo),
// then confirmed by the signature database. False when there is no entry.
bool FromStoredEntry(TResourceItem &item, const std::string &path, const TStoredEntry *entry, bool ExtractInfo,
                     bool KeepFileDates, std::optional<TEntryToStore> *toStore)
{
  tmetadata stored;
  tfileinfo info;
  if (!ReadStoredEntry(path, entry, stored, info))
    return false;
  item.metadata = stored;
  AssignText(item.ffid, info.data_string[FILE_FILEINFO_STRING_FFID_INDEX]);

  if (item.ffid.empty()) {
    tmetadata scratchmeta;
    tfileinfo scratchinfo;
    if (extract_getinfo(path, DEFAULT_EXTRACT_OPTIONS, KeepFileDates, scratchmeta, scratchinfo) == FILE_STATUS_OK) {
      TakeIdentification(item, scratchinfo);
      if (ExtractInfo)
        StoreOrKeep(item, FormatEntry(item, scratchinfo), toStore);
    }
    // What was identified describes this very file, as it does without an
    // entry. The signature rule would be chosen again by the identifier
    // alone, which a format shares with its kin (every MPEG audio version
    // and layer, tagged or not), and would tell another one.
    return true;
  }
  tfileinfo rule;
  if (magic_isformat(path, item.ffid.view(), rule)) {
    AssignText(item.Mime, rule.data_string[FILE_FILEINFO_STRING_MIME_INDEX]);
    AssignText(item.FileComment, rule.data_string[FILE_FILEINFO_STRING_COMMENT_INDEX]);
    AssignText(item.FileExtensions, rule.data_string[FILE_FILEINFO_STRING_FILEEXT_INDEX]);
  }
  return true;
}

// Identifications pass the gate; a reload closes it and waits until the
// ones under way have left. An open gate costs two atomic operations: every
// identifying thread passes it for each file.
class TIdentifyGate {
public:
  void Enter()
  {
    for (;;) {
      active_.fetch_add(1);
      if (!closed_.load())
        return;
      Leave();
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return !closed_.load(); });
    }
  }
  void Leave()
  {
    if (active_.fetch_sub(1) == 1 && closed_.load()) {
      // Under the lock: the reload may be between its look at the count and
      // its wait.
      std::lock_guard lock(mutex_);
      changed_.notify_all();
    }
  }
  template <typename Reload>
  auto Exclusive(Reload reload)
  {
    const std::lock_guard one(reloading_);
    {
      std::unique_lock lock(mutex_);
      closed_.store(true);
      changed_.wait(lock, [this] { return active_.load() == 0; });
    }
    auto result = reload();
    {
      std::lock_guard lock(mutex_);
      closed_.store(false);
    }
    changed_.notify_all();
    return result;
  }

private:
  std::atomic<int> active_{0};      // identifications inside, and ones about to find the gate closed
  std::atomic<bool> closed_{false};
  std::mutex mutex_;
  std::condition_variable changed_;  // the gate opened, or the last one inside left
  std::mutex reloading_;             // one reload at a time
};

TIdentifyGate gate;

// Threads kept for the listings' helpers from one folder and one listing to
// the next: starting a thread costs as much as identifying a dozen files,
// and a listing started its helpers one by one before its first rows.
class THelperPool {
public:
  static THelperPool &Shared()
  {
    static THelperPool pool;
    return pool;
  }

  ~THelperPool()
  {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread &thread : threads_)
      thread.join();
  }

  // Queues count calls of task; there are always threads enough that none
  // waits for a task of another listing.
  void Run(std::size_t count, const std::function<void()> &task)
  {
    {
      std::lock_guard lock(mutex_);
      tasks_.insert(tasks_.end(), count, task);
      for (; idle_ < tasks_.size(); ++idle_)
        threads_.emplace_back([this] { Serve(); });
    }
    wake_.notify_all();
  }

private:
  THelperPool() = default;

  void Serve()
  {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty())
        return;
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      --idle_;
      lock.unlock();
      task();
      lock.lock();
      ++idle_;
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;  // threads not running a task
  bool stopping_ = false;
};

// count calls of work at once on the pool's threads, from construction; the
// destructor waits until every call has returned.
class THelpers {
public:
  THelpers(std::size_t count, std::function<void()> work) : state_(std::make_shared<TState>())
  {
    state_->left = count;
    if (count > 0)
      THelperPool::Shared().Run(count, [state = state_, work = std::move(work)] {
        work();
        std::lock_guard lock(state->mutex);
        if (--state->left == 0)
          state->done.notify_all();
      });
  }
  ~THelpers()
  {
    std::unique_lock lock(state_->mutex);
    state_->done.wait(lock, [this] { return state_->left == 0; });
  }
  THelpers(const THelpers &) = delete;
  THelpers &operator=(const THelpers &) = delete;

private:
  // Shared with the calls, so the last one may still hold it once the
  // destructor has returned.
  struct TState {
    std::mutex mutex;
    std::condition_variable done;
    std::size_t left = 0;
  };
  std::shared_ptr<TState> state_;
};

class TPass {
public:
  TPass() { gate.Enter(); }
  ~TPass() { gate.Leave(); }
  TPass(const TPass &) = delete;
  TPass &operator=(const TPass &) = delete;
};

}  // namespace

bool ReloadIdentification(const std::string &dbfile)
{
  return gate.Exclusive([&] {
    extract_done();
    return extract_init(dbfile);
  });
}

bool RefreshItem(TResourceItem &shown, const TResourceItem &fresh, TRefresh what)
{
  TResourceItem next = shown;
  next.FileSize = fresh.FileSize;
  next.ModificationDate = fresh.ModificationDate;
  next.LastAccessDate = fresh.LastAccessDate;
  next.CreationDate = fresh.CreationDate;
  next.DatesUTC = fresh.DatesUTC;
  next.Attributes = fresh.Attributes;
  next.owner = fresh.owner;
  next.Mime = fresh.Mime;
  next.FileComment = fresh.FileComment;
  next.ffid = fresh.ffid;
  next.FileExtensions = fresh.FileExtensions;
  if (what == TRefresh::Contents) {
    // A checksum of the old contents no longer holds.
    next.Crc_info = fresh.Crc_info;
  } else {
    next.metadata = fresh.metadata;
  }
  const auto same = [](const TResourceItem &a, const TResourceItem &b) {
    return a.FileSize == b.FileSize && a.ModificationDate == b.ModificationDate &&
           a.LastAccessDate == b.LastAccessDate && a.CreationDate == b.CreationDate && a.DatesUTC == b.DatesUTC &&
           a.Attributes == b.Attributes && a.owner == b.owner && a.Mime == b.Mime && a.FileComment == b.FileComment &&
           a.ffid == b.ffid && a.FileExtensions == b.FileExtensions && a.Crc_info.valid == b.Crc_info.valid &&
           (!a.Crc_info.valid || a.Crc_info.crc == b.Crc_info.crc) && SameFields(a.metadata, b.metadata);
  };
  if (same(next, shown))
    return false;
  shown = std::move(next);
  return true;
}

void TLeftOut::Add(int err)
{
  if (err == ENAMETOOLONG)
    ++tooLong;
  else if (err == EACCES || err == EPERM)
    ++refused;
  else
    ++failed;
}

std::string LeftOutText(const TLeftOut &leftOut)
{
  std::string text;
  const auto part = [&](int count, const char *why) {
    if (count == 0)
      return;
    text += text.empty() ? "Left out: " : ", ";
    text += std::to_string(count) + (count == 1 ? " entry " : " entries ") + why;
  };
  part(leftOut.tooLong, leftOut.tooLong == 1 ? "whose path is too long" : "whose paths are too long");
  part(leftOut.refused, "that may not be read");
  part(leftOut.failed, "that could not be read");
  return text.empty() ? text : text + ".";
}

TStoredEntry LookUpStoredEntry(TExtDescription &description, const std::string &name)
{
  // A warning about an earlier name must not spoil this one.
  description.status = 0;
  TStoredEntry entry;
  description.GetProprietaryInfo(DescriptionEntryName(name), DESCRIBE_QIV_TAG, entry.xmp);
  description.GetDescription(DescriptionEntryName(name), entry.plain);
  return entry;
}

void StoreEntries(const std::string &folder, const std::vector<TEntryToStore> &entries)
{
  if (entries.empty())
    return;
  TQivFolderUpdate update(folder);
  for (const TEntryToStore &entry : entries) {
    // A temporary file of a save or copy under way is no file of the
    // user's: it gets no entry, whatever it held when it was identified.
    if (platform::IsTempFileName(entry.name) || !StillToStore(update, folder, entry))
      continue;
    tdhandle fdh = qiv_open(folder + entry.name, FILE_OPEN_FLAGS_WRITE);
    if (fdh == nullptr)
      continue;
    FillEntry(fdh, entry);
    (void)update.Close(fdh);
  }
  (void)update.Commit();
}

void CreateSingleFileEntry(TResourceItem &Resource, const TFileStats &Stats, bool ExtractInfo, bool Crc,
                           bool KeepFileDates, const TStoredEntry *entry, std::optional<TEntryToStore> *toStore)
{
  Resource.Crc_info.valid = false;
  TakeStats(Resource, Stats);
  Resource.FileSize = static_cast<uint64_t>(Stats.size);
  Resource.FileComment.assign("");
  Resource.Mime.assign("");
  Resource.FileExtensions.assign("");
  Resource.ffid.assign("");
  const std::string path = Resource.PathName + Resource.FileName;
  const TPass pass;

  if (Crc) {
    uint32_t crc = 0;
    // A long checksum yields the processor between blocks.
    if (FileCalculateCrc32(path, [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }, crc)) {
      Resource.Crc_info.valid = true;
      Resource.Crc_info.crc = crc;
    }
  }
  // The access time the entry's status gave just now, restored after the
  // reads below (no second look at the file for it).
  const TDatetime atime = Stats.atime;
  const bool atimeRead = KeepFileDates && atime != 0;

  // Identification restores that time itself; what else reads the file
  // (the checksum, the format check of a stored entry) is undone here.
  bool readHere = Crc;
  if (FromStoredEntry(Resource, path, entry, ExtractInfo, KeepFileDates, toStore)) {
    readHere = true;
  } else {
    tmetadata metadata;
    tfileinfo info;
    const int identified = extract_getinfo(path, DEFAULT_EXTRACT_OPTIONS, KeepFileDates, atime, metadata, info);
    Resource.metadata = metadata;
    if (identified == FILE_STATUS_OK) {
      TakeIdentification(Resource, info);
      if (ExtractInfo)
        StoreOrKeep(Resource, IdentifiedEntry(Resource, info), toStore);
    }
  }
  if (atimeRead && readHere)
    (void)SetFileATime(path, atime);
}

// ---- The listing worker ------------------------------------------------------

// The folder being scanned, shared by the threads that examine its entries.
struct TListFileInfoThread::TScan {
  std::string folder;  // ends in '/'
  TFolderNames names;
  // The folder's description file is read once for all its entries: a
  // store opened per file would read it (or search the folder for it) again
  // for every file. The object is not re-entrant: one look-up at a time.
  TExtDescription description;
  std::mutex descriptionLock;
  const bool noEntries;  // the description holds no entry

  explicit TScan(const std::string &afolder)
      : folder(afolder), description(afolder, true, true), noEntries(description.NameTable.Count() == 0)
  {
  }

  // name's entry; clean tells whether the look-up met no problem.
  TStoredEntry LookUp(const std::string &name, bool &clean)
  {
    // Most folders have no description file: their files do not queue for
    // the lock.
    if (noEntries) {
      clean = true;
      return {};
    }
    std::lock_guard lock(descriptionLock);
    TStoredEntry entry = LookUpStoredEntry(description, name);
    clean = description.status == 0;
    return entry;
  }
};

// One name of the folder, with the item made of it. Kept small: a folder's
// entries are all made before its first file is identified.
struct TListFileInfoThread::TEntry {
  std::unique_ptr<TResourceItem> item;  // none for a folder in flat mode
  uint32_t index = 0;                   // among the folder's names
  float seconds = 0;                    // identification time of a file
  bool listed = false;                  // false: gone, or no entry of the list
  bool folder = false;
  std::atomic<bool> ready{false};
};

TListFileInfoThread::TListFileInfoThread(const std::string &arootdir, const TConfiguration &config, TListingView &view,
                                         int threads, std::shared_ptr<TWatchProgress> watched)
    : config_(config), view_(view),
      threads_(threads > 0 ? threads : std::max(1, static_cast<int>(std::thread::hardware_concurrency()))),
      watched_(std::move(watched))
{
  std::string root = arootdir;
  for (const char *mask : {"*.*", "*"}) {
    const std::string m(mask);
    if (root.size() > m.size() && root.compare(root.size() - m.size(), m.size(), m) == 0 &&
        root[root.size() - m.size() - 1] == '/') {
      root.resize(root.size() - m.size());
      break;
    }
  }
  root = FExpand(root);
  if (root.empty() || root.back() != '/')
    root += '/';
  root_ = root;
  DirList.push_back({root, root});
  thread_ = std::thread([this] { Execute(); });
}

TListFileInfoThread::~TListFileInfoThread()
{
  Terminate();
  if (thread_.joinable())
    thread_.join();
}

void TListFileInfoThread::Terminate()
{
  terminated_ = true;
  if (watched_)
    watched_->Wake();
  channel_.Close();
}

bool TListFileInfoThread::Sync(const std::function<void()> &step)
{
  return !terminated_ && channel_.Call(step);
}

bool TListFileInfoThread::Post(std::function<void()> step)
{
  return !terminated_ && channel_.Post(std::move(step));
}

void TListFileInfoThread::HandOver(TItemBatch &items)
{
  handOvers_.push_back(std::move(items));
  items.clear();
  handedFiles_ = FileCount;
  handedDirs_ = DirCount;
  // Items that are all ready go on in gatherings of their own size too.
  if (handOvers_.size() * REFRESH_COUNT >= GATHER_COUNT)
    SendHandOvers();
}

void TListFileInfoThread::SendHandOvers()
{
  if (handOvers_.empty())
    return;
  // The batches go to the list without waiting for it, so identification
  // never stops for a busy GUI thread; the items travel with the step. They
  // go together, each a step would wake the GUI thread on its own.
  auto batches = std::make_shared<std::vector<TItemBatch>>(std::move(handOvers_));
  handOvers_.clear();
  const int files = handedFiles_;
  const int dirs = handedDirs_;
  Post([this, batches, files, dirs] {
    for (TItemBatch &batch : *batches)
      view_.AddItems(batch);
    view_.UpdateStatusBar(files, dirs);
  });
}

namespace {

bool IsDescriptionFile(const std::string &name)
{
  return UpString(name) == DESCRIPTION_FILE;
}

std::size_t NameHash(std::string_view name)
{
  return std::hash<std::string>()(UpString(name));
}

TEntriesSeen EntriesOf(const TExtDescription &description)
{
  TEntriesSeen entries;
  entries.reserve(static_cast<std::size_t>(description.NameTable.Count()));
  for (int32_t i = 0; i < description.NameTable.Count(); ++i) {
    const TNames &names = *description.NameTable.At(i);
    entries.emplace_back(NameHash(names.FileName), std::hash<std::string>()(names.Description));
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// The entry hash of a name hash in entries, or none.
std::optional<std::size_t> EntryHashOf(const TEntriesSeen &entries, std::size_t name)
{
  const auto it = std::lower_bound(entries.begin(), entries.end(), std::make_pair(name, std::size_t{0}));
  if (it == entries.end() || it->first != name)
    return std::nullopt;
  return it->second;
}

}  // namespace

void TListFileInfoThread::Execute()
{
  Post([this] { view_.ExecuteStart(); });
  if (config_.Debug) {
    // The settings file's folder, made when missing.
    const std::string settings = ConfigFilePath(true);
    if (!settings.empty())
      log_.open(settings.substr(0, settings.rfind('/') + 1) + "log.txt", std::ios::out | std::ios::trunc);
    if (!log_) {
      // Nothing is listed without the log that was asked for.
      finished_ = true;
      return;
    }
  }
  if (config_.FlatMode) {
    mounts_ = platform::MountPoints();
    (void)Admit(RootDir());
  }
  while (DirIndex < DirList.size() && !terminated_) {
    // A subfolder is listed once the watch follows it, so that nothing
    // changes there unseen by both.
    if (DirIndex > 0 && watched_) {
      watched_->AwaitWatched(DirList[DirIndex].Fullname, [this] { return terminated_.load(); });
      if (terminated_)
        break;
    }
    ScanFolder(DirList[DirIndex].Fullname);
    SendHandOvers();
    if (terminated_)
      break;
    ++DirIndex;
    const int files = FileCount;
    const int dirs = DirCount;
    Post([this, files, dirs] { view_.UpdateStatusBar(files, dirs); });
  }
  // The file-operation worker refreshes the rows whose entries change from
  // these on: a change made once the list shows the listing complete is
  // one of them.
  rootEntries_ = EntriesOf(TExtDescription(root_, true, true));
  if (!terminated_) {
    HandOver(FileItems);
    HandOver(DirItems);
    SendHandOvers();
    const int files = FileCount;
    const int dirs = DirCount;
    // Waited for: once the worker has finished, every batch is in the list.
    Sync([&] {
      if (!leftOut_.Empty())
        view_.ReportLeftOut(leftOut_);
      view_.ExecuteEnd(files, dirs);
    });
  }
  finished_ = true;
}

bool TListFileInfoThread::Admit(const std::string &fullname)
{
  std::pair<uint64_t, uint64_t> id;
  if (platform::IsOnPseudoFileSystem(mounts_, fullname))
    return false;
  if (const int err = platform::FileIdentity(fullname, id.first, id.second); err != 0) {
    LeftOut(err);
    return false;
  }
  for (const auto &seen : visited_) {
    if (seen == id)
      return false;
  }
  visited_.push_back(id);
  return true;
}

void TListFileInfoThread::LeftOut(int err)
{
  if (err == 0 || err == ENOENT)
    return;
  std::lock_guard lock(leftOutLock_);
  leftOut_.Add(err);
}

void TListFileInfoThread::MakeDirectoryItem(TResourceItem &item, const TFileStats &stats, TScan &scan)
{
  bool clean = false;
  const TStoredEntry stored = scan.LookUp(stats.name, clean);
  MakeFolderItem(item, stats, stored, clean);
}

// The entries of the folder being scanned: the helpers take them in folder
// order, and the listing thread waits for them in the same order.
class TListFileInfoThread::TJobs {
public:
  explicit TJobs(std::size_t count) : count_(count), entries_(std::make_unique<TEntry[]>(count))
  {
    for (std::size_t i = 0; i < count; ++i)
      entries_[i].index = static_cast<uint32_t>(i);
  }
  std::size_t Count() const { return count_; }
  TEntry &operator[](std::size_t index) { return entries_[index]; }
  // The next entry no helper has taken, or nullptr when none is left.
  TEntry *Take()
  {
    const std::size_t index = next_.fetch_add(1);
    return index < count_ ? &entries_[index] : nullptr;
  }
  // Marks an entry examined; wakes the listing thread when it waits for
  // this one (a wake-up per entry would cost a switch per entry, and a lock
  // per entry would have the helpers queue for it).
  void Done(TEntry &entry)
  {
    entry.ready.store(true);
    // The listing thread names the entry it waits for before it looks at it,
    // and this thread marks it before it looks at the name: one of the two
    // sees the other.
    if (awaited_.load() == &entry) {
      std::lock_guard lock(mutex_);
      examined_.notify_one();
    }
  }
  // Waits until the entry is examined or stop() holds, at most patience;
  // true when it is examined.
  bool WaitFor(TEntry &entry, const std::function<bool()> &stop,
               std::chrono::milliseconds patience = std::chrono::milliseconds::max())
  {
    std::unique_lock lock(mutex_);
    awaited_.store(&entry);
    const auto examined = [&] { return entry.ready.load() || stop(); };
    if (patience == std::chrono::milliseconds::max())
      examined_.wait(lock, examined);
    else
      (void)examined_.wait_for(lock, patience, examined);
    awaited_.store(nullptr);
    return entry.ready;
  }

private:
  const std::size_t count_;
  std::unique_ptr<TEntry[]> entries_;
  std::atomic<std::size_t> next_{0};
  std::mutex mutex_;
  std::condition_variable examined_;  // the awaited entry is examined
  std::atomic<TEntry *> awaited_{nullptr};  // the entry the listing thread waits for
};

bool TListFileInfoThread::ReadEntry(TEntry &entry, TScan &scan, TEntryCache &cache, TFileStats &stats)
{
  const std::string &name = scan.names.Name(entry.index);
  if (name == "." || name == "..")
    return false;
  // The description file comes last, after the folder's other files; a
  // plain file is known from the folder itself, without its status.
  if (name == DESCRIPTION_FILE && scan.names.Type(entry.index) == EntryType::File)
    return false;
  // A name gone since the folder was read is not listed.
  if (const int err = scan.names.Stats(entry.index, stats, cache); err != 0) {
    LeftOut(err);
    return false;
  }
  entry.folder = stats.attributes.contains(attr_directory);
  return entry.folder || name != DESCRIPTION_FILE;
}

void TListFileInfoThread::MakeItem(TEntry &entry, TScan &scan, const TFileStats &stats)
{
  if (entry.folder) {
    // In flat mode a folder is scanned, not listed.
    if (!config_.FlatMode) {
      entry.item = std::make_unique<TResourceItem>();
      MakeDirectoryItem(*entry.item, stats, scan);
    }
    return;
  }
  entry.item = std::make_unique<TResourceItem>();
  bool clean = false;
  const TStoredEntry stored = scan.LookUp(stats.name, clean);
  const auto start = Clock::now();
  std::optional<TEntryToStore> toStore;
  CreateSingleFileEntry(*entry.item, stats, config_.ExtractInfo, config_.CalculateCrc, config_.KeepFileDates,
                        &stored, &toStore);
  if (toStore) {
    std::lock_guard lock(toStoreLock_);
    toStore_.push_back(std::move(*toStore));
  }
  entry.seconds = std::chrono::duration<float>(Clock::now() - start).count();
}

void TListFileInfoThread::StoreFolderEntries(const std::string &folder)
{
  std::vector<TEntryToStore> entries;
  {
    std::lock_guard lock(toStoreLock_);
    entries.swap(toStore_);
  }
  StoreEntries(folder, entries);
}

void TListFileInfoThread::Examine(TEntry &entry, TScan &scan, TEntryCache &cache)
{
  TFileStats stats;
  entry.listed = ReadEntry(entry, scan, cache, stats);
  if (entry.listed)
    MakeItem(entry, scan, stats);
}

bool TListFileInfoThread::ExamineLogged(TEntry &entry, TScan &scan, TEntryCache &cache)
{
  TFileStats stats;
  entry.listed = ReadEntry(entry, scan, cache, stats);
  if (!entry.listed)
    return true;
  const bool file = !entry.folder;
  if (file)
    log_ << "Scanning .. " << stats.dirstr << stats.name << std::flush;
  MakeItem(entry, scan, stats);
  if (terminated_)
    return false;
  if (file)
    log_ << "..Ok!\n" << std::flush;
  return true;
}

bool TListFileInfoThread::Consume(TEntry &entry, TJobs &jobs, TScan &scan, TEntryCache &cache)
{
  if (log_.is_open()) {
    if (!ExamineLogged(entry, scan, cache))
      return false;
  } else if (!entry.ready && !jobs.WaitFor(entry, [this] { return terminated_.load(); })) {
    return false;
  }
  if (!entry.listed)
    return true;
  if (entry.folder) {
    ++DirCount;
    if (config_.FlatMode) {
      const std::string &name = scan.names.Name(entry.index);
      const std::string fullname = scan.folder + name + '/';
      if (Admit(fullname))
        DirList.push_back({name, fullname});
    } else {
      DirItems.push_back(std::move(entry.item));
    }
  } else {
    ++FileCount;
    FileItems.push_back(std::move(entry.item));
  }
  // A file that took more than SECONDS_COUNT whole seconds hands its batch over at once.
  const bool slow = static_cast<int>(entry.seconds) > SECONDS_COUNT;
  if ((!entry.folder && FileCount % REFRESH_COUNT == 0) || slow)
    HandOver(FileItems);
  if (slow)
    SendHandOvers();
  if (entry.folder && DirCount % REFRESH_COUNT == 0)
    HandOver(DirItems);
  return true;
}

void TListFileInfoThread::Await(TJobs &jobs, std::size_t index, bool alone, TScan &scan, TEntryCache &cache)
{
  // Alone, this thread examines the entries itself.
  while (alone && !jobs[index].ready) {
    TEntry *entry = jobs.Take();
    if (entry == nullptr)
      break;
    if (!terminated_)
      Examine(*entry, scan, cache);
    jobs.Done(*entry);
  }
  // Waiting for each entry in turn would wake this thread once per entry,
  // and each wake-up takes a processor from identification: it waits for
  // the entry a batch ahead for the first rows, later for one several
  // batches ahead or a moment, then takes all that are ready.
  if (!jobs[index].ready) {
    const std::size_t ahead = index < REFRESH_COUNT ? REFRESH_COUNT : GATHER_COUNT;
    (void)jobs.WaitFor(jobs[std::min(index + ahead, jobs.Count()) - 1], [this] { return terminated_.load(); },
                       GATHER_PATIENCE);
  }
}

void TListFileInfoThread::ScanFolder(const std::string folder)
{
  // The folder gives its names at once; the helpers (or this thread alone)
  // read each entry's status and make its item, while this thread takes the
  // items in folder order into the batches. A folder that cannot be read
  // has no names, and still its description file is looked for.
  TScan scan(folder);
  LeftOut(scan.names.Open(folder, "*"));
  TJobs jobs(scan.names.Count());
  // With one thread this thread identifies every file itself; with more,
  // that many helpers identify while this thread only takes their items
  // into the batches: a slow file it identified would hold up the rows
  // ready behind it.
  const std::size_t helpers =
      log_.is_open() || threads_ == 1 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(threads_), jobs.Count());
  {
    const THelpers running(helpers, [&] {
      TEntryCache cache;
      // After a stop the entries left are only marked, so nobody waits for them.
      while (TEntry *entry = jobs.Take()) {
        if (!terminated_)
          Examine(*entry, scan, cache);
        jobs.Done(*entry);
      }
    });
    TEntryCache cache;
    for (std::size_t i = 0; i < jobs.Count() && !terminated_; ++i) {
      // What is gathered goes before this thread would wait.
      if (!jobs[i].ready)
        SendHandOvers();
      if (!log_.is_open())
        Await(jobs, i, helpers == 0, scan, cache);
      if (!Consume(jobs[i], jobs, scan, cache))
        break;
    }
  }
  // One write stores the entries of every file identified, also when the
  // listing stops early: a write per file would rewrite the whole
  // description file each time, and change the folder under the sidecar
  // lookups of the files still to identify.
  StoreFolderEntries(folder);
  if (terminated_)
    return;
  // The description file last, whatever its place in the folder.
  TSearchRecExt rec;
  if (FindFirstEx(folder + DESCRIPTION_FILE, {attr_any}, rec) == 0 &&
      !rec.Stats.attributes.contains(attr_directory)) {
    ++FileCount;
    auto item = std::make_unique<TResourceItem>();
    bool clean = false;
    const TStoredEntry stored = scan.LookUp(rec.Stats.name, clean);
    CreateSingleFileEntry(*item, rec.Stats, config_.ExtractInfo, config_.CalculateCrc, config_.KeepFileDates,
                          &stored);
    FileItems.push_back(std::move(item));
  }
  FindCloseEx(rec);
}

// ---- The file-operation worker -----------------------------------------------

// The description file of the folder last created in, and what it was read
// under: the folder's stamp (a description file made, removed or renamed
// changes it) and the file's own.
struct TListFileOperation::TFolderDescription {
  std::string folder;
  platform::FileStamp folderStamp, fileStamp;
  TExtDescription description;

  explicit TFolderDescription(const std::string &afolder) : folder(afolder), description(afolder, true, true) {}
};

TListFileOperation::TListFileOperation(const TConfiguration &config, TListingView &view,
                                       const TListFileInfoThread *listing)
    : config_(config), view_(view), listing_(listing)
{
  thread_ = std::thread([this] { Execute(); });
}

TListFileOperation::~TListFileOperation()
{
  {
    std::lock_guard lock(ListLock);
    terminated_ = true;
  }
  queued_.notify_all();
  channel_.Close();
  if (thread_.joinable())
    thread_.join();
}

void TListFileOperation::AddOperation(TFileOptype op, const std::string &name)
{
  {
    std::lock_guard lock(ListLock);
    Queue.push_back({op, name});
  }
  queued_.notify_all();
}

bool TListFileOperation::GetMakeVisible()
{
  std::lock_guard lock(ListLock);
  return MakeVisible;
}

void TListFileOperation::SetMakeVisible(bool value)
{
  std::lock_guard lock(ListLock);
  MakeVisible = value;
}

bool TListFileOperation::Sync(const std::function<void()> &step)
{
  return !terminated_ && channel_.Call(step);
}

TExtDescription &TListFileOperation::FolderDescription(const std::string &folder)
{
  // A stamp that cannot be had, or that lies within the file system's clock
  // tick of a change, is racy and never trusted.
  auto stampOf = [](const std::string &path) {
    platform::FileStamp stamp;
    if (platform::FolderCache::Shared().Stamp(path, stamp) != 0)
      stamp.racy = true;
    return stamp;
  };
  const platform::FileStamp folderNow = stampOf(folder);
  TFolderDescription *cached = folderDescription_.get();
  if (cached && cached->folder == folder && platform::StillValid(cached->folderStamp, folderNow) &&
      (!cached->description.StreamInit ||
       platform::StillValid(cached->fileStamp, stampOf(cached->description.DescriptionFilename))))
    return cached->description;
  folderDescription_ = std::make_unique<TFolderDescription>(folder);
  folderDescription_->folderStamp = folderNow;
  // Taken after the read: a change during it leaves the stamp racy.
  if (folderDescription_->description.StreamInit)
    folderDescription_->fileStamp = stampOf(folderDescription_->description.DescriptionFilename);
  return folderDescription_->description;
}

void TListFileOperation::Create(const std::string &name)
{
  TSearchRecExt rec;
  if (FindFirstEx(name, {attr_any}, rec) == 0 && rec.Stats.name != "." && rec.Stats.name != "..") {
    auto item = std::make_unique<TResourceItem>();
    if (rec.Stats.attributes.contains(attr_directory)) {
      TExtDescription &description = FolderDescription(rec.Stats.dirstr);
      const TStoredEntry stored = LookUpStoredEntry(description, rec.Stats.name);
      MakeFolderItem(*item, rec.Stats, stored, description.status == 0);
    } else {
      const TStoredEntry stored = LookUpStoredEntry(FolderDescription(rec.Stats.dirstr), rec.Stats.name);
      std::optional<TEntryToStore> toStore;
      CreateSingleFileEntry(*item, rec.Stats, config_.ExtractInfo, config_.CalculateCrc, config_.KeepFileDates,
                            &stored, &toStore);
      if (toStore) {
        if (rec.Stats.dirstr != pendingFolder_)
          StorePending();
        pendingFolder_ = rec.Stats.dirstr;
        pending_.push_back(std::move(*toStore));
      }
    }
    const bool visible = GetMakeVisible();
    Sync([&] { view_.AddFileItem(std::move(item), visible); });
    if (IsDescriptionFile(rec.Stats.name) && !rec.Stats.attributes.contains(attr_directory)) {
      StorePending();
      EntriesChanged(rec.Stats.dirstr);
    }
  }
  FindCloseEx(rec);
}

std::unique_ptr<TResourceItem> TListFileOperation::FileItemAnew(const TFileStats &stats, bool crc)
{
  auto item = std::make_unique<TResourceItem>();
  const TStoredEntry stored = LookUpStoredEntry(FolderDescription(stats.dirstr), stats.name);
  // A refresh stores nothing: what the explorer writes never feeds itself.
  CreateSingleFileEntry(*item, stats, false, crc, config_.KeepFileDates, &stored);
  return item;
}

void TListFileOperation::Update(const std::string &name)
{
  TSearchRecExt rec;
  if (FindFirstEx(name, {attr_any}, rec) == 0 && !rec.Stats.attributes.contains(attr_directory)) {
    TItemBatch items;
    items.push_back(FileItemAnew(rec.Stats, config_.CalculateCrc));
    Sync([&] { view_.UpdateItems(items, TRefresh::Contents); });
    if (IsDescriptionFile(rec.Stats.name))
      EntriesChanged(rec.Stats.dirstr);
  }
  FindCloseEx(rec);
}

void TListFileOperation::Deleted(const std::string &name)
{
  // A description file renamed, erased or moved away takes its entries
  // along: the rows it described show what is left.
  const std::size_t slash = name.rfind('/');
  if (slash != std::string::npos && IsDescriptionFile(name.substr(slash + 1)))
    EntriesChanged(name.substr(0, slash + 1));
}

void TListFileOperation::EntriesChanged(const std::string &folder)
{
  TEntriesSeen none;
  const auto seen = entriesSeen_.find(folder);
  // A subfolder of a flat listing: its entries are not known before its
  // description file first changes.
  const bool known = seen != entriesSeen_.end();
  const TEntriesSeen &before = known ? seen->second : none;
  std::vector<std::string> changed;
  TEntriesSeen now;
  {
    const TExtDescription &description = FolderDescription(folder);
    now = EntriesOf(description);
    for (int32_t i = 0; i < description.NameTable.Count(); ++i) {
      const TNames &names = *description.NameTable.At(i);
      if (EntryHashOf(before, NameHash(names.FileName)) != std::hash<std::string>()(names.Description))
        changed.push_back(names.FileName);
    }
  }
  // An entry gone names its file no more: the folder's names find it. Where
  // the entries before are not known, any file without an entry now may
  // have lost one.
  std::shared_ptr<const platform::FolderListing> listing;
  if (platform::FolderCache::Shared().List(folder, listing) == 0) {
    for (const platform::FolderEntry &entry : listing->Entries()) {
      const std::size_t name = NameHash(entry.name);
      if ((!known || EntryHashOf(before, name)) && !EntryHashOf(now, name))
        changed.push_back(entry.name);
    }
  }
  entriesSeen_[folder] = std::move(now);
  // The rows go to the list in batches, as the listing's do.
  TItemBatch items;
  const auto handOver = [&] {
    if (!items.empty())
      Sync([&] { view_.UpdateItems(items, TRefresh::Entry); });
    items.clear();
  };
  for (const std::string &name : changed) {
    // A name with wildcards would be a search, not a look-up.
    if (terminated_ || name.find_first_of("*?") != std::string::npos)
      continue;
    TSearchRecExt rec;
    if (FindFirstEx(folder + name, {attr_any}, rec) == 0) {
      std::unique_ptr<TResourceItem> item;
      if (rec.Stats.attributes.contains(attr_directory)) {
        item = std::make_unique<TResourceItem>();
        TExtDescription &description = FolderDescription(folder);
        const TStoredEntry stored = LookUpStoredEntry(description, rec.Stats.name);
        MakeFolderItem(*item, rec.Stats, stored, description.status == 0);
      } else {
        item = FileItemAnew(rec.Stats, false);
      }
      items.push_back(std::move(item));
      if (items.size() == REFRESH_COUNT)
        handOver();
    }
    FindCloseEx(rec);
  }
  handOver();
}

void TListFileOperation::StorePending()
{
  StoreEntries(pendingFolder_, pending_);
  pending_.clear();
}

void TListFileOperation::Execute()
{
  // Files arrive in bursts (a copy of many files): their entries are stored
  // together once the burst is over, as a write per file would rewrite the
  // whole description file each time.
  bool entriesRead = false;
  for (;;) {
    // Changes wait until the listing has finished.
    while (listing_ != nullptr && !listing_->Finished() && !terminated_)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The entries as listed, so that only the ones that change later are
    // refreshed (those the listing stored itself among them).
    if (!entriesRead && listing_ != nullptr && !terminated_)
      entriesSeen_[listing_->RootDir()] = listing_->RootEntries();
    entriesRead = true;
    TFileOperation op;
    {
      std::unique_lock lock(ListLock);
      if (Queue.empty() && !pending_.empty()) {
        lock.unlock();
        StorePending();
        lock.lock();
      }
      queued_.wait(lock, [this] { return terminated_ || !Queue.empty(); });
      if (terminated_)
        break;
      op = std::move(Queue.front());
      Queue.pop_front();
    }
    if (op.typ == opCreate) {
      Create(op.name);
    } else if (op.typ == opDelete) {
      StorePending();
      Sync([&] { view_.DeleteItems(op.name); });
      Deleted(op.name);
    } else if (op.typ == opUpdate) {
      StorePending();
      Update(op.name);
    }
  }
  // Also when the window closes meanwhile.
  StorePending();
}

}  // namespace qiv
