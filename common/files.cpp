#include "common/files.h"

#include "common/fileio.h"

#include <cerrno>
#include <cmath>
#include <functional>

#include "common/dos.h"
#include "platform/mimeassoc.h"
#include "platform/process.h"

namespace qiv {

namespace {

using namespace platform;

constexpr std::size_t kMaxOwnerChars = 63;
constexpr double kUnixEpochJD = 2440587.5;
constexpr double kMsPerDay = 86400000.0;

// The system bits and the set members they stand for.
constexpr struct {
  uint32_t bit;
  tresourceattribute member;
} kAttrMap[] = {
    {FILE_ATTRIBUTE_READONLY, attr_readonly},     {FILE_ATTRIBUTE_HIDDEN, attr_hidden},
    {FILE_ATTRIBUTE_SYSTEM, attr_system},         {FILE_ATTRIBUTE_DIRECTORY, attr_directory},
    {FILE_ATTRIBUTE_ARCHIVE, attr_archive},       {FILE_ATTRIBUTE_DEVICE, attr_device},
    {FILE_ATTRIBUTE_TEMPORARY, attr_temporary},   {FILE_ATTRIBUTE_SPARSE_FILE, attr_sparse},
    {FILE_ATTRIBUTE_REPARSE_POINT, attr_extended}, {FILE_ATTRIBUTE_COMPRESSED, attr_compressed},
    {FILE_ATTRIBUTE_OFFLINE, attr_offline},       {FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, attr_no_indexing},
    {FILE_ATTRIBUTE_ENCRYPTED, attr_encrypted},
};

// A UNIX time as a Julian day in UTC; false when it does not encode.
bool UnixToJulian(const FileTime &t, TDatetime &value)
{
  int year, month, day, hour, minute, second;
  UNIXToDateTime(t.sec, year, month, day, hour, minute, second);
  return TryEncodeDateTime(year, month, day, hour, minute, second, t.nsec / 1000000, value);
}

TDatetime JulianOrZero(const FileTime &t)
{
  TDatetime value = 0;
  if (!t.present || !UnixToJulian(t, value))
    return 0;
  return value;
}

// At most max UTF-8 characters of s.
std::string FirstChars(std::string s, std::size_t max)
{
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && ++chars > max) {
      s.resize(i);
      break;
    }
  return s;
}

// True when the search for name gives an entry that pred accepts; symbolic
// links without a target count as no entry.
bool AnyEntry(const std::string &name, const std::function<bool(const FileInfo &)> &pred)
{
  std::unique_ptr<DirSearch> search;
  if (name.empty() || FindFiles(name, search) != 0)
    return false;
  for (FileInfo e; search->Next(e);)
    if (!e.dangling && pred(e))
      return true;
  return false;
}

bool IsFileEntry(const FileInfo &e)
{
  return !(e.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_OFFLINE));
}

bool IsFolderEntry(const FileInfo &e)
{
  return e.attributes & FILE_ATTRIBUTE_DIRECTORY;
}

// The folder name with one trailing '/' removed, the root kept.
std::string WithoutTrailingSlash(const std::string &name)
{
  if (name.size() > 1 && name.back() == '/')
    return name.substr(0, name.size() - 1);
  return name;
}

// Fills the search record s, whose folder is set, from the entry e.
void FillStats(const FileInfo &e, TFileStats &s, TEntryCache &cache)
{
  s.name = e.name;
  s.size = int64_t(e.size);
  s.nlink = -1;
  s.accesses = -1;
  s.utc = true;
  s.attributes = WinAttrToExtAttr(e.attributes);
  if (cache.ownerUid != e.uid) {
    cache.ownerName = FirstChars(OwnerName(e.uid), kMaxOwnerChars);
    cache.ownerUid = e.uid;
  }
  s.owner = cache.ownerName;
  std::string dir, base, ext;
  FSplit(s.dirstr + e.name, dir, base, ext);
  auto known = cache.associations.find(ext);
  if (known == cache.associations.end())
    known = cache.associations.emplace(ext, LookupShellAssociation(ext)).first;
  s.association.appname = known->second.appname;
  s.association.exename = known->second.exename;
  s.comment = known->second.comment;
  s.mtime = JulianOrZero(e.mtime);
  s.ctime = JulianOrZero(e.btime);
  s.atime = JulianOrZero(e.atime);
}

// The folder part of a search's path, ending in '/'.
std::string SearchFolder(const std::string &path)
{
  std::string full = FExpand(path);
  std::string dirstr = full.substr(0, full.rfind('/') + 1);
  return dirstr.empty() ? "./" : dirstr;  // no readable current folder: stay relative
}

// Takes the next entry the record asks for and fills its Stats.
int FindMatch(TSearchRecExt &rec)
{
  FileInfo e;
  while (rec.FindHandle && rec.FindHandle->Next(e)) {
    if (!(e.attributes & rec.IncludeAttr) && !rec.SearchAttr.contains(attr_any))
      continue;
    FillStats(e, rec.Stats, rec.Cache);
    return 0;
  }
  return ERROR_NO_MORE_FILES;
}

}  // namespace

tresourceattributes WinAttrToExtAttr(uint32_t attributes)
{
  tresourceattributes set;
  for (const auto &m : kAttrMap)
    if (attributes & m.bit)
      set.include(m.member);
  return set;
}

