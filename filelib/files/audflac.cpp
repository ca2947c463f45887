#include "filelib/files/audflac.h"

#include <algorithm>
#include <array>
#include <string>

#include "filelib/files/driverskel.h"
#include "filelib/files/vorbiscomment.h"

namespace qiv {

using namespace audflac;

namespace {

constexpr int64_t BLOCK_HEADER_SIZE = 4;
// The STREAMINFO bytes up to the end of the channel count: block and frame
// sizes (10 bytes), then 20 bits of sampling frequency and 3 of channels - 1.
constexpr int64_t STREAMINFO_FIELDS_SIZE = 13;
// Comment blocks are read in pieces of this size.
constexpr int64_t COMMENT_PIECE = 65536;

// What the walk over the metadata blocks found.
struct TFlacInfo {
  uint32_t sampling = 0;
  uint32_t channels = 0;
  bool malformed = false;
};

void ReadStreamInfo(TStream &stream, int64_t length, TFlacInfo &info)
{
  if (length < STREAMINFO_FIELDS_SIZE) {
    info.malformed = true;
    return;
  }
  stream.Seek(stream.GetPos() + 10);
  const uint32_t bits = Unpack_Uint32(stream, 3);
  if (stream.Status != stOk)
    return;
  info.sampling = bits >> 4;
  info.channels = ((bits >> 1) & 7) + 1;
}

// Reads the comment block of length bytes at the stream's position into the
// handle's metadata; false when the block does not hold what it announces.
bool ReadComments(TStream &stream, int64_t length, tdhandle fdh)
{
  TVorbisCommentParser parser(static_cast<uint64_t>(length));
  std::string piece;
  for (int64_t left = length; left > 0 && !parser.Complete() && !parser.Failed();) {
    piece.resize(static_cast<std::size_t>(std::min(left, COMMENT_PIECE)));
    stream.Read(piece.data(), piece.size());
    if (stream.Status != stOk)
      return false;
    parser.Feed(piece);
    left -= static_cast<int64_t>(piece.size());
  }
  for (int field = 1; field <= FILE_MAX_METADATA_ELEMENTS; ++field)
    if (!parser.values[static_cast<std::size_t>(field)].empty())
      driver_setmetadatastring(fdh, field, parser.values[static_cast<std::size_t>(field)]);
  return parser.Complete();
}

// Walks the metadata blocks after the signature up to the last one. Each
// block lies inside the file before it is read, and each moves the walk on
// by at least its header, so the walk ends.
TFlacInfo WalkBlocks(TStream &stream, tdhandle fdh)
{
  TFlacInfo info;
  const int64_t size = stream.GetSize();
  int64_t pos = static_cast<int64_t>(MAGIC_FLAC.size());
  for (;;) {
    if (size - pos < BLOCK_HEADER_SIZE) {
      info.malformed = true;
      break;
    }
    stream.Seek(pos);
    const uint32_t header = Unpack_Uint32(stream, 1);
    const int64_t length = Unpack_Uint32(stream, 3);
    const int64_t start = pos + BLOCK_HEADER_SIZE;
    if (stream.Status != stOk || length > size - start) {
      info.malformed = true;
      break;
    }
    const uint32_t type = header & 0x7F;
    if (type == FLAC_HEADER_TYPE_STREAMINFO)
      ReadStreamInfo(stream, length, info);
    else if (type == FLAC_HEADER_TYPE_VORBIS_COMMENT && !ReadComments(stream, length, fdh))
      info.malformed = true;
    pos = start + length;
    if (stream.Status != stOk) {
      info.malformed = true;
      break;
    }
    if ((header & 0x80) != 0)
      break;
  }
  return info;
}

void FillRecords(tdhandle fdh, const TFlacInfo &info)
{
  driver_setformat(fdh, "000000000-22-000FLAC", "", "Free lossless audio codec (FLAC) audio data", "flac",
                   info.malformed);
  fdh->fileinfo.compression = FILE_COMPRESSION_LOSSLESS;
  taudioclass audio;
  initaudioinfo(audio);
  if (info.sampling != 0)
    audio.frequency = static_cast<int32_t>(info.sampling);
  if (info.channels != 0)
    audio.channels = static_cast<int32_t>(info.channels);
  audio.codec = "FLAC";
  driver_setclassblock(fdh, audio);
}

}  // namespace

uint32_t audflac::Unpack_Uint32(TStream &stream, int count)
{
  std::array<uint8_t, 4> bytes{};
  const auto n = static_cast<std::size_t>(std::clamp(count, 0, 4));
  stream.Read(bytes.data(), n);
  uint32_t value = 0;
  for (std::size_t i = 0; i < n; ++i)
    value = value << 8 | bytes[i];
  return value;
}

int flac_init() { return driver_init(); }

int flac_done() { return driver_done(); }

tdhandle flac_open(const std::string &fname, int fmode) { return driver_open(fname, fmode); }

int flac_close(tdhandle fdh) { return driver_close(fdh); }

int flac_getinfo(tdhandle fdh, tfileinfo &info) { return driver_getinfo(fdh, info); }

int flac_getmetadata(tdhandle fdh, tmetadata &metadata) { return driver_getmetadata(fdh, metadata); }

int flac_readinfo(tdhandle fdh, bool idonly)
{
  const int begin = driver_readinfo_begin(fdh, idonly);
  if (begin != FILE_STATUS_NOTTYPE)
    return begin;
  TBufStream stream(fdh->fname, stOpenRead, 4096);
  if (stream.Status != stOk)
    return FILE_STATUS_ACCESS_DENIED;
  std::array<char, 4> magic{};
  if (stream.GetSize() < static_cast<int64_t>(magic.size()))
    return FILE_STATUS_NOTTYPE;
  stream.Read(magic.data(), magic.size());
  if (stream.Status != stOk || std::string_view(magic.data(), magic.size()) != MAGIC_FLAC)
    return FILE_STATUS_NOTTYPE;
  if (!idonly)
    FillRecords(fdh, WalkBlocks(stream, fdh));
  return FILE_STATUS_OK;
}

bool flac_signature(const tfilehead &head)
{
  return head.StartsWith(MAGIC_FLAC);
}

}  // namespace qiv
