// The explorer's file operations: copy, move, rename, erase, open and create
// folders, each keeping the files' description-file entries with them (a
// copied file's entry is copied into the target folder's "DESCRIPT.ION", a
// moved or renamed file's entry goes with it, an erased file's entry is
// removed).
//
// What the operations promise, whatever the user answers and whatever fails
// midway:
// - A copy reads the source whole into a new file under a unique temporary
//   name in the target folder and renames it into place only when every byte
//   arrived, so a target is either the old file or the whole new one; a
//   partial copy is removed and its source is never touched.
// - A copied file (also one inside a copied folder, and one a move takes to
//   another volume) carries its data, its permission bits, its user.*
//   extended attributes (the property set the property-set store keeps
//   there among them) and its description entry; a folder a copy or move
//   makes carries the source folder's user attributes the same way. A file
//   it replaces gives it its owner and access list, never its user
//   attributes: the replaced file's property set does not describe the new
//   content. A user attribute the target's file system refuses is left
//   behind without a word, except the property set: a copy is then made
//   without it and its name goes to errorcallback with ERR_PROPSETSTAYED
//   added to why (ERR_NOTSUP, ERR_NOSPC, ...) instead of a progress call; a
//   move to another volume is then not made (its copy is removed, or the
//   folder made for it, before anything goes; the source and the target stay
//   as they were) and is reported the same way.
// - A folder that a move merges into an existing folder of its name (on one
//   volume or two) gives it the user attributes it lacks; the target keeps
//   its own. Where the target holds one of the same name with another value
//   (two property sets), or refuses the property set, the emptied source
//   folder stays with its attributes and its name goes to errorcallback
//   with ERR_PROPSETSTAYED added to ERR_EXIST (or to why the set was
//   refused). A copy into an existing folder leaves the folder's own
//   attributes as they are.
// - A copy gets its own times; a move to another volume keeps the source's
//   access and modification times (of a file, a link, and a folder with
//   everything in it), as a move within one volume does.
// - A copy belongs to its maker, as a new file does (a copy onto a file
//   gets that file's owner); a move to another volume keeps the owner and
//   group of each file, folder and link it makes, where permitted (as mv:
//   where the owner may not be given, the group still is where the mover is
//   one of its members), also in place of a file it replaces. They are
//   given while the new file or folder is still its maker's alone, before
//   its access list and mode; a set-user-ID or set-group-ID bit goes only
//   with the owner or group it belongs to.
// - A description file that a copy or move makes (the target folder had
//   none) is never more open than the one its entries came from: made its
//   maker's alone, it takes, in a folder the operation made for a folder
//   copied or moved whole, that file's access list (or none) and mode, as
//   cp -a keeps them (and for a move its owner and group, as above); in a
//   folder that was there, that file's access list (or none, whatever the
//   folder's default list would give) and its mode, both narrowed to the
//   mode a new file of that folder gets. One whose access cannot be made so
//   is not made: the entries stay, reported as for a description file that
//   cannot be written. A description file that was there keeps its own
//   access.
// - A file is never copied or moved onto itself (also not through a hard
//   link or a symbolic link), a folder never into its own subtree.
// - Symbolic links are copied and moved as links, never followed. FIFOs,
//   sockets and devices are never opened; they are reported with ERR_NOTSUP
//   and stay where they are.
// - A move removes a source only once it is whole at its target: within one
//   volume it is a rename, across volumes a copy that is flushed to the disk
//   before the source goes, and only while the source is still the file as
//   copied (the same file, size, modification and change time). The source
//   is looked at as the last step before its copy takes the target's place,
//   and again before it is erased: a source another program changed
//   meanwhile stays, its name goes to errorcallback with ERR_CHANGED, and
//   the target stays as it was (a file there byte for byte, with its entry
//   and attributes; a free name gets no copy). Only a change in the moment
//   between that last look and the rename, or after the rename before the
//   source goes, finds the copy in place: one that took a free name is taken
//   back, one that replaced a file (as the user let it) stays. A
//   write-back error of the flush fails the files it covers: their sources
//   stay, no target is replaced. A source whose overwrite was declined stays.
// - Copies are filled without a name where the file system allows, and get
//   one only as they take their places, so an operation ended at any moment
//   leaves at most the one copy being put in place; where files must have a
//   name from the start (some FUSE file systems), each copy takes its place
//   as soon as it is filled, to the same end. The same copy or move run again
//   ends the job: a target on another volume that holds what a move's copy
//   would (the source's owner, or the mover's where it could not give that
//   one, size, modification time, permissions, access list, user
//   attributes, data) and no entry or the source's (which the move wrote
//   ahead) is that copy, and its source just goes, unasked; one whose entry
//   is another (also where the source has none) is the user's, and the
//   move asks before it goes. A read-only target that holds what a copy
//   would (its times aside) is taken as copied once the user let the copy
//   replace it.
// - A rename never replaces an existing file. An entry that the new name
//   holds without a file (another program removed its file) gives way to the
//   renamed file's entry; a file without an entry leaves it as it is. A
//   rename holds the folder's lock from its first look to its last write: it
//   writes the entry under the new name, renames the file, then removes the
//   old name's entry, so a rename ended at any moment leaves the entry at the
//   name the file has (or at both). A rename that fails or cannot get a lock
//   changes nothing. Where folders cannot be locked (as NFS clients refuse
//   it), each of its writes holds the description file's lock, and its last
//   one puts the entry at the name the file has then, so two renames of one
//   file at once (one undoing the other) keep its entry.
// - A move, rename or erase of a regular file holds that file's lock while
//   it acts on it, and a move or copy onto an existing file holds that
//   file's lock too while it replaces it, so a rewrite of either file (a save
//   of its title) runs before or after, never in between; a rewrite that
//   finds its file gone fails and brings nothing back under the old name.
// - An erase moves the entry into the desktop's trash; where no trash is
//   possible it fails instead of erasing for good.
// - A folder's description file is found as the store finds it (by its
//   exact name, else by any letter case); it is never copied or moved
//   itself: its entries go with their files.
// - A temporary file of this system's programs (a hidden ".qiv" name of
//   platform::IsTempFileName's shape: a save or copy under way, or one that
//   was ended) is never copied or moved with its folder or by a wildcard,
//   and no entry is carried for it; a folder that a move to another volume
//   empties stays while one is in it. A user's own file of exactly that
//   shape is taken for one too, and is never left out in silence: each
//   such file still there once its folder was copied or moved, and each a
//   wildcard would have named, goes to errorcallback with ERR_TEMPNAME; the
//   folder that keeps it is not told as copied or moved.
// - An entry leaves its old place only once it is written in its new one: a
//   move writes the entries at the target before its files go and removes
//   them from the source after, so a move ended at any moment leaves every
//   entry in the folder that holds its file (or in both). Each is read again
//   under the source folder's lock before it goes: one another program
//   edited, cleared or gave meanwhile is written at the target first (unless
//   the target's was changed too, which stays and is reported), so the last
//   edit lands with the moved file. An entry written
//   ahead for an item that did not go is taken back, and a description file
//   the move made for it is removed when nothing else was written in it. No
//   operation holds two folders' description files at once, so two
//   processes moving files in opposite directions never wait for each other;
//   no description file is written under a file's lock unless its folder's
//   lock was taken first.
// - An entry that cannot follow its file (a description file that is
//   read-only, on a full disk or unreadable) stays where it was, and the
//   file's name goes to errorcallback with ERR_ENTRYSTAYED added to
//   ERR_ACCES, ERR_NOSPC or ERR_IO instead of a progress call; the same for
//   an erased file whose entry cannot be removed. A folder moved into an
//   existing one goes only when every entry of its description file is
//   written at the target, also those of files an interrupted earlier move
//   already took there (never over an entry the target has: that one stays
//   and is reported with ERR_EXIST); an entry whose file is in neither
//   folder is not carried.
// - A folder a copy or move makes is its maker's alone (mode 0700) until it
//   has the source folder's access list and default list (or none where
//   the source has none, whatever its parent's default list gives it), then
//   the source's permissions, with the owner's read, write and search bits
//   added while it is filled, so nobody the final folder refuses can open
//   it at any moment; a folder that existed keeps its own. Where the
//   target's file system cannot keep a list, the folder is not made: its
//   name goes to errorcallback with ERR_NOACL and the source stays.
// - Inside a folder, each item a move leaves at its source (ERR_CHANGED, a
//   failed flush, an access list the target's file system cannot keep
//   (ERR_NOACL), a property set it refuses) is reported once by its own
//   name, and the move goes on with the others, as for a selection; the
//   folder stays with what is left. A file whose access list the target
//   cannot keep is neither copied nor moved, said the same way.
//
// Names are UTF-8 paths, used as given: a name is expanded as a wildcard
// only when no entry has that exact name.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qiv {

