// The NFS 4 access control list as Linux offers it: the extended attribute
// system.nfs4_acl, the list in XDR (big-endian 32-bit words): the number of
// entries, then each entry's type, flags, access mask and principal (its
// length, then its bytes padded to four).
//
// An NFS 4 file system answers such a list for every file, also one that
// has none of its own: Linux's server builds it from the permission bits.
// Such a list says nothing the mode does not, so a copy has none to carry
// and a new file none to lose.
#pragma once

#include <string>
#include <string_view>

namespace qiv::platform {

// Whether the NFS 4 list value only restates the permission bits of mode
// (its 0777 part): it names only OWNER@, GROUP@ and EVERYONE@, each entry
// allowing or denying, without inheritance or any other flag but the one
// that marks GROUP@ a group; and taken in order, as a server does, the
// first entry that matches and mentions a right decides it, for the owner
// (in the file's group or not), a member of the group and everyone else
// alike. Read data stands for r, write and append data both for w, execute
// for x, and what they decide is the mode's bits. Besides those an entry
// may only allow what the mode gives anyone (reading the attributes, the
// named attributes and the list, synchronizing), the owner also changing
// the attributes and the list, and, beside write data, deleting a folder's
// entries (which w gives a folder). A value that is not such a list in
// whole (cut short, too long, a count beyond its size) is not proven to
// restate the mode: false, as for a real list.
[[nodiscard]] bool Nfs4ListRestatesMode(std::string_view value, unsigned mode);

// The list Linux's NFS server answers for a file (or, with folder, a
// folder) of mode that has no list of its own; what a test simulates.
std::string Nfs4ListOfMode(unsigned mode, bool folder);

}  // namespace qiv::platform
