#include "platform/fs.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foldercache.h"

namespace qiv::platform {

namespace {

// The system would see such a name only up to its NUL byte: another file.
bool HasNul(const std::string &path) { return path.find('\0') != std::string::npos; }

char AsciiLower(char c)
{
  return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool IsContinuation(char c)
{
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Position after the UTF-8 character that starts at i.
std::size_t NextChar(std::string_view s, std::size_t i)
{
  ++i;
  while (i < s.size() && IsContinuation(s[i]))
    ++i;
  return i;
}

bool IsHiddenName(std::string_view name)
{
  return !name.empty() && name[0] == '.' && name != "." && name != "..";
}

// The attributes an entry's type and name give: folder, device (character
// or block device, FIFO, socket) and hidden.
uint32_t KindAttributes(mode_t mode, std::string_view name)
{
  uint32_t attr = 0;
  if (S_ISDIR(mode))
    attr |= FILE_ATTRIBUTE_DIRECTORY;
  if (S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode) || S_ISSOCK(mode))
    attr |= FILE_ATTRIBUTE_DEVICE;
  if (IsHiddenName(name))
    attr |= FILE_ATTRIBUTE_HIDDEN;
  return attr;
}

FileTime TimeOf(const struct statx_timestamp &ts, bool present)
{
  FileTime t;
  if (present) {
    t.present = true;
    t.sec = ts.tv_sec;
    t.nsec = static_cast<int32_t>(ts.tv_nsec);
  }
  return t;
}

// Status of name relative to dirfd, links followed; a dangling link gives
// its own status. Never opens the entry.
int StatAt(int dirfd, const char *name, FileInfo &info)
{
  const int flags = AT_STATX_SYNC_AS_STAT | AT_NO_AUTOMOUNT;
  const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
  struct statx stx;
  info.dangling = false;
  if (::statx(dirfd, name, flags, mask, &stx) != 0) {
    int err = errno;
    if (err != ENOENT || ::statx(dirfd, name, flags | AT_SYMLINK_NOFOLLOW, mask, &stx) != 0 ||
        !S_ISLNK(stx.stx_mode))
      return err;
    info.dangling = true;
  }
  uint32_t attr = KindAttributes(stx.stx_mode, info.name);
  if (!info.dangling && ::faccessat(dirfd, name, W_OK, AT_EACCESS) != 0 &&
      (errno == EACCES || errno == EROFS || errno == EPERM))
    attr |= FILE_ATTRIBUTE_READONLY;
  info.attributes = attr != 0 ? attr : FILE_ATTRIBUTE_NORMAL;
  info.size = stx.stx_size;
  info.uid = stx.stx_uid;
  info.nlink = stx.stx_nlink;
  info.mtime = TimeOf(stx.stx_mtime, stx.stx_mask & STATX_MTIME);
  info.atime = TimeOf(stx.stx_atime, stx.stx_mask & STATX_ATIME);
  info.btime = BirthTime(stx.stx_mask & STATX_BTIME, stx.stx_btime.tv_sec, static_cast<int32_t>(stx.stx_btime.tv_nsec));
  return 0;
}

std::string LastSegment(const std::string &path)
{
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A search of one name looked up exactly.
class SingleSearch final : public DirSearch {
public:
  explicit SingleSearch(FileInfo info) : info_(std::move(info)) {}
  bool Next(FileInfo &info) override
  {
    if (done_)
      return false;
    done_ = true;
    info = info_;
    return true;
  }

private:
  FileInfo info_;
  bool done_ = false;
};

// The listing's entries that match pattern, in search order, with "." and
// ".." where a search delivers them (a listing leaves them out).
std::vector<const FolderEntry *> Matching(const FolderListing &listing, std::string_view pattern)
{
  static const FolderEntry dot{".", EntryType::Folder};
  static const FolderEntry dotdot{"..", EntryType::Folder};
  const bool all = pattern == "*" || pattern == "*.*";
  std::vector<const FolderEntry *> found;
  found.reserve(all ? listing.Entries().size() + 2 : 0);
  for (const FolderEntry &entry : listing.Entries())
    if (all || MatchWildcard(pattern, entry.name))
      found.push_back(&entry);
  for (const FolderEntry *extra : {&dot, &dotdot}) {
    if (!all && !MatchWildcard(pattern, extra->name))
      continue;
    auto at = std::upper_bound(found.begin(), found.end(), extra, [](const FolderEntry *a, const FolderEntry *b) {
      return SearchOrder(a->name, b->name);
    });
    found.insert(at, extra);
  }
  return found;
}

// A search over the sorted matching names of one folder; each entry's status
// is read when it is delivered, and names that vanished meanwhile are skipped.
class FolderSearch final : public DirSearch {
public:
  explicit FolderSearch(std::unique_ptr<FolderNames> names) : names_(std::move(names)) {}

  bool Next(FileInfo &info) override
  {
    while (next_ < names_->Count()) {
      if (names_->Stat(next_++, info) == 0)
        return true;
    }
    return false;
  }

private:
  std::unique_ptr<FolderNames> names_;
  std::size_t next_ = 0;
};

// getpwuid_r with a buffer that grows while the entry does not fit.
bool LookupUser(uid_t uid, std::string &name, std::string *home)
{
  std::vector<char> buf(4096);
  for (;;) {
    struct passwd pw;
    struct passwd *found = nullptr;
    int err = ::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found);
    if (err == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (err != 0 || !found)
      return false;
    name = pw.pw_name ? pw.pw_name : "";
    if (home)
      *home = pw.pw_dir ? pw.pw_dir : "";
    return true;
  }
}

// Creates path and its missing parents with the given mode; true when path
// is a folder afterwards.
bool MakeFolders(const std::string &path, mode_t mode)
{
  const FolderChange change;
  for (std::size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos < path.size() && path[pos] != '/')
      continue;
    std::string part = path.substr(0, pos);
    if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
      return false;
  }
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string AbsoluteEnv(const char *name)
{
  const char *v = std::getenv(name);
  return (v && v[0] == '/') ? std::string(v) : std::string();
}

void DropTrailingSlashes(std::string &path)
{
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
}

}  // namespace

FileTime BirthTime(bool reported, int64_t sec, int32_t nsec)
{
  FileTime t;
  if (reported && (sec != 0 || nsec != 0)) {
    t.present = true;
    t.sec = sec;
    t.nsec = nsec;
  }
  return t;
}

int CompareIgnoringCase(std::string_view a, std::string_view b)
{
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char ca = AsciiLower(a[i]), cb = AsciiLower(b[i]);
    if (ca != cb)
      return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SearchOrder(std::string_view a, std::string_view b)
{
  int c = CompareIgnoringCase(a, b);
  return c != 0 ? c < 0 : a < b;
}

namespace {

// A name's first eight bytes folded to lower case, big-endian, padded with
// zero bytes (no name holds one): two keys that differ order their names as
// SearchOrder does; equal keys leave it to the whole names.
uint64_t FoldedPrefix(std::string_view name)
{
  uint64_t key = 0;
  for (std::size_t i = 0; i < 8; ++i)
    key = (key << 8) | (i < name.size() ? static_cast<unsigned char>(AsciiLower(name[i])) : 0u);
  return key;
}

}  // namespace

void SortInSearchOrder(std::vector<FolderEntry> &entries)
{
  // A folder of thousands of names is sorted before any of them is shown:
  // most comparisons are settled by one integer compare, and the entries
  // are then moved into place in cycles, without a second vector of them.
  struct Keyed {
    uint64_t key;
    std::size_t index;
  };
  std::vector<Keyed> keyed(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    keyed[i] = {FoldedPrefix(entries[i].name), i};
  std::sort(keyed.begin(), keyed.end(), [&entries](const Keyed &a, const Keyed &b) {
    return a.key != b.key ? a.key < b.key : SearchOrder(entries[a.index].name, entries[b.index].name);
  });
  // Position i takes the entry at keyed[i].index.
  for (std::size_t i = 0; i < keyed.size(); ++i) {
    if (keyed[i].index == i)
      continue;
    FolderEntry held = std::move(entries[i]);
    std::size_t to = i;
    for (std::size_t from = keyed[to].index; from != i; from = keyed[to].index) {
      entries[to] = std::move(entries[from]);
      keyed[to].index = to;
      to = from;
    }
    entries[to] = std::move(held);
    keyed[to].index = to;
  }
}

bool HasWildcards(std::string_view name)
{
  return name.find_first_of("*?") != std::string_view::npos;
}

bool MatchWildcard(std::string_view pattern, std::string_view name)
{
  if (pattern == "*.*")
    pattern = "*";
  std::size_t p = 0, n = 0;
  std::size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n = NextChar(name, n);
    } else if (p < pattern.size() && AsciiLower(pattern[p]) == AsciiLower(name[n])) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      // Let the last '*' take one more character and try again from there.
      p = starP + 1;
      starN = NextChar(name, starN);
      n = starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

int FindFiles(const std::string &path, std::unique_ptr<DirSearch> &search)
{
  search.reset();
  if (HasNul(path))
    return ENOENT;
  std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  if (last.empty())
    return ENOENT;
  if (HasWildcards(last))
  {
    std::unique_ptr<FolderNames> names;
    if (int err = FolderNames::Open(folder, last, names); err != 0)
      return err;
    search = std::make_unique<FolderSearch>(std::move(names));
    return 0;
  }
  FileInfo info;
  if (int err = StatFile(path, info); err != 0)
    return err;
  search = std::make_unique<SingleSearch>(std::move(info));
  return 0;
}

FolderNames::~FolderNames()
{
  ::close(dirfd_);
}

FolderNames::FolderNames(int dirfd, std::shared_ptr<const FolderListing> listing,
                         std::vector<const FolderEntry *> entries)
    : dirfd_(dirfd), listing_(std::move(listing)), entries_(std::move(entries))
{
}

int FolderNames::Open(const std::string &folder, std::string_view pattern, std::unique_ptr<FolderNames> &names)
{
  names.reset();
  if (folder.empty() || HasNul(folder))
    return ENOENT;
  std::shared_ptr<const FolderListing> listing;
  if (int err = FolderCache::Shared().List(folder, listing); err != 0)
    return err;
  std::vector<const FolderEntry *> entries = Matching(*listing, pattern);
  if (entries.empty())
    return ENOENT;
  // The statuses are read relative to the folder. O_DIRECTORY refuses
  // anything else before it is opened, so a FIFO never blocks.
  const int dirfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (dirfd < 0)
    return errno;
  names.reset(new FolderNames(dirfd, std::move(listing), std::move(entries)));
  return 0;
}

int FolderNames::Stat(std::size_t index, FileInfo &info) const
{
  info = FileInfo();
  info.name = At(index).name;
  return StatAt(dirfd_, info.name.c_str(), info);
}

int FolderNames::StatBrief(std::size_t index, Brief &info) const
{
  const FolderEntry &entry = At(index);
  const char *name = entry.name.c_str();
  const int flags = AT_STATX_SYNC_AS_STAT | AT_NO_AUTOMOUNT;
  const unsigned mask = STATX_TYPE | STATX_MTIME;
  struct statx stx;
  info = Brief();
  // The folder tells most entries' types, so only an untyped entry needs a
  // look at the name itself before its target is read.
  info.link = entry.type == EntryType::Link;
  bool read = false;
  if (entry.type == EntryType::Unknown) {
    if (::statx(dirfd_, name, flags | AT_SYMLINK_NOFOLLOW, mask, &stx) != 0)
      return errno;
    info.link = S_ISLNK(stx.stx_mode);
    read = !info.link;
  }
  if (!read && ::statx(dirfd_, name, flags, mask, &stx) != 0) {
    const int err = errno;
    if (err != ENOENT || !info.link || ::statx(dirfd_, name, flags | AT_SYMLINK_NOFOLLOW, mask, &stx) != 0)
      return err;
  }
  const uint32_t attr = KindAttributes(stx.stx_mode, entry.name);
  info.attributes = attr != 0 ? attr : FILE_ATTRIBUTE_NORMAL;
  info.mtime = TimeOf(stx.stx_mtime, stx.stx_mask & STATX_MTIME);
  return 0;
}

bool HasSubfolder(const std::string &folder)
{
  if (folder.empty() || HasNul(folder))
    return false;
  // O_DIRECTORY refuses anything else before it is opened, so a FIFO never blocks.
  const int dirfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (dirfd < 0)
    return false;
  DIR *dir = ::fdopendir(dirfd);
  if (!dir) {
    ::close(dirfd);
    return false;
  }
  bool found = false;
  while (!found) {
    const struct dirent *e = ::readdir(dir);
    if (!e)
      break;
    const std::string_view name = e->d_name;
    if (name == "." || name == "..")
      continue;
    if (e->d_type == DT_DIR) {
      found = true;
    } else if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      struct stat st;
      found = ::fstatat(dirfd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
  }
  ::closedir(dir);
  return found;
}

int StatFile(const std::string &path, FileInfo &info)
{
  info = FileInfo();
  if (path.empty() || HasNul(path))
    return ENOENT;
  info.name = LastSegment(path);
  int err = StatAt(AT_FDCWD, path.c_str(), info);
  if (err == 0 && info.dangling)
    err = ENOENT;  // an exact lookup follows the link, and there is nothing behind it
  return err;
}

std::string OwnerName(uint32_t uid)
{
  std::string name;
  return LookupUser(uid, name, nullptr) ? name : std::string();
}

std::string FileOwner(const std::string &path)
{
  struct stat st;
  if (path.empty() || HasNul(path) || ::stat(path.c_str(), &st) != 0)
    return std::string();
  return OwnerName(st.st_uid);
}

std::string FileGroup(const std::string &path)
{
  struct stat st;
  if (path.empty() || HasNul(path) || ::stat(path.c_str(), &st) != 0)
    return std::string();
  // getgrgid_r with a buffer that grows while the entry does not fit.
  std::vector<char> buf(4096);
  for (;;) {
    struct group gr;
    struct group *found = nullptr;
    const int err = ::getgrgid_r(st.st_gid, &gr, buf.data(), buf.size(), &found);
    if (err == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (err != 0 || found == nullptr || gr.gr_name == nullptr)
      return std::to_string(st.st_gid);
    return gr.gr_name;
  }
}

int GetAccessTime(const std::string &path, FileTime &atime)
{
  atime = FileTime();
  struct stat st;
  if (path.empty() || HasNul(path))
    return ENOENT;
  if (::stat(path.c_str(), &st) != 0)
    return errno;
  atime.present = true;
  atime.sec = st.st_atim.tv_sec;
  atime.nsec = static_cast<int32_t>(st.st_atim.tv_nsec);
  return 0;
}

int SetAccessTime(const std::string &path, int64_t sec, int32_t nsec)
{
  if (path.empty() || HasNul(path))
    return ENOENT;
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(sec);
  times[0].tv_nsec = nsec;
  times[1].tv_sec = 0;
  times[1].tv_nsec = UTIME_OMIT;
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 ? 0 : errno;
}

int SetAttributes(const std::string &path, uint32_t attributes)
{
  struct stat st;
  if (path.empty() || HasNul(path))
    return ENOENT;
  if (::stat(path.c_str(), &st) != 0)
    return errno;
  mode_t mode = st.st_mode & 07777;
  mode_t wanted = (attributes & FILE_ATTRIBUTE_READONLY) ? mode & ~mode_t(0222)
                  : (mode & 0222) == 0                    ? mode | S_IWUSR
                                                          : mode;
  if (wanted == mode)
    return 0;
  return ::chmod(path.c_str(), wanted) == 0 ? 0 : errno;
}

std::string CurrentDirectory()
{
  std::vector<char> buf(PATH_MAX);
  while (!::getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE || buf.size() >= (1u << 20))
      return std::string();
    buf.resize(buf.size() * 2);
  }
  return std::string(buf.data());
}

uint32_t LocalDosTime(int64_t sec)
{
  time_t t = static_cast<time_t>(sec);
  struct tm lt;
  if (!::localtime_r(&t, &lt))
    return 0;
  int year = lt.tm_year + 1900;
  if (year < 1980 || year > 2107)
    return 0;
  return uint32_t(year - 1980) << 25 | uint32_t(lt.tm_mon + 1) << 21 | uint32_t(lt.tm_mday) << 16 |
         uint32_t(lt.tm_hour) << 11 | uint32_t(lt.tm_min) << 5 | uint32_t(std::min(lt.tm_sec, 59) / 2);
}

std::string HomeDirectory()
{
  std::string home = AbsoluteEnv("HOME");
  if (home.empty()) {
    std::string user;
    if (!LookupUser(::getuid(), user, &home) || home.empty() || home[0] != '/')
      return std::string();
  }
  DropTrailingSlashes(home);
  return home;
}

std::string ConfigDirectory()
{
  std::string dir = AbsoluteEnv("XDG_CONFIG_HOME");
  if (dir.empty()) {
    std::string home = HomeDirectory();
    if (home.empty())
      return std::string();
    dir = (home == "/" ? "" : home) + "/.config";
  }
  DropTrailingSlashes(dir);
  return MakeFolders(dir, 0700) ? dir : std::string();
}

}  // namespace qiv::platform
