// Audio files: the Ogg and FLAC drivers behind the routines of one driver.
// The routines behave as the family routines of family.h over this family's
// member table.
#pragma once

#include <string>

#include "filelib/filebase.h"

namespace qiv {

// Highest index (not count) of the family's member table.
constexpr int AUDIO_MAX_HANDLERS = 1;

int audio_init();
int audio_done();
tdhandle audio_open(const std::string &fname, int fmode);
// audio_open and audio_readinfo at once (family_openread).
tdhandle audio_openread(const std::string &fname, int fmode, int &status);
int audio_close(tdhandle fdh);
int audio_getinfo(tdhandle fdh, tfileinfo &info);
int audio_getmetadata(tdhandle fdh, tmetadata &metadata);
int audio_readinfo(tdhandle fdh);

}  // namespace qiv
