// Replacing a file by a newly written one without ever leaving a half-written
// or missing file under the target's name.
//
// A name holding a NUL byte is refused with -ENOENT by every routine here: the
// system would take it for the different file named by its part before the NUL.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qiv::platform {

// Resolves a symbolic link. resolved becomes path itself when path is not a
// link or does not exist, and the full path of the file a link finally points
// to otherwise. exists tells whether that file exists. Returns 0, or -errno
// when a link cannot be resolved (a dangling link, a loop).
int ResolveLink(const std::string &path, std::string &resolved, bool &exists);

// A name for a temporary file beside target: a short hidden random name
// (".qiv" and twelve random letters and digits) in target's folder, which
// fits whatever target's own name is.
std::string TempFileName(const std::string &target);

// Whether name (a base name, without its folder) has the shape TempFileName
// gives: ".qiv" and exactly twelve letters (A-Z, a-z) and digits. Such a
// file is a temporary of a rewrite or copy under way, or left by one that
// was ended: never a file of the user's to describe, copy or move (a user's
// own file of exactly that shape is taken for one too).
[[nodiscard]] bool IsTempFileName(std::string_view name);

// Creates the temporary file of a rewrite of target in target's folder and
// opens it for reading and writing: its name is a TempFileName (tempname
// receives it), created with O_CREAT|O_EXCL|O_NOFOLLOW and another random
// name tried when the name is taken. An existing file is never removed,
// reused or followed, and two writers never share a temporary file. mode is
// subject to the umask (and to a default list of the folder); the
// temporary of a file that exists is made with 0600, so that nobody but its
// writer may open it before it has the access of the file it becomes.
// Returns a descriptor or -errno.
int CreateTempFile(const std::string &target, unsigned mode, std::string &tempname);

// A name that opens exactly the file open on fd, whatever happens meanwhile
// to the name it was opened by ("/proc/self/fd/<fd>"); valid while fd is open
// and only where /proc is mounted: nothing here relies on it where it is not.
std::string DescriptorPath(int fd);

// A file as a rewrite read it: the file that had the target's name when it
// was opened to be read (its device and inode), with its size and
// modification time then; or no file, where none had the name. (A write that
// keeps the size, made within the file system clock's grain of the file's
// last change, leaves both as they were: that one alone cannot be told.)
struct FileAsRead {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtimeSeconds = 0;
  std::int64_t mtimeNanoseconds = 0;
};

// The file open on fd as it is now: taken by a rewrite once it has opened
// the file to read it. 0 or -errno.
[[nodiscard]] int LookAsRead(int fd, FileAsRead &read);
// The file path names now (a link in its last component not followed), or
// no file: taken by a rewrite that cannot see the descriptor it reads
// through, just before it opens path to read it, so that a change even
// before that open fails the rewrite rather than being lost. 0 (no file
// included) or -errno.
[[nodiscard]] int LookAsRead(const std::string &path, FileAsRead &read);

// What a replacement answers (as -GROUP_NOT_KEPT) when the new file of a
// rewrite cannot be given the group of the file it replaces: its writer is
// neither a member of that group nor root (the file's owner outside its own
// file's group, a user whom an access list or the others' bits let write
// it), or the file system keeps no group given to it. The file would belong
// to another group, which its mode would then open it to: the rewrite is
// refused and the file stays as it was. No system call of a replacement
// answers this errno otherwise, so it tells this refusal alone.
inline constexpr int GROUP_NOT_KEPT = ECANCELED;

// Whose user.* extended attributes and access the file put in place by
// ReplaceFile carries: the replaced file's (a rewrite of that file: its
// user attributes, its mode and its access lists), or the ones temp has (a
// copy of another file, which carries its source's user attributes, mode and
// lists, given by CopyAccess; only its owner and group are the replaced
// file's), or everything temp has, its owner and group too: nothing of the
// replaced file's (a move's copy of another file, which keeps its source's
// owner and group as mv keeps them; a new file that replaces the empty one
// its writer made to carry a lock, and that its writer gave its access).
// Either way the replaced file's own user attributes are compared at the
// last check (see ReplaceFile).
enum class UserAttributes { OfReplaced, OfTemp, AllOfTemp };

// Who flushes the new file to the disk: the replacement (its data before the
// rename, the folder after), or the caller, which flushed the data of many
// new files at once before it puts them in place.
enum class Flush { Here, DoneByCaller };

// A caller's own check that target is still what it read, made as the last
// step before a new file takes target's place: false stops the replacement.
using StillTarget = std::function<bool()>;

