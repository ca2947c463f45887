/*
 * Identifies gzip archives from the ten-byte member header and, on a full read, takes the header's
 * comment as the title. gzip_readinfo opens a buffered stream on the file and reads the header
 * from byte 0. FillRecords then reads the optional fields that follow from that same stream
 * position, so it must run right after ReadHeader. The bounded helpers ReadBytes, SkipBytes and
 * ReadZeroTerminated refuse to read past the end of the stream. A cut-short field therefore yields
 * an empty comment rather than a failed read.
 */
#include "filelib/files/arcgzip.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/objects.h"
#include "filelib/files/driverskel.h"
#include "filelib/files/drvtext.h"

namespace qiv {

using namespace arcgzip;

namespace {

constexpr std::uint16_t STREAM_BUFFER = 1024;

// Bytes of the stream from its position to its end; 0 once it failed.
std::int64_t Remaining(TStream &s)
{
  if (s.Status != stOk)
    return 0;
  return std::max<std::int64_t>(s.GetSize() - s.GetPos(), 0);
}

// Reads count bytes, which must all lie in the stream.
[[nodiscard]] bool ReadBytes(TStream &s, void *buf, std::size_t count)
{
  // The check comes before the read, so a short stream is refused without touching buf.
  if (static_cast<std::uint64_t>(Remaining(s)) < count)
    return false;
  s.Read(buf, count);
  return s.Status == stOk;
}

// Moves count bytes on, which must all lie in the stream.
[[nodiscard]] bool SkipBytes(TStream &s, std::uint64_t count)
{
  if (static_cast<std::uint64_t>(Remaining(s)) < count)
    return false;
  s.Seek(s.GetPos() + static_cast<std::int64_t>(count));
  return s.Status == stOk;
}

// Moves past the next zero byte, keeping up to keepmax bytes before it in
// keep (when given). False when the stream ends first.
[[nodiscard]] bool ReadZeroTerminated(TStream &s, std::string *keep, std::size_t keepmax)
{
  std::array<char, STREAM_BUFFER> block;
  while (Remaining(s) > 0) {
    const std::int64_t start = s.GetPos();
    // Reads at most one block. That block may run past the terminator, which is why the position
    // is reset below.
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(Remaining(s), block.size()));
    if (!ReadBytes(s, block.data(), n))
      return false;
    const char *zero = static_cast<const char *>(std::memchr(block.data(), 0, n));
    const std::size_t used = zero ? static_cast<std::size_t>(zero - block.data()) : n;
    if (keep)
      keep->append(block.data(), std::min(used, keepmax - std::min(keepmax, keep->size())));
    if (zero) {
      // Puts the stream just past the zero byte. For example, a block read from position 20 with
      // the zero at index 5 leaves the position at 26.
      s.Seek(start + static_cast<std::int64_t>(used) + 1);
      return s.Status == stOk;
    }
  }
  return false;
}

[[nodiscard]] bool ReadHeader(TStream &s, TGzipHeader &h)
{
  std::array<std::uint8_t, GZIP_HEADER_SIZE> b{};
  if (!ReadBytes(s, b.data(), b.size()))
    return false;
  // The magic is read big-endian, so 1F 8B gives MAGIC_SIGNATURE. The mtime below is
  // little-endian: bytes 10 20 30 40 give 0x40302010.
  h.magic = static_cast<std::uint16_t>(b[0] << 8 | b[1]);
  h.compression = b[2];
  h.flags = b[3];
  h.mtime = static_cast<std::uint32_t>(b[4]) | static_cast<std::uint32_t>(b[5]) << 8 |
            static_cast<std::uint32_t>(b[6]) << 16 | static_cast<std::uint32_t>(b[7]) << 24;
  h.extra_flags = b[8];
  h.os = b[9];
  return true;
}

bool KnownMethod(std::uint8_t method)
{
  return method == CM_STORED || method == CM_COMPRESSED || method == CM_PACKED ||
         method == CM_LZHED || method == CM_DEFLATE;
}

// The comment of the header's optional fields, ISO-8859-1 bytes; empty when
// there is none or the fields are cut short.
std::string ReadComment(TStream &s, std::uint8_t flags)
{
  // The fields come in the order extra, name, comment. The earlier ones are skipped only to reach
  // the comment.
  if (flags & FLG_EXTRA_FIELD) {
    std::array<std::uint8_t, 2> xlen{};
    if (!ReadBytes(s, xlen.data(), xlen.size()) ||
        !SkipBytes(s, static_cast<std::uint64_t>(xlen[0] | xlen[1] << 8)))
      return {};
  }
  if ((flags & FLG_ORIG_NAME) && !ReadZeroTerminated(s, nullptr, 0))
    return {};
  std::string comment;
  if ((flags & FLG_COMMENT) && !ReadZeroTerminated(s, &comment, DRIVER_MAX_TEXT))
    return {};
  return comment;
}

void FillRecords(tdhandle fdh, TStream &s, const TGzipHeader &h)
{
  driver_setformat(fdh, "000000002-50-0001952", "", "Gzip archive file", "gz", false);
  fdh->fileinfo.compression = FILE_COMPRESSION_LOSSLESS;
  // The comment bytes are ISO-8859-1, and they are converted to UTF-8 before being stored.
  driver_setmetadatastring(fdh, FILE_METADATA_TITLE_INDEX,
                           CharsetToUTF8(ReadComment(s, h.flags), ISO8859_1_Table));
}

}  // namespace

int gzip_init() { return driver_init(); }

int gzip_done() { return driver_done(); }

tdhandle gzip_open(const std::string &fname, int fmode) { return driver_open(fname, fmode); }

int gzip_close(tdhandle fdh) { return driver_close(fdh); }

int gzip_getinfo(tdhandle fdh, tfileinfo &info) { return driver_getinfo(fdh, info); }

int gzip_getmetadata(tdhandle fdh, tmetadata &metadata) { return driver_getmetadata(fdh, metadata); }

int gzip_readinfo(tdhandle fdh, bool idonly)
{
  const int result = driver_readinfo_begin(fdh, idonly);
  // Any result other than FILE_STATUS_NOTTYPE from the shared start is passed back unchanged. Only
  // NOTTYPE lets the bytes be checked here.
  if (result != FILE_STATUS_NOTTYPE)
    return result;
  TBufStream stream(fdh->fname, stOpenRead, STREAM_BUFFER);
  TGzipHeader header;
  if (stream.Status != stOk || !ReadHeader(stream, header) || header.magic != MAGIC_SIGNATURE ||
      !KnownMethod(header.compression))
    return FILE_STATUS_NOTTYPE;
  if (!idonly)
    FillRecords(fdh, stream, header);
  return FILE_STATUS_OK;
}

bool gzip_signature(const tfilehead &head)
{
  // Only the two magic bytes are tested. The compression method is checked by gzip_readinfo.
  return head.StartsWith("\x1F\x8B");
}

}  // namespace qiv