// Result codes.
constexpr int ERR_OK = 0;
constexpr int ERR_NOENT = 5;       // no such file or folder
constexpr int ERR_EXIST = 6;       // already exists
constexpr int ERR_INVAL = 7;       // invalid parameter
constexpr int ERR_ACCES = 8;       // access denied
constexpr int ERR_NOSPC = 9;       // no space left
constexpr int ERR_PERM = 10;       // operation not permitted
constexpr int ERR_NOTSUP = 11;     // not supported
constexpr int ERR_NOASSOC = 12;    // no association
constexpr int ERR_IO = 13;         // input/output error
constexpr int ERR_SAME = 14;       // source and destination are the same
constexpr int ERR_DSTNOTDIR = 15;  // destination is not a folder
constexpr int ERR_DESCFILE = 16;   // a description file is never copied or moved itself
// Beside ERR_ENTRYSTAYED for an erased item, where they tell more than
// ERR_ACCES, ERR_NOSPC or ERR_IO would.
constexpr int ERR_ROFS = 17;  // a read-only file system
constexpr int ERR_FBIG = 18;  // the description file would pass the file-size limit
constexpr int ERR_HELD = 19;  // another program kept the folder's lock for the whole wait
// A file named like a temporary file of this system's programs
// (platform::IsTempFileName) that a copy or move left out.
constexpr int ERR_TEMPNAME = 20;
// A move's source that another program changed after it was opened to be
// copied: it stays where it was, and its target as it was (the promises at
// the top of this file tell the one moment that leaves a copy in place).
constexpr int ERR_CHANGED = 21;
// A file or folder whose access list (or a folder's default list) the
// target's file system cannot keep: it was not copied, or not moved and
// stays where it was.
constexpr int ERR_NOACL = 22;
// Added to the code of an item that was copied, moved or erased while its
// description entry could not follow it (or be removed): the entry stayed
// where it was; the rest of the code tells why.
constexpr int ERR_ENTRYSTAYED = 0x100;
// Added to the code of a file whose property set could not go to its
// target: a copy was made without it; a move did not happen. The rest of
// the code tells why.
constexpr int ERR_PROPSETSTAYED = 0x200;

