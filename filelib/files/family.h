// The dispatcher shared by every family of format drivers.
//
// A family hides its member drivers behind the routines of one driver. Open
// tries the members in table order and keeps the first that recognises the
// file, noting the member's index in the handle's handleridx; readinfo and
// close are routed by that index; getinfo and getmetadata answer through the
// first member that accepts the handle. A family keeps no state beyond its
// constant member table, which every routine takes as a parameter, so one
// implementation serves all families.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "filelib/filebase.h"
#include "filelib/files/driverskel.h"

namespace qiv {

using tfamilymembers = std::span<const tfilehandlers>;

// Calls the init (done) routine of every member in table order, ignoring
// their results; answers FILE_STATUS_OK.
int family_init(tfamilymembers members);
int family_done(tfamilymembers members);

// The members' signature tests, in the members' order (nil where a member
// has none).
using tfamilysignatures = std::span<const tsignaturetest>;

// Opens fname through each member in turn and asks it for a quick
// (identify-only) readinfo. The first handle whose quick readinfo answers
// exactly FILE_STATUS_OK is returned, with handleridx naming its member; every
// other handle is closed through the member that opened it. Nil when no
// member recognises the file (also when the file is missing in read mode).
// While this thread shares a read of fname (TSharedRead), a member whose
// signature test refuses the shared first bytes is passed over without a
// handle: most files are refused by most members, and a look at bytes in
// memory costs far less than a handle, a stream and a readinfo.
tdhandle family_open(tfamilymembers members, const std::string &fname, int fmode,
                     tfamilysignatures signatures = {});

// family_open followed by family_readinfo, for a caller that reads in full
// every file it opens: the member family_open would keep, read in full, with
// status the answer of that read (untouched when nil is returned). A member's
// full readinfo that answers FILE_STATUS_OK has recognised the file, and one
// that answers FILE_STATUS_NOTTYPE has not (a driver refuses a foreign file
// before reading anything, whether asked for a quick or a full read), so the
// quick readinfo is asked for only after another answer: identified once,
// the file is read once.
tdhandle family_openread(tfamilymembers members, const std::string &fname, int fmode,
                         tfamilysignatures signatures, int &status);

// The full readinfo (close) of the member that opened fdh, and its answer.
// FILE_STATUS_INVALIDFD, without calling any member, for a nil or dead handle
// and for a handleridx that names no member of the table.
int family_readinfo(tfamilymembers members, tdhandle fdh);
int family_close(tfamilymembers members, tdhandle fdh);

// Asks each member in table order and returns the first answer of
// FILE_STATUS_OK or more. When none answers so, the last member's answer;
// FILE_STATUS_INVALIDFD for a nil handle or a family without members.
// handleridx is not consulted: every member copies the same records.
int family_getinfo(tfamilymembers members, tdhandle fdh, tfileinfo &info);
int family_getmetadata(tfamilymembers members, tdhandle fdh, tmetadata &metadata);

}  // namespace qiv
