// The workers that fill the file list in the background.
//
// The listing worker enumerates the shown folder (in flat mode its whole
// subtree, breadth first), builds one TResourceItem per entry with its
// description-file entry and, where needed, its identification, and hands
// the items to the GUI thread in batches, in order, without waiting for it
// (only the end of a listing waits until the list has every batch). A
// folder's names are read first; each entry's status, its item and a file's
// identification are then made on several threads, and the batches still
// reach the list whole and in the order of the enumeration.
//
// The file-operation worker applies the entries the folder watcher saw
// created or deleted, once the listing has finished.
#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/files.h"
#include "filelib/metadata/qiv.h"
#include "qiv/qivscope/config.h"
#include "qiv/qivscope/exinfo.h"
#include "platform/volumes.h"
#include "qiv/qivscope/window/synccall.h"

namespace qiv {

class TWatchProgress;

// Guards ResourceCounts, the operation queue and MakeVisible.
extern std::mutex ListLock;

constexpr uint16_t DEFAULT_EXTRACT_OPTIONS = 10;  // XMP sidecar and PAD
constexpr int REFRESH_COUNT = 25;                 // items per batch
constexpr int SECONDS_COUNT = 5;                  // a file slower than this hands its batch over at once
constexpr std::size_t GATHER_COUNT = 200;         // items the listing thread lets gather before it wakes
constexpr std::chrono::milliseconds GATHER_PATIENCE{20};  // and at most this long

// Items on their way to the list; each stays where it was made.
using TItemBatch = std::vector<std::unique_ptr<TResourceItem>>;

// What the refresh of a listed item takes from the item made anew.
enum class TRefresh {
  Contents,  // the file was written: its file-system facts and its identification
  Entry,     // its description-file entry changed: its metadata and the format the entry gives
};

// Takes into shown what fresh holds for the refresh; the rest (the values
// the user edited, a checksum not computed anew) stays. False when nothing
// changed.
bool RefreshItem(TResourceItem &shown, const TResourceItem &fresh, TRefresh what);

// What a listing could not take in, by cause: folders it could not enter
// or read, and names whose status it could not read.
struct TLeftOut {
  int tooLong = 0;  // the path is longer than the system takes
  int refused = 0;  // access denied
  int failed = 0;   // any other error
  bool Empty() const { return tooLong == 0 && refused == 0 && failed == 0; }
  // Counts one entry left out for the system error err.
  void Add(int err);
};

// The status bar's words for what a listing left out; empty when nothing.
std::string LeftOutText(const TLeftOut &leftOut);

// Where the workers show their results; every call runs in the GUI thread.
class TListingView {
public:
  virtual ~TListingView() = default;
  // A listing starts: counts 0, "Extracting information...".
  virtual void ExecuteStart() = 0;
  // The counts so far.
  virtual void UpdateStatusBar(int files, int dirs) = 0;
  // The listing is complete: "Extraction completed." and the final counts.
  virtual void ExecuteEnd(int files, int dirs) = 0;
  // Before ExecuteEnd, when the listing left something out: says what.
  virtual void ReportLeftOut(const TLeftOut &leftOut) = 0;
  // Appends a batch of items to the list, in order, taking them over.
  virtual void AddItems(TItemBatch &items) = 0;
  // One item the watcher saw created: added unless an item with the same
  // full path is listed; a folder also joins the folder tree.
  virtual void AddFileItem(std::unique_ptr<TResourceItem> item, bool makeVisible) = 0;
  // Removes every item whose full path is path (a folder also from the
  // folder tree).
  virtual void DeleteItems(const std::string &path) = 0;
  // Refreshes each listed item whose full path is that of an item of the
  // batch from it (items listed nowhere are dropped); empties the batch.
  virtual void UpdateItems(TItemBatch &items, TRefresh what) = 0;
};

// Restarts the identification layer with the signature database dbfile.
// Identifications under way end first and new ones wait meanwhile, so no
// worker ever identifies with a database being replaced. True when the
// database was loaded.
bool ReloadIdentification(const std::string &dbfile);

// A file's entry in the description file of its folder, as found in a
// description object the caller read once for the whole folder.
struct TStoredEntry {
  std::string xmp;    // the extra field tagged DESCRIBE_QIV_TAG
  std::string plain;  // the plain description
};

// Looks up name's entry in the folder's description; afterwards the
// description's status tells this lookup's problem alone.
TStoredEntry LookUpStoredEntry(TExtDescription &description, const std::string &name);

// What the listing stores in the description-file entry of a file it
// identified, kept until the entries of the file's folder are stored
// together.
struct TEntryToStore {
  std::string name;       // the file's name in its folder
  bool newEntry = false;  // a new entry with every identified field; else the format joins the entry
  std::string ffid, mime;
  std::string creator, title, description, date, origin, subject, type, identifier;
};

// Stores entries of files of folder (ending in '/') with one read and one
// write of its description file. What the listing decided from the entries
// it read earlier is checked against the file as it is now, so that nothing
// another writer stored meanwhile is overwritten: a new entry is made only
// for a file that still has none, a format joins only an entry that still
// has none, and a file that is gone gets nothing, nor does a temporary file
// of this system's programs (platform::IsTempFileName), whose rows the list
// may show while it exists. An entry or a description file that cannot be
// written is skipped silently.
void StoreEntries(const std::string &folder, const std::vector<TEntryToStore> &entries);

// Fills one file item from its search record: technical data, the stored
// description-file entry, and the identification where none is stored.
// With ExtractInfo what was identified is stored in the description file:
// at once, or, given toStore, left there for the caller to store with the
// folder's other entries (StoreEntries).
// entry: the file's entry already looked up, or null to read it from the
// description file.
void CreateSingleFileEntry(TResourceItem &Resource, const TFileStats &Stats, bool ExtractInfo, bool Crc,
                           bool KeepFileDates, const TStoredEntry *entry = nullptr,
                           std::optional<TEntryToStore> *toStore = nullptr);

// The entries of a description file as seen, small enough to keep for a
// folder of many files: the hash of each name in upper case (as the file
// compares names) with the hash of the whole entry, sorted.
using TEntriesSeen = std::vector<std::pair<std::size_t, std::size_t>>;

// One folder of the listing's scan list.
struct TResource {
  std::string Name;
  std::string Fullname;  // ends in '/'
};

class TListFileInfoThread {
public:
  // Starts at once on the folder arootdir (a trailing mask "*.*" or "*" is
  // allowed). threads: identifying threads, 0 for one per processor; with
  // one the worker identifies itself, with more it only gathers what they
  // identified. watched: the progress of the watch of a flat listing's
  // subtree, whose each subfolder is listed once it is watched; may be null.
  TListFileInfoThread(const std::string &arootdir, const TConfiguration &config, TListingView &view, int threads = 0,
                      std::shared_ptr<TWatchProgress> watched = nullptr);
  // Stops the worker and waits for it; steps it queued are dropped.
  ~TListFileInfoThread();
  TListFileInfoThread(const TListFileInfoThread &) = delete;
  TListFileInfoThread &operator=(const TListFileInfoThread &) = delete;

