// File-system changes for copying, moving and renaming: what a node is,
// renames that never replace, new files under unique names, in-kernel data
// copies, links and folders.
//
// Names are UTF-8 byte strings handed to the system unchanged; a name holding
// a NUL byte names no file (ENOENT). Every routine answers 0 (or a count) on
// success and an errno value on failure; none raises.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"

namespace qiv::platform {

enum class NodeKind { Regular, Directory, Symlink, Special };

// A time of a node, as the file system keeps it.
struct NodeTime {
  int64_t sec = 0;
  int64_t nsec = 0;
};

// What stat reports about a node. Special covers FIFOs, sockets and devices,
// which the file operations never open.
struct NodeInfo {
  NodeKind kind = NodeKind::Regular;
  uint64_t dev = 0;
  uint64_t ino = 0;
  uint32_t mode = 0;  // permission bits (07777)
  int64_t size = 0;
  uint32_t uid = 0;
  uint32_t gid = 0;
  NodeTime accessed;  // the last access
  NodeTime modified;  // the last change of the data
  NodeTime changed;   // the last change of the data or of anything else about the node
};

// Status of path; follow decides whether a symbolic link in the last
// component is followed (then Symlink is never reported).
int StatNode(const std::string &path, bool follow, NodeInfo &info);

// Opens the regular file path for reading and describes it, from the same
// look at the file. Anything else is refused without blocking on it: EISDIR
// for a folder, ENXIO for a FIFO, socket or device.
int OpenSourceFile(const std::string &path, int &fd, NodeInfo &info);

// The absolute path of an existing file or folder with every link, "." and
// ".." resolved.
int CanonicalPath(const std::string &path, std::string &canonical);

// Renames from to to, failing with EEXIST when to exists (renameat2 with
// RENAME_NOREPLACE). On a file system that refuses that flag (EINVAL or
// ENOSYS, as FUSE file systems answer) a file is moved by a hard link and an
// unlink, which never replaces either; a folder is renamed once to is seen
// to be free (an empty folder another program makes under that name in
// between is the one thing it may replace).
int RenameNoReplace(const std::string &from, const std::string &to);

// For tests only: from now on renameat2 with RENAME_NOREPLACE answers err
// (EINVAL, ENOSYS...) without being tried, as on a file system that refuses
// the flag; 0 tries it again.
void RefuseRenameNoReplaceForTests(int err);

// Renames from to to, replacing the file to with one rename(2). A target
// without any write permission bit, or one the user cannot write, is
// refused with EACCES and stays as it is.
int RenameReplacing(const std::string &from, const std::string &to);

// Creates a symbolic link holding linktarget under a short hidden random
// name in target's folder (TempFileName; retried while the name is taken);
// temp receives the name.
int CreateUniqueSymlink(const std::string &linktarget, const std::string &target,
                        std::string &temp);

// Copies count bytes from the current position of in to the current position
// of out, inside the kernel where it offers that (copy_file_range), else
// through a buffer. The result counts the bytes copied; a source that ends
// before count bytes stops the copy with error 0 and a smaller count.
IoResult CopyFileData(int in, int out, int64_t count);

// Sets the permission bits of a file or folder (links followed).
int SetPathMode(const std::string &path, uint32_t mode);

// Gives an open file, or the node path names (a link itself, not followed),
// the access and modification times of info.
int SetDescriptorTimes(int fd, const NodeInfo &info);
int SetNodeTimes(const std::string &path, const NodeInfo &info);

// Gives the file or folder open on fd, made private to its writer, the
// owner uid and group gid where permitted, as mv keeps them for what it
// takes to another volume: where the owner may not be given (only a
// privileged user may), the group alone still is where the writer is one of
// its members; else fd stays as it was made. mode (permission bits, 07777)
// loses the set-user-ID bit where the owner is not uid afterwards, and the
// set-group-ID bit where the group is not gid, as their meaning goes with
// them. Made before anything widens fd, so the file is never open to
// another user, nor an owner's file to the writer's group meanwhile. 0 or
// the errno of a look at fd.
int GiveOwner(int fd, uint32_t uid, uint32_t gid, uint32_t &mode);

// Gives the symbolic link path itself (never the file it names) the owner
// uid and group gid where permitted, as GiveOwner. 0 or the errno of a look
// at the link.
int GiveLinkOwner(const std::string &path, uint32_t uid, uint32_t gid);

// The user this process acts as, who owns what it makes.
uint32_t EffectiveUser();

// Opens the folder path (not a link to one) to act on the folder itself,
// such as setting its extended attributes; fd receives the descriptor, to be
// closed with CloseFile.
int OpenFolder(const std::string &path, int &fd);

// Flushes the data of an open file to the disk.
int SyncDescriptor(int fd);

// Flushes everything written to the file system that holds the folder path
// (its files' data and names) to the disk, at once (syncfs): one flush for
// many files written into one folder.
int SyncFileSystem(const std::string &path);

// Flushes the file system that holds the file open on fd, as SyncFileSystem
// does. Linux reports to it only the write-back errors recorded since fd was
// opened: a caller opens fd before it writes the files it waits for.
int SyncFileSystemOf(int fd);

int CreateFolder(const std::string &path, uint32_t mode);
int RemoveFile(const std::string &path);
int RemoveFolder(const std::string &path);
int ReadSymlink(const std::string &path, std::string &linktarget);
int CreateSymlink(const std::string &linktarget, const std::string &path);

// One name in a folder, with its kind when the folder tells it (a symbolic
// link as itself).
struct ListedEntry {
  std::string name;
  bool kindknown = false;
  NodeKind kind = NodeKind::Regular;
};

// The entries of a folder except "." and "..", names exactly as stored, in
// byte order.
int ListFolder(const std::string &path, std::vector<ListedEntry> &entries);

}  // namespace qiv::platform
