#include "qiv/common/fileops.h"

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <tuple>

#include "common/dos.h"
#include "common/files.h"
#include "common/system.h"
#include "filelib/metadata/propsntfs.h"
#include "filelib/metadata/qiv.h"
#include "platform/file.h"
#include "platform/folderlock.h"
#include "platform/fs.h"
#include "platform/fsops.h"
#include "platform/replace.h"
#include "platform/trash.h"
#include "platform/xattr.h"

namespace qiv {

namespace {

using platform::NodeInfo;
using platform::NodeKind;

// ---- Paths -----------------------------------------------------------------

std::string Unquoted(const std::string &s)
{
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
    return s.substr(1, s.size() - 2);
  return s;
}

std::string WithoutTrailingSlash(std::string path)
{
  if (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

std::string FolderOf(const std::string &path)
{
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string &path)
{
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string &folder, const std::string &name)
{
  return folder == "/" ? "/" + name : folder + "/" + name;
}

bool Exists(const std::string &path)
{
  NodeInfo info;
  return platform::StatNode(path, false, info) == 0;
}

// Tells which name of a folder is its description file: the one the store
// reads (by its exact name, else by any letter case). Another file whose name
// differs from it only in case is an ordinary file. The folder is looked at
// only when a name could be it.
class DescriptionFileName {
public:
  explicit DescriptionFileName(std::string folder) : folder_(std::move(folder)) {}

  bool Is(const std::string &name)
  {
    if (CompareNames(name, DESCRIPTION_FILE_NAME) != 0)
      return false;
    if (!found_) {
      TExtDescription description(folder_, false, true);
      found_ = description.StreamInit ? NameOf(description.DescriptionFilename) : std::string();
    }
    return name == *found_;
  }

private:
  std::string folder_;
  std::optional<std::string> found_;
};

// True when path is folder itself or lies below it, links resolved.
bool InsideOf(const std::string &path, const std::string &folder)
{
  std::string p, f;
  if (platform::CanonicalPath(path, p) != 0 || platform::CanonicalPath(folder, f) != 0)
    return false;
  return p == f || (p.size() > f.size() && p.compare(0, f.size(), f) == 0 && (f == "/" || p[f.size()] == '/'));
}

bool SameNode(const NodeInfo &a, const NodeInfo &b) { return a.dev == b.dev && a.ino == b.ino; }

// True when the two paths name one folder.
bool SameFolder(const std::string &a, const std::string &b)
{
  NodeInfo x, y;
  if (platform::StatNode(a, true, x) != 0 || platform::StatNode(b, true, y) != 0)
    return a == b;
  return SameNode(x, y);
}

// ---- Description entries -----------------------------------------------------

// An entry that follows its copied file to another folder.
struct EntryMove {
  std::string from;  // the name in the source folder
  std::string to;    // the name in the target folder
  std::string path;  // the item's path, named when its entry stays behind
  // The item's success is told (progress with folder and flag) once its
  // entry is settled.
  bool progress = false;
  std::string folder;
  bool flag = false;
};

EntryMove Moved(const std::string &from, const std::string &to, const std::string &path)
{
  EntryMove move;
  move.from = from;
  move.to = to;
  move.path = path;
  return move;
}

// The ERR_* code of a description file that could not be written (one
// whose group its new file could not keep is one this user may not write).
int StoreError(const TExtDescription &store)
{
  switch (store.WriteErrno) {
  case EACCES:
  case EPERM:
  case EROFS:
  case platform::GROUP_NOT_KEPT:
    return ERR_ACCES;
  case ENOSPC:
  case EDQUOT:
  case EFBIG:
    return ERR_NOSPC;
  default:
    return ERR_IO;
  }
}

// Why an erased item's entry stayed: StoreError's code, told apart further
// where the user's remedy differs.
int StayedError(const TExtDescription &store)
{
  switch (store.WriteErrno) {
  case EROFS:
    return ERR_ROFS;
  case EFBIG:
    return ERR_FBIG;
  case EWOULDBLOCK:
    return ERR_HELD;
  default:
    return StoreError(store);
  }
}

// What a file is copied for: a copy of its own, or a move to another
// volume, which is flushed to the disk before its source goes, never leaves
// the source's property set behind, and keeps the source's owner and group
// where permitted.
enum class CopyFor { Copy, Move };

// Where the entries that a copy or move writes into a target folder come
// from, which decides who may open a description file it makes there.
struct Origin {
  std::string folder;  // the source folder
  bool whole = false;  // the target folder was made by this copy or move of the source folder
  CopyFor purpose = CopyFor::Copy;
};

// Gives fd, the description file that a copy or move makes in the folder
// to for entries from origin, who may open the description file they came
// from, never more: for a folder made whole, that file's access list and
// mode as cp -a keeps them (for a move its owner and group first, where
// permitted, as mv keeps them); in a folder that was there, its list and
// mode narrowed to the mode a new file of that folder gets
// (platform::CopyAccessNoWider): the entries were kept from whoever that
// file shut out. 0 or a -errno (-ENOENT where the source folder has no
// description file any more).
int GiveDescriptionAccess(const Origin &origin, const std::string &to, int fd)
{
  const TExtDescription source(origin.folder, false, true);
  if (!source.StreamInit)
    return -ENOENT;
  const std::string &file = source.DescriptionFilename;
  if (!origin.whole)
    return platform::CopyAccessNoWider(file, fd, to);
  NodeInfo info;
  if (int err = platform::StatNode(file, true, info); err != 0)
    return -err;
  uint32_t mode = info.mode & 0777;
  if (origin.purpose == CopyFor::Move) {
    mode = info.mode;
    if (int err = platform::GiveOwner(fd, info.uid, info.gid, mode); err != 0)
      return -err;
  }
  return platform::CopyAccess(file, fd, mode);
}

// Has the description object of the target folder to, written for entries
// from origin, give a description file it makes the access of theirs.
void GiveAccessOfOrigin(TExtDescription &target, const std::string &to, const Origin &origin)
{
  target.MadeFileAccess = [origin, to](int fd) { return GiveDescriptionAccess(origin, to, fd); };
}

// Writes a description object; ERR_OK or why it could not.
int Commit(TExtDescription &store)
{
  store.status = 0;
  store.Done();
  return store.status == 0 ? ERR_OK : StoreError(store);
}

// Copies the entries of moves from the description file of folder from to
// that of folder to (made whole by the copy: its description file, made
// here, has the access of from's as cp -a keeps it), each folder's file
// read once and only the target's written (so only one folder's lock is
// held). Answers for each move ERR_OK, or why its entry could not follow.
std::vector<int> CarryEntries(const std::string &from, const std::string &to, std::vector<EntryMove> &moves, bool whole)
{
  if (moves.empty())
    return {};
  TExtDescription source(from, true, true);
  TExtDescription target(to, true, false);
  GiveAccessOfOrigin(target, to, {from, whole, CopyFor::Copy});
  std::vector<int> codes(moves.size(), ERR_OK);
  std::vector<bool> carried(moves.size(), false);
  for (std::size_t i = 0; i < moves.size(); ++i) {
    std::string raw;
    source.GetCarriedDescription(DescriptionEntryName(moves[i].from), raw);
    if (raw.empty())
      continue;
    target.DeleteEntry(DescriptionEntryName(moves[i].to));
    target.status = 0;
    target.SetCarriedDescription(DescriptionEntryName(moves[i].to), raw);
    carried[i] = target.status == 0;
    if (!carried[i])
      codes[i] = ERR_INVAL;  // too long under its new name
  }
  if (int code = Commit(target); code != ERR_OK) {
    for (std::size_t i = 0; i < moves.size(); ++i)
      if (carried[i])
        codes[i] = code;
  }
  return codes;
}

// ---- One operation's state ----------------------------------------------------

class Operation {
public:
  Operation(const tfileopoverwritecallback &ovwrcall, const terrorcallback &errorcallback,
            const tprogresscallback &progresscallback, void *param)
      : ovwrcall_(ovwrcall), errorcallback_(errorcallback), progresscallback_(progresscallback), param_(param)
  {
  }

  // Reports an error; false (and the operation stops) unless the callback
  // asks to go on.
  bool Report(const std::string &name, int code)
  {
    ++errors_;
    if (!errorcallback_ || !errorcallback_(name, code, param_))
      stopped_ = true;
    return !stopped_;
  }
  void Progress(const std::string &src, const std::string &dst, bool flag)
  {
    if (progresscallback_)
      progresscallback_(src, dst, flag, param_);
  }
  // True when the existing target may be replaced. After "all" no further
  // question is asked; an answer the caller did not define means no.
  bool MayReplace(const std::string &target, bool afile)
  {
    if (!ovwrcall_)
      return true;
    int answer = ovwrcall_(target, afile, param_);
    if (answer == OVERWRITE_ALL)
      ovwrcall_ = nullptr;
    return answer == OVERWRITE_ALL || answer == OVERWRITE_YES;
  }
  void Stop() { stopped_ = true; }
  bool Stopped() const { return stopped_; }
  int Errors() const { return errors_; }

private:
  tfileopoverwritecallback ovwrcall_;
  const terrorcallback &errorcallback_;
  const tprogresscallback &progresscallback_;
  void *param_;
  bool stopped_ = false;
  int errors_ = 0;
};

// What became of one item.
// Waiting: a file whose copy is filled waits for its folder's flush
// (FlushBatch) to take its target's place or to have its source erased.
enum class Outcome { Done, Skipped, Failed, Waiting };

struct ItemResult {
  Outcome outcome = Outcome::Done;
  int code = ERR_OK;
  std::string name;  // the name the error concerns
};

ItemResult Failure(const std::string &name, int code) { return {Outcome::Failed, code, name}; }

ItemResult FailureErrno(const std::string &name, int err)
{
  return err == 0 ? ItemResult{} : Failure(name, ErrorFromErrno(err));
}

// The failure of filling a copy or making a folder for one, where ENOTSUP
// is an access list the target's file system cannot keep (CopyAccess,
// CopyFolderAccess).
ItemResult AccessFailure(const std::string &name, int err)
{
  return err == ENOTSUP ? Failure(name, ERR_NOACL) : FailureErrno(name, err);
}

std::function<void(const std::string &)> &StepHook()
{
  static std::function<void(const std::string &)> hook;
  return hook;
}

void Step(const char *step)
{
  if (StepHook())
    StepHook()(step);
}

// Takes the lock of path when it is a regular file (kind), so that a rewrite
// of the file (a save of its title) neither runs while an operation moves,
// renames or erases it nor puts a new file back under its old name after.
// 0, or why the lock was not had. A file's lock comes after every folder's:
// a description file is written before it is taken or after it is let go,
// unless the folder's lock was taken first.
int LockRegularFile(const std::string &path, NodeKind kind, std::optional<platform::FileLock> &lock)
{
  if (kind != NodeKind::Regular)
    return 0;
  lock.emplace(path);
  return lock->Held() ? 0 : lock->Error();
}

// Takes the locks a move of source (of kind) onto the existing target holds
// while it replaces target: the source's and the target's, each when it is
// a regular file (target's link followed, as a copy onto it writes the file
// it names), so that a save of either, which holds its lock, runs before or
// after the move, never in between. The two are taken in the order of their
// devices and inodes; where a save replaced a file meanwhile and turned the
// order round, both are let go and taken again. 0, or why they were not had.
int LockSourceAndTarget(const std::string &source, NodeKind kind, const std::string &target,
                        std::optional<platform::FileLock> &first, std::optional<platform::FileLock> &second)
{
  const auto deadline = std::chrono::steady_clock::now() + platform::LockWait();
  for (;;) {
    NodeInfo from, onto;
    if (platform::StatNode(target, true, onto) != 0 || onto.kind != NodeKind::Regular)
      return LockRegularFile(source, kind, first);
    if (kind != NodeKind::Regular)
      return LockRegularFile(target, NodeKind::Regular, first);
    platform::StatNode(source, false, from);
    const bool targetfirst = std::tie(onto.dev, onto.ino) < std::tie(from.dev, from.ino);
    first.emplace(targetfirst ? target : source);
    if (!first->Held())
      return first->Error();
    second.emplace(targetfirst ? source : target);
    if (second->Held())
      return 0;
    const int err = second->Error();
    second.reset();
    first.reset();
    if (err != EDEADLK)
      return err;
    if (std::chrono::steady_clock::now() >= deadline)
      return EWOULDBLOCK;
  }
}

// Copies the entries of the items done from folder from to folder to (made
// whole by the copy), then tells each item's outcome: the item whose entry
// could not follow is reported with the store's error, the others' progress
// is told.
void SettleEntries(const std::string &from, const std::string &to, std::vector<EntryMove> &moves, Operation &op,
                   bool whole)
{
  std::vector<int> codes = CarryEntries(from, to, moves, whole);
  for (std::size_t i = 0; i < moves.size(); ++i) {
    if (codes[i] != ERR_OK)
      op.Report(moves[i].path, ERR_ENTRYSTAYED | codes[i]);
    else if (moves[i].progress)
      op.Progress(moves[i].path, moves[i].folder, moves[i].flag);
  }
}

// Reports each of names (files of folder named like a temporary file of
// ours, which a copy or move of the folder left out) that is still there:
// a save's own temporary file is gone once the save ends, a user's file of
// that shape stays and is never left out in silence.
// Answers whether one was still there.
bool ReportLeftOut(const std::string &folder, const std::vector<std::string> &names, Operation &op)
{
  bool left = false;
  for (const std::string &name : names) {
    if (!Exists(Join(folder, name)))
      continue;
    left = true;
    if (!op.Stopped())
      op.Report(Join(folder, name), ERR_TEMPNAME);
  }
  return left;
}

// ---- Copying ---------------------------------------------------------------------

// Where a copy is written: the target itself, or the file a link in the
// target's place points to. existing tells whether that file is there.
struct CopyTarget {
  std::string path;
  bool existing = false;
  NodeInfo node;  // what is there
};

// Finds out where the copy of source goes and whether it may go there.
ItemResult PrepareTarget(const std::string &target, const NodeInfo &source, bool asked, Operation &op,
                         CopyTarget &place)
{
  place.path = target;
  NodeInfo node;
  int err = platform::StatNode(target, false, node);
  if (err == ENOENT)
    return {};
  if (err == 0 && node.kind == NodeKind::Symlink) {
    err = platform::StatNode(target, true, node);
    bool exists = false;
    if (err == 0)
      err = -platform::ResolveLink(target, place.path, exists);
    else if (err == ENOENT)
      err = 0;  // a dangling link is replaced itself
  }
  if (err != 0)
    return FailureErrno(target, err);
  if (SameNode(node, source))
    return Failure(target, ERR_INVAL);
  if (node.kind == NodeKind::Directory)
    return Failure(target, ERR_EXIST);
  if (node.kind == NodeKind::Special)
    return Failure(target, ERR_NOTSUP);
  place.existing = true;
  place.node = node;
  if (!asked && !op.MayReplace(target, true))
    return {Outcome::Skipped, ERR_OK, target};
  return {};
}

// Puts the filled copy temp in the place of the target; flush tells who
// flushes it (a copy to a free name is flushed by nobody: it replaces
// nothing and erases nothing). check, when given, is the last step before
// the copy takes the place: false puts nothing there (ESTALE). A name
// another file took meanwhile is EEXIST.
int PlaceCopy(platform::TempFile &temp, const CopyTarget &place, uint32_t mode, CopyFor purpose, platform::Flush flush,
              const platform::StillTarget &check)
{
  NodeInfo node;
  const bool link = place.existing && platform::StatNode(place.path, false, node) == 0 &&
                    node.kind == NodeKind::Symlink;
  // A dangling link in the target's place is replaced itself: nothing of it
  // is lost that the user did not agree to replace.
  if (link) {
    if (check && !check())
      return ESTALE;
    if (int err = platform::RemoveFile(place.path); err != 0)
      return err;
  }
  if (!place.existing || link) {
    const int rc = -temp.Place(std::string(), check, platform::UserAttributes::OfTemp, std::nullopt, flush);
    return rc == ESTALE ? EEXIST : rc;
  }
  if (platform::StatNode(place.path, false, node) != 0 || node.kind != NodeKind::Regular)
    return EEXIST;
  // A save of the replaced file, which holds its lock, ends before the
  // copy takes its place, or starts after and reads the copy: it never
  // puts the old content back over it.
  platform::FileLock lock(place.path);
  if (!lock.Held())
    return lock.Error();
  // A copy's permissions, access list and user attributes (its property
  // set among them) are the source's: none of the replaced file's describes
  // the new content. The replaced file's owner goes to a copy; a move's has
  // its source's, as mv keeps it.
  if (purpose == CopyFor::Move)
    return -temp.Place(std::string(), check, platform::UserAttributes::AllOfTemp, std::nullopt, flush);
  if (int rc = temp.Place(std::string(), check, platform::UserAttributes::OfTemp, std::nullopt, flush); rc != 0)
    return -rc;
  platform::SetPathMode(place.path, mode);
  return 0;
}

// Why the property set is among the attributes a target refused (an errno
// value), or 0: the target's file system may refuse any other without a word.
int PropertySetRefusal(const std::vector<platform::AttributeRefusal> &refused)
{
  for (const platform::AttributeRefusal &refusal : refused) {
    if (refusal.name != PROPS_XATTR_NAME)
      continue;
    // A set larger than one attribute of the target takes: it does not fit.
    return refusal.error == -E2BIG ? ENOSPC : -refusal.error;
  }
  return 0;
}

// Gives the copy open on out the user attributes of source. The target's
// file system may refuse any of them without a word, except the property
// set: answers 0, or why that did not follow (an errno value).
int CarryAttributes(const std::string &source, int out)
{
  std::vector<platform::AttributeRefusal> refused;
  if (int rc = platform::CopyUserAttributes(source, out, refused); rc != 0)
    return -rc;  // the source's set, if any, is unknown: said as not carried
  return PropertySetRefusal(refused);
}

// Gives the folder target, made by a copy or move, the user attributes of
// the folder source, as CarryAttributes gives a file's: 0, or why the
// property set did not follow.
int CarryFolderAttributes(const std::string &source, const std::string &target)
{
  int fd = -1;
  if (int err = platform::OpenFolder(target, fd); err != 0)
    return err;
  const int propset = CarryAttributes(source, fd);
  platform::CloseFile(fd);
  return propset;
}

// Fills the copy open on out from source open on in, and closes in: the
// data, the source's permissions, access list and user attributes, and for a
// move the source's owner and group where permitted (given first, while the
// copy is its writer's alone; a set-id bit only with the owner or group it
// belongs to) and its times. The copy stays open until it takes its place; a
// duplicate's close tells the write error that a network file system tells
// only when a descriptor of the file is closed. Answers 0 or the errno that
// stopped it; propset receives why the property set did not follow (0: it
// did, or there is none).
int FillCopy(const std::string &source, int in, const NodeInfo &info, int out, CopyFor purpose, int &propset)
{
  platform::IoResult copied = platform::CopyFileData(in, out, info.size);
  platform::CloseFile(in);
  int err = copied.error;
  if (err == 0 && copied.count < static_cast<std::size_t>(info.size))
    err = EIO;  // the source shrank or failed while it was read
  uint32_t mode = info.mode & 0777;
  if (err == 0 && purpose == CopyFor::Move) {
    mode = info.mode;
    err = platform::GiveOwner(out, info.uid, info.gid, mode);
  }
  if (err == 0)
    err = -platform::CopyAccess(source, out, mode);
  if (err == 0)
    propset = CarryAttributes(source, out);
  if (err == 0 && purpose == CopyFor::Move)
    err = platform::SetDescriptorTimes(out, info);
  if (err == 0) {
    const int dup = platform::DuplicateFile(out);
    err = dup < 0 ? -dup : -platform::CloseFile(dup);
  }
  return err;
}

// What an item is told once its copy waiting in a batch is done or failed.
using Finished = std::function<void(const ItemResult &)>;

// Whether path still names the file source was when it was opened to be
// copied (info): the same file, size, modification and change time. A write,
// a new attribute or mode, or a file put in its place meanwhile is seen.
bool StillAsCopied(const std::string &path, const NodeInfo &info)
{
  NodeInfo now;
  return platform::StatNode(path, false, now) == 0 && SameNode(now, info) && now.size == info.size &&
         now.modified.sec == info.modified.sec && now.modified.nsec == info.modified.nsec &&
         now.changed.sec == info.changed.sec && now.changed.nsec == info.changed.nsec;
}

// Puts the filled copy of source (info, as it was opened to be copied) in
// the place of the target, as PlaceCopy does; a failure is said by name. For
// a move, the source is looked at as the last step before: one that is no
// longer the file as copied replaces nothing (a file at the target is never
// given up for a copy of data its source no longer holds), and answers
// ERR_CHANGED by its own name.
ItemResult PlaceCopyOf(const std::string &source, const NodeInfo &info, CopyFor purpose, platform::TempFile &temp,
                       const CopyTarget &place, platform::Flush flush, const std::string &name)
{
  bool changed = false;
  platform::StillTarget check;
  if (purpose == CopyFor::Move)
    check = [&] {
      changed = !StillAsCopied(source, info);
      return !changed;
    };
  const int err = PlaceCopy(temp, place, info.mode & 0777, purpose, flush, check);
  return changed ? Failure(source, ERR_CHANGED) : FailureErrno(name, err);
}

// Removes the copy a move placed under path (copy: its look when it was
// filled), unless another file has the name by now.
void TakeBackCopy(const std::string &path, const platform::FileAsRead &copy)
{
  platform::FileAsRead now;
  if (copy.exists && platform::LookAsRead(path, now) == 0 && now.exists && now.device == copy.device &&
      now.inode == copy.inode)
    platform::RemoveFile(path);
}

// Erases the source of a move whose copy is in place and on the disk, while
// the source is still the file as copied (info). A source another program
// changed since the last look before its copy took its place (PlaceCopyOf)
// stays and is reported with ERR_CHANGED; its copy is taken back where it
// took a free name, so the file is not left in two places; a copy that
// replaced a file stays, as the old file is gone by then.
ItemResult EraseSource(const std::string &source, const NodeInfo &info, const CopyTarget &place,
                       const platform::FileAsRead &copy)
{
  if (StillAsCopied(source, info))
    return FailureErrno(source, platform::RemoveFile(source));
  if (!place.existing)
    TakeBackCopy(place.path, copy);
  return Failure(source, ERR_CHANGED);
}

// A test's answer in place of the result of a batch's flush (0: none).
std::atomic<int> &FlushResultForTests()
{
  static std::atomic<int> result{0};
  return result;
}

// A file whose copy is filled and waits in its folder's batch. The copy has
// no name until it takes its place, so a batch ended at any moment leaves
// none of its copies behind.
struct Waiting {
  std::string source;
  CopyTarget place;
  NodeInfo info;  // the source as it was opened to be copied
  CopyFor purpose = CopyFor::Copy;
  std::unique_ptr<platform::TempFile> temp;
  platform::FileAsRead copy;  // the copy, once placed
  // A move's source lock, held until the source is erased.
  std::unique_ptr<std::optional<platform::FileLock>> lock;
  Finished finished;
};

// The files of one folder whose copies are filled first and flushed to the
// disk together, rather than one by one: a move to another volume (to a
// name that is free) and a copy onto an existing file. No target is
// replaced and no source erased before the data is on the disk: a copy
// onto a file takes its place once flushed; a move's copies take their new
// names (no file replaced), are flushed with them, and only then are their
// sources erased, each while it is still the file as copied. A write-back
// error fails the whole batch: nothing is replaced, no source is erased, and
// the copies are dropped. Ended at any moment, each file is whole at its
// source or at its target (or at both, which a move run again ends), and no
// copy is left without its name. Taken in a folder's order; flushed when its
// folder's items are done, before a folder is entered, when a lock could not
// be waited for, and every MAX_WAITING files.
class Batch {
public:
  // Each waiting file keeps two descriptors, a move's one more for its lock.
  static constexpr std::size_t MAX_WAITING = 128;

  Batch() = default;
  Batch(const Batch &) = delete;
  Batch &operator=(const Batch &) = delete;
  ~Batch();

  bool Empty() const { return waiting_.empty(); }
  bool Full() const { return waiting_.size() >= MAX_WAITING; }
  void Add(Waiting item);

  // Flushes, places and erases what waits, and tells each item its outcome.
  // Answers the first failure of all its flushes so far, or a result of Done.
  ItemResult Flush(Operation &op);

private:
  void Tell(Waiting &item, const ItemResult &result);
  int Sync();
  void EndSyncs();

  std::vector<Waiting> waiting_;
  // Per file system, a descriptor opened before any of the batch's copies
  // there was filled: Linux tells a flush through it every write-back error
  // recorded since it was opened.
  std::vector<std::pair<uint64_t, int>> syncs_;
  int syncerror_ = 0;  // no such descriptor could be had
  ItemResult first_;
};

void Batch::Add(Waiting item)
{
  platform::FileAsRead look;
  const int fd = item.temp->Descriptor();
  if (int rc = platform::LookAsRead(fd, look); rc != 0) {
    syncerror_ = -rc;
  } else if (std::none_of(syncs_.begin(), syncs_.end(), [&](const auto &s) { return s.first == look.device; })) {
    // A duplicate of the first copy's descriptor, which was opened before
    // that copy (and every later one) was filled.
    const int dup = platform::DuplicateFile(fd);
    if (dup < 0)
      syncerror_ = -dup;
    else
      syncs_.emplace_back(look.device, dup);
  }
  waiting_.push_back(std::move(item));
}

// Flushes the file systems of the batch's copies: 0 or the first error.
int Batch::Sync()
{
  int err = syncerror_;
  for (const auto &[device, fd] : syncs_)
    if (int rc = platform::SyncFileSystemOf(fd); rc != 0 && err == 0)
      err = rc;
  if (int result = FlushResultForTests(); result != 0 && err == 0)
    err = result;
  return err;
}

void Batch::EndSyncs()
{
  for (const auto &sync : syncs_)
    platform::CloseFile(sync.second);
  syncs_.clear();
  syncerror_ = 0;
}

// Tells item its outcome and lets go of its source and of a copy not placed.
void Batch::Tell(Waiting &item, const ItemResult &result)
{
  if (result.outcome == Outcome::Failed && first_.outcome == Outcome::Done)
    first_ = result;
  item.temp.reset();
  item.lock.reset();
  item.finished(result);
}

ItemResult Batch::Flush(Operation &op)
{
  std::vector<Waiting> items = std::move(waiting_);
  waiting_.clear();
  if (items.empty())
    return first_;
  // A file is replaced only by a copy that is on the disk.
  const bool replacing = std::any_of(items.begin(), items.end(), [](const Waiting &w) { return w.place.existing; });
  const int err = replacing ? Sync() : 0;
  if (replacing)
    Step("copies flushed");
  std::vector<Waiting *> moved;
  for (Waiting &item : items) {
    ItemResult result;
    if (op.Stopped()) {
      result = {Outcome::Skipped, ERR_OK, item.source};
    } else if (err != 0 && item.place.existing) {
      result = FailureErrno(item.source, err);
    } else {
      if (platform::LookAsRead(item.temp->Descriptor(), item.copy) != 0)
        item.copy = {};
      result = PlaceCopyOf(item.source, item.info, item.purpose, *item.temp, item.place,
                           platform::Flush::DoneByCaller, item.place.path);
    }
    if (result.outcome == Outcome::Done && item.purpose == CopyFor::Move)
      moved.push_back(&item);
    else
      Tell(item, result);
  }
  if (moved.empty()) {
    EndSyncs();
    return first_;
  }
  // No source goes before its copy is on the disk under its new name; where
  // that flush fails, the copies are taken back and the sources stay.
  const int flushed = Sync();
  EndSyncs();
  Step("copies flushed");
  for (Waiting *item : moved) {
    if (flushed != 0) {
      TakeBackCopy(item->place.path, item->copy);
      Tell(*item, FailureErrno(item->source, flushed));
    } else {
      Tell(*item, EraseSource(item->source, item->info, item->place, item->copy));
    }
  }
  return first_;
}

// The copies that never reached their flush (an operation that ended
// without one) go with their temporary files.
Batch::~Batch() { EndSyncs(); }

// Whether the regular file target (there) holds what a copy of the regular
// file source (info) holds: the same size, permissions, access list, user
// attributes and data, and with times the same modification time, which a move's copy
// keeps. So is a copy an earlier run of the same copy or move placed before
// it was ended.
bool IsCopyOf(const std::string &target, const NodeInfo &there, const std::string &source, const NodeInfo &info,
              bool times)
{
  if (there.size != info.size || (there.mode & 0777) != (info.mode & 0777))
    return false;
  if (times && (there.modified.sec != info.modified.sec || there.modified.nsec != info.modified.nsec))
    return false;
  platform::UserAttributeValues mine, theirs;
  if (platform::ReadUserAttributes(source, mine) != 0 || platform::ReadUserAttributes(target, theirs) != 0 ||
      mine != theirs || !platform::SameAccessLists(source, target))
    return false;
  int a = -1, b = -1;
  NodeInfo ia, ib;
  if (platform::OpenSourceFile(source, a, ia) != 0)
    return false;
  if (platform::OpenSourceFile(target, b, ib) != 0) {
    platform::CloseFile(a);
    return false;
  }
  bool same = ia.size == ib.size;
  std::vector<char> x(1 << 16), y(1 << 16);
  while (same) {
    const platform::IoResult rx = platform::ReadFile(a, x.data(), x.size());
    const platform::IoResult ry = platform::ReadFile(b, y.data(), y.size());
    same = rx.error == 0 && ry.error == 0 && rx.count == ry.count && std::equal(x.begin(), x.begin() + rx.count, y.begin());
    if (rx.count < x.size())
      break;
  }
  platform::CloseFile(a);
  platform::CloseFile(b);
  return same;
}

// Whether there, a file that holds what a move's copy of the file info
// would, has the owner that copy gets: the source's, or, where this process
// could not give it that, its own. So a file another user put there is
// never taken for that copy.
bool OwnedAsMoved(const NodeInfo &there, const NodeInfo &info)
{
  return there.uid == info.uid || there.uid == platform::EffectiveUser();
}

// Copies the regular file source to target. The source is opened first;
// the data goes to a new file beside the target, nameless where the file
// system allows, which takes the target's place only when whole. A copy
// whose property set could not follow is made and said; a move's is not
// made (the new file goes, the source and the target stay as they were) and
// is said. A move's source is erased once its copy is in place and on the
// disk, while it is still the file as copied.
//
// Given waiting, a move to a free name and a copy onto an existing file
// are filled for a batch (Outcome::Waiting): waiting receives the copy,
// which the caller adds to its batch. Where new files must have a name from
// the start, each takes its place at once instead, so that no more than
// the one being filled is ever left behind.
ItemResult CopyFileTo(const std::string &source, const std::string &target, bool asked, CopyFor purpose, Operation &op,
                      Waiting *waiting = nullptr)
{
  int in = -1;
  NodeInfo info;
  if (int err = platform::OpenSourceFile(source, in, info); err != 0)
    return FailureErrno(source, err);
  CopyTarget place;
  ItemResult result = PrepareTarget(target, info, asked, op, place);
  // A read-only target that already holds what the copy would is the
  // copy an earlier run of it placed: nothing is left to do.
  const bool done = result.outcome == Outcome::Done && purpose == CopyFor::Copy && place.existing &&
                    (place.node.mode & 0222) == 0 && IsCopyOf(place.path, place.node, source, info, false);
  std::unique_ptr<platform::TempFile> temp;
  if (result.outcome == Outcome::Done && !done) {
    temp = std::make_unique<platform::TempFile>(place.path, 0600);
    if (temp->Descriptor() < 0)
      result = FailureErrno(target, -temp->Descriptor());
  }
  if (result.outcome != Outcome::Done || done) {
    platform::CloseFile(in);
    return result;
  }
  const bool waits = waiting != nullptr && !temp->Named() && (purpose == CopyFor::Move) != place.existing;
  int propset = 0;
  result = AccessFailure(source, FillCopy(source, in, info, temp->Descriptor(), purpose, propset));
  const int lost = ERR_PROPSETSTAYED | ErrorFromErrno(propset);
  if (result.outcome == Outcome::Done && propset != 0 && purpose == CopyFor::Move)
    result = Failure(source, lost);
  if (result.outcome == Outcome::Done) {
    Step("copy written");
    if (waits) {
      *waiting = {source, place, info, purpose, std::move(temp), {}, {}, {}};
      result.outcome = Outcome::Waiting;
    } else {
      platform::FileAsRead copy;
      if (platform::LookAsRead(temp->Descriptor(), copy) != 0)
        copy = {};
      // A copy to a free name replaces and erases nothing: nobody waits for its flush.
      const bool flushed = purpose == CopyFor::Move || place.existing;
      result = PlaceCopyOf(source, info, purpose, *temp, place,
                           flushed ? platform::Flush::Here : platform::Flush::DoneByCaller, target);
      if (result.outcome == Outcome::Done && purpose == CopyFor::Move)
        result = EraseSource(source, info, place, copy);
    }
  }
  // Said here, with the file's own name also inside a folder: a copy made
  // without its set, or a move that its set kept from happening.
  if (propset != 0 && (result.outcome != Outcome::Failed || result.code == lost))
    op.Report(source, lost);
  return result;
}

// Copies the symbolic link source (the link itself) to target. For a move,
// owner is the source link as looked at: the new link takes its owner and
// group where permitted (as mv keeps them) before it takes its name.
ItemResult CopyLinkTo(const std::string &source, const std::string &target, bool asked, Operation &op,
                      const NodeInfo *owner = nullptr)
{
  std::string linktarget;
  if (int err = platform::ReadSymlink(source, linktarget); err != 0)
    return FailureErrno(source, err);
  NodeInfo self, there;
  const bool free = platform::StatNode(target, false, there) != 0;
  if (free && owner == nullptr)
    return FailureErrno(target, platform::CreateSymlink(linktarget, target));
  if (!free) {
    platform::StatNode(source, false, self);
    if (SameNode(self, there))
      return Failure(target, ERR_INVAL);
    if (there.kind == NodeKind::Directory)
      return Failure(target, ERR_EXIST);
    if (!asked && !op.MayReplace(target, true))
      return {Outcome::Skipped, ERR_OK, target};
  }
  std::string temp;
  if (int err = platform::CreateUniqueSymlink(linktarget, target, temp); err != 0)
    return FailureErrno(target, err);
  if (owner != nullptr)
    (void)platform::GiveLinkOwner(temp, owner->uid, owner->gid);
  if (int err = free ? platform::RenameNoReplace(temp, target) : platform::RenameReplacing(temp, target); err != 0) {
    platform::RemoveFile(temp);
    return FailureErrno(target, err);
  }
  return {};
}

void CopyItem(const std::string &source, const std::string &folder, const std::string &target, bool targetisfolder,
              Operation &op, std::vector<EntryMove> &entries, Batch &batch,
              std::optional<NodeKind> kind = std::nullopt);

// Makes the folder target for a copy or move of the folder source (info):
// made its maker's alone, it takes for a move the source's owner and group
// where permitted (as mv keeps them), then the source's access list and
// default list (or none where the source has none, whatever its parent's
// default list gives it), then the source's permissions with the owner's
// read, write and search bits while it is filled, so that one left by an
// operation ended midway has them, and nobody the final folder refuses can
// ever open it. mode receives the permissions it takes once filled: the
// source's, without a set-id bit whose owner or group it could not take. A
// folder that cannot take them is removed again: ENOTSUP.
int MakeFolderFor(const std::string &source, const NodeInfo &info, const std::string &target, CopyFor purpose,
                  uint32_t &mode)
{
  mode = info.mode & 07777;
  if (int err = platform::CreateFolder(target, 0700); err != 0)
    return err;
  int fd = -1;
  int err = platform::SetPathMode(target, 0700);
  if (err == 0)
    err = platform::OpenFolder(target, fd);
  if (err == 0) {
    if (purpose == CopyFor::Move)
      err = platform::GiveOwner(fd, info.uid, info.gid, mode);
    if (err == 0)
      err = -platform::CopyFolderAccess(source, fd, mode | 0700);
    platform::CloseFile(fd);
  }
  if (err != 0)
    platform::RemoveFolder(target);
  return err;
}

// Copies the contents of folder source into the existing folder target
// (made for them when made).
void CopyFolderContents(const std::string &source, const std::string &target, Operation &op, bool made)
{
  std::vector<platform::ListedEntry> items;
  if (int err = platform::ListFolder(source, items); err != 0) {
    op.Report(source, ErrorFromErrno(err));
    return;
  }
  DescriptionFileName description(source);
  std::vector<EntryMove> entries;
  std::vector<std::string> leftout;
  Batch batch;
  for (const platform::ListedEntry &item : items) {
    if (op.Stopped())
      break;
    if (platform::IsTempFileName(item.name))
      leftout.push_back(item.name);
    else if (!description.Is(item.name))
      CopyItem(Join(source, item.name), target, Join(target, item.name), true, op, entries, batch,
               item.kindknown ? std::optional(item.kind) : std::nullopt);
  }
  (void)batch.Flush(op);
  SettleEntries(source, target, entries, op, made);
  ReportLeftOut(source, leftout, op);
}

// Copies the folder source as target: an existing folder takes the contents
// when the user agrees, a new one is made with the source's user attributes
// (a property set it cannot take is said, and the copy goes on without it)
// and takes the source's permissions once filled.
ItemResult CopyFolderTo(const std::string &source, const NodeInfo &info, const std::string &target,
                        Operation &op)
{
  NodeInfo there;
  bool created = false;
  uint32_t mode = info.mode;
  if (platform::StatNode(target, true, there) == 0) {
    if (there.kind != NodeKind::Directory)
      return Failure(target, ERR_EXIST);
    if (!op.MayReplace(target, false)) {
      op.Report(target, ERR_PERM);
      op.Stop();
      return {Outcome::Failed, ERR_PERM, target};
    }
  } else {
    if (int err = MakeFolderFor(source, info, target, CopyFor::Copy, mode); err == ENOTSUP) {
      // Its access cannot go there: this folder is not copied, the others are.
      op.Report(source, ERR_NOACL);
      return Failure(source, ERR_NOACL);
    } else if (err != 0) {
      ItemResult failed = FailureErrno(target, err);
      op.Report(target, failed.code);
      op.Stop();
      return failed;
    }
    created = true;
    if (int propset = CarryFolderAttributes(source, target); propset != 0)
      op.Report(source, ERR_PROPSETSTAYED | ErrorFromErrno(propset));
  }
  CopyFolderContents(source, target, op, created);
  if (created)
    platform::SetPathMode(target, mode);
  return {};
}

// Tells what became of a copied item (reported: something was said of it
// already): a failure not yet said is reported, a copy's description entry
// is noted in entries, and its progress is told once that entry is settled.
void CopyFinished(const ItemResult &result, bool reported, const std::string &source, const std::string &folder,
                  const std::string &target, bool targetisfolder, Operation &op, std::vector<EntryMove> &entries)
{
  if (result.outcome == Outcome::Failed && !reported)
    op.Report(result.name, result.code);
  if (result.outcome == Outcome::Done) {
    Step("item copied");
    entries.push_back(Moved(NameOf(source), NameOf(target), source));
    entries.back().progress = !reported;
    entries.back().folder = folder;
    entries.back().flag = !targetisfolder;
  }
}

// Copies one entry of any kind to target (in folder); kind, when the folder
// listing told it, spares a look at the source. A copy onto an existing
// file waits in batch for its folder's flush. Errors are reported here; a
// copied entry's description entry is noted in entries, and its progress is
// told once that entry is settled.
void CopyItem(const std::string &source, const std::string &folder, const std::string &target, bool targetisfolder,
              Operation &op, std::vector<EntryMove> &entries, Batch &batch, std::optional<NodeKind> kind)
{
  int errors = op.Errors();
  NodeInfo info;
  info.kind = kind.value_or(NodeKind::Directory);
  ItemResult result;
  Waiting waiting;
  int err = info.kind == NodeKind::Directory ? platform::StatNode(source, false, info) : 0;
  if (err != 0)
    result = FailureErrno(source, err);
  else if (info.kind == NodeKind::Directory)
    result = CopyFolderTo(source, info, target, op);
  else if (info.kind == NodeKind::Symlink)
    result = CopyLinkTo(source, target, false, op);
  else if (info.kind == NodeKind::Regular)
    result = CopyFileTo(source, target, false, CopyFor::Copy, op, &waiting);
  else
    result = Failure(source, ERR_NOTSUP);
  const bool reported = op.Errors() != errors;
  Finished finished = [=, &op, &entries](const ItemResult &late) {
    CopyFinished(late, reported, source, folder, target, targetisfolder, op, entries);
  };
  if (result.outcome != Outcome::Waiting) {
    finished(result);
    return;
  }
  waiting.finished = std::move(finished);
  batch.Add(std::move(waiting));
  if (batch.Full())
    (void)batch.Flush(op);
}

// ---- Moving ------------------------------------------------------------------------

// One item a move takes from one folder to another, with its description
// entry, which is written at the target before the item goes and removed
// from the source after.
struct MovePlan {
  std::string source, target;  // the item's paths
  std::string raw;             // its entry at the source (empty: none)
  std::string previous;        // the target's entry of its name before the move wrote there
  bool written = false;        // the target holds raw
  bool made = false;           // the write of raw made the target's description file
  bool keeptarget = false;     // never over another entry the target has (ERR_EXIST)
  int code = ERR_OK;           // why the entry could not follow
  bool moved = false;
  bool settled = false;  // its entry left the source, or it had none to leave
  std::string edit;      // its entry at the source as last read there
  // An item refused before anything is done: its report, and whether the
  // move stops there.
  int refused = ERR_OK;
  std::string refusedname;
  bool stops = false;
  // The item's success is told (progress with folder) once its entry is
  // settled.
  bool progress = false;
  std::string folder;
};

MovePlan Planned(const std::string &source, const std::string &target)
{
  MovePlan plan;
  plan.source = source;
  plan.target = target;
  return plan;
}

// The names of the items of plans, at their targets or at their sources:
// files of that folder for a description object, whether they are there
// yet or still, so that a case twin's entry is never taken for one of them.
std::vector<std::string> ItemNames(const std::vector<MovePlan *> &plans, bool targets)
{
  std::vector<std::string> names;
  for (const MovePlan *plan : plans)
    names.push_back(NameOf(targets ? plan->target : plan->source));
  return names;
}

std::vector<std::string> ItemNames(std::vector<MovePlan> &plans, bool targets)
{
  std::vector<MovePlan *> all;
  for (MovePlan &plan : plans)
    all.push_back(&plan);
  return ItemNames(all, targets);
}

// Writes the entries of plans, from origin, into the description file of
// folder to, in one write under its lock (the only lock held meanwhile). An
// entry the target cannot take keeps its item's code.
void WriteAhead(const std::string &to, const std::vector<MovePlan *> &plans, const Origin &origin)
{
  if (plans.empty())
    return;
  TExtDescription target(to, true, false);
  GiveAccessOfOrigin(target, to, origin);
  target.CountedFiles = ItemNames(plans, true);
  std::vector<MovePlan *> pending;
  for (MovePlan *plan : plans) {
    const std::string name = DescriptionEntryName(NameOf(plan->target));
    target.GetCarriedDescription(name, plan->previous);
    if (plan->previous == plan->raw) {
      plan->written = true;  // an earlier, interrupted move wrote it
      continue;
    }
    if (plan->keeptarget && !plan->previous.empty()) {
      plan->code = ERR_EXIST;
      continue;
    }
    target.DeleteEntry(name);
    target.status = 0;
    target.SetCarriedDescription(name, plan->raw);
    if (target.status == 0) {
      pending.push_back(plan);
      continue;
    }
    // Too long under its new name: the target keeps what it had.
    plan->code = ERR_INVAL;
    if (!plan->previous.empty())
      target.SetCarriedDescription(name, plan->previous);
  }
  const bool made = !target.StreamInit;
  int code = Commit(target);
  for (MovePlan *plan : pending) {
    plan->written = code == ERR_OK;
    plan->made = plan->written && made;
    plan->code = code;
  }
}

// Reads the source entries of plans (folder from) and writes at folder to
// (made whole for them when whole) those of the items not there yet; an
// item whose target exists is written on its own once the user let it
// replace the target.
void WriteAheadAll(const std::string &from, const std::string &to, std::vector<MovePlan> &plans, bool whole)
{
  {
    TExtDescription source(from, true, true);
    source.CountedFiles = ItemNames(plans, false);
    for (MovePlan &plan : plans)
      if (plan.refused == ERR_OK)
        source.GetCarriedDescription(DescriptionEntryName(NameOf(plan.source)), plan.raw);
  }
  std::vector<MovePlan *> ahead;
  for (MovePlan &plan : plans)
    if (!plan.raw.empty() && !Exists(plan.target))
      ahead.push_back(&plan);
  WriteAhead(to, ahead, {from, whole, CopyFor::Move});
  Step("target entries");
}

// Writes the entry of one item at its target, unless it is there already or
// could not be written.
void WriteAheadOne(MovePlan &plan)
{
  if (!plan.raw.empty() && !plan.written && plan.code == ERR_OK)
    WriteAhead(FolderOf(plan.target), {&plan}, {FolderOf(plan.source), false, CopyFor::Move});
}

// Takes back from folder to the entries written ahead for items that did not
// go, unless another writer changed them since. A description file that the
// move made for them goes too when nothing else was written in it.
void TakeBack(const std::string &to, std::vector<MovePlan> &plans)
{
  auto back = [](const MovePlan &p) { return p.written && !p.moved && p.previous != p.raw; };
  if (std::none_of(plans.begin(), plans.end(), back))
    return;
  TExtDescription target(to, true, false);
  target.CountedFiles = ItemNames(plans, true);
  target.RemoveWhenEmpty = std::any_of(plans.begin(), plans.end(), [](const MovePlan &p) { return p.made; });
  for (const MovePlan &plan : plans) {
    if (!back(plan))
      continue;
    const std::string name = DescriptionEntryName(NameOf(plan.target));
    std::string now;
    target.GetCarriedDescription(name, now);
    if (now != plan.raw)
      continue;
    target.DeleteEntry(name);
    if (!plan.previous.empty())
      target.SetCarriedDescription(name, plan.previous);
  }
  (void)Commit(target);
}

// Writes at folder to the entries edited at the source while their items
// moved (plan->edit, empty: cleared), each over the entry the move put
// there (plan->raw), which then becomes the edit. One that finds another
// entry there (written at the target meanwhile) keeps it, and its item gets
// ERR_EXIST; one the target cannot take, the store's code.
void CarryEdits(const std::string &to, const std::vector<MovePlan *> &edited, const Origin &origin)
{
  TExtDescription target(to, true, false);
  GiveAccessOfOrigin(target, to, origin);
  target.CountedFiles = ItemNames(edited, true);
  std::vector<MovePlan *> written;
  for (MovePlan *plan : edited) {
    const std::string name = DescriptionEntryName(NameOf(plan->target));
    std::string now;
    target.GetCarriedDescription(name, now);
    if (now != plan->raw && !plan->raw.empty()) {
      plan->code = ERR_EXIST;
      continue;
    }
    target.DeleteEntry(name);
    target.status = 0;
    if (!plan->edit.empty())
      target.SetCarriedDescription(name, plan->edit);
    if (target.status != 0) {
      plan->code = ERR_INVAL;  // too long under its new name
      if (!now.empty())
        target.SetCarriedDescription(name, now);
      continue;
    }
    written.push_back(plan);
  }
  const int code = Commit(target);
  for (MovePlan *plan : written) {
    if (code != ERR_OK) {
      plan->code = code;
      continue;
    }
    plan->raw = plan->edit;
    plan->written = true;
  }
}

// Removes from folder from the entries of the items that went, now that
// their target holds them. Each is read anew under the folder's lock: one
// edited (or cleared, or given) meanwhile goes to the target first, and
// leaves the source only once written there, read anew again. An entry the
// source cannot drop, or whose edit the target cannot take, gives its item
// the store's code. whole: to was made for what from held.
void RemoveFromSource(const std::string &from, const std::string &to, std::vector<MovePlan> &plans, bool whole)
{
  // In one folder, a name that only changes its letter case was rewritten
  // in place.
  const bool same = SameFolder(from, to);
  auto leaving = [same](const MovePlan &p) {
    return p.moved && !p.settled && p.code == ERR_OK && (p.written || p.raw.empty()) &&
           !(same && CompareNames(NameOf(p.source), NameOf(p.target)) == 0);
  };
  // Another writer that edits an entry again and again while it is carried
  // is not waited for without end.
  constexpr int ROUNDS = 8;
  for (int round = 0; round < ROUNDS; ++round) {
    if (std::none_of(plans.begin(), plans.end(), leaving))
      return;
    std::vector<MovePlan *> removed, edited;
    TExtDescription source(from, true, false);
    source.CountedFiles = ItemNames(plans, false);
    for (MovePlan &plan : plans) {
      if (!leaving(plan))
        continue;
      // Only the entry that went: with the file gone, its name may now find
      // the entry of a file whose name differs only in letter case.
      const std::string name = DescriptionEntryName(NameOf(plan.source));
      source.GetCarriedDescription(name, plan.edit);
      if (plan.edit != plan.raw) {
        edited.push_back(&plan);
        continue;
      }
      plan.settled = true;
      if (!plan.raw.empty()) {
        source.DeleteEntry(name);
        removed.push_back(&plan);
      }
    }
    if (int code = removed.empty() ? ERR_OK : Commit(source); code != ERR_OK)
      for (MovePlan *plan : removed)
        plan->code = code;
    source.Done();  // its lock goes before the target's is taken
    if (edited.empty())
      return;
    CarryEdits(to, edited, {from, whole, CopyFor::Move});
  }
  for (MovePlan &plan : plans)
    if (leaving(plan))
      plan.code = ERR_IO;
}

// After the items of plans moved from folder from to folder to (or did not):
// an entry written ahead for an item that did not go is taken back, the
// entries of those that went leave the source, and each item's outcome is
// told: an item whose entry stayed behind is reported, the others' progress
// is told (whole: to was made for what from held). Answers the first such
// report, or a result of Done.
ItemResult SettleMoves(const std::string &from, const std::string &to, std::vector<MovePlan> &plans,
                       Operation &op, bool whole)
{
  TakeBack(to, plans);
  RemoveFromSource(from, to, plans, whole);
  Step("source entries");
  ItemResult first;
  for (const MovePlan &plan : plans) {
    if (!plan.moved)
      continue;
    if (plan.code != ERR_OK) {
      op.Report(plan.source, ERR_ENTRYSTAYED | plan.code);
      if (first.outcome == Outcome::Done)
        first = Failure(plan.source, ERR_ENTRYSTAYED | plan.code);
    } else if (plan.progress) {
      op.Progress(plan.source, plan.folder, false);
    }
  }
  return first;
}

// True when folder holds an entry named name, or one whose name differs only
// in letter case (which the entry also names); listing is the folder's.
bool HoldsName(const std::string &folder, const std::vector<platform::ListedEntry> &listing,
               const std::string &name)
{
  return Exists(Join(folder, name)) || std::any_of(listing.begin(), listing.end(), [&](const auto &e) {
           return CompareNames(e.name, name) == 0;
         });
}

// The entries left in the description file of folder source once all its
// items went to target: those of files an earlier, interrupted move took
// there go to target (never over an entry the target has: that one stays
// and is reported with ERR_EXIST); an entry whose file is in neither folder
// is not carried (whole: target was made for what source held). Answers
// the first report, or a result of Done.
ItemResult CarryLeftEntries(const std::string &source, const std::string &target, Operation &op, bool whole)
{
  std::vector<platform::ListedEntry> listing;
  platform::ListFolder(target, listing);
  std::vector<MovePlan> left;
  {
    TExtDescription description(source, true, true);
    for (int32_t i = 0; i < description.NameTable.Count(); ++i) {
      const TNames &entry = *description.NameTable.At(i);
      std::string raw = CarriedDescription(entry);
      if (raw.empty() || platform::IsTempFileName(entry.FileName) || !HoldsName(target, listing, entry.FileName))
        continue;
      left.push_back(Planned(Join(source, entry.FileName), Join(target, entry.FileName)));
      left.back().raw = std::move(raw);
      left.back().keeptarget = true;
    }
  }
  std::vector<MovePlan *> carry;
  for (MovePlan &plan : left)
    carry.push_back(&plan);
  WriteAhead(target, carry, {source, whole, CopyFor::Move});
  ItemResult first;
  for (MovePlan &plan : left) {
    plan.moved = plan.written;  // the source may drop it
    if (plan.code == ERR_OK)
      continue;
    const int code = plan.code == ERR_EXIST ? ERR_EXIST : ERR_ENTRYSTAYED | plan.code;
    op.Report(plan.source, code);
    if (first.outcome == Outcome::Done)
      first = Failure(plan.source, code);
  }
  // The source folder stays for the entry the target could not take; it
  // keeps no entry the target holds.
  if (first.outcome != Outcome::Done)
    RemoveFromSource(source, target, left, whole);
  return first;
}

ItemResult MoveItem(MovePlan &plan, Operation &op, Batch &batch);

// The name a failed move of plan's item is said by: the item's, or for a
// source that changed meanwhile that file's.
const std::string &ReportedName(const ItemResult &result, const MovePlan &plan)
{
  return result.code == ERR_CHANGED ? result.name : plan.source;
}

// Gives the folder target, into which a move took what the folder source
// held, the user attributes of source that it lacks; its own stay. ERR_OK
// when source may go; else ERR_PROPSETSTAYED added to ERR_EXIST where target
// holds one of them with another value (its own property set, say), or to
// why the property set could not go there. Another attribute that target's
// file system refuses is left behind, as a copy leaves it.
int MergeFolderAttributes(const std::string &source, const std::string &target)
{
  int fd = -1;
  if (int err = platform::OpenFolder(target, fd); err != 0)
    return ERR_PROPSETSTAYED | ErrorFromErrno(err);
  std::vector<std::string> differing;
  std::vector<platform::AttributeRefusal> refused;
  const int rc = platform::AddMissingUserAttributes(source, fd, differing, refused);
  platform::CloseFile(fd);
  if (rc != 0)
    return ERR_PROPSETSTAYED | ErrorFromErrno(-rc);  // the source's set, if any, is unknown
  if (!differing.empty())
    return ERR_PROPSETSTAYED | ERR_EXIST;
  const int refusal = PropertySetRefusal(refused);
  return refusal == 0 ? ERR_OK : ERR_PROPSETSTAYED | ErrorFromErrno(refusal);
}

// Moves what folder source holds into the existing folder target; source is
// removed when nothing of it is left behind: every item moved, every entry
// of its description file written at the target, and its user attributes
// there (MergeFolderAttributes). An item that cannot go, or an entry or
// attribute that cannot follow, is reported here by its own name, and the
// other items still go; the folder then stays, with the items, entries and
// attributes it keeps. A temporary file of ours in it (of a save under way)
// is not moved, and keeps the folder where it is. made: target was made for
// this move.
ItemResult MergeFolder(const std::string &source, const std::string &target, Operation &op, bool made)
{
  std::vector<platform::ListedEntry> items;
  if (int err = platform::ListFolder(source, items); err != 0)
    return FailureErrno(source, err);
  DescriptionFileName description(source);
  std::vector<MovePlan> plans;
  std::vector<std::string> leftout;
  for (const platform::ListedEntry &entry : items) {
    if (platform::IsTempFileName(entry.name))
      leftout.push_back(entry.name);
    else if (!description.Is(entry.name))
      plans.push_back(Planned(Join(source, entry.name), Join(target, entry.name)));
  }
  WriteAheadAll(source, target, plans, made);
  ItemResult result;
  bool complete = true;
  Batch batch;
  for (MovePlan &plan : plans) {
    if (op.Stopped())
      break;
    const int errors = op.Errors();
    ItemResult item = MoveItem(plan, op, batch);
    if (item.outcome == Outcome::Failed) {
      // Said by its own name, as each file of the batch is: one said
      // already (a folder inside, a property set) is not said again. The
      // folder stays for it; the others still go, as a selection's do.
      if (op.Errors() == errors)
        op.Report(ReportedName(item, plan), item.code);
      if (result.outcome == Outcome::Done)
        result = item;
      continue;
    }
    complete = complete && item.outcome != Outcome::Skipped;
  }
  if (ItemResult late = batch.Flush(op); late.outcome == Outcome::Failed && result.outcome == Outcome::Done)
    result = late;
  ItemResult carried = SettleMoves(source, target, plans, op, made);
  // A folder that keeps such a file stays, and is not said to be moved.
  const bool leftone = ReportLeftOut(source, leftout, op);
  complete = complete && !leftone;
  if (result.outcome == Outcome::Done && carried.outcome == Outcome::Done && complete)
    carried = CarryLeftEntries(source, target, op, made);
  if (result.outcome == Outcome::Done && carried.outcome == Outcome::Done && complete) {
    if (const int code = MergeFolderAttributes(source, target); code != ERR_OK) {
      op.Report(source, code);
      carried = Failure(source, code);
    }
  }
  if (result.outcome != Outcome::Done)
    return result;
  if (carried.outcome != Outcome::Done)
    return op.Stopped() ? carried : ItemResult{Outcome::Skipped, carried.code, carried.name};
  if (!complete)
    return leftone ? ItemResult{Outcome::Skipped, ERR_TEMPNAME, source} : result;
  // What is left is the description file, whose entries are all at the target.
  if (platform::ListFolder(source, items) == 0 &&
      std::all_of(items.begin(), items.end(), [&](const auto &e) { return description.Is(e.name); })) {
    for (const platform::ListedEntry &entry : items)
      platform::RemoveFile(Join(source, entry.name));
    platform::RemoveFolder(source);
  }
  return result;
}

// Makes the folder target for a move of the folder source (of info) to
// another volume, with the source's owner, group and user attributes; mode
// receives the permissions it takes once filled (MakeFolderFor). A folder
// whose property set the target refuses is not made: it stays where it is,
// said here.
ItemResult MakeMovedFolder(const std::string &source, const NodeInfo &info, const std::string &target, Operation &op,
                           uint32_t &mode)
{
  if (int err = MakeFolderFor(source, info, target, CopyFor::Move, mode); err != 0)
    return err == ENOTSUP ? AccessFailure(source, err) : FailureErrno(target, err);
  const int propset = CarryFolderAttributes(source, target);
  if (propset == 0)
    return {};
  platform::RemoveFolder(target);
  const int lost = ERR_PROPSETSTAYED | ErrorFromErrno(propset);
  op.Report(source, lost);
  return Failure(source, lost);
}

// Moves source to another volume: a copy that is flushed to the disk before
// the source is removed, with the source's times (a folder made for it gets
// them once filled); a file or folder whose property set the target refuses
// stays where it is. A file going to a free name waits in waiting for its
// folder's batch (Outcome::Waiting).
ItemResult MoveAcross(const std::string &source, const NodeInfo &info, const std::string &target, bool existing,
                      Operation &op, Waiting &waiting)
{
  ItemResult result;
  switch (info.kind) {
  case NodeKind::Regular:
    result = CopyFileTo(source, target, existing, CopyFor::Move, op, &waiting);
    break;
  case NodeKind::Symlink:
    result = CopyLinkTo(source, target, existing, op, &info);
    if (result.outcome == Outcome::Done) {
      platform::SetNodeTimes(target, info);
      result = FailureErrno(source, platform::RemoveFile(source));
    }
    break;
  case NodeKind::Directory: {
    uint32_t mode = info.mode;
    if (!existing) {
      if (result = MakeMovedFolder(source, info, target, op, mode); result.outcome != Outcome::Done)
        return result;
    }
    result = MergeFolder(source, target, op, !existing);
    if (!existing) {
      platform::SetPathMode(target, mode);
      platform::SetNodeTimes(target, info);
    }
    return result;
  }
  case NodeKind::Special:
    return Failure(source, ERR_NOTSUP);
  }
  return result;
}

// Whether the description file of target's folder holds no entry for
// target, or raw (its source's entry, which a move writes ahead).
bool HoldsNoOtherEntry(const std::string &target, const std::string &raw)
{
  TExtDescription description(FolderOf(target), true, true);
  std::string there;
  description.GetCarriedDescription(DescriptionEntryName(NameOf(target)), there);
  return there.empty() || there == raw;
}

// Ends a move to another volume whose copy an earlier run of it placed as
// target before it was ended (IsCopyOf): once that copy is on the disk, the
// source is erased while it is still the file the copy was compared with
// (info).
ItemResult ErasePlacedSource(const std::string &source, const NodeInfo &info, const std::string &target)
{
  if (int err = platform::SyncFileSystem(FolderOf(target)); err != 0)
    return FailureErrno(source, err);
  CopyTarget place;
  place.path = target;
  place.existing = true;  // it is no copy of this run's to take back
  return EraseSource(source, info, place, {});
}

// Moves source to target, replacing target when existing (the user let
// it), holding the lock of a regular file while it goes and of the regular
// file it replaces. A file whose copy waits in batch keeps its lock there
// until its source is erased; where a lock cannot be waited for while the
// batch holds others, the batch is flushed first.
ItemResult MoveOnto(const std::string &source, const NodeInfo &info, const std::string &target, bool existing,
                    bool placed, Operation &op, Batch &batch, Finished finished)
{
  if (placed) {
    std::optional<platform::FileLock> lock;
    int err = LockRegularFile(source, info.kind, lock);
    if (err == EDEADLK && !batch.Empty()) {
      (void)batch.Flush(op);
      err = LockRegularFile(source, info.kind, lock);
    }
    if (err != 0)
      return FailureErrno(source, err);
    return ErasePlacedSource(source, info, target);
  }
  if (existing)
    (void)batch.Flush(op);  // two locks are taken in their order, none held besides
  auto lock = std::make_unique<std::optional<platform::FileLock>>();
  std::optional<platform::FileLock> onto;
  auto take = [&] {
    return existing ? LockSourceAndTarget(source, info.kind, target, *lock, onto)
                    : LockRegularFile(source, info.kind, *lock);
  };
  int err = take();
  if (err == EDEADLK && !batch.Empty()) {
    (void)batch.Flush(op);
    err = take();
  }
  if (err != 0)
    return FailureErrno(source, err);
  err = existing ? platform::RenameReplacing(source, target) : platform::RenameNoReplace(source, target);
  if (err != EXDEV) {
    const bool targets = existing ? err == EACCES : err == EEXIST;
    return FailureErrno(targets ? target : source, err);
  }
  Waiting waiting;
  ItemResult result = MoveAcross(source, info, target, existing, op, waiting);
  if (result.outcome == Outcome::Waiting) {
    waiting.lock = std::move(lock);
    waiting.finished = std::move(finished);
    batch.Add(std::move(waiting));
    if (batch.Full())
      (void)batch.Flush(op);
  }
  return result;
}

// Tells what became of a moved file that waited in a batch: a move done is
// noted in plan, a failure reported by the file's own name, also inside a
// folder, so that every file a batch leaves at its source is said.
void MoveFinished(const ItemResult &result, MovePlan &plan, Operation &op)
{
  plan.moved = result.outcome == Outcome::Done;
  if (plan.moved)
    Step("item moved");
  else if (result.outcome == Outcome::Failed)
    op.Report(plan.source, result.code);
}

// Moves one item of any kind to its target, its entry written there first;
// a file going to another volume may wait in batch, and its failure there is
// reported by its name. Answers a failure not waited for unreported. A
// folder is entered once the batch is flushed.
ItemResult MoveItem(MovePlan &plan, Operation &op, Batch &batch)
{
  const std::string &source = plan.source;
  const std::string &target = plan.target;
  NodeInfo info;
  if (int err = platform::StatNode(source, false, info); err != 0)
    return FailureErrno(source, err);
  if (info.kind == NodeKind::Special)
    return Failure(source, ERR_NOTSUP);
  if (source == target)
    return Failure(source, ERR_SAME);
  if (info.kind == NodeKind::Directory && InsideOf(FolderOf(target), source))
    return Failure(source, ERR_INVAL);

  NodeInfo there;
  const bool existing = platform::StatNode(target, false, there) == 0;
  bool targetisfolder = false;
  bool placed = false;
  if (existing) {
    NodeInfo followed;
    targetisfolder = platform::StatNode(target, true, followed) == 0 && followed.kind == NodeKind::Directory;
    if (SameNode(info, there) || (info.kind != NodeKind::Symlink && SameNode(info, followed)))
      return Failure(source, ERR_INVAL);
    if ((info.kind == NodeKind::Directory) != targetisfolder)
      return Failure(target, ERR_EXIST);
    // The copy an earlier, ended run of this move placed on another volume
    // replaces nothing of the user's: the move just ends. That run wrote the
    // entry ahead, so a target whose entry is another than the source's
    // (also one where the source has none) is the user's own, as is one
    // whose data, attributes or access differ: those go only when the user
    // lets them. Its entry is never written over once looked at.
    placed = info.kind == NodeKind::Regular && there.kind == NodeKind::Regular && info.dev != there.dev &&
             OwnedAsMoved(there, info) && IsCopyOf(target, there, source, info, true) &&
             HoldsNoOtherEntry(target, plan.raw);
    plan.keeptarget = placed;
    if (!placed && !op.MayReplace(target, !targetisfolder))
      return targetisfolder ? Failure(target, ERR_PERM) : ItemResult{Outcome::Skipped, ERR_OK, target};
  }
  WriteAheadOne(plan);
  if (info.kind == NodeKind::Directory)
    (void)batch.Flush(op);
  Finished finished = [&plan, &op](const ItemResult &late) { MoveFinished(late, plan, op); };
  ItemResult result =
      targetisfolder ? MergeFolder(source, target, op, false) : MoveOnto(source, info, target, existing, placed, op, batch, finished);
  if (result.outcome != Outcome::Waiting)
    plan.moved = result.outcome == Outcome::Done;
  if (plan.moved)
    Step("item moved");
  return result;
}

// ---- Shared steps of copy and move --------------------------------------------------

// The destination of a copy or move: expanded, without a trailing '/', and
// what it is.
struct Destination {
  std::string path;
  bool exists = false;
  bool folder = false;
  bool meantfolder = false;  // it was given with a trailing '/'
};

Destination ExamineDestination(const std::string &dst)
{
  Destination d;
  const std::string given = Unquoted(dst);
  d.meantfolder = given.size() > 1 && given.back() == '/';
  d.path = WithoutTrailingSlash(FExpand(given));
  NodeInfo info;
  d.exists = platform::StatNode(d.path, true, info) == 0;
  d.folder = d.exists && info.kind == NodeKind::Directory;
  return d;
}

// A destination meant as a folder (given with a trailing '/', as the
// explorer pastes into the folder it shows) that is no folder is refused
// with its path, before anything is made: a folder gone meanwhile never
// turns into a file or folder of its name. ERR_OK, or ERR_NOENT for a
// missing one, ERR_DSTNOTDIR for another kind.
int RefusedDestination(const Destination &d)
{
  if (!d.meantfolder || d.folder)
    return ERR_OK;
  return d.exists ? ERR_DSTNOTDIR : ERR_NOENT;
}

// True when the folder source would go into its own subtree.
bool IntoOwnSubtree(const Destination &d, const std::string &source)
{
  return InsideOf(d.exists ? d.path : FolderOf(d.path), source);
}

// Makes the destination a folder for a folder source, as it is missing:
// ERR_OK, or the code to report with the destination's path.
int MakeFolderDestination(Destination &d)
{
  if (!d.exists) {
    if (int err = platform::CreateFolder(d.path, 0777); err != 0)
      return ErrorFromErrno(err);
    d.exists = d.folder = true;
  }
  return d.folder ? ERR_OK : ERR_INVAL;
}

// As MakeFolderDestination, reporting a failure, which stops the operation.
bool EnsureFolderDestination(Destination &d, Operation &op)
{
  if (int code = MakeFolderDestination(d); code != ERR_OK) {
    op.Report(d.path, code);
    op.Stop();
    return false;
  }
  return true;
}

// The items of a move, in turn, each with its target or the report that
// refuses it; the list ends at a refusal that stops the move.
std::vector<MovePlan> PlanMoves(const std::vector<std::string> &list, Destination &d)
{
  std::vector<MovePlan> plans;
  for (const std::string &source : list) {
    plans.push_back(Planned(source, d.folder ? Join(d.path, NameOf(source)) : d.path));
    MovePlan &plan = plans.back();
    NodeInfo info;
    bool folder = platform::StatNode(source, false, info) == 0 && info.kind == NodeKind::Directory;
    if (folder && IntoOwnSubtree(d, source)) {
      plan.refused = ERR_INVAL;
      plan.refusedname = source;
      continue;
    }
    int code = folder ? MakeFolderDestination(d) : ERR_OK;
    if (code == ERR_OK && !d.folder && list.size() > 1)
      code = ERR_DSTNOTDIR;
    if (code != ERR_OK) {
      plan.refused = code;
      plan.refusedname = d.path;
      plan.stops = true;
      break;
    }
    plan.target = d.folder ? Join(d.path, NameOf(source)) : d.path;
    plan.progress = true;
    plan.folder = d.path;
  }
  return plans;
}

}  // namespace

int ErrorFromErrno(int err)
{
  switch (err) {
  case 0:
    return ERR_OK;
  case ENOENT:
  case ENOTDIR:
    return ERR_NOENT;
  case EEXIST:
  case ENOTEMPTY:
    return ERR_EXIST;
  case EINVAL:
  case EISDIR:
  case ENAMETOOLONG:
  case ELOOP:
    return ERR_INVAL;
  case EACCES:
    return ERR_ACCES;
  case ENOSPC:
  case EDQUOT:
  case EFBIG:
    return ERR_NOSPC;
  case EPERM:
  case EROFS:
  case EBUSY:
    return ERR_PERM;
  case ENOTSUP:
  case EXDEV:
  case ENXIO:
    return ERR_NOTSUP;
  default:
    return ERR_IO;
  }
}

bool AddFiles(const std::string &s, std::vector<std::string> &FileCollection,
              const terrorcallback &errorcallback, bool ignoreqiv, void *param)
{
  std::string name = s;
  if (!Exists(name)) {
    // An opening quote without its closing one names nothing.
    if (!name.empty() && name.front() == '"' && (name.size() < 2 || name.back() != '"'))
      return true;
    name = Unquoted(name);
  }
  if (name.empty())
    return errorcallback ? errorcallback(name, ERR_NOENT, param) : true;
  std::string full = WithoutTrailingSlash(FExpand(name));
  std::string folder = FolderOf(full);
  std::string pattern = NameOf(full);
  DescriptionFileName description(folder);
  auto wanted = [&](const std::string &entry) { return !entry.empty() && !(ignoreqiv && description.Is(entry)); };
  // A temporary file of ours is never a file a copy or move names by a
  // wildcard (it is one only by its exact name).
  auto matched = [&](const std::string &entry) {
    return wanted(entry) && !(ignoreqiv && platform::IsTempFileName(entry));
  };
  std::size_t before = FileCollection.size();
  int missing = ERR_NOENT;
  bool leftout = false;  // a temporary file matched, and was said
  if (Exists(full) || !platform::HasWildcards(pattern)) {
    if (Exists(full) && wanted(pattern))
      FileCollection.push_back(full);
    else if (Exists(full) && !pattern.empty())
      missing = ERR_DESCFILE;  // its entries go with their files
  } else {
    std::vector<platform::ListedEntry> items;
    if (platform::ListFolder(folder, items) == 0) {
      std::sort(items.begin(), items.end(),
                [](const auto &x, const auto &y) { return platform::SearchOrder(x.name, y.name); });
      for (const platform::ListedEntry &entry : items) {
        if (!platform::MatchWildcard(pattern, entry.name))
          continue;
        if (matched(entry.name))
          FileCollection.push_back(Join(folder, entry.name));
        else if (ignoreqiv && platform::IsTempFileName(entry.name) && errorcallback) {
          leftout = true;
          if (!errorcallback(Join(folder, entry.name), ERR_TEMPNAME, param))
            return false;
        }
      }
    }
  }
  if (FileCollection.size() == before && !leftout && errorcallback && !errorcallback(name, missing, param))
    return false;
  return true;
}

void ResourceCopy(const std::string &src, const std::string &dst, const tfileopoverwritecallback &ovwrcall,
                  const terrorcallback &errorcallback, const tprogresscallback &progresscallback,
                  void *param, bool recursive)
{
  std::vector<std::string> list;
  if (!AddFiles(src, list, errorcallback, true, param))
    return;
  Operation op(ovwrcall, errorcallback, progresscallback, param);
  if (src == dst) {
    op.Report(std::string(), ERR_SAME);
    return;
  }
  Destination d = ExamineDestination(dst);
  if (int code = RefusedDestination(d); code != ERR_OK) {
    op.Report(d.path, code);
    return;
  }
  std::vector<EntryMove> entries;
  Batch batch;
  for (const std::string &source : list) {
    if (op.Stopped())
      break;
    NodeInfo info;
    if (int err = platform::StatNode(source, false, info); err != 0) {
      op.Report(source, ErrorFromErrno(err));
      continue;
    }
    if (info.kind == NodeKind::Directory) {
      if (!recursive) {
        op.Report(source, ERR_INVAL);
        continue;
      }
      std::string target = Join(d.path, NameOf(source));
      if (target == source) {
        op.Report(source, ERR_SAME);
        continue;
      }
      if (IntoOwnSubtree(d, source)) {
        op.Report(source, ERR_INVAL);
        continue;
      }
      if (!EnsureFolderDestination(d, op))
        break;
      CopyItem(source, d.path, target, true, op, entries, batch);
      continue;
    }
    if (!d.folder && list.size() > 1) {
      op.Report(d.path, ERR_DSTNOTDIR);
      break;
    }
    CopyItem(source, d.path, d.folder ? Join(d.path, NameOf(source)) : d.path, d.folder, op, entries, batch);
  }
  (void)batch.Flush(op);
  if (!list.empty())
    SettleEntries(FolderOf(list.front()), d.folder ? d.path : FolderOf(d.path), entries, op, false);
}

void ResourceMove(const std::string &src, const std::string &dst, const tfileopoverwritecallback &ovwrcall,
                  const terrorcallback &errorcallback, const tprogresscallback &progresscallback,
                  void *param)
{
  std::vector<std::string> list;
  if (!AddFiles(src, list, errorcallback, true, param))
    return;
  Operation op(ovwrcall, errorcallback, progresscallback, param);
  if (src == dst) {
    op.Report(std::string(), ERR_SAME);
    return;
  }
  if (list.empty())
    return;
  Destination d = ExamineDestination(dst);
  if (int code = RefusedDestination(d); code != ERR_OK) {
    op.Report(d.path, code);
    return;
  }
  std::vector<MovePlan> plans = PlanMoves(list, d);
  const std::string from = FolderOf(list.front());
  const std::string to = d.folder ? d.path : FolderOf(d.path);
  WriteAheadAll(from, to, plans, false);
  Batch batch;
  for (MovePlan &plan : plans) {
    if (op.Stopped())
      break;
    if (plan.refused != ERR_OK) {
      op.Report(plan.refusedname, plan.refused);
      if (plan.stops)
        op.Stop();
      continue;
    }
    int errors = op.Errors();
    ItemResult result = MoveItem(plan, op, batch);
    if (result.outcome == Outcome::Failed && op.Errors() == errors)
      op.Report(ReportedName(result, plan), result.code);
  }
  (void)batch.Flush(op);
  SettleMoves(from, to, plans, op, false);
}

void SetFileOpStepHook(std::function<void(const std::string &step)> hook) { StepHook() = std::move(hook); }

void SetBatchFlushResultForTests(int err) { FlushResultForTests() = err; }

namespace {

// The entry of a file being renamed within its folder.
struct RenamedEntry {
  std::string from, to;  // the old and the new name
  // One file answers to both names: a new letter case on a volume that
  // ignores case, where both names find one entry.
  bool newcase = false;
  NodeInfo node;         // the file
  std::string raw;       // the entry under the old name (empty: none)
  std::string stale;     // the entry the new name had without a file, which raw replaced
  bool written = false;  // this rename wrote it under the new name
};

// Whether name in folder names the file of node.
bool Names(const std::string &folder, const std::string &name, const NodeInfo &node)
{
  NodeInfo now;
  return platform::StatNode(Join(folder, name), false, now) == 0 && SameNode(now, node);
}

// Writes the entry under the new name, where it is found once the file has
// that name; the old name keeps it until the file has left (for a new letter
// case the one entry is respelt). An entry the new name holds without a file
// (left by a file another program removed) gives way to it; a file without
// an entry leaves that one as it is. ERR_OK (also when there is nothing to
// write, or an interrupted rename of the file wrote it already), ERR_INVAL
// when the entry is too long under the new name, or why the description file
// could not be written.
int WriteNewEntry(const std::string &folder, RenamedEntry &entry)
{
  TExtDescription description(folder, true, false);
  const std::string from = DescriptionEntryName(entry.from), to = DescriptionEntryName(entry.to);
  description.GetCarriedDescription(from, entry.raw);
  if (!entry.newcase)
    description.GetCarriedDescription(to, entry.stale);
  if (entry.raw.empty() || entry.stale == entry.raw)
    return ERR_OK;
  description.DeleteEntry(entry.newcase ? from : to);
  description.status = 0;
  description.SetCarriedDescription(to, entry.raw);
  if (description.status != 0)
    return ERR_INVAL;
  const int code = Commit(description);
  entry.written = code == ERR_OK;
  return code;
}

// Takes back the entry WriteNewEntry wrote, unless another writer changed
// it since or the file has the new name after all (where folders cannot be
// locked, another program may have renamed it there meanwhile): the entries
// are again as they were before the rename.
void TakeBackNewEntry(const std::string &folder, const RenamedEntry &entry)
{
  if (!entry.written)
    return;
  TExtDescription description(folder, true, false);
  const std::string to = DescriptionEntryName(entry.to);
  std::string now;
  description.GetCarriedDescription(to, now);
  if (now != entry.raw || (!entry.newcase && Names(folder, entry.to, entry.node)))
    return;
  description.DeleteEntry(to);
  if (entry.newcase)
    description.SetCarriedDescription(DescriptionEntryName(entry.from), entry.raw);
  else if (!entry.stale.empty())
    description.SetCarriedDescription(to, entry.stale);
  (void)Commit(description);
}

// Settles the entry once the file has left its old name: the old name's
// entry goes, unless another writer changed it since, and the name the file
// has holds the entry. Where folders cannot be locked, another program may
// rename the file again meanwhile (back to its old name) and keep or remove
// entries by what it saw then: the entry is kept at, or put back under,
// whichever of the two names the file has. ERR_OK or why the description
// file could not be written.
int SettleEntry(const std::string &folder, const RenamedEntry &entry)
{
  if (entry.raw.empty() || entry.newcase)
    return ERR_OK;
  TExtDescription description(folder, true, false);
  const bool back = Names(folder, entry.from, entry.node);
  std::string now;
  if (!back) {
    const std::string from = DescriptionEntryName(entry.from);
    description.GetCarriedDescription(from, now);
    if (now == entry.raw)
      description.DeleteEntry(from);
  }
  if (back || Names(folder, entry.to, entry.node)) {
    const std::string held = DescriptionEntryName(back ? entry.from : entry.to);
    description.GetCarriedDescription(held, now);
    if (now.empty())
      description.SetCarriedDescription(held, entry.raw);
  }
  return Commit(description);
}

// Gives the file from (of kind) the name to, holding its lock when it is a
// regular file; replacing lets a new letter case replace the one name the
// file has. 0 or the errno.
int RenameLocked(const std::string &from, const std::string &to, NodeKind kind, bool replacing)
{
  std::optional<platform::FileLock> lock;
  if (int err = LockRegularFile(from, kind, lock); err != 0)
    return err;
  return replacing ? platform::RenameReplacing(from, to) : platform::RenameNoReplace(from, to);
}

}  // namespace

int ResourceRename(const std::string &oldname, const std::string &newname)
{
  if (oldname == newname)
    return ERR_OK;
  std::string from = WithoutTrailingSlash(Unquoted(oldname));
  std::string to = WithoutTrailingSlash(Unquoted(newname));
  auto invalid = [](const std::string &name) { return name.empty() || name == "." || name == ".."; };
  if (FolderOf(from) != FolderOf(to) || invalid(NameOf(from)) || invalid(NameOf(to)))
    return ERR_INVAL;
  if (from == to)
    return ERR_OK;
  // The folder's lock is held from the first look to the last write, so no
  // other writer of the description file comes between the steps, and the
  // file never has a name without its entry: the entry is written under the
  // new name, the file renamed, then the old entry removed. Where folders
  // cannot be locked (as NFS clients refuse it) that lock keeps out only the
  // other threads of this process: each write then holds the description
  // file's lock, and the last one settles the entry at the name the file has.
  const std::string folder = FolderOf(from);
  platform::FolderLock lock(folder);
  if (!lock.Held())
    return ErrorFromErrno(lock.Error());
  NodeInfo source, there;
  if (int err = platform::StatNode(from, false, source); err != 0)
    return ErrorFromErrno(err);
  RenamedEntry entry;
  entry.from = NameOf(from);
  entry.to = NameOf(to);
  entry.node = source;
  if (platform::StatNode(to, false, there) == 0) {
    entry.newcase = SameNode(source, there) && CompareNames(entry.from, entry.to) == 0;
    if (!entry.newcase)
      return ERR_EXIST;
  }
  if (int code = WriteNewEntry(folder, entry); code != ERR_OK)
    return code;
  Step("target entries");
  if (int err = RenameLocked(from, to, source.kind, entry.newcase); err != 0) {
    TakeBackNewEntry(folder, entry);
    return ErrorFromErrno(err);
  }
  Step("item renamed");
  if (int code = SettleEntry(folder, entry); code != ERR_OK) {
    // The old entry cannot go: the rename is undone rather than leave it
    // behind for whatever file takes the old name next.
    if (RenameLocked(to, from, source.kind, false) == 0)
      TakeBackNewEntry(folder, entry);
    return code;
  }
  Step("source entries");
  return ERR_OK;
}

namespace {

// An erased item: its name and its entry as read before it went (with the
// file gone, its name may find the entry of a file whose name differs only
// in letter case).
struct Erased {
  std::string name;
  std::string raw;
};

// Moves path (of kind) into the trash, holding its lock when it is a
// regular file. 0 or the errno.
int TrashLocked(const std::string &path, NodeKind kind)
{
  std::optional<platform::FileLock> lock;
  if (int err = LockRegularFile(path, kind, lock); err != 0)
    return err;
  return platform::MoveToTrash(path);
}

// Removes the entries of the items erased from folder; an item whose entry
// stays (the description file cannot be written) is reported.
void RemoveErasedEntries(const std::string &folder, const std::vector<Erased> &erased,
                         const terrorcallback &errorcallback, void *param)
{
  if (std::all_of(erased.begin(), erased.end(), [](const Erased &e) { return e.raw.empty(); }))
    return;
  TExtDescription description(folder, true, false);
  std::vector<std::string> described;
  for (const Erased &item : erased) {
    std::string now;
    description.GetCarriedDescription(DescriptionEntryName(item.name), now);
    if (item.raw.empty() || now != item.raw)
      continue;
    description.DeleteEntry(DescriptionEntryName(item.name));
    described.push_back(item.name);
  }
  if (described.empty())
    return;
  if (Commit(description) != ERR_OK)
    for (const std::string &name : described)
      errorcallback(Join(folder, name), ERR_ENTRYSTAYED | StayedError(description), param);
}

}  // namespace

void ResourceErase(const std::string &path, bool recursive, const terrorcallback &errorcallback, void *param,
                   const tprogresscallback &progresscallback)
{
  Assert(static_cast<bool>(errorcallback), "fileops", 334);
  std::vector<std::string> list;
  if (!AddFiles(path, list, errorcallback, false, param) || list.empty())
    return;
  const std::string folder = FolderOf(list.front());
  TExtDescription before(folder, true, true);
  std::vector<Erased> erased;
  for (const std::string &name : list) {
    NodeInfo info;
    if (NameOf(name).empty() || platform::StatNode(name, false, info) != 0)
      continue;
    std::vector<platform::ListedEntry> inside;
    if (!recursive && info.kind == NodeKind::Directory && platform::ListFolder(name, inside) == 0 &&
        !inside.empty()) {
      errorcallback(name, ERR_INVAL, param);
      continue;
    }
    Erased item{NameOf(name), std::string()};
    before.GetCarriedDescription(DescriptionEntryName(item.name), item.raw);
    if (int err = TrashLocked(name, info.kind); err != 0) {
      errorcallback(name, ErrorFromErrno(err), param);
      continue;
    }
    erased.push_back(item);
    if (progresscallback)
      progresscallback(name, std::string(), false, param);
  }
  RemoveErasedEntries(folder, erased, errorcallback, param);
}

int ResourceOpen(const std::string &src)
{
  std::string path = FExpand(Unquoted(src));
  NodeInfo info;
  if (int err = platform::StatNode(path, true, info); err != 0)
    return ErrorFromErrno(err);
  // A type no program opens is said so, not handed to an opener that would
  // do nothing.
  std::string dir, base, ext;
  FSplit(path, dir, base, ext);
  TFileAssociation association;
  std::string comment;
  GetShellAssociationInfo(ext, association, comment);
  if (association.exename.empty())
    return ERR_NOASSOC;
  // An absolute path never reads as an option of the opener.
  int err = exec_separate("xdg-open", {path});
  if (err == ENOENT)
    return ERR_NOASSOC;
  return ErrorFromErrno(err);
}

int ResourceCreateDir(const std::string &name)
{
  return ErrorFromErrno(platform::CreateFolder(Unquoted(name), 0777));
}

}  // namespace qiv