  bool Finished() const { return finished_; }
  void Terminate();
  bool Terminated() const { return terminated_; }
  // The folder listed, ending in '/'.
  const std::string &RootDir() const { return root_; }
  // Once finished: the entries of the folder's description file as the
  // listing left it, read before the list showed the listing complete.
  const TEntriesSeen &RootEntries() const { return rootEntries_; }

private:
  struct TScan;
  struct TEntry;
  class TJobs;

  void Execute();
  void ScanFolder(const std::string folder);
  // Reads the entry's status; false when it is not listed (gone since the
  // folder was read, "." or "..", or the description file).
  bool ReadEntry(TEntry &entry, TScan &scan, TEntryCache &cache, TFileStats &stats);
  // Makes the entry's item: a folder item, or a file item with its stored
  // entry and, where needed, its identification.
  void MakeItem(TEntry &entry, TScan &scan, const TFileStats &stats);
  // Both of these, on any identifying thread.
  void Examine(TEntry &entry, TScan &scan, TEntryCache &cache);
  // Until the entry at index is ready: alone, examines the entries nobody
  // took; else, or once none is left, waits for the entry a batch ahead.
  void Await(TJobs &jobs, std::size_t index, bool alone, TScan &scan, TEntryCache &cache);
  // Both of these on the listing thread, each file logged; false when the
  // worker stopped meanwhile.
  bool ExamineLogged(TEntry &entry, TScan &scan, TEntryCache &cache);
  // Takes an entry, in folder order, into the batches once it is examined;
  // false when the worker stops.
  bool Consume(TEntry &entry, TJobs &jobs, TScan &scan, TEntryCache &cache);
  void MakeDirectoryItem(TResourceItem &item, const TFileStats &stats, TScan &scan);
  // True when a folder of the subtree is to be scanned: not seen before (by
  // device and inode) and not a view of the kernel. One that cannot be
  // looked at, though it is there, is left out.
  bool Admit(const std::string &fullname);
  // Counts an entry left out for the system error err; one gone meanwhile
  // is no more there to list.
  void LeftOut(int err);
  // Runs step in the GUI thread unless the worker is stopping.
  bool Sync(const std::function<void()> &step);
  // Queues step for the GUI thread, without waiting, unless the worker is
  // stopping.
  bool Post(std::function<void()> step);
  // Adds a batch to the ones to hand over.
  void HandOver(TItemBatch &items);
  // Hands the batches gathered to the list, with the counts.
  void SendHandOvers();
  // Stores the entries the folder's files left to store, in one write.
  void StoreFolderEntries(const std::string &folder);