// Answers to the overwrite question.
constexpr int OVERWRITE_NO = 0;
constexpr int OVERWRITE_YES = 1;
constexpr int OVERWRITE_ALL = 2;

// Asked before an existing target is replaced: name is its full path, afile
// false for a folder. Answers an OVERWRITE_* value.
using tfileopoverwritecallback = std::function<int(const std::string &name, bool afile, void *param)>;
// Reports an error with the name concerned; true asks the operation to go on
// where it can, false to stop.
using terrorcallback = std::function<bool(const std::string &s, int code, void *param)>;
// Reports one finished item.
using tprogresscallback =
    std::function<void(const std::string &src, const std::string &dst, bool flag, void *param)>;

// The ERR_* code of a system error number.
int ErrorFromErrno(int err);

// Expands one name (in double quotes when it holds a blank) into the full
// paths of the entries it denotes: the entry of that exact name when there
// is one, else the entries its wildcards match, without "." and ".." and,
// with ignoreqiv, without description files and temporary files of ours
// (each temporary file a wildcard matches goes to errorcallback, when set,
// with ERR_TEMPNAME). When nothing else matches, errorcallback (when set) gets
// ERR_NOENT (ERR_DESCFILE for a description file named with ignoreqiv); a
// false answer of errorcallback gives false.
bool AddFiles(const std::string &s, std::vector<std::string> &FileCollection,
              const terrorcallback &errorcallback, bool ignoreqiv, void *param);

