// The classic file-system layer: directory search with DOS-style attributes,
// splitting and expanding path names, file attributes and the local clock.
//
// Names are UTF-8, the host's file-name encoding, and '/' separates folders.
// Results are reported through the per-thread DosError.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/shortstring.h"
#include "platform/fs.h"

namespace qiv {

// Result of the last classic call on this thread: 0 for success, else the
// system's error number; a search that finds nothing (more) gives
// ERROR_NO_MORE_FILES.
extern thread_local int32_t DosError;

// "No more files": the search found nothing, or nothing more.
constexpr int32_t ERROR_NO_MORE_FILES = 18;
// "Path not found": the folder of a search does not exist.
constexpr int32_t ERROR_PATH_NOT_FOUND = 3;

// Classic attributes.
constexpr int32_t readonly = 1;
constexpr int32_t hidden = 2;
constexpr int32_t sysfile = 4;
constexpr int32_t volumeid = 8;
constexpr int32_t directory = 16;
constexpr int32_t archive = 32;
constexpr int32_t anyfile = 63;

// One classic search. Entries carrying an attribute of ExcludeAttr are
// skipped. Owned by its caller; FindClose ends it.
struct Searchrec {
  std::unique_ptr<platform::DirSearch> FindHandle;  // null when no search is open
  int32_t ExcludeAttr = 0;
  int32_t time = 0;  // last write, packed local date and time
  int32_t size = 0;  // 2147483647 for a larger file
  int32_t attr = 0;
  shortstring<255> name;
};

// Starts a search for path (wildcards '*' and '?' in its last segment). Hidden,
// system, volume and directory entries are skipped unless attr asks for them.
// The record's name is path until an entry is found; a folder that does not
// exist gives ERROR_PATH_NOT_FOUND.
void FindFirst(const std::string &path, int32_t attr, Searchrec &f);
// The next entry of the search.
void FindNext(Searchrec &f);
// Ends the search; harmless when none is open.
void FindClose(Searchrec &f);

// Splits a path into its folder (up to and including the last '/'), its name
// and its extension (from the last '.' of the name, dot included; empty when
// none). Double quotes around the whole path are removed. Leading dots belong
// to the name: ".bashrc" has no extension.
void FSplit(std::string_view path, std::string &dir, std::string &name, std::string &ext);

// The absolute form of path: relative to the current folder, with "." and
// ".." segments and repeated '/' resolved, case unchanged. A trailing '/' is
// kept only when path itself ended with one (and for the root).
std::string FExpand(std::string_view path);

// Sets the attributes of the named file; only read-only has an effect, the
// others are accepted. Failure sets DosError.
void SetFAttr(const std::string &name, int32_t attr);

// The local date (wday 0 for Sunday) and time (sec100 in hundredths).
void GetDate(uint16_t &year, uint16_t &month, uint16_t &mday, uint16_t &wday);
void GetTime(uint16_t &hour, uint16_t &minute, uint16_t &second, uint16_t &sec100);

}  // namespace qiv
