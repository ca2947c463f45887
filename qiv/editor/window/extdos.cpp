/*
 * Collects what the file system knows about one file for the file-information page. GetFilestats
 * stats the file through the platform layer and splits its expanded path into folder and name. It
 * adds owner, size, attributes and shell association through helpers, and turns each present time
 * into a UTC Julian day through Julian. GetFilesize opens the file read-only as a buffered stream
 * and takes its size.
 */
#include "qiv/editor/window/extdos.h"

#include "common/dates.h"
#include "common/dos.h"
#include "common/objects.h"
#include "platform/fs.h"

namespace qiv {

namespace {

// A file-system time as a Julian day in UTC; 0 when absent or out of range.
TDatetime Julian(const platform::FileTime &t)
{
  if (!t.present)
    return 0;
  int year, month, day, hour, minute, second;
  UNIXToDateTime(t.sec, year, month, day, hour, minute, second);
  TDatetime value = 0;
  // The nanoseconds become milliseconds, so 250000000 gives 250. A date the encoder rejects gives
  // 0, the same as an absent time.
  return TryEncodeDateTime(year, month, day, hour, minute, second, t.nsec / 1000000, value) ? value : 0;
}

}  // namespace

int GetFilestats(const std::string &fname, TFileStats &stats)
{
  // Cleared first, so an error return holds nothing from an earlier call.
  stats = TFileStats{};
  platform::FileInfo info;
  if (const int err = platform::StatFile(fname, info); err != 0)
    return err;
  stats.accesses = -1;
  stats.streamcount = -1;
  stats.utc = true;
  std::string dir, name, ext;
  FSplit(FExpand(fname), dir, name, ext);
  stats.name = name + ext;
  stats.dirstr = dir;
  GetShellAssociationInfo(ext, stats.association, stats.comment);
  stats.nlink = static_cast<int32_t>(info.nlink);
  stats.attributes = WinAttrToExtAttr(info.attributes);
  if (IsDevice(fname))
    stats.attributes.include(attr_device);
  stats.owner = GetFileOwner(fname);
  stats.size = GetFilesize(fname);
  stats.mtime = Julian(info.mtime);
  stats.ctime = Julian(info.btime);
  stats.atime = Julian(info.atime);
  return 0;
}

int64_t GetFilesize(const std::string &fname)
{
  TBufStream stream(fname, stOpenRead, 512);
  if (stream.Status != stOk)
    return -1;
  return stream.GetSize();
}

}  // namespace qiv
