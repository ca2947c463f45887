// File-system services: directory search, file status, owners, access times
// and the per-user configuration folder.
//
// Names are UTF-8 byte strings handed to the system unchanged; a name holding
// a NUL byte names no file (ENOENT), as the system would see only its part
// before the NUL. Nothing here ever opens a file that is not a directory, so
// FIFOs, sockets and devices are examined without blocking.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qiv::platform {

// Attribute bits of a directory entry, with the values the library's callers
// know from the classic file system. Linux produces read-only, hidden,
// directory, device and normal; the others exist for the mapping tables.
constexpr uint32_t FILE_ATTRIBUTE_READONLY = 1;
constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 2;
constexpr uint32_t FILE_ATTRIBUTE_SYSTEM = 4;
constexpr uint32_t FILE_ATTRIBUTE_VOLUME = 8;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 16;
constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 32;
constexpr uint32_t FILE_ATTRIBUTE_DEVICE = 64;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 128;
constexpr uint32_t FILE_ATTRIBUTE_TEMPORARY = 256;
constexpr uint32_t FILE_ATTRIBUTE_SPARSE_FILE = 512;
constexpr uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 1024;
constexpr uint32_t FILE_ATTRIBUTE_COMPRESSED = 2048;
constexpr uint32_t FILE_ATTRIBUTE_OFFLINE = 4096;
constexpr uint32_t FILE_ATTRIBUTE_NOT_CONTENT_INDEXED = 8192;
constexpr uint32_t FILE_ATTRIBUTE_ENCRYPTED = 16384;

// A UNIX time (UTC) with nanoseconds; `present` is false when the file
// system keeps no such time.
struct FileTime {
  bool present = false;
  int64_t sec = 0;
  int32_t nsec = 0;
};

// The birth time a file system reported. Some report zeros for a time they
// do not keep, and no file was made at the epoch: zeros are no time.
FileTime BirthTime(bool reported, int64_t sec, int32_t nsec);

// One directory entry as the search reports it.
struct FileInfo {
  std::string name;        // entry name without folder
  uint64_t size = 0;
  // FILE_ATTRIBUTE_* bits: hidden for a name starting with '.' (except "."
  // and ".."), read-only when the caller may not write it, directory and
  // device (character or block device, FIFO, socket) by the type of what a
  // symbolic link points to; NORMAL alone when none applies.
  uint32_t attributes = 0;
  uint32_t uid = 0;
  uint64_t nlink = 0;
  FileTime mtime;          // last write
  FileTime atime;          // last access
  FileTime btime;          // creation (birth); absent on many file systems
  bool dangling = false;   // a symbolic link whose target is missing (its own status is given)
};

// True when the name holds a wildcard ('*' or '?').
bool HasWildcards(std::string_view name);

// Matches a name against a pattern by the classic rules: '*' stands for any
// run of characters (dots included), '?' for exactly one character, every
// other character for itself compared ASCII case-insensitively; "*.*" matches
// every name.
bool MatchWildcard(std::string_view pattern, std::string_view name);

// Compares two names with ASCII letters folded to lower case: negative, 0 or
// positive.
int CompareIgnoringCase(std::string_view a, std::string_view b);

// The order in which a folder search delivers names: ASCII case-insensitive,
// then bytewise.
bool SearchOrder(std::string_view a, std::string_view b);

// The entries of one search, delivered sorted by name.
class DirSearch {
public:
  virtual ~DirSearch() = default;
  // Fills info with the next entry; false when none is left.
  virtual bool Next(FileInfo &info) = 0;
};

// An entry's type as its folder tells it, before any status is read.
// Unknown where the file system does not tell; a link's target is not known.
enum class EntryType : uint8_t { Unknown, Folder, File, Link, Other };

// One name of a folder with the type the folder gives it.
struct FolderEntry {
  std::string name;
  EntryType type = EntryType::Unknown;
};

// Sorts entries in search order (see SearchOrder).
void SortInSearchOrder(std::vector<FolderEntry> &entries);

class FolderListing;

