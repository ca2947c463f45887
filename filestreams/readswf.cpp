/*
 * Implements the SWF reader. Free helpers read the frame rectangle bit by bit to get the width and
 * height in pixels. Identification checks the 8-byte movie header at InitialPos, then reads or
 * inflates just enough bytes for the rectangle. Parsing skips the movie header and reads tag
 * headers one at a time. Each tag is delivered first to the start callback and then to the end
 * callback, with the stream rewound to the data between them and moved past the data afterwards.
 * OldPosition is shared: identification stores the caller's position in it, and parsing stores the
 * current tag's data start.
 */
#include "filestreams/readswf.h"

#include <algorithm>
#include <array>
#include <string>

#include <zlib.h>

namespace qiv {

namespace readswf {

int BitLength(std::string_view header)
{
  // The top five bits of the first byte; for example, 0x78 gives 15.
  return header.empty() ? 0 : static_cast<uint8_t>(header[0]) >> 3;
}

bool IsBitSet(uint8_t value, int bit)
{
  return (value >> bit) & 1;
}

uint32_t BitOn(uint32_t value, int bit)
{
  return value | uint32_t{1} << bit;
}

bool BitInString(std::string_view s, uint64_t bit)
{
  if (bit / 8 >= s.size())
    return false;
  // Bit 0 is the most significant bit of byte 0, hence 7 - bit % 8.
  return IsBitSet(static_cast<uint8_t>(s[bit / 8]), 7 - static_cast<int>(bit % 8));
}

// The unsigned field of Nbits bits that follows `fields` earlier fields of the
// rectangle, in whole pixels (20 twips each).
static int32_t RectangleField(std::string_view header, int fields)
{
  const int nbits = BitLength(header);
  // The fields follow the 5-bit Nbits, so field k starts at bit 5 + k * nbits. With nbits 15, Xmax
  // starts at 20 and Ymax at 50.
  const uint64_t first = 5 + static_cast<uint64_t>(fields) * nbits;
  uint32_t value = 0;
  for (int i = 0; i < nbits; ++i)
    if (BitInString(header, first + i))
      value = BitOn(value, nbits - 1 - i);
  // Division truncates: 11019 twips give 550 pixels. Nbits 0 skips the loop and gives 0.
  return static_cast<int32_t>(value / 20);
}

int32_t MovieWidth(std::string_view header)
{
  return RectangleField(header, 1);  // after Xmin
}

int32_t MovieHeight(std::string_view header)
{
  return RectangleField(header, 3);  // after Xmin, Xmax, Ymin
}

}  // namespace readswf

using namespace readswf;

namespace {

constexpr int64_t kMovieHeaderSize = 8;      // signature, version, file length
// 5 + 4 * 31 = 129 bits, rounded up to 17 bytes.
constexpr std::size_t kFrameHeaderMax = 17;  // a frame rectangle of Nbits 31
constexpr uint32_t kLongTagLength = 0x3F;    // the length follows as 32 bits
constexpr uint32_t kMaxTagLength = 0x7FFFFFFF;

}  // namespace

TSWFReader::TSWFReader(TStream *aStream, bool checksig) : TBlockReader(aStream, checksig)
{
  RevisionStr = "$Revision: 1.6 $";
}

bool TSWFReader::DataIsBigEndian()
{
  return false;
}

bool TSWFReader::IdentifyStream()
{
  TBlockReader::IdentifyStream();
  if (!Stream || Stream->Status != stOk)
    return false;
  OldPosition = StreamGetPos();
  bool identified = false;
  if (StreamGetSize() - InitialPos >= kMovieHeaderSize) {
    StreamSeek(InitialPos);
    char signature[3];
    StreamRead(signature, sizeof signature);
    const uint8_t version = StreamReadByte();
    const uint32_t length = StreamReadLongLittle();
    const std::string_view sig(signature, sizeof signature);
    // A "CWS" signature with version 4 or below is rejected before Compressed is set.
    if (sig == MAGIC_FLASH || (sig == MAGIC_FLASHC && version > 4))
      identified = IdentifyMovie(sig == MAGIC_FLASHC, length);
  }
  StreamSeek(OldPosition);
  return identified;
}

bool TSWFReader::IdentifyMovie(bool compressed, uint32_t length)
{
  const int64_t available = StreamGetSize() - InitialPos;
  std::string text;
  if (compressed) {
    Compressed = true;
    // The declared length includes the 8-byte header, so 8 is subtracted and the result floored at
    // 0. Capping it at 17 keeps a declared 0xFFFFFFFF from inflating more than the rectangle.
    const int64_t inflated = std::max<int64_t>(int64_t{length} - kMovieHeaderSize, 0);
    if (!InflateFrameHeader(static_cast<std::size_t>(std::min<int64_t>(inflated, kFrameHeaderMax)), text))
      return false;
  } else {
    if (available < length)
      return false;
    // When Error answers false, identification succeeds at once, and Width and Height are left as
    // they were.
    if (available > length && !Error(SEVERITY_WARNING, BlockExtraData, ""))
      return true;
    text.resize(static_cast<std::size_t>(std::min<int64_t>(available - kMovieHeaderSize, kFrameHeaderMax)));
    StreamRead(text.data(), text.size());
  }
  Width = MovieWidth(text);
  Height = MovieHeight(text);
  return Stream->Status == stOk;
}

bool TSWFReader::InflateFrameHeader(std::size_t want, std::string &text)
{
  text.assign(want, '\0');
  // Nothing to inflate, so zlib is never initialized.
  if (want == 0)
    return true;
  z_stream z{};
  if (inflateInit(&z) != Z_OK)
    return false;
  std::array<Bytef, 4096> input;
  z.next_out = reinterpret_cast<Bytef *>(text.data());
  z.avail_out = static_cast<uInt>(want);
  int rc = Z_OK;
  // Every round consumes input, produces output or ends with an error code;
  // the input is what the stream holds.
  while (z.avail_out > 0 && rc == Z_OK) {
    if (z.avail_in == 0) {
      const int64_t left = BlockRemaining();
      if (left <= 0)
        break;
      // Input is fed in chunks of at most 4096 bytes, and never past the end of the block.
      const std::size_t n = static_cast<std::size_t>(std::min<int64_t>(left, input.size()));
      StreamRead(input.data(), n);
      z.next_in = input.data();
      z.avail_in = static_cast<uInt>(n);
    }
    rc = inflate(&z, Z_NO_FLUSH);
  }
  const std::size_t got = want - z.avail_out;
  inflateEnd(&z);
  text.resize(got);
  // A short result counts only if zlib reported a proper end. Otherwise a stream cut inside the
  // rectangle fails.
  return got == want || rc == Z_STREAM_END;
}

void TSWFReader::Parse()
{
  TBlockReader::Parse();
  if (!Stream)
    return;
  if (Compressed) {
    Error(SEVERITY_FATAL_ERROR, Unsupported, "");
    return;
  }
  if (!SkipMovieHeader())
    return;
  TBlockHeader header;
  do {
    if (!ReadTagHeader(header))
      return;
    // Remembers where the data starts, so each callback can be handed the stream at that point.
    OldPosition = StreamGetPos();
    if (Deliver(header, false) == FILTER_INTERRUPT)
      return;
    StreamSeek(OldPosition);
    if (Deliver(header, true) == FILTER_INTERRUPT)
      return;
    // Moves past the data from its start, however much of it the callbacks read.
    StreamSeek(OldPosition + header.datasize);
  } while (ErrorCode == ok && BlockRemaining() > 0);
}

bool TSWFReader::SkipMovieHeader()
{
  const int64_t available = StreamGetSize() - InitialPos;
  if (available <= kMovieHeaderSize) {
    Error(SEVERITY_FATAL_ERROR, BlockInvalidFile, "");
    return false;
  }
  StreamSeek(InitialPos + kMovieHeaderSize);
  const int nbits = StreamReadByte() >> 3;
  // The rectangle rounded up to whole bytes, then frame rate and frame count.
  const int64_t skip = kMovieHeaderSize + (5 + 4 * nbits + 7) / 8 + 4;
  if (skip > available) {
    Error(SEVERITY_FATAL_ERROR, BlockInvalidFile, "");
    return false;
  }
  StreamSeek(InitialPos + skip);
  return Stream->Status == stOk;
}

bool TSWFReader::ReadTagHeader(TBlockHeader &Header)
{
  if (BlockRemaining() < 2) {
    Error(SEVERITY_FATAL_ERROR, BlockInvalidFile, "");
    return false;
  }
  const uint16_t code = StreamReadShortLittle();
  // The low 6 bits hold the length, and the high 10 bits the tag type. A length of 0x3F means a
  // 32-bit length follows.
  uint32_t length = code & kLongTagLength;
  if (length == kLongTagLength) {
    if (BlockRemaining() < 4) {
      Error(SEVERITY_FATAL_ERROR, BlockInvalidFile, "");
      return false;
    }
    length = StreamReadLongLittle();
  }
  // Checked before the comparison with the remaining bytes, so 0xFFFFFFFA raises BlockInvalidSize,
  // not BlockInvalidFile.
  if (length > kMaxTagLength) {
    Error(SEVERITY_FATAL_ERROR, BlockInvalidSize, "");
    return false;
  }
  if (length > BlockRemaining()) {
    Error(SEVERITY_FATAL_ERROR, BlockInvalidFile, "");
    return false;
  }
  InitBlockHeader(Header);
  Header.idint = code >> 6;
  Header.datasize = length;
  return true;
}

uint16_t TSWFReader::Deliver(TBlockHeader &Header, bool end)
{
  ProcessStart(Header);
  const uint16_t filter = end ? ProcessEndBlock(Header) : ProcessStartBlock(Header);
  ProcessEnd(Header);
  return filter;
}

}  // namespace qiv
