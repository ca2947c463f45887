// Animations and video: the SWF driver behind the routines of one driver.
// The routines behave as the family routines of family.h over this family's
// member table; the family has no init and done, and never calls those of its members.
#pragma once

#include <string>

#include "filelib/filebase.h"

namespace qiv {

// Highest index (not count) of the family's full member table. Members whose
// driver is not built yet are absent from the table, and routing follows the
// members present.
constexpr int VIDEO_MAX_HANDLERS = 0;

tdhandle video_open(const std::string &fname, int fmode);
// video_open and video_readinfo at once (family_openread).
tdhandle video_openread(const std::string &fname, int fmode, int &status);
int video_close(tdhandle fdh);
int video_getinfo(tdhandle fdh, tfileinfo &info);
int video_getmetadata(tdhandle fdh, tmetadata &metadata);
int video_readinfo(tdhandle fdh);

}  // namespace qiv