  TConfiguration config_;
  TListingView &view_;
  int threads_;
  std::shared_ptr<TWatchProgress> watched_;
  std::string root_;
  TEntriesSeen rootEntries_;
  std::vector<TResource> DirList;
  std::size_t DirIndex = 0;
  TItemBatch FileItems;
  TItemBatch DirItems;
  std::vector<TItemBatch> handOvers_;  // whole batches not yet sent
  int handedFiles_ = 0;                // the counts when the last of them was made
  int handedDirs_ = 0;
  int FileCount = 0;
  int DirCount = 0;
  std::vector<std::pair<uint64_t, uint64_t>> visited_;  // device and inode of scanned folders
  std::vector<platform::MountPoint> mounts_;             // read when a flat listing starts
  std::ofstream log_;
  std::mutex leftOutLock_;  // guards leftOut_, counted by the identifying threads
  TLeftOut leftOut_;
  std::mutex toStoreLock_;               // guards toStore_, filled by the identifying threads
  std::vector<TEntryToStore> toStore_;  // of the folder being scanned
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  TSyncChannel channel_;
  std::thread thread_;
};

// Queued changes of the shown folder.
enum TFileOptype { opCreate = 0, opDelete = 1, opUpdate = 2 };

struct TFileOperation {
  TFileOptype typ;
  std::string name;  // the entry's full path, never cut
};

class TListFileOperation {
public:
  // listing: the listing worker to wait for (may be null); it must outlive
  // this worker.
  TListFileOperation(const TConfiguration &config, TListingView &view, const TListFileInfoThread *listing);
  ~TListFileOperation();
  TListFileOperation(const TListFileOperation &) = delete;
  TListFileOperation &operator=(const TListFileOperation &) = delete;

  void AddOperation(TFileOptype op, const std::string &name);
  bool GetMakeVisible();
  void SetMakeVisible(bool value);
  // True while it removes a folder node from the folder tree.
  std::atomic<bool> Busy{false};

private:
  void Execute();
  void Create(const std::string &name);
  // A file closed after writing: its item made anew refreshes the listed one.
  void Update(const std::string &name);
  // A file item made anew from the entry's status, without storing anything;
  // null when the entry is gone or is no file.
  std::unique_ptr<TResourceItem> FileItemAnew(const TFileStats &stats, bool crc);
  // An entry of the folder is gone; when it was the folder's description
  // file, the rows whose entries went with it are refreshed.
  void Deleted(const std::string &name);
  // The folder's description file changed: the items whose entries differ
  // from the ones last seen are refreshed.
  void EntriesChanged(const std::string &folder);
  // The description file of folder, read once for the files created in it
  // while it stays unchanged.
  TExtDescription &FolderDescription(const std::string &folder);
  // Writes the entries of the files identified since the last write, in
  // one write of their folder's description file.
  void StorePending();
  bool Sync(const std::function<void()> &step);

  TConfiguration config_;
  TListingView &view_;
  const TListFileInfoThread *listing_;
  std::deque<TFileOperation> Queue;
  bool MakeVisible = true;
  struct TFolderDescription;
  std::unique_ptr<TFolderDescription> folderDescription_;
  // Per folder the entries of its description file as last seen.
  std::map<std::string, TEntriesSeen> entriesSeen_;
  // With "extract" on: the entries still to store, all of one folder.
  std::string pendingFolder_;
  std::vector<TEntryToStore> pending_;
  std::condition_variable queued_;
  std::atomic<bool> terminated_{false};
  TSyncChannel channel_;
  std::thread thread_;
};

}  // namespace qiv
