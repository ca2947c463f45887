// Generic containers: the RIFF, IFF, OLE2, ASF and EBML drivers behind the routines of one driver.
// The routines behave as the family routines of family.h over this family's
// member table; the family has no init and done, and never calls those of its members.
#pragma once

#include <string>

#include "filelib/filebase.h"

namespace qiv {

// Highest index (not count) of the family's member table.
constexpr int GENERIC_MAX_HANDLERS = 4;

tdhandle generic_open(const std::string &fname, int fmode);
// generic_open and generic_readinfo at once (family_openread).
tdhandle generic_openread(const std::string &fname, int fmode, int &status);
int generic_close(tdhandle fdh);
int generic_getinfo(tdhandle fdh, tfileinfo &info);
int generic_getmetadata(tdhandle fdh, tmetadata &metadata);
int generic_readinfo(tdhandle fdh);

}  // namespace qiv
