// Images: the PCX, BMP, PNG, PostScript, JPEG and TIFF drivers behind the routines of one driver.
// The routines behave as the family routines of family.h over this family's
// member table.
#pragma once

#include <string>

#include "filelib/filebase.h"

namespace qiv {

// Highest index (not count) of the family's member table.
constexpr int IMAGE_MAX_HANDLERS = 5;

int image_init();
int image_done();
tdhandle image_open(const std::string &fname, int fmode);
// image_open and image_readinfo at once (family_openread).
tdhandle image_openread(const std::string &fname, int fmode, int &status);
int image_close(tdhandle fdh);
int image_getinfo(tdhandle fdh, tfileinfo &info);
int image_getmetadata(tdhandle fdh, tmetadata &metadata);
int image_readinfo(tdhandle fdh);

}  // namespace qiv
