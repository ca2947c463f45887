// PostScript and Encapsulated PostScript: the first line of the file (after
// the binary header of a DOS EPS file) and the comments of its header.
#pragma once

#include <cstddef>
#include <string>

#include "common/objects.h"
#include "filelib/filebase.h"
#include "filelib/files/driverskel.h"

namespace qiv {

namespace ps {

// Most bytes one line keeps; a longer line goes on as the next one.
constexpr std::size_t PS_MAX_LINE = 254;

// Reads one line from the stream's position: up to LF, CR or CR LF (not
// kept), PS_MAX_LINE bytes or the end of the stream. A byte that follows a
// lone CR is left for the next line. The text ends at a NUL byte it holds.
std::string ReadLine(TStream &stream);

}  // namespace ps

int ps_init();
int ps_done();
tdhandle ps_open(const std::string &fname, int fmode);
int ps_close(tdhandle fdh);
int ps_getinfo(tdhandle fdh, tfileinfo &info);
int ps_getmetadata(tdhandle fdh, tmetadata &metadata);
int ps_readinfo(tdhandle fdh, bool idonly);

// Whether a file starting with these bytes may be of this format.
bool ps_signature(const tfilehead &head);

}  // namespace qiv
