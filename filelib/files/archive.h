// Archives: the gzip driver behind the routines of one driver.
// The routines behave as the family routines of family.h over this family's
// member table; the family has no init and done, and never calls those of its members.
#pragma once

#include <string>

#include "filelib/filebase.h"

namespace qiv {

// Highest index (not count) of the family's full member table. Members whose
// driver is not built yet are absent from the table, and routing follows the
// members present.
constexpr int ARCHIVE_MAX_HANDLERS = 0;

tdhandle archive_open(const std::string &fname, int fmode);
// archive_open and archive_readinfo at once (family_openread).
tdhandle archive_openread(const std::string &fname, int fmode, int &status);
int archive_close(tdhandle fdh);
int archive_getinfo(tdhandle fdh, tfileinfo &info);
int archive_getmetadata(tdhandle fdh, tmetadata &metadata);
int archive_readinfo(tdhandle fdh);

}  // namespace qiv
