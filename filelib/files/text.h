// Documents: the PDF, SGML/HTML and RTF drivers behind the routines of one driver.
// The routines behave as the family routines of family.h over this family's
// member table.
#pragma once

#include <string>

#include "filelib/filebase.h"

namespace qiv {

// Highest index (not count) of the family's full member table. Members whose
// driver is not built yet are absent from the table, and routing follows the
// members present.
constexpr int TEXT_MAX_HANDLERS = 2;

int text_init();
int text_done();
tdhandle text_open(const std::string &fname, int fmode);
// text_open and text_readinfo at once (family_openread).
tdhandle text_openread(const std::string &fname, int fmode, int &status);
int text_close(tdhandle fdh);
int text_getinfo(tdhandle fdh, tfileinfo &info);
int text_getmetadata(tdhandle fdh, tmetadata &metadata);
int text_readinfo(tdhandle fdh);

}  // namespace qiv
