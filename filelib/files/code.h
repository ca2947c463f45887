// Executable programs: the NE, DOS MZ, DJGPP and PE drivers behind the routines of one driver.
// The routines behave as the family routines of family.h over this family's
// member table.
#pragma once

#include <string>

#include "filelib/filebase.h"

namespace qiv {

// Highest index (not count) of the family's full member table. Members whose
// driver is not built yet are absent from the table, and routing follows the
// members present.
constexpr int CODE_MAX_HANDLERS = 3;

int code_init();
int code_done();
tdhandle code_open(const std::string &fname, int fmode);
// code_open and code_readinfo at once (family_openread).
tdhandle code_openread(const std::string &fname, int fmode, int &status);
int code_close(tdhandle fdh);
int code_getinfo(tdhandle fdh, tfileinfo &info);
int code_getmetadata(tdhandle fdh, tmetadata &metadata);
int code_readinfo(tdhandle fdh);

}  // namespace qiv
