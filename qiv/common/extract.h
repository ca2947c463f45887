// The identification chain: the one entry through which the programs learn
// what a file is and what it says about itself.
//
// extract_getinfo asks the metadata stores beside the file, then the format
// families in a fixed order ending with the signature database, and hands
// back deep copies of what they found. extract_init and extract_done set up
// and tear down the drivers that need it; they are reference-counted, so
// several users in one process (or threads) may pair them independently.
#pragma once

#include <cstdint>
#include <string>

#include "common/dates.h"
#include "filelib/filebase.h"

namespace qiv {

// Option bits of extract_getinfo.
constexpr uint16_t EXTRACT_OPTION_STANDARD = 0;  // ID3 tags and the format families only
constexpr uint16_t EXTRACT_OPTION_EXMP = 1;      // also scan for an embedded XMP packet
constexpr uint16_t EXTRACT_OPTION_XMP = 2;       // also read the XMP sidecar
constexpr uint16_t EXTRACT_OPTION_OS = 4;        // also read the NTFS property sets
constexpr uint16_t EXTRACT_OPTION_PAD = 8;       // also look for a PAD file in the folder
constexpr uint16_t EXTRACT_OPTION_PARSE = 16;    // open every driver with FILE_PARSE_HARDER
constexpr uint16_t EXTRACT_OPTION_ALL_FAST = 6;
constexpr uint16_t EXTRACT_OPTION_ALL = 31;

// The first call initialises the drivers and, when dbfile exists, loads it
// as the signature database and initialises the description-file store;
// later calls only count. True when a database was loaded by the first call.
bool extract_init(const std::string &dbfile);

// The call that balances the first extract_init finalises every driver; an
// extract_done without a matching extract_init does nothing.
void extract_done();

// Identifies pfname and fills the caller's records with copies of what the
// sources and the recognising family found (untouched when nothing
// answered). With keepFileDates the file's last-access time is left as it
// was. Returns the status of the last readinfo that ran, or
// FILE_STATUS_NOTTYPE when nothing could open the file.
int extract_getinfo(const std::string &pfname, uint16_t flags, bool keepFileDates,
                    tmetadata &metadata, tfileinfo &fileinfo);

// The same for a caller that has just read the file's status: with
// keepFileDates the last-access time it read (accessTime, 0 when it has
// none) is the one kept, and the file's status is not read again for it.
int extract_getinfo(const std::string &pfname, uint16_t flags, bool keepFileDates, TDatetime accessTime,
                    tmetadata &metadata, tfileinfo &fileinfo);

// ---- The rules of one source, open to the tests -------------------------------
namespace extract {

// A metadata store as the chain drives it.
struct TSource {
  xxx_open open;
  int (*readinfo)(tdhandle);
  xxx_getmetadata getmetadata;
  xxx_close close;
};

// The working state of one extract_getinfo.
struct TChainCall {
  const std::string &fname;
  int mode;
  tmetadata &metadata;
  tfileinfo &fileinfo;
  int laststatus = FILE_STATUS_NOTTYPE;  // of the last readinfo that ran
  bool foundmetadata = false;            // a source gave a non-empty record
};

// Opens, reads and closes one store. A record the store answers with
// replaces the caller's whole, except that an empty one never wipes a record
// an earlier source found: an empty sidecar must not erase the tags that a
// write-back would then store as empty.
void RunSource(TChainCall &call, const TSource &source);

}  // namespace extract
}  // namespace qiv