uint32_t ExtAttrToWinAttr(tresourceattributes attributes)
{
  uint32_t bits = 0;
  for (const auto &m : kAttrMap)
    if (attributes.contains(m.member))
      bits |= m.bit;
  return bits != 0 ? bits : (attributes.empty() ? FILE_ATTRIBUTE_NORMAL : 0);
}

int FindFirstEx(const std::string &path, tresourceattributes attr, TSearchRecExt &SearchRec)
{
  SearchRec.Stats = TFileStats();
  SearchRec.Cache = TEntryCache();  // kept for one search only
  SearchRec.Stats.name = path;
  SearchRec.Stats.attributes = attr;
  SearchRec.IncludeAttr = ExtAttrToWinAttr(attr);
  SearchRec.SearchAttr = attr;
  SearchRec.Stats.dirstr = SearchFolder(path);
  if (int err = FindFiles(path, SearchRec.FindHandle); err != 0)
    return err;
  return FindMatch(SearchRec);
}

int FindNextEx(TSearchRecExt &SearchRec)
{
  return FindMatch(SearchRec);
}

void FindCloseEx(TSearchRecExt &SearchRec)
{
  SearchRec.FindHandle.reset();
}

int TFolderNames::Open(const std::string &folder, const std::string &mask)
{
  dirstr_ = SearchFolder(folder + mask);
  return platform::FolderNames::Open(folder, mask, names_);
}

std::size_t TFolderNames::Count() const
{
  return names_ ? names_->Count() : 0;
}

const std::string &TFolderNames::Name(std::size_t index) const
{
  return names_->At(index).name;
}

EntryType TFolderNames::Type(std::size_t index) const
{
  return names_->At(index).type;
}

int TFolderNames::Stats(std::size_t index, TFileStats &Stats, TEntryCache &cache) const
{
  FileInfo e;
  if (int err = names_->Stat(index, e); err != 0)
    return err;
  Stats = TFileStats();
  Stats.dirstr = dirstr_;
  FillStats(e, Stats, cache);
  return 0;
}

bool FileExists(const std::string &FName)
{
  return AnyEntry(FName, IsFileEntry);
}

bool DirectoryExists(const std::string &DName)
{
  std::string name = WithoutTrailingSlash(DName);
  if (name == "/")  // the root exists when it lists anything
    return AnyEntry("/*", [](const FileInfo &) { return true; });
  return AnyEntry(name, IsFolderEntry);
}

bool AnsiFileExists(const std::string &FName)
{
  // A file this thread holds open for shared reading is a regular file.
  if (TSharedRead::Find(FName))
    return true;
  FileInfo e;
  return StatFile(FName, e) == 0 && IsFileEntry(e);
}

bool AnsiDirectoryExists(const std::string &DName)
{
  return DirectoryExists(DName);
}

bool IsDevice(const std::string &s)
{
  FileInfo e;
  return StatFile(s, e) == 0 && (e.attributes & FILE_ATTRIBUTE_DEVICE);
}

void GetShellAssociationInfo(std::string_view ext, TFileAssociation &assoc, std::string &comment)
{
  ShellAssociation found = LookupShellAssociation(ext);
  assoc.appname = std::move(found.appname);
  assoc.exename = std::move(found.exename);
  comment = std::move(found.comment);
}

std::string GetFileOwner(const std::string &fname)
{
  return FirstChars(FileOwner(fname), kMaxOwnerChars);
}

int GetFileATime(const std::string &fname, TDatetime &atime)
{
  atime = 0;
  FileTime t;
  if (int err = GetAccessTime(fname, t); err != 0)
    return err;
  if (!t.present)
    return EXTDOS_STATUS_UNSUPPORTED;
  return UnixToJulian(t, atime) ? EXTDOS_STATUS_OK : EXTDOS_STATUS_DATE_CONVERT_ERROR;
}

int SetFileATime(const std::string &fname, TDatetime newatime)
{
  FileTime current;
  if (int err = GetAccessTime(fname, current); err != 0)
    return err;
  int year, month, day, hour, minute, second, msec;
  DecodeDateTime(newatime, year, month, day, hour, minute, second, msec);
  if (year < MIN_FILE_YEAR)
    return EXTDOS_STATUS_DATE_UNSUPPORTED;
  // Whole milliseconds, as GetFileATime gives them, so a read value is restored exactly.
  double ms = std::round((newatime - kUnixEpochJD) * kMsPerDay);
  if (!(ms < 1e17))  // beyond any file system's clock, or not a number
    return EINVAL;
  // A time the file already has is not written again: the write would cost
  // an inode update and change the file's status-change time for nothing.
  if (TDatetime now = 0; current.present && UnixToJulian(current, now) && now == newatime)
    return EXTDOS_STATUS_OK;
  int64_t total = int64_t(ms);
  int64_t sec = total / 1000, rem = total % 1000;
  if (rem < 0) {
    rem += 1000;
    --sec;
  }
  return SetAccessTime(fname, sec, int32_t(rem * 1000000));
}

std::string GetLoginConfigDirectory()
{
  return ConfigDirectory();
}

int exec_separate(const std::string &program, const std::vector<std::string> &args)
{
  int pid = -1;
  if (int err = SpawnProcess(program, args, pid); err != 0)
    return err;
  ReapInBackground(pid);
  return 0;
}

int64_t GetCurrentProcessTime()
{
  return ProcessCpuMilliseconds();
}

}  // namespace qiv
