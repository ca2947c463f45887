// Rich Text Format (RTF) documents: the document information group
// ("{\info ...}") read directly from the file.
#pragma once

#include <string>
#include <string_view>

#include "filelib/filebase.h"
#include "filelib/files/driverskel.h"

namespace qiv {

namespace txtrtf {

// The character set that a handle's escaped bytes are converted from, from
// rtf_open on; empty when the document names a code page the driver cannot
// convert (such bytes are then dropped).
struct TRtfHandleData : tdriverdata {
  std::string CodePage = "windows-1252";
};

// The date of an RTF date group's control words ("\yr2005\mo3\dy15\hr12
// \min30\sec45"): "YYYY-MM-DD", followed by "Thh:mm:ss" when the hour,
// minute and second are all there; empty without a year, month and day or
// when the parts do not make a valid date and time. The year takes at most
// 4 digits and the other parts at most 2.
std::string RTFToDateString(std::string_view s);

}  // namespace txtrtf

int rtf_init();
int rtf_done();
// A new handle whose code page is windows-1252 until rtf_readinfo reads the
// document's.
tdhandle rtf_open(const std::string &fname, int fmode);
int rtf_close(tdhandle fdh);
int rtf_getinfo(tdhandle fdh, tfileinfo &info);
int rtf_getmetadata(tdhandle fdh, tmetadata &metadata);
// A file is RTF when, after blanks, it starts with "{" and "\rtf1". The
// character set comes from the header's control words. A full read takes the
// title, author, keywords, comment, version and dates of the first
// information group, when that group is complete.
int rtf_readinfo(tdhandle fdh, bool idonly);

// Whether a file starting with these bytes may be of this format: the first
// byte after any blanks is "{".
bool rtf_signature(const tfilehead &head);

}  // namespace qiv