// The names of one folder that match a pattern, sorted as a search delivers
// them, each with the type the folder gives; an entry's status is read only
// when asked for, so a large folder's names come at once and its statuses
// can be read on several threads together. The names come from the
// process's folder cache, so a folder listed here is not read again by the
// lookups made for its files meanwhile (nor the other way round).
class FolderNames {
public:
  // Reads the names in folder matching pattern (see MatchWildcard). Returns
  // 0 with the names, or an errno value: ENOENT when nothing matches, the
  // folder's error when it cannot be listed.
  static int Open(const std::string &folder, std::string_view pattern, std::unique_ptr<FolderNames> &names);
  ~FolderNames();
  FolderNames(const FolderNames &) = delete;
  FolderNames &operator=(const FolderNames &) = delete;

  std::size_t Count() const { return entries_.size(); }
  const FolderEntry &At(std::size_t index) const { return *entries_.at(index); }
  // Status of entry index as a search delivers it (links followed; a
  // dangling link gives its own status). Returns 0 or an errno value
  // (ENOENT for a name gone since the names were read). Safe to call from
  // several threads at once.
  int Stat(std::size_t index, FileInfo &info) const;

  // The little a folder watch keeps of an entry, from one status read and no
  // access check: attributes as Stat gives them but for read-only (folder
  // and device by what a link points to, hidden by name, else normal), the
  // last write, and whether the name itself is a symbolic link.
  struct Brief {
    uint32_t attributes = 0;
    FileTime mtime;
    bool link = false;
  };
  // Returns 0 or an errno value (ENOENT for a name gone since the names were
  // read); a dangling link gives its own status. Safe to call from several
  // threads at once.
  int StatBrief(std::size_t index, Brief &info) const;

private:
  FolderNames(int dirfd, std::shared_ptr<const FolderListing> listing, std::vector<const FolderEntry *> entries);

  int dirfd_;
  std::shared_ptr<const FolderListing> listing_;  // holds the entries
  std::vector<const FolderEntry *> entries_;
};

// Starts a search for path: its folder part (up to the last '/', the current
// folder when there is none) and its last segment. A last segment with
// wildcards lists the folder and keeps the matching names, ordered ASCII
// case-insensitively (then bytewise); any other names one entry, looked up
// exactly. Returns 0 with a search, or an errno value: ENOENT when nothing
// matches, the folder's error when it cannot be listed.
int FindFiles(const std::string &path, std::unique_ptr<DirSearch> &search);

// Whether folder holds a subfolder (a link counts by what it points to),
// reading its entries only up to the first one: the folder tells most
// entries' types itself, so only links and entries of untyped file systems
// take a stat. False when the folder cannot be read.
bool HasSubfolder(const std::string &folder);

// Status of the file named by path, following symbolic links. Returns 0 or
// an errno value; info.name is the last segment of path.
int StatFile(const std::string &path, FileInfo &info);

// Account name of a user id, or the empty string when it has none.
std::string OwnerName(uint32_t uid);

// Account name of the owner of a file (links followed); empty on failure.
std::string FileOwner(const std::string &path);

// Name of the group of a file (links followed), or its number where the
// group has no name; empty on failure.
std::string FileGroup(const std::string &path);

// Last-access time of a file (links followed). Returns 0 or an errno value.
int GetAccessTime(const std::string &path, FileTime &atime);

// Sets only the last-access time of a file (links followed); the last write
// time stays as it is. Returns 0 or an errno value.
int SetAccessTime(const std::string &path, int64_t sec, int32_t nsec);

// Applies the read-only bit to a file: set removes every write permission,
// clear gives the owner write permission back. The other bits have no
// counterpart and are accepted without effect. Returns 0 or an errno value.
int SetAttributes(const std::string &path, uint32_t attributes);

// The current working folder, or the empty string when it cannot be read.
std::string CurrentDirectory();

// A UNIX time as a packed date and time of the local time zone: bits 25-31
// year - 1980, 21-24 month, 16-20 day, 11-15 hour, 5-10 minute, 0-4 seconds
// / 2. 0 for a time outside 1980-2107.
uint32_t LocalDosTime(int64_t sec);

// The user's home folder: $HOME when absolute, else the account's entry;
// empty when neither is known.
std::string HomeDirectory();

// The per-user configuration folder: $XDG_CONFIG_HOME when absolute, else
// ~/.config, created with mode 0700 (parents too) when missing. Empty on
// failure. Never ends in '/' unless it is the root.
std::string ConfigDirectory();

}  // namespace qiv::platform
