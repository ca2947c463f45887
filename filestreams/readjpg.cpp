#include "filestreams/readjpg.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "common/utils.h"

namespace qiv::readjpg {

namespace {

constexpr int64_t LENGTH_SIZE = 2;  // the length field, which counts itself

// Whether the stream holds n more bytes; if not, the read fails as a read
// past the end would (BlockIOError, fatal), without sending the stream into
// its error state.
[[nodiscard]] bool StreamHolds(TBlockReader &Reader, int64_t n)
{
  if (Reader.BlockRemaining() >= n)
    return true;
  Reader.Error(SEVERITY_FATAL_ERROR, BlockIOError, "");
  return false;
}

// A marker as the errors name it: two upper-case hexadecimal digits.
std::string MarkerText(uint8_t marker)
{
  return hexstr(marker, 2);
}

}  // namespace

TJPEGReader::TJPEGReader(TStream *aStream, bool checksig) : TBlockReader(aStream, checksig)
{
  RevisionStr = "$Revision: 1.15 $";
}

bool TJPEGReader::DataIsBigEndian()
{
  return true;
}

bool TJPEGReader::IdentifyStream()
{
  TBlockReader::IdentifyStream();
  if (!Stream)
    return false;
  const int64_t pos = StreamGetPos();
  StreamSeek(InitialPos);
  std::array<uint8_t, 4> head{};
  const auto have = static_cast<std::size_t>(std::min<int64_t>(BlockRemaining(), head.size()));
  StreamRead(head.data(), have);
  const bool soi = have >= 2 && (head[0] << 8 | head[1]) == JPEG_MAGIC_SOI_SIGNATURE;
  const bool app = have == head.size() && head[2] == JPEG_MARKER && head[3] >= JPEG_ID_APP0 &&
                   head[3] <= JPEG_ID_JPG0;
  bool eoi = false;
  if (soi && !app) {
    StreamSeek(StreamGetSize() - 2);
    eoi = StreamReadShortBig() == JPEG_MAGIC_EOI_SIGNATURE;
  }
  const bool read = Stream->Status == stOk;
  StreamSeek(pos);
  return read && soi && (app || eoi);
}

bool TJPEGReader::ReadMarker(uint8_t &marker, bool &goOn)
{
  // Fill bytes (FF) may precede a marker; the stream bounds how many.
  bool afterFF = false;
  for (;;) {
    if (!StreamHolds(*this, 1))
      return false;
    marker = StreamReadByte();
    if (ErrorCode != ok)
      return false;
    if (marker != JPEG_MARKER)
      break;
    afterFF = true;
  }
  goOn = true;
  if (marker == 0 || !afterFF)
    goOn = Error(SEVERITY_ERROR, BlockInvalidFile, "FF" + MarkerText(marker));
  return true;
}

bool TJPEGReader::FindImageData(int64_t ScanEnd)
{
  SOSFound = true;
  InitBlockHeader(DATAHeader);
  const int64_t back = StreamGetPos();
  StreamSeek(ScanEnd);
  DataPos = ScanEnd;
  // Read in pieces, a pair split between two pieces included; the stream
  // bounds the search.
  std::array<uint8_t, 4096> buf{};
  int64_t counted = 0;
  bool lastWasFF = false;
  for (;;) {
    const auto n = static_cast<std::size_t>(std::min<int64_t>(BlockRemaining(), buf.size()));
    if (n == 0) {
      Error(SEVERITY_FATAL_ERROR, BlockInvalidFile, "");
      return false;
    }
    StreamRead(buf.data(), n);
    if (ErrorCode != ok)
      return false;
    // Only the byte after each 0xFF counts: the search jumps from one
    // 0xFF to the next.
    std::size_t eoi = n;
    if (lastWasFF && buf[0] == JPEG_ID_EOI)
      eoi = 0;
    lastWasFF = false;
    for (std::size_t i = 0; eoi == n && i < n;) {
      const auto *ff = static_cast<const uint8_t *>(std::memchr(buf.data() + i, JPEG_MARKER, n - i));
      if (ff == nullptr)
        break;
      const auto at = static_cast<std::size_t>(ff - buf.data());
      if (at + 1 == n)
        lastWasFF = true;
      else if (buf[at + 1] == JPEG_ID_EOI)
        eoi = at + 1;
      i = at + 1;
    }
    if (eoi < n) {
      DATAHeader.datasize = counted + static_cast<int64_t>(eoi) - 1;
      DATAHeader.idint = JPEG_ID_DATA;
      StreamSeek(back);
      return true;
    }
    counted += static_cast<int64_t>(n);
  }
}

bool TJPEGReader::GetNextChunk(TBlockHeader &Header)
{
  if (SOSFound) {
    // The image data starts where the scan's segment ends, whatever part of
    // that segment the client read.
    Header = DATAHeader;
    SizeOfChunk = DATAHeader.datasize;
    SOSFound = false;
    StreamSeek(DataPos);
    ChunkPos = DataPos + SizeOfChunk;
    return ErrorCode == ok;
  }
  InitBlockHeader(Header);
  SizeOfChunk = 0;
  StreamSeek(ChunkPos);
  uint8_t marker = 0;
  bool goOn = true;
  if (!ReadMarker(marker, goOn))
    return false;
  Header.idint = marker;
  if (JPEGMarkerHasNoLength(marker)) {
    ChunkPos = StreamGetPos();
    if (marker == JPEG_ID_EOI && BlockRemaining() > 0)
      Error(SEVERITY_WARNING, BlockExtraData, MarkerText(marker));
    return goOn;
  }
  if (!StreamHolds(*this, LENGTH_SIZE))
    return false;
  const uint16_t length = StreamReadShortBig();
  // A length field counts its own two bytes: a smaller one would take the
  // walk back into the segment it came from.
  if (length < LENGTH_SIZE) {
    Error(SEVERITY_FATAL_ERROR, BlockInvalidSize, MarkerText(marker));
    return false;
  }
  SizeOfChunk = length - LENGTH_SIZE;
  Header.datasize = SizeOfChunk;
  if (SizeOfChunk > BlockRemaining()) {
    Error(SEVERITY_WARNING, BlockInvalidSize, MarkerText(marker));
    Error(SEVERITY_FATAL_ERROR, BlockInvalidSize, MarkerText(marker));
    return false;
  }
  const int64_t dataStart = StreamGetPos();
  if (marker == JPEG_ID_SOS && !FindImageData(dataStart + SizeOfChunk))
    return false;
  ChunkPos = dataStart + SizeOfChunk;
  return goOn;
}

bool TJPEGReader::Deliver(TBlockHeader &Header, int64_t Start)
{
  ProcessStart(Header);
  uint16_t answer = ProcessStartBlock(Header);
  ProcessEnd(Header);
  if (answer == FILTER_INTERRUPT)
    return false;
  StreamSeek(Start);
  ProcessStart(Header);
  answer = ProcessEndBlock(Header);
  ProcessEnd(Header);
  return answer != FILTER_INTERRUPT;
}

void TJPEGReader::Parse()
{
  TBlockReader::Parse();
  if (ErrorCode != ok)
    return;
  ChunkPos = 0;
  SOSFound = false;
  // Every step moves ChunkPos forward by at least one byte, and the image
  // data block leads to the EOI that ends it, so the stream bounds the walk.
  TBlockHeader Header;
  while (GetNextChunk(Header)) {
    const int64_t start = StreamGetPos();
    if (!Deliver(Header, start))
      return;
    StreamSeek(start + SizeOfChunk);
    const bool eoi = Header.idint == JPEG_ID_EOI;
    if (ErrorCode != ok || BlockRemaining() == 0 || eoi)
      return;
  }
}

}  // namespace qiv::readjpg
