#include "qiv/common/fileops.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include "common/dos.h"
#include "common/files.h"
#include "common/system.h"
#include "filelib/metadata/qiv.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/fsops.h"
#include "platform/replace.h"
#include "platform/trash.h"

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

bool IsDescriptionFile(const std::string &name) { return CompareNames(name, DESCRIPTION_FILE_NAME) == 0; }

bool Exists(const std::string &path)
{
  NodeInfo info;
  return platform::StatNode(path, false, info) == 0;
}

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

// An entry that follows its file from one folder to another (or to another
// name in the same folder).
struct EntryMove {
  std::string from;         // the name in the source folder
  std::string to;           // the name in the target folder
  std::string path;         // the item's path, named when its entry stays behind
  bool keeptarget = false;  // never over an entry the target folder has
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

// The ERR_* code of a description file that could not be written.
int StoreError(const TExtDescription &store)
{
  switch (store.WriteErrno) {
  case EACCES:
  case EPERM:
  case EROFS:
    return ERR_ACCES;
  case ENOSPC:
  case EDQUOT:
  case EFBIG:
    return ERR_NOSPC;
  default:
    return ERR_IO;
  }
}

// Writes a description object; ERR_OK or why it could not.
int Commit(TExtDescription &store)
{
  store.status = 0;
  store.Done();
  return store.status == 0 ? ERR_OK : StoreError(store);
}

// Notes every entry of store that no move takes yet as one that keeps its
// name and never replaces an entry at the target.
void AddLeftEntries(TExtDescription &store, const std::string &folder, std::vector<EntryMove> &moves)
{
  std::size_t listed = moves.size();
  for (int32_t i = 0; i < store.NameTable.Count(); ++i) {
    const std::string &name = store.NameTable.At(i)->FileName;
    auto same = [&](const EntryMove &m) { return CompareNames(m.from, name) == 0; };
    if (std::none_of(moves.begin(), moves.begin() + static_cast<std::ptrdiff_t>(listed), same)) {
      moves.push_back(Moved(name, name, Join(folder, name)));
      moves.back().keeptarget = true;
    }
  }
}

// Carries the entries of moves from the description file of folder from to
// that of folder to, each folder's file read and written once. With
// removesource the entries leave their old place (a move or rename), and
// only once they are written at the target; otherwise they are copied. With
// wholefolder every other entry of the source goes too (moves grows by
// them). Answers for each move ERR_OK, or why its entry could not follow
// (it then stays where it was).
std::vector<int> CarryEntries(const std::string &from, const std::string &to, std::vector<EntryMove> &moves,
                              bool removesource, bool wholefolder = false)
{
  if (moves.empty() && !wholefolder)
    return {};
  bool same = SameFolder(from, to);
  TExtDescription source(from, true, !(removesource || same));
  if (wholefolder)
    AddLeftEntries(source, from, moves);
  std::vector<int> codes(moves.size(), ERR_OK);
  std::optional<TExtDescription> separate;
  if (!same)
    separate.emplace(to, true, false);
  TExtDescription &target = same ? source : *separate;
  std::vector<bool> carried(moves.size(), false);
  for (std::size_t i = 0; i < moves.size(); ++i) {
    std::string raw, there;
    source.GetRawDescription(DescriptionEntryName(moves[i].from), raw);
    if (raw.empty())
      continue;
    if (moves[i].keeptarget) {
      target.GetRawDescription(DescriptionEntryName(moves[i].to), there);
      if (!there.empty()) {
        carried[i] = there == raw;
        codes[i] = carried[i] ? ERR_OK : ERR_EXIST;
        continue;
      }
    }
    // In one folder the entry is removed first, so that a new name that
    // differs only in letter case takes the entry's place under that name
    // instead of finding the old one.
    if (removesource && same)
      source.DeleteEntry(DescriptionEntryName(moves[i].from));
    target.DeleteEntry(DescriptionEntryName(moves[i].to));
    target.status = 0;
    target.SetRawDescription(DescriptionEntryName(moves[i].to), raw);
    carried[i] = target.status == 0;
    if (carried[i])
      continue;
    // A new name too long for the file keeps the entry where it was.
    codes[i] = ERR_INVAL;
    if (removesource && same)
      source.SetRawDescription(DescriptionEntryName(moves[i].from), raw);
  }
  if (separate) {
    // The source keeps every entry until the target holds it.
    if (int code = Commit(*separate); code != ERR_OK) {
      for (std::size_t i = 0; i < moves.size(); ++i)
        if (carried[i])
          codes[i] = code;
      return codes;
    }
    for (std::size_t i = 0; i < moves.size() && removesource; ++i)
      if (carried[i])
        source.DeleteEntry(DescriptionEntryName(moves[i].from));
  }
  // A source that cannot drop entries its target now holds keeps them too;
  // in one folder nothing was written.
  if (int code = Commit(source); code != ERR_OK && same) {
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
enum class Outcome { Done, Skipped, Failed };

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

// Carries the entries of the items done from folder from to folder to, then
// tells each item's outcome: the item whose entry could not follow is
// reported with the store's error, the others' progress is told. Answers
// the first error, or a result of Done.
ItemResult SettleEntries(const std::string &from, const std::string &to, std::vector<EntryMove> &moves,
                         bool removesource, Operation &op, bool wholefolder = false)
{
  std::vector<int> codes = CarryEntries(from, to, moves, removesource, wholefolder);
  ItemResult first;
  for (std::size_t i = 0; i < moves.size(); ++i) {
    if (codes[i] != ERR_OK) {
      op.Report(moves[i].path, codes[i]);
      if (first.outcome == Outcome::Done)
        first = Failure(moves[i].path, codes[i]);
    } else if (moves[i].progress) {
      op.Progress(moves[i].path, moves[i].folder, moves[i].flag);
    }
  }
  return first;
}

// ---- Copying ---------------------------------------------------------------------

// Where a copy is written: the target itself, or the file a link in the
// target's place points to. existing tells whether that file is there.
struct CopyTarget {
  std::string path;
  bool existing = false;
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
  if (!asked && !op.MayReplace(target, true))
    return {Outcome::Skipped, ERR_OK, target};
  return {};
}

// Puts the finished temporary in the place of the target.
int PlaceCopy(const std::string &temp, const CopyTarget &place, uint32_t mode)
{
  if (!place.existing)
    return platform::RenameNoReplace(temp, place.path);
  NodeInfo node;
  if (platform::StatNode(place.path, false, node) == 0 && node.kind == NodeKind::Regular) {
    // The replaced file's attributes go to the new one; its permissions are
    // the source's, as for every copy.
    if (int rc = platform::ReplaceFile(temp, place.path, std::string()); rc != 0)
      return -rc;
    platform::SetPathMode(place.path, mode);
    return 0;
  }
  return platform::RenameReplacing(temp, place.path);
}

// Copies the regular file source to target. The source is opened first;
// the data goes to a unique temporary beside the target, which takes the
// target's place only when whole. durable flushes it to the disk first.
ItemResult CopyFileTo(const std::string &source, const std::string &target, bool asked, bool durable,
                      Operation &op)
{
  int in = -1;
  NodeInfo info;
  if (int err = platform::OpenSourceFile(source, in, info); err != 0)
    return FailureErrno(source, err);
  const int64_t size = info.size;
  CopyTarget place;
  ItemResult result = PrepareTarget(target, info, asked, op, place);
  std::string temp;
  int out = -1;
  if (result.outcome == Outcome::Done) {
    out = platform::CreateTempFile(place.path, 0600, temp);
    if (out < 0)
      result = FailureErrno(target, -out);
  }
  if (result.outcome != Outcome::Done) {
    platform::CloseFile(in);
    return result;
  }
  platform::IoResult copied = platform::CopyFileData(in, out, size);
  platform::CloseFile(in);
  int err = copied.error;
  if (err == 0 && copied.count < static_cast<std::size_t>(size))
    err = EIO;  // the source shrank or failed while it was read
  if (err == 0)
    err = platform::SetDescriptorMode(out, info.mode & 0777);
  if (err == 0 && durable)
    err = platform::SyncDescriptor(out);
  int closed = platform::CloseFile(out);
  if (err == 0 && closed < 0)
    err = -closed;
  const std::string *concerned = &source;
  if (err == 0) {
    err = PlaceCopy(temp, place, info.mode & 0777);
    concerned = &target;
  }
  if (err != 0)
    platform::RemoveFile(temp);
  return FailureErrno(*concerned, err);
}

// Copies the symbolic link source (the link itself) to target.
ItemResult CopyLinkTo(const std::string &source, const std::string &target, bool asked, Operation &op)
{
  std::string linktarget;
  if (int err = platform::ReadSymlink(source, linktarget); err != 0)
    return FailureErrno(source, err);
  NodeInfo self, there;
  if (platform::StatNode(target, false, there) != 0)
    return FailureErrno(target, platform::CreateSymlink(linktarget, target));
  platform::StatNode(source, false, self);
  if (SameNode(self, there))
    return Failure(target, ERR_INVAL);
  if (there.kind == NodeKind::Directory)
    return Failure(target, ERR_EXIST);
  if (!asked && !op.MayReplace(target, true))
    return {Outcome::Skipped, ERR_OK, target};
  std::string temp;
  if (int err = platform::CreateUniqueSymlink(linktarget, target, temp); err != 0)
    return FailureErrno(target, err);
  if (int err = platform::RenameReplacing(temp, target); err != 0) {
    platform::RemoveFile(temp);
    return FailureErrno(target, err);
  }
  return {};
}

void CopyItem(const std::string &source, const std::string &folder, const std::string &target,
              bool targetisfolder, Operation &op, std::vector<EntryMove> &entries,
              std::optional<NodeKind> kind = std::nullopt);

// Copies the contents of folder source into the existing folder target.
void CopyFolderContents(const std::string &source, const std::string &target, Operation &op)
{
  std::vector<platform::ListedEntry> items;
  if (int err = platform::ListFolder(source, items); err != 0) {
    op.Report(source, ErrorFromErrno(err));
    return;
  }
  std::vector<EntryMove> entries;
  for (const platform::ListedEntry &item : items) {
    if (op.Stopped())
      break;
    if (!IsDescriptionFile(item.name))
      CopyItem(Join(source, item.name), target, Join(target, item.name), true, op, entries,
               item.kindknown ? std::optional(item.kind) : std::nullopt);
  }
  SettleEntries(source, target, entries, false, op);
}

// Copies the folder source as target: an existing folder takes the contents
// when the user agrees, a new one is made and takes the source's permissions
// once filled.
ItemResult CopyFolderTo(const std::string &source, const NodeInfo &info, const std::string &target,
                        Operation &op)
{
  NodeInfo there;
  bool created = false;
  if (platform::StatNode(target, true, there) == 0) {
    if (there.kind != NodeKind::Directory)
      return Failure(target, ERR_EXIST);
    if (!op.MayReplace(target, false)) {
      op.Report(target, ERR_PERM);
      op.Stop();
      return {Outcome::Failed, ERR_PERM, target};
    }
  } else {
    // Owner-writable while it is filled, whatever the source's permissions.
    if (int err = platform::CreateFolder(target, 0700); err != 0) {
      ItemResult failed = FailureErrno(target, err);
      op.Report(target, failed.code);
      op.Stop();
      return failed;
    }
    created = true;
  }
  CopyFolderContents(source, target, op);
  if (created)
    platform::SetPathMode(target, info.mode);
  return {};
}

// Copies one entry of any kind to target (in folder); kind, when the folder
// listing told it, spares a look at the source. Errors are reported here; a
// copied entry's description entry is noted in entries, and its progress is
// told once that entry is settled.
void CopyItem(const std::string &source, const std::string &folder, const std::string &target,
              bool targetisfolder, Operation &op, std::vector<EntryMove> &entries,
              std::optional<NodeKind> kind)
{
  int errors = op.Errors();
  NodeInfo info;
  info.kind = kind.value_or(NodeKind::Directory);
  ItemResult result;
  int err = info.kind == NodeKind::Directory ? platform::StatNode(source, false, info) : 0;
  if (err != 0)
    result = FailureErrno(source, err);
  else if (info.kind == NodeKind::Directory)
    result = CopyFolderTo(source, info, target, op);
  else if (info.kind == NodeKind::Symlink)
    result = CopyLinkTo(source, target, false, op);
  else if (info.kind == NodeKind::Regular)
    result = CopyFileTo(source, target, false, false, op);
  else
    result = Failure(source, ERR_NOTSUP);
  if (result.outcome == Outcome::Failed && op.Errors() == errors)
    op.Report(result.name, result.code);
  if (result.outcome == Outcome::Done) {
    entries.push_back(Moved(NameOf(source), NameOf(target), source));
    entries.back().progress = op.Errors() == errors;
    entries.back().folder = folder;
    entries.back().flag = !targetisfolder;
  }
}

// ---- Moving ------------------------------------------------------------------------

ItemResult MoveItem(const std::string &source, const std::string &target, Operation &op,
                    std::vector<EntryMove> &entries);

// Moves what folder source holds into the existing folder target; source is
// removed when nothing of it is left behind: every item moved and every
// entry of its description file written at the target (also the entries of
// files an earlier, interrupted move took there, unless the target has its
// own). An entry that cannot follow is reported here; the folder then stays,
// with the entries it keeps.
ItemResult MergeFolder(const std::string &source, const std::string &target, Operation &op)
{
  std::vector<platform::ListedEntry> items;
  if (int err = platform::ListFolder(source, items); err != 0)
    return FailureErrno(source, err);
  std::vector<EntryMove> entries;
  ItemResult result;
  bool complete = true;
  for (const platform::ListedEntry &entry : items) {
    if (IsDescriptionFile(entry.name))
      continue;
    ItemResult item = MoveItem(Join(source, entry.name), Join(target, entry.name), op, entries);
    if (item.outcome == Outcome::Failed) {
      result = item;
      break;
    }
    complete = complete && item.outcome == Outcome::Done;
  }
  bool whole = result.outcome == Outcome::Done && complete;
  ItemResult carried = SettleEntries(source, target, entries, true, op, whole);
  if (result.outcome != Outcome::Done)
    return result;
  if (carried.outcome != Outcome::Done)
    return op.Stopped() ? carried : ItemResult{Outcome::Skipped, carried.code, carried.name};
  if (!complete)
    return result;
  // What is left is the description file, whose entries are all at the target.
  if (platform::ListFolder(source, items) == 0 &&
      std::all_of(items.begin(), items.end(), [](const auto &e) { return IsDescriptionFile(e.name); })) {
    for (const platform::ListedEntry &entry : items)
      platform::RemoveFile(Join(source, entry.name));
    platform::RemoveFolder(source);
  }
  return result;
}

// Moves source to another volume: a copy that is flushed to the disk before
// the source is removed.
ItemResult MoveAcross(const std::string &source, const NodeInfo &info, const std::string &target,
                      bool existing, Operation &op)
{
  ItemResult result;
  switch (info.kind) {
  case NodeKind::Regular:
    result = CopyFileTo(source, target, existing, true, op);
    break;
  case NodeKind::Symlink:
    result = CopyLinkTo(source, target, existing, op);
    break;
  case NodeKind::Directory:
    if (!existing) {
      if (int err = platform::CreateFolder(target, 0700); err != 0)
        return FailureErrno(target, err);
    }
    result = MergeFolder(source, target, op);
    if (!existing)
      platform::SetPathMode(target, info.mode);
    return result;
  case NodeKind::Special:
    return Failure(source, ERR_NOTSUP);
  }
  if (result.outcome == Outcome::Done) {
    if (int err = platform::RemoveFile(source); err != 0)
      return FailureErrno(source, err);
  }
  return result;
}

// Moves one entry of any kind to target. Stops at the first error inside a
// folder and answers it; a moved entry's description entry is noted in
// entries.
ItemResult MoveItem(const std::string &source, const std::string &target, Operation &op,
                    std::vector<EntryMove> &entries)
{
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
  bool existing = platform::StatNode(target, false, there) == 0;
  ItemResult result;
  if (!existing) {
    int err = platform::RenameNoReplace(source, target);
    if (err == EXDEV)
      result = MoveAcross(source, info, target, false, op);
    else if (err != 0)
      result = FailureErrno(err == EEXIST ? target : source, err);
  } else {
    NodeInfo followed;
    bool targetisfolder = platform::StatNode(target, true, followed) == 0 &&
                          followed.kind == NodeKind::Directory;
    if (SameNode(info, there) || (info.kind != NodeKind::Symlink && SameNode(info, followed)))
      return Failure(source, ERR_INVAL);
    if ((info.kind == NodeKind::Directory) != targetisfolder)
      return Failure(target, ERR_EXIST);
    if (!op.MayReplace(target, !targetisfolder))
      return targetisfolder ? Failure(target, ERR_PERM) : ItemResult{Outcome::Skipped, ERR_OK, target};
    if (targetisfolder) {
      result = MergeFolder(source, target, op);
    } else {
      int err = platform::RenameReplacing(source, target);
      if (err == EXDEV)
        result = MoveAcross(source, info, target, true, op);
      else if (err != 0)
        result = FailureErrno(err == EACCES ? target : source, err);
    }
  }
  if (result.outcome == Outcome::Done)
    entries.push_back(Moved(NameOf(source), NameOf(target), source));
  return result;
}

// ---- Shared steps of copy and move --------------------------------------------------

// The destination of a copy or move: expanded, without a trailing '/', and
// what it is.
struct Destination {
  std::string path;
  bool exists = false;
  bool folder = false;
};

Destination ExamineDestination(const std::string &dst)
{
  Destination d;
  d.path = WithoutTrailingSlash(FExpand(Unquoted(dst)));
  NodeInfo info;
  d.exists = platform::StatNode(d.path, true, info) == 0;
  d.folder = d.exists && info.kind == NodeKind::Directory;
  return d;
}

// True when the folder source would go into its own subtree.
bool IntoOwnSubtree(const Destination &d, const std::string &source)
{
  return InsideOf(d.exists ? d.path : FolderOf(d.path), source);
}

// Makes the destination a folder for a folder source, as it is missing.
bool EnsureFolderDestination(Destination &d, Operation &op)
{
  if (!d.exists) {
    if (int err = platform::CreateFolder(d.path, 0777); err != 0) {
      op.Report(d.path, ErrorFromErrno(err));
      op.Stop();
      return false;
    }
    d.exists = d.folder = true;
  }
  if (!d.folder) {
    op.Report(d.path, ERR_INVAL);
    op.Stop();
    return false;
  }
  return true;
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
  auto wanted = [&](const std::string &entry) {
    return !entry.empty() && !(ignoreqiv && IsDescriptionFile(entry));
  };
  std::size_t before = FileCollection.size();
  if (Exists(full) || !platform::HasWildcards(pattern)) {
    if (Exists(full) && wanted(pattern))
      FileCollection.push_back(full);
  } else {
    std::vector<platform::ListedEntry> items;
    if (platform::ListFolder(folder, items) == 0) {
      std::sort(items.begin(), items.end(),
                [](const auto &x, const auto &y) { return platform::SearchOrder(x.name, y.name); });
      for (const platform::ListedEntry &entry : items)
        if (platform::MatchWildcard(pattern, entry.name) && wanted(entry.name))
          FileCollection.push_back(Join(folder, entry.name));
    }
  }
  if (FileCollection.size() == before && errorcallback && !errorcallback(name, ERR_NOENT, param))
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
  std::vector<EntryMove> entries;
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
      CopyItem(source, d.path, target, true, op, entries);
      continue;
    }
    if (!d.folder && list.size() > 1) {
      op.Report(d.path, ERR_DSTNOTDIR);
      break;
    }
    CopyItem(source, d.path, d.folder ? Join(d.path, NameOf(source)) : d.path, d.folder, op, entries);
  }
  if (!list.empty())
    SettleEntries(FolderOf(list.front()), d.folder ? d.path : FolderOf(d.path), entries, false, op);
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
  Destination d = ExamineDestination(dst);
  std::vector<EntryMove> entries;
  for (const std::string &source : list) {
    if (op.Stopped())
      break;
    NodeInfo info;
    bool folder = platform::StatNode(source, false, info) == 0 && info.kind == NodeKind::Directory;
    if (folder && IntoOwnSubtree(d, source)) {
      op.Report(source, ERR_INVAL);
      continue;
    }
    if (folder && !EnsureFolderDestination(d, op))
      break;
    if (!d.folder && list.size() > 1) {
      op.Report(d.path, ERR_DSTNOTDIR);
      break;
    }
    std::string target = d.folder ? Join(d.path, NameOf(source)) : d.path;
    int errors = op.Errors();
    ItemResult result = MoveItem(source, target, op, entries);
    if (result.outcome == Outcome::Failed && op.Errors() == errors) {
      op.Report(source, result.code);
    } else if (result.outcome == Outcome::Done) {
      entries.back().progress = true;
      entries.back().folder = d.path;
    }
  }
  if (!list.empty())
    SettleEntries(FolderOf(list.front()), d.folder ? d.path : FolderOf(d.path), entries, true, op);
}

int ResourceRename(const std::string &oldname, const std::string &newname)
{
  if (oldname == newname)
    return ERR_OK;
  std::string from = WithoutTrailingSlash(Unquoted(oldname));
  std::string to = WithoutTrailingSlash(Unquoted(newname));
  auto invalid = [](const std::string &name) { return name.empty() || name == "." || name == ".."; };
  if (FolderOf(from) != FolderOf(to) || invalid(NameOf(from)) || invalid(NameOf(to)))
    return ERR_INVAL;
  NodeInfo source, there;
  if (int err = platform::StatNode(from, false, source); err != 0)
    return ErrorFromErrno(err);
  // A new letter case on a case-blind volume replaces the one name it has.
  bool newcase = platform::StatNode(to, false, there) == 0 && SameNode(source, there) && from != to &&
                 CompareNames(NameOf(from), NameOf(to)) == 0;
  auto rename = newcase ? platform::RenameReplacing : platform::RenameNoReplace;
  if (int err = rename(from, to); err != 0)
    return ErrorFromErrno(err);
  std::vector<EntryMove> moves = {Moved(NameOf(from), NameOf(to), from)};
  std::vector<int> codes = CarryEntries(FolderOf(from), FolderOf(to), moves, true);
  // A file whose entry cannot take the new name keeps its old name.
  if (codes.front() != ERR_OK)
    (void)rename(to, from);
  return codes.front();
}

void ResourceErase(const std::string &path, bool recursive, const terrorcallback &errorcallback, void *param,
                   const tprogresscallback &progresscallback)
{
  Assert(static_cast<bool>(errorcallback), "fileops", 334);
  std::vector<std::string> list;
  if (!AddFiles(path, list, errorcallback, false, param))
    return;
  std::vector<std::string> erased;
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
    if (int err = platform::MoveToTrash(name); err != 0) {
      errorcallback(name, ErrorFromErrno(err), param);
      continue;
    }
    erased.push_back(NameOf(name));
    if (progresscallback)
      progresscallback(name, std::string(), false, param);
  }
  if (erased.empty())
    return;
  TExtDescription description(FolderOf(list.front()), true, false);
  for (const std::string &name : erased)
    description.DeleteEntry(DescriptionEntryName(name));
  description.Done();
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