// Puts the regular file temp in the place of target (a path without a link
// in its last component) with one rename(2). When target exists, temp first
// takes its owner and group where permitted (set-id bits only when the owner
// or group could be kept; not with AllOfTemp; a rewrite whose group cannot
// be kept is refused with -GROUP_NOT_KEPT), its user.* extended attributes
// (as attributes says) and, for a rewrite, who may open it: its access control list in
// every form its file system offers it (the POSIX list, the NFS 4 list), and
// no list in a form target has none in (a list temp took from its folder's
// default one goes), then its permission bits, then the lists again, so that
// the list wins where the two interact (NFS 4) and the group bits are the
// file's and not a default list's mask. The owner goes first and the mode
// only after the lists: temp, made private to its writer (mode 0600, as
// every caller makes the temporary of a file that exists), is never open to
// anyone the final file refuses. So a replacement leaves who may open the
// file as it was. (An NFS 4 file always
// has a list, which temp takes.) Then temp's data is flushed to the disk.
// Where there was no target, temp keeps what it got when it was made, its
// folder's default list among them, as any new file.
// With a non-empty backup name, an existing target is kept under that name
// before the rename (a hard link, falling back to a rename that is undone
// when the final rename fails, by a plain rename into the still free name on
// a file system without RENAME_NOREPLACE); an existing file of that name is
// replaced.
//
// Then, as the last steps before the rename, check (when given) is asked,
// and target is looked at once more: it must still be the file as read
// (when given: the very file the rewrite read, with the size and
// modification time it had when it was opened to be read, or still no file
// where there was none), else the very file whose attributes temp took, its
// data unchanged since; and an existing target must still have the user
// attributes it had when temp took its attributes, name for name and byte
// for byte. For a rewrite those are the ones temp carries, so one that
// another program set, changed or removed meanwhile is not lost; a copy puts
// its source's in place of them, but one that changed meanwhile is not what
// its user chose to replace. A target that is not the file as read already
// when its attributes would be taken gives the same answer. The backup is
// made only after that, and must be of that same file. Otherwise nothing is
// replaced, a backup made is taken back, and the answer is -ESTALE: a file
// written into, moved, copied or renamed onto target, or given or stripped
// of a user attribute, by a program that took no lock, after the rewrite
// read it, is never replaced, nor one that left its name brought back.
// Where there was no target, the rename never replaces a file that took the
// name meanwhile. A file replaced before the rewrite read it is the file as
// read. (This system's own writers of a file's attributes, the property set
// among them, wait for the file's lock, which its rewrites hold throughout.)
//
// A target that the user cannot write, or that carries no write permission
// bit at all (read-only for everyone, as a read-only attribute is), or a
// folder where the user cannot create files, gives -EACCES (-EROFS on a
// read-only file system) before anything changes; a folder that is gone
// (moved meanwhile) gives -ENOENT. A target whose access control list
// cannot be carried to temp (reading it fails other than for no list or a
// form the file system does not offer, or temp's file system refuses it),
// or that has none where temp's inherited list cannot be removed, gives
// -ENOTSUP, as does a user attribute refused as not supported: a
// replacement never widens or narrows who may read or write the file. A
// user attribute of target that cannot be read gives its read's -errno.
// Returns 0 or -errno; on failure target is unchanged and temp stays.
// (With Flush::DoneByCaller neither temp nor the folder is flushed here.)
int ReplaceFile(const std::string &temp, const std::string &target, const std::string &backup,
                UserAttributes attributes = UserAttributes::OfReplaced, const StillTarget &check = {},
                const std::optional<FileAsRead> &read = std::nullopt, Flush flush = Flush::Here);

// Gives the copy of source open on fd who may open source: its access
// control lists in every form fd's file system offers (an NFS 4 list where
// that system keeps none is left, its mode standing for it, as cp -a does),
// and no list where source has none (a list fd took from its folder's
// default one goes; an NFS 4 list that only restates fd's mode, which NFS 4
// answers for every file and never removes, is none), then the permission
// bits mode (those of source), then
// the lists again, so that the list wins where the two interact. The mode
// widens fd only once its lists are final: made private to its writer (mode
// 0600), fd is never open to anyone the final copy would refuse. 0, -ENOENT
// for a source that is gone, -ENOTSUP for a list of source that cannot be
// read, or that fd's file system cannot keep, or an inherited list it
// cannot remove (a copy that would widen or narrow who may open the file),
// or another -errno.
[[nodiscard]] int CopyAccess(const std::string &source, int fd, unsigned mode);

// Whether the file copy has the access lists CopyAccess gives a copy of the
// file source: in each form the same list as source, or none where source
// has none; an NFS 4 list that only restates its file's mode counts as
// none, and one that copy's file system does not offer is left. False where
// a list cannot be read.
[[nodiscard]] bool SameAccessLists(const std::string &source, const std::string &copy);

