// Extended attributes of files, in the "user." name space, where stores keep
// what some file systems carry beside a file's content, and in the "system."
// name space, where file systems offer a file's access control list.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace qiv::platform {

// The largest value any Linux file system keeps in one attribute.
constexpr std::size_t MAX_XATTR_VALUE = 65536;

// Reads attribute name of the file path (links followed) into value.
// 0 on success; -ENODATA when the file has no such attribute; -ENOTSUP when
// its file system keeps no user attributes; another -errno otherwise.
int GetExtendedAttribute(const std::string &path, const std::string &name, std::string &value);

// Sets attribute name of the file path (links followed) to value, in one
// system call: the attribute is either the old value or the new one.
// 0 on success, -errno otherwise (-ENOTSUP as above, -E2BIG or -ENOSPC when
// the value does not fit).
int SetExtendedAttribute(const std::string &path, const std::string &name, const std::string &value);

// Opens the regular file path (a link in its last component not followed:
// -ELOOP) to read and set its attributes through the descriptor, never
// blocking on it: -ENXIO for anything but a regular file, -EISDIR for a
// folder. A descriptor (closed with CloseFile), or -errno.
int OpenForAttributes(const std::string &path);

// Whether path (a link in its last component not followed) names the file
// open on fd.
[[nodiscard]] bool NamesOpenFile(const std::string &path, int fd);

// GetExtendedAttribute and SetExtendedAttribute of the file open on fd, with
// the same answers.
int GetExtendedAttribute(int fd, const std::string &name, std::string &value);
int SetExtendedAttribute(int fd, const std::string &name, const std::string &value);

// Removes attribute name of the file open on fd. 0 on success; -ENODATA
// when the file has no such attribute; -ENOTSUP as above; another -errno
// otherwise.
int RemoveExtendedAttribute(int fd, const std::string &name);

// A user attribute that could not be given to a file, and why (-errno).
struct AttributeRefusal {
  std::string name;
  int error = 0;
};

// A file's user.* attributes by name, with their values.
using UserAttributeValues = std::map<std::string, std::string>;

// Reads the user.* attributes of the file path (a link in its last
// component not followed) into values; one removed while they are read is
// not among them. 0, or -errno when they cannot be listed or one cannot be
// read (a file system without them has none).
int ReadUserAttributes(const std::string &path, UserAttributeValues &values);

// Gives the open file fd the user.* attributes of the file path (a link in
// its last component not followed), replacing the values fd has under those
// names. Other name spaces (security, system, trusted) belong to the system
// and are left to it. An attribute that cannot be read, or that fd's file
// system refuses, goes to refused and the others still go. 0, or -errno when
// path's attributes cannot be listed (a file system without them lists none).
int CopyUserAttributes(const std::string &path, int fd, std::vector<AttributeRefusal> &refused);

// Gives the open file or folder fd the user.* attributes of path (a link in
// its last component not followed) that fd lacks; the values fd has stay.
// The name of one that fd holds with another value goes to differing; one
// that cannot be read, or that fd's file system refuses, goes to refused.
// 0, or -errno when path's attributes cannot be listed.
int AddMissingUserAttributes(const std::string &path, int fd, std::vector<std::string> &differing,
                             std::vector<AttributeRefusal> &refused);

// For tests only (a test cannot always mount a file system that refuses user
// attributes): from now on every write of the user attribute name, or of
// every user attribute when name is empty, fails with -err (0: not injected).
void InjectAttributeRefusalsForTests(const std::string &name, int err);

// For tests only (a test cannot mount an NFS 4 file system, nor one that
// refuses an access control list): from now on GetExtendedAttribute,
// SetExtendedAttribute and RemoveExtendedAttribute of the system attribute
// name answer from this process instead of the file system, for every file
// by its device and inode: a read gives the value last set on that file
// (-ENODATA for none), or -readerr when readerr is not 0; a write keeps the
// value, and a removal forgets it (-ENODATA for none), or each fails with
// -writeerr when writeerr is not 0. An empty name ends every simulation and
// forgets the values kept.
void SimulateSystemAttributeForTests(const std::string &name, int readerr, int writeerr);

// For tests only (a test cannot mount an NFS 4 file system): from now on
// every file on the file system of folder answers as on NFS 4, in place of
// any simulation of these names before: system.nfs4_acl gives the list the
// server builds from the file's mode (Nfs4ListOfMode) where none was set,
// a value set is kept as SimulateSystemAttributeForTests keeps it, and its
// removal fails with -EINVAL; the POSIX lists (system.posix_acl_access and
// system.posix_acl_default) are not offered (-ENOTSUP). The files of other
// file systems answer as their own. SimulateSystemAttributeForTests with an
// empty name ends it. 0, or -ENOENT for a folder that cannot be found.
[[nodiscard]] int SimulateNfs4AccessListsForTests(const std::string &folder);

}  // namespace qiv::platform
