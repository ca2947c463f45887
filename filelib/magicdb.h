// The signature database as a driver: the last member of the identification
// chain, which recognises any file that a rule of "magic.db" describes, and
// magic_isformat, which confirms a format identifier stored for a file.
//
// The process keeps one loaded database, FileMagic. magic_init builds a new
// one and puts it in place under a lock; every match takes its own reference
// first, so a reload or magic_done never frees a database that a match in
// another thread is still reading.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "filelib/filebase.h"
#include "filelib/magic.h"

namespace qiv {

// The process's parser: it keeps the status of the last problem of the load.
class TMyMagicParser : public TMagicParser {
public:
  // 1 until a problem is reported; then 3 for e_InvalidFile and
  // e_FileNotFound, -7 for any other code (the last report wins).
  int32_t errcode = 1;

  void Error(TMagicError code, int32_t line) override;
  void Warning(TMagicError code, int32_t line1, int32_t line2) override;
};

// The loaded database, or nil when none is loaded.
std::shared_ptr<const TMyMagicParser> FileMagic();
// The name of the database last given to magic_init.
std::string dbfilename();

// Loads dbname as the process's database, in place of the one loaded before
// (a missing file leaves an empty one). 1 when the load reported no problem,
// else the errcode of the last one (3 or -7).
int magic_init(const std::string &dbname);
// Releases the database; harmless when none is loaded. 1.
int magic_done();

tdhandle magic_open(const std::string &fname, int fmode);
int magic_close(tdhandle fdh);
int magic_getinfo(tdhandle fdh, tfileinfo &info);
int magic_getmetadata(tdhandle fdh, tmetadata &metadata);
// Matches the handle's file (with its extra lines): -5 when no rule with an
// identification part describes it, else 1; without idonly the handle's
// records get the description and the keys of the identification part.
int magic_readinfo(tdhandle fdh, bool idonly);

// True when an entry whose description contains ffid describes the file; the
// caller's fileinfo then gets the rule's description, "ext" and "mime" as
// written. False, with fileinfo untouched, otherwise and for an empty ffid.
bool magic_isformat(const std::string &fname, std::string_view ffid, tfileinfo &fileinfo);

}  // namespace qiv
