/*
 * SWF driver: most routines forward to the driver skeleton unchanged. swf_readinfo first lets
 * driver_readinfo_begin answer, then opens the file through a buffered stream and asks the SWF
 * reader to identify it. A full read records the format, compression kind and movie size through
 * FillRecords; a quick read stops once the movie is identified.
 */
#include "filelib/files/vidswf.h"

#include "common/objects.h"
#include "filelib/files/driverskel.h"
#include "filestreams/readswf.h"

namespace qiv {

namespace {

constexpr std::uint16_t STREAM_BUFFER = 4096;

void FillRecords(tdhandle fdh, const TSWFReader &reader)
{
  // The description ends with a blank of its own, so a malformed movie shows
  // two blanks before the mark.
  driver_setformat(fdh, "000001259-81-0000SWF", "", "Macromedia Flash animation ", "swf",
                   ReaderFoundFaults(reader));
  fdh->fileinfo.compression = reader.Compressed ? FILE_COMPRESSION_LOSSLESS : FILE_COMPRESSION_NONE;
  tvideoclass video;
  initvideoinfo(video);
  video.image.xresolution = reader.Width;
  video.image.yresolution = reader.Height;
  video.image.bpp = -1;
  driver_setclassblock(fdh, video);
}

}  // namespace

int swf_init() { return driver_init(); }

int swf_done() { return driver_done(); }

tdhandle swf_open(const std::string &fname, int fmode) { return driver_open(fname, fmode); }

int swf_close(tdhandle fdh) { return driver_close(fdh); }

int swf_getinfo(tdhandle fdh, tfileinfo &info) { return driver_getinfo(fdh, info); }

int swf_getmetadata(tdhandle fdh, tmetadata &metadata) { return driver_getmetadata(fdh, metadata); }

int swf_readinfo(tdhandle fdh, bool idonly)
{
  const int result = driver_readinfo_begin(fdh, idonly);
  // Any status other than NOTTYPE from the skeleton is final, so the SWF reader runs only when the
  // skeleton leaves identification to the driver.
  if (result != FILE_STATUS_NOTTYPE)
    return result;
  TBufStream stream(fdh->fname, stOpenRead, STREAM_BUFFER);
  TSWFReader reader(&stream, true);
  // A stream that failed to open answers ACCESS_DENIED before the reader's verdict is asked for.
  if (stream.Status != stOk)
    return FILE_STATUS_ACCESS_DENIED;
  if (!reader.IdentifyStream())
    return FILE_STATUS_NOTTYPE;
  if (!idonly)
    FillRecords(fdh, reader);
  return FILE_STATUS_OK;
}

bool swf_signature(const tfilehead &head)
{
  return head.StartsWith(readswf::MAGIC_FLASH) || head.StartsWith(readswf::MAGIC_FLASHC);
}

}  // namespace qiv
