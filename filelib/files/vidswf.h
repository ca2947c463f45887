// Flash movies (SWF), uncompressed or zlib-compressed: identified by the SWF
// reader, which also gives the movie's width and height.
#pragma once

#include <string>

#include "filelib/filebase.h"
#include "filelib/files/driverskel.h"

namespace qiv {

int swf_init();
int swf_done();
tdhandle swf_open(const std::string &fname, int fmode);
int swf_close(tdhandle fdh);
int swf_getinfo(tdhandle fdh, tfileinfo &info);
int swf_getmetadata(tdhandle fdh, tmetadata &metadata);
// The reader's signature test decides; the tags are not walked. A full read
// fills the format, the compression kind and the video class block with the
// movie's size; a movie longer than it declares is marked malformed.
int swf_readinfo(tdhandle fdh, bool idonly);

// Whether a file starting with these bytes may be of this format.
bool swf_signature(const tfilehead &head);

}  // namespace qiv