// Gives the folder open on fd, just made (mode 0700) for a copy of the
// folder source, who may open source: its access list as CopyAccess gives a
// file's, and its default list, which the files made in it take, or none
// where source has none (a list fd took from its parent's default one goes),
// then the permission bits mode. Both lists are final before the mode widens
// fd, so nobody the final folder refuses can open it meanwhile. The same
// answers as CopyAccess; -ENOTSUP also for a default list of source that
// fd's file system cannot keep.
[[nodiscard]] int CopyFolderAccess(const std::string &source, int fd, unsigned mode);

// Gives the file open on fd, just made private to its writer (mode 0600) in
// folder to hold what the file source holds, no more access than source
// has: source's access lists, or none where it has none (a list fd took
// from folder's default one goes), and source's permission bits narrowed to
// those a new file made in folder gets (the 0666 new files ask for, less
// what folder's default list, or else the umask, withholds; 0600 where
// neither can be read). A POSIX list is narrowed with the bits (its owner's,
// mask and others' entries) before it is set, so fd never grants anyone
// more than source does, nor more than those bits, at any moment. The same
// answers as CopyAccess.
[[nodiscard]] int CopyAccessNoWider(const std::string &source, int fd, const std::string &folder);

// The temporary file of a rewrite of target, made in target's folder and
// open for reading and writing (mode subject to the umask). Where the file
// system makes files without a name (O_TMPFILE) and /proc lets one be given
// a name later, it has none until Place: a new file takes target's free
// name at once; one that replaces a file gets a unique hidden name once it
// is prepared, before the last check, so that only the rename follows that
// check. Till then a folder moved or copied meanwhile, to another file
// system too, never carries it, and a rewrite that fails or stops before
// leaves nothing behind.
// Elsewhere it has a unique hidden name from the start, as CreateTempFile
// gives, and is removed through a descriptor of the folder it was made in,
// wherever that folder has gone. Unless placed, it is removed when the
// object ends. Write it through Descriptor() (a stream takes a duplicate of
// it), never by a name.
class TempFile {
public:
  TempFile(const std::string &target, unsigned mode);
  ~TempFile();
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;

  // The descriptor open on it, or -errno when it could not be made.
  [[nodiscard]] int Descriptor() const { return fd_; }
  // Puts it in target's place as ReplaceFile puts its temp, with the same
  // answers; read is the file as the rewrite read it.
  // With Flush::DoneByCaller it is not flushed here (ReplaceFile's flush).
  [[nodiscard]] int Place(const std::string &backup, const StillTarget &check = {},
                          UserAttributes attributes = UserAttributes::OfReplaced,
                          const std::optional<FileAsRead> &read = std::nullopt, Flush flush = Flush::Here);
  // Whether it has a name before it is placed (no nameless files here).
  [[nodiscard]] bool Named() const { return !name_.empty(); }
  // Removes it now, wherever its folder has gone.
  void Remove();

private:
  // Gives the nameless file a unique hidden name in its folder. 0 or -errno.
  int GiveName();

  std::string target_;
  int fd_ = -1;
  int folder_ = -1;   // the folder it was made in
  std::string name_;  // its name there; empty while it has none
};

// For tests only: from now on TempFile makes named temporary files, as on a
// file system without nameless ones.
void UseNamedTempFilesForTests(bool named);

// For tests only (a test cannot unmount /proc): from now on DescriptorPath
// gives names in folder instead of /proc/self/fd (a folder that does not
// exist makes them useless, as without /proc); empty: /proc/self/fd again.
void UseDescriptorPathsForTests(const std::string &folder);

// For tests only (a test cannot always mount such a file system): from now
// on the replacement acts as on a file system without hard links and
// without RENAME_NOREPLACE: a backup's link is refused with EPERM and a
// rename that must not replace a file with EINVAL.
void RefuseLinksAndNoReplaceForTests(bool refuse);

// For tests only (another program acting at the last moment of a save of
// any store): from now on every replacement calls hook with its target once
// the new file is prepared, flushed and named, just before the last checks
// (the caller's check, then the look at target), which only the rename
// follows; an empty hook ends it.
void SetLastCheckHookForTests(std::function<void(const std::string &target)> hook);

// For tests only (another user trying to open a temporary at every step):
// from now on hook is called once a temporary is made ("made"), and after
// every change of its access: "owner set", "list set", "list removed",
// "mode set"; an empty hook ends it.
void SetAccessStepHookForTests(std::function<void(const std::string &step)> hook);

}  // namespace qiv::platform
