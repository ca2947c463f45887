// The extended file-system layer: directory search yielding a full record per
// entry (UTF-8 name, 64-bit size, owner, times in UTC, attribute set, shell
// association), existence tests, the device test, last-access times, the
// per-user configuration folder, and starting other programs.
//
// Names are UTF-8 and '/' separates folders. Nothing here opens a file to
// examine it, so FIFOs and devices never block a caller.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/dates.h"
#include "platform/fs.h"
#include "platform/mimeassoc.h"

namespace qiv {

enum tresourceattribute : uint8_t {
  attr_any = 0,
  attr_readonly = 1,
  attr_hidden = 2,
  attr_system = 3,
  attr_archive = 4,
  attr_link = 5,
  attr_directory = 6,
  attr_temporary = 7,
  attr_encrypted = 8,
  attr_no_indexing = 9,
  attr_device = 10,
  attr_extended = 11,
  attr_compressed = 12,
  attr_offline = 13,
  attr_sparse = 14,
};

// A set of tresourceattribute, one bit per member.
class tresourceattributes {
public:
  constexpr tresourceattributes() = default;
  constexpr tresourceattributes(std::initializer_list<tresourceattribute> members)
  {
    for (auto m : members)
      include(m);
  }
  constexpr bool contains(tresourceattribute a) const { return (bits_ >> a) & 1u; }
  constexpr void include(tresourceattribute a) { bits_ = uint16_t(bits_ | (1u << a)); }
  constexpr void exclude(tresourceattribute a) { bits_ = uint16_t(bits_ & ~(1u << a)); }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr uint16_t bits() const { return bits_; }
  friend constexpr bool operator==(tresourceattributes, tresourceattributes) = default;

private:
  uint16_t bits_ = 0;
};

// The system attribute bits (platform::FILE_ATTRIBUTE_*) as a set, and back.
// NORMAL alone is the empty set and the empty set gives NORMAL; attr_any and
// attr_link have no bit; the volume bit is dropped.
tresourceattributes WinAttrToExtAttr(uint32_t attributes);
uint32_t ExtAttrToWinAttr(tresourceattributes attributes);

struct TFileAssociation {
  std::string appname;  // the name of the program that opens the file type
  std::string exename;  // that program's executable
};

struct TFileStats {
  std::string name;  // without folder
  int64_t size = 0;
  std::string owner;
  // Creation, last write and last access, in UTC; 0 when the system keeps none.
  TDatetime ctime = 0;
  TDatetime mtime = 0;
  TDatetime atime = 0;
  int32_t nlink = -1;  // -1: no value
  tresourceattributes attributes;
  TFileAssociation association;
  int32_t streamcount = 0;
  int32_t accesses = -1;  // -1: no value
  bool utc = true;
  std::string dev;
  std::string ino;
  std::string comment;  // the name of the document type
  std::string dirstr;   // the folder of the search, ending in '/'
};

// What the entries of one search share: the owner name of the last user id
// met (the entries of a folder mostly share one owner, and each look-up
// reads the account database), and the association of each extension met
// (a folder holds few extensions, and the shared database takes a lock).
struct TEntryCache {
  std::optional<uint32_t> ownerUid;
  std::string ownerName;
  std::unordered_map<std::string, platform::ShellAssociation> associations;
};

// One extended search; owned by its caller. FindCloseEx ends it.
struct TSearchRecExt {
  TFileStats Stats;
  std::unique_ptr<platform::DirSearch> FindHandle;  // null when no search is open
  uint32_t IncludeAttr = 0;                          // system bits wanted
  tresourceattributes SearchAttr;                    // the set asked for
  TEntryCache Cache;
};

// Statuses of the access-time routines (else a system error number).
constexpr int EXTDOS_STATUS_OK = 0;
constexpr int EXTDOS_STATUS_UNSUPPORTED = -1;
constexpr int EXTDOS_STATUS_DATE_CONVERT_ERROR = -2;
constexpr int EXTDOS_STATUS_DATE_UNSUPPORTED = -3;
constexpr int MIN_FILE_YEAR = 1601;

// Starts a search for path ('*' and '?' in its last segment; a name without
// them is looked up exactly). An entry is taken when it carries one of the
// attributes asked for, or any entry when attr holds attr_any. Returns 0, or
// the system error number (ENOENT when nothing matches, ERROR_NO_MORE_FILES
// when nothing passes the attribute test). Entries come sorted by name.
int FindFirstEx(const std::string &path, tresourceattributes attr, TSearchRecExt &SearchRec);
// The next entry: 0, or ERROR_NO_MORE_FILES when none is left.
int FindNextEx(TSearchRecExt &SearchRec);
// Ends the search; harmless when none is open.
void FindCloseEx(TSearchRecExt &SearchRec);

using platform::EntryType;

// A folder search in two steps: the names first, in the order FindNextEx
// delivers them and with the type the folder tells (no status read); then
// each name's full record on request. The records can be read on several
// threads at once, each thread with its own owner cache, so the statuses of
// a large folder need not be read one after the other.
class TFolderNames {
public:
  // Reads the names in folder (ending in '/') that match mask. Returns 0,
  // or the system error number (ENOENT when nothing matches).
  int Open(const std::string &folder, const std::string &mask);
  // 0 when Open failed.
  std::size_t Count() const;
  const std::string &Name(std::size_t index) const;
  EntryType Type(std::size_t index) const;
  // The entry's record as FindNextEx gives it. Returns 0, or the system
  // error number (ENOENT for an entry gone since the names were read).
  int Stats(std::size_t index, TFileStats &Stats, TEntryCache &cache) const;

private:
  std::string dirstr_;
  std::unique_ptr<platform::FolderNames> names_;
};

// True when the name (which may hold wildcards) gives an entry that is
// neither a folder nor a device nor offline. Symbolic links are followed.
bool FileExists(const std::string &FName);
// True when the name (one trailing '/' allowed; wildcards allowed) gives a
// folder, links followed. The root exists when it lists any entry.
bool DirectoryExists(const std::string &DName);
// True when the name, taken literally, is a regular file (links followed).
bool AnsiFileExists(const std::string &FName);
// The same as DirectoryExists.
bool AnsiDirectoryExists(const std::string &DName);
// True when the named file is a character or block device, a FIFO or a socket.
bool IsDevice(const std::string &s);

// The application, its executable and the document type name for a file
// extension given with its dot; empty fields when unknown.
void GetShellAssociationInfo(std::string_view ext, TFileAssociation &assoc, std::string &comment);

// The account name of the file's owner (at most 63 characters); empty when
// it cannot be found.
std::string GetFileOwner(const std::string &fname);

// Last-access time of a file, in UTC: 0, or a system error number (atime
// stays 0), or EXTDOS_STATUS_DATE_CONVERT_ERROR.
int GetFileATime(const std::string &fname, TDatetime &atime);
// Sets only the last-access time, newatime taken as UTC: 0, a system error
// number, or EXTDOS_STATUS_DATE_UNSUPPORTED for a year before MIN_FILE_YEAR.
// A time the file already has (to the millisecond) is not written again.
int SetFileATime(const std::string &fname, TDatetime newatime);

// The per-user configuration folder ($XDG_CONFIG_HOME or ~/.config), created
// when missing, without a trailing '/'; empty on failure.
std::string GetLoginConfigDirectory();

// Starts program with the given arguments as a separate process, without a
// shell and without waiting for it (it is reaped when it ends). Returns 0 or
// the system error number.
int exec_separate(const std::string &program, const std::vector<std::string> &args);

// Processor time used by this process, user plus system, in milliseconds; 0
// when the system refuses the query.
int64_t GetCurrentProcessTime();

}  // namespace qiv
