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

// A format's close that also tells, in why, the reason of a refusal its
// status does not tell (a value XML cannot carry, named with its field).
using xxx_closetelling = int (*)(tdhandle, std::string_view &);

// The routines of one writable format; a nil setter means the format cannot
// take that field, a nil _closetelling a format whose close tells no reason.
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
  xxx_closetelling _closetelling;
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
// save_info that also tells, in why, the reason of a refusal in words for
// the user where the format's close tells one (FILE_STATUS_INVALIDPARAM: a
// value the file's XMP packet cannot carry, typed or already stored there,
// named with its field); else why is empty. The text lives as long as the
// program.
int save_info(const std::string &fname, std::string_view ffid, const tmetadata &metadata,
              tupdateterms elementstoupdate, bool keepbackup, std::string_view &why);

}  // namespace qiv
