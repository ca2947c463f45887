/*
 * Runs DOS-style directory searches, path splitting and expansion, attribute setting and clock
 * reads over the platform layer, reporting status in the per-thread DosError. FindFirst clears
 * DosError and opens a platform search into the caller's Searchrec. Like FindNext, it then asks
 * FindMatch for the next entry whose attributes avoid ExcludeAttr, and FindMatch sets
 * ERROR_NO_MORE_FILES when none remains. After FindClose, FindNext reports no more files.
 */
#include "common/dos.h"

#include <cerrno>
#include <vector>

#include "platform/clock.h"

namespace qiv {

thread_local int32_t DosError = 0;

namespace {

constexpr int32_t kSkippedUnlessAsked = hidden | sysfile | volumeid | directory;

// Takes the next entry that carries no excluded attribute and fills the
// record from it.
void FindMatch(Searchrec &f)
{
  platform::FileInfo e;
  // A null handle, as after FindClose or a failed FindFirst, ends the search with no more files.
  while (f.FindHandle && f.FindHandle->Next(e)) {
    if (e.attributes & uint32_t(f.ExcludeAttr))
      continue;
    // Clamped to the int32 range: a 3 GiB file reports 2147483647.
    f.size = e.size > 2147483647u ? 2147483647 : int32_t(e.size);
    f.attr = int32_t(e.attributes);
    f.time = e.mtime.present ? int32_t(platform::LocalDosTime(e.mtime.sec)) : 0;
    f.name = e.name;
    return;
  }
  DosError = ERROR_NO_MORE_FILES;
}

// Whether the folder a search path names (its part up to the last '/'; the
// current folder when it has none) exists.
bool SearchFolderExists(const std::string &path)
{
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return true;
  platform::FileInfo info;
  return platform::StatFile(path.substr(0, slash + 1), info) == 0 &&
         (info.attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

void FindFirst(const std::string &path, int32_t attr, Searchrec &f)
{
  DosError = 0;
  f.FindHandle.reset();
  // A search that finds nothing keeps the requested path here.
  f.name = path;
  f.attr = attr;
  // Only the skippable bits the caller left out are excluded: attr hidden (2) excludes 28, and
  // anyfile (63) excludes nothing.
  f.ExcludeAttr = ~attr & kSkippedUnlessAsked;
  int err = platform::FindFiles(path, f.FindHandle);
  if (err != 0) {
    // Tells a missing match from a missing folder; other errors such as ENOTDIR pass through.
    if (err == ENOENT)
      err = SearchFolderExists(path) ? ERROR_NO_MORE_FILES : ERROR_PATH_NOT_FOUND;
    DosError = err;
    return;
  }
  FindMatch(f);
}

void FindNext(Searchrec &f)
{
  DosError = 0;
  FindMatch(f);
}

void FindClose(Searchrec &f)
{
  f.FindHandle.reset();
}

void FSplit(std::string_view path, std::string &dir, std::string &name, std::string &ext)
{
  // Only matched quotes are stripped; a lone '"' stays.
  if (path.size() >= 2 && path.front() == '"' && path.back() == '"')
    path = path.substr(1, path.size() - 2);
  std::size_t slash = path.rfind('/');
  std::size_t base = slash == std::string_view::npos ? 0 : slash + 1;
  dir = std::string(path.substr(0, base));
  std::string_view file = path.substr(base);
  std::size_t first = file.find_first_not_of('.');
  std::size_t dot = file.rfind('.');
  // Dots before the first non-dot character never start an extension: ".bashrc" has none, and
  // ".tar.gz" splits into ".tar" and ".gz".
  if (first == std::string_view::npos || dot == std::string_view::npos || dot < first)
    dot = file.size();
  name = std::string(file.substr(0, dot));
  ext = std::string(file.substr(dot));
}

std::string FExpand(std::string_view path)
{
  // Without a readable current folder a relative path stays relative.
  std::string full;
  if (path.empty() || path[0] != '/') {
    full = platform::CurrentDirectory();
    if (!full.empty())
      full += '/';
  }
  full += path;

  std::vector<std::string_view> segments;
  std::string_view rest = full;
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (seg.empty() || seg == ".")
      continue;
    if (seg == "..") {
      // A ".." above the top is dropped, so "/.." gives "/".
      if (!segments.empty())
        segments.pop_back();
      continue;
    }
    segments.push_back(seg);
  }

  bool absolute = !full.empty() && full[0] == '/';
  std::string result = absolute ? "/" : "";
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0)
      result += '/';
    result += segments[i];
  }
  // Only when path ended in '/', as "./" gives cwd plus '/'; the root is already "/".
  if (!segments.empty() && !path.empty() && path.back() == '/')
    result += '/';
  return result;
}

void SetFAttr(const std::string &name, int32_t attr)
{
  DosError = platform::SetAttributes(name, uint32_t(attr));
}

void GetDate(uint16_t &year, uint16_t &month, uint16_t &mday, uint16_t &wday)
{
  platform::LocalDateTime now = platform::LocalNow();
  year = uint16_t(now.year);
  month = uint16_t(now.month);
  mday = uint16_t(now.day);
  wday = uint16_t(now.dayofweek);
}

void GetTime(uint16_t &hour, uint16_t &minute, uint16_t &second, uint16_t &sec100)
{
  platform::LocalDateTime now = platform::LocalNow();
  hour = uint16_t(now.hour);
  minute = uint16_t(now.minute);
  second = uint16_t(now.second);
  // Truncates, so 999 ms gives 99; each call reads the clock anew.
  sec100 = uint16_t(now.millisecond / 10);
}

}  // namespace qiv