// Copies src (files and, with recursive, folders with their contents) to
// dst: into dst when it is a folder, else under the name dst (one source
// only). A dst ending in '/' is meant as a folder: when it is none, nothing
// is done and errorcallback gets its path (without the '/') with ERR_NOENT,
// or ERR_DSTNOTDIR when something else has that name. Reports only through
// the callbacks; a progress call follows every item copied without error.
void ResourceCopy(const std::string &src, const std::string &dst, const tfileopoverwritecallback &ovwrcall,
                  const terrorcallback &errorcallback, const tprogresscallback &progresscallback,
                  void *param, bool recursive);

// Moves src to dst as ResourceCopy would copy it. Each source is reported
// once: an error through errorcallback (false stops the move), success
// through progresscallback with flag false. A source whose overwrite was
// declined is neither reported nor moved.
void ResourceMove(const std::string &src, const std::string &dst, const tfileopoverwritecallback &ovwrcall,
                  const terrorcallback &errorcallback, const tprogresscallback &progresscallback,
                  void *param);

// For tests: when set, called at each step of a copy, move or rename ("copy
// written" once a copied file's data is whole in its temporary file, before
// it takes the target's place; "copies flushed" once a batch of copies is
// on the disk; "item copied", "item moved" or "item renamed"
// after each item, "target entries" once a move's target or a rename's new
// name holds the entries, "source entries" once they left the source or the
// old name), so that a test can end the process, or hold it, there.
void SetFileOpStepHook(std::function<void(const std::string &step)> hook);

// For tests: from now on a batch's flush to the disk answers err (an errno
// value, as a write-back error would) after it flushed; 0 ends it.
void SetBatchFlushResultForTests(int err);

// Gives oldname the name newname in the same folder, with its entry. ERR_OK
// (also for equal names), ERR_INVAL for another folder or an empty name,
// ERR_EXIST when newname names a file, or the code of the
// system's error (ERR_IO when another program kept the folder's or the
// file's lock for the whole wait). When the entry cannot take the new name
// (ERR_ACCES, ERR_NOSPC, ERR_IO, or ERR_INVAL for an entry too long under it)
// nothing is done.
int ResourceRename(const std::string &oldname, const std::string &newname);

// Moves the entries path denotes into the trash (folders with their
// contents; without recursive a folder that holds anything is refused with
// ERR_INVAL) and removes their description entries. Each failure goes to
// errorcallback, which must be set, and the erase goes on with the next
// name; each success to progresscallback with an empty destination. An
// entry that could not be removed is reported with ERR_ENTRYSTAYED and
// ERR_ACCES, ERR_ROFS, ERR_NOSPC, ERR_FBIG, ERR_HELD or ERR_IO.
void ResourceErase(const std::string &path, bool recursive, const terrorcallback &errorcallback, void *param,
                   const tprogresscallback &progresscallback);

// Opens a file with the program associated with its type: ERR_OK,
// ERR_NOENT for a missing file, ERR_NOASSOC when no opener is installed,
// else the code of the system's error.
int ResourceOpen(const std::string &src);

// Creates a folder: ERR_OK or the code of the system's error.
int ResourceCreateDir(const std::string &name);

}  // namespace qiv
