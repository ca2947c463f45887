// The one entry through which the explorer and the editor write metadata back
// into a file's own content: a table of the writable formats, keyed by format
// identifier, with the driver routines that take each field.
#pragma once

#include <array>
#include <bitset>
#include <string>
#include <string_view>

#include "filelib/filebase.h"

namespace qiv {

// Formats whose files take metadata.
constexpr int MAX_WRITE_SUPPORTED = 2;

// JPEG and MP3, in the order of ResourceHooks.
extern const std::array<std::string_view, MAX_WRITE_SUPPORTED> ResourceFFID;

// The routines of one writable format; a nil setter means the format cannot
// take that field.
struct TResourceWriteHooks {
  xxx_open _open;
  xxx_settitle _settitle;
  xxx_setcreator _setcreator;
  xxx_setdate _setdate;
  xxx_setidentifier _setidentifier;
  xxx_setorigin _setorigin;
  xxx_setsubject _setsubject;
  xxx_settype _settype;
  xxx_setsource _setsource;
  xxx_setdescription _setdescription;
  xxx_getcapabilities _getcapabilities;
  xxx_close _close;
};

extern const std::array<TResourceWriteHooks, MAX_WRITE_SUPPORTED> ResourceHooks;

// The fields save_info may write, each a member of a set of update terms.
enum tupdateterm : int {
  term_title = 0,        // title (13), without language
  term_creator = 1,      // creator (1)
  term_date = 2,         // date (7)
  term_identifier = 3,   // identifier (5)
  term_origin = 4,       // origin (15)
  term_subject = 5,      // subject (2)
  term_type = 6,         // genre (6)
  term_source = 7,       // source (3)
  term_description = 8,  // description (12), without language
};
constexpr int MAX_UPDATE_TERMS = 9;
using tupdateterms = std::bitset<MAX_UPDATE_TERMS>;

// Every term but term_source: what the explorer's properties dialog writes.
inline constexpr tupdateterms allmetadata{0x17F};

// True when ffid (compared exactly) names a writable format. capabilities is
// reset first (every limit -1, no format identifier) and then, for a
// writable format, filled with that format's limits.
bool save_supported(std::string_view ffid, tcapabilities &capabilities);

// Writes the fields of metadata that elementstoupdate chooses into the file
// fname of format ffid, keeping the old file as fname + ".ba1" with
// keepbackup. Each field goes through its format's setter, where the format
// has one; a value a setter refuses is not written. The answer is the
// format's close, which rewrites the file (FILE_STATUS_OK, or a failure that
// left the file unchanged); FILE_STATUS_UNSUPPORTED for a format outside the
// table and FILE_STATUS_ACCESS_DENIED when no handle could be opened.
int save_info(const std::string &fname, std::string_view ffid, const tmetadata &metadata,
              tupdateterms elementstoupdate, bool keepbackup);
// save_info that also tells, in err, the errno of the system call that made
// the rewrite fail, or 0, and in why the reason a failed close left the file
// as it was, in words for the user, where the status alone does not (a
// value XML cannot carry, typed or already stored in the file's XMP packet,
// named with its field; the system's refusal: no permission, a full disk, a
// group the new file could not keep...); else why is empty. The text lives
// as long as the program.
int save_info(const std::string &fname, std::string_view ffid, const tmetadata &metadata,
              tupdateterms elementstoupdate, bool keepbackup, int &err, std::string_view &why);

}  // namespace qiv
