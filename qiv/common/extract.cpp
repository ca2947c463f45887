#include "qiv/common/extract.h"

#include <mutex>

#include "common/dates.h"
#include "common/fileio.h"
#include "common/files.h"
#include "common/system.h"
#include "filelib/files/archive.h"
#include "filelib/files/audio.h"
#include "filelib/files/audmp3.h"
#include "filelib/files/code.h"
#include "filelib/files/generic.h"
#include "filelib/files/id3.h"
#include "filelib/files/image.h"
#include "filelib/files/text.h"
#include "filelib/files/video.h"
#include "filelib/magicdb.h"
#include "filelib/metadata/exmp.h"
#include "filelib/metadata/pad.h"
#include "filelib/metadata/propsntfs.h"
#include "filelib/metadata/qiv.h"
#include "filelib/metadata/xmp.h"
#include "platform/foldercache.h"

namespace qiv {
namespace {

// ---- Set-up and tear-down ---------------------------------------------------

struct TChainUsers {
  std::mutex lock;
  int count = 0;
  bool dbloaded = false;
};

TChainUsers &Users()
{
  static TChainUsers users;
  return users;
}

bool InitDrivers(const std::string &dbfile)
{
  Assert(code_init() == FILE_STATUS_OK, "extract", 117);
  Assert(image_init() == FILE_STATUS_OK, "extract", 119);
  Assert(text_init() == FILE_STATUS_OK, "extract", 121);
  Assert(pad_init() == FILE_STATUS_OK, "extract", 123);
  Assert(xmp_init() == FILE_STATUS_OK, "extract", 125);
  Assert(audio_init() == FILE_STATUS_OK, "extract", 127);
  if (!FileExists(dbfile))
    return false;
  // A database that loads with problems still serves what it could read.
  (void)magic_init(dbfile);
  Assert(qiv_init() == FILE_STATUS_OK, "extract", 138);
  return true;
}

void DoneDrivers()
{
  Assert(code_done() == FILE_STATUS_OK, "extract", 146);
  Assert(image_done() == FILE_STATUS_OK, "extract", 148);
  Assert(text_done() == FILE_STATUS_OK, "extract", 150);
  Assert(magic_done() == FILE_STATUS_OK, "extract", 152);
  Assert(qiv_done() == FILE_STATUS_OK, "extract", 154);
  Assert(pad_done() == FILE_STATUS_OK, "extract", 156);
  Assert(xmp_done() == FILE_STATUS_OK, "extract", 158);
  Assert(audio_done() == FILE_STATUS_OK, "extract", 160);
}

// ---- One identification -----------------------------------------------------

// A format family (or a lone driver) as the chain drives it: openread opens
// the file through the member that recognises it and reads it in full, with
// the full read's answer in status; nil when nothing recognises it.
struct TFamilyRoutines {
  tdhandle (*openread)(const std::string &fname, int fmode, int &status);
  xxx_getinfo getinfo;
  xxx_getmetadata getmetadata;
  xxx_close close;
};

// A lone driver's open followed by its full read.
template <xxx_open Open, int (*Readinfo)(tdhandle)>
tdhandle OpenRead(const std::string &fname, int fmode, int &status)
{
  tdhandle fdh = Open(fname, fmode);
  if (fdh != nullptr)
    status = Readinfo(fdh);
  return fdh;
}

int Mp3FullRead(tdhandle fdh) { return mp3_readinfo(fdh, false); }
int MagicFullRead(tdhandle fdh) { return magic_readinfo(fdh, false); }

// Tried in this order; the first that recognises the file ends the search.
const TFamilyRoutines families[] = {
    {code_openread, code_getinfo, code_getmetadata, code_close},
    {video_openread, video_getinfo, video_getmetadata, video_close},
    {generic_openread, generic_getinfo, generic_getmetadata, generic_close},
    {image_openread, image_getinfo, image_getmetadata, image_close},
    {audio_openread, audio_getinfo, audio_getmetadata, audio_close},
    {text_openread, text_getinfo, text_getmetadata, text_close},
    {archive_openread, archive_getinfo, archive_getmetadata, archive_close},
    {OpenRead<mp3_open, Mp3FullRead>, mp3_getinfo, mp3_getmetadata, mp3_close},
};

const TFamilyRoutines signaturedatabase{OpenRead<magic_open, MagicFullRead>, magic_getinfo, magic_getmetadata,
                                        magic_close};

// What a container driver answers for a sub-form its tables do not know.
constexpr std::string_view PLACEHOLDER_FFID = "000000000-00-0000000";

const extract::TSource propssource{props_open, props_readinfo, props_getmetadata, props_close};
const extract::TSource id3source{id3_open, id3_readinfo, id3_getmetadata, id3_close};
const extract::TSource xmpsource{xmp_open, xmp_readinfo, xmp_getmetadata, xmp_close};
const extract::TSource exmpsource{exmp_open, exmp_readinfo, exmp_getmetadata, exmp_close};

// The PAD file naming the file, looked for only while no source gave
// metadata; its status counts neither as the result nor as the last status.
// The search empties the record it fills, so it fills a local one: a file
// no PAD file names leaves the caller's record as it was.
void RunPadSearch(extract::TChainCall &call, bool keepdates)
{
  tmetadata padmetadata;
  tfileinfo padinfo;
  if (pad_search(call.fname, keepdates, padmetadata, padinfo) < FILE_STATUS_OK)
    return;
  newmetadata(padmetadata, call.metadata);
  if (!isemptymetadata(call.metadata))
    call.foundmetadata = true;
}

// Runs one family; true when it recognised the file.
bool RunFamily(extract::TChainCall &call, const TFamilyRoutines &family)
{
  int status = FILE_STATUS_NOTTYPE;
  tdhandle fdh = family.openread(call.fname, call.mode, status);
  if (fdh == nullptr)
    return false;
  call.laststatus = status;
  bool recognised = status >= FILE_STATUS_OK;
  if (recognised) {
    if (!call.foundmetadata) {
      tmetadata found;
      (void)family.getmetadata(fdh, found);
      newmetadata(found, call.metadata);
      call.foundmetadata = !isemptymetadata(found);
    }
    tfileinfo info;
    initfileinfo(info);
    (void)family.getinfo(fdh, info);
    newfileinfo(info, call.fileinfo);
  }
  (void)family.close(fdh);
  return recognised;
}

}  // namespace

namespace extract {

void RunSource(TChainCall &call, const TSource &source)
{
  tdhandle fdh = source.open(call.fname, call.mode);
  if (fdh == nullptr)
    return;
  int status = source.readinfo(fdh);
  call.laststatus = status;
  if (status >= FILE_STATUS_OK) {
    tmetadata found;
    (void)source.getmetadata(fdh, found);
    bool empty = isemptymetadata(found);
    if (!empty || !call.foundmetadata)
      newmetadata(found, call.metadata);
    if (!empty)
      call.foundmetadata = true;
  }
  (void)source.close(fdh);
}

}  // namespace extract

bool extract_init(const std::string &dbfile)
{
  TChainUsers &users = Users();
  std::lock_guard<std::mutex> guard(users.lock);
  if (users.count++ == 0)
    users.dbloaded = InitDrivers(dbfile);
  return users.dbloaded;
}

void extract_done()
{
  TChainUsers &users = Users();
  std::lock_guard<std::mutex> guard(users.lock);
  if (users.count == 0)
    return;
  if (--users.count == 0) {
    DoneDrivers();
    users.dbloaded = false;
  }
}

int extract_getinfo(const std::string &pfname, uint16_t flags, bool keepFileDates,
                    tmetadata &metadata, tfileinfo &fileinfo)
{
  return extract_getinfo(pfname, flags, keepFileDates, 0, metadata, fileinfo);
}

int extract_getinfo(const std::string &pfname, uint16_t flags, bool keepFileDates, TDatetime accessTime,
                    tmetadata &metadata, tfileinfo &fileinfo)
{
  TDatetime atime = accessTime;
  const bool haveatime = keepFileDates && (atime != 0 || GetFileATime(pfname, atime) == 0);
  int mode = (flags & EXTRACT_OPTION_PARSE) != 0 ? FILE_OPEN_FLAGS_READ | FILE_PARSE_HARDER
                                                 : FILE_OPEN_FLAGS_READ;
  extract::TChainCall call{pfname, mode, metadata, fileinfo};
  // Every store and family opens the file again: they share one open and
  // its first bytes instead of going to the file system each time.
  const TSharedRead sharedread(pfname);
  // The sidecar and PAD lookups both look into the file's folder.
  const platform::FolderCache::Hold folderhold;

  if ((flags & EXTRACT_OPTION_OS) != 0)
    extract::RunSource(call, propssource);
  extract::RunSource(call, id3source);
  if ((flags & EXTRACT_OPTION_XMP) != 0)
    extract::RunSource(call, xmpsource);
  if ((flags & EXTRACT_OPTION_PAD) != 0 && !call.foundmetadata)
    RunPadSearch(call, haveatime);
  if ((flags & EXTRACT_OPTION_EXMP) != 0)
    extract::RunSource(call, exmpsource);

  bool recognised = false;
  for (const TFamilyRoutines &family : families)
    if ((recognised = RunFamily(call, family)))
      break;
  if (!recognised) {
    (void)RunFamily(call, signaturedatabase);
  } else if (fileinfo.data_string[FILE_FILEINFO_STRING_FFID_INDEX] == PLACEHOLDER_FFID) {
    // The container was recognised but not what it holds (a RIFF WEBP, an
    // IFF form no table lists): a database rule that knows the form names
    // the file instead; otherwise the container's answer stands.
    const int status = call.laststatus;
    if (!RunFamily(call, signaturedatabase))
      call.laststatus = status;
  }

  if (haveatime)
    (void)SetFileATime(pfname, atime);
  return call.laststatus;
}

}  // namespace qiv
