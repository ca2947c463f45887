/*
 * Finds the first Ogg page by searching for the capture pattern, then reads page headers one after
 * another and hands each page's data to the base class's hooks as one block. ReadPageHeader is the
 * one place that checks a header and its segment table against the bytes left in the stream.
 * FindStart and IdentifyStream call it quietly to confirm two consecutive pages. ReadChunk, used
 * by Parse, raises what it reports. Parse keeps SizeOfChunk and OldPosition for the current page,
 * so it can move to the next page however much the client read.
 */
#include "filestreams/readogg.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "filestreams/strsrch.h"

namespace qiv {

namespace {

// The capture pattern "OggS" and the stream structure version 0.
constexpr std::string_view CAPTURE{"OggS\0", 5};

// Fixed part of a page header: capture pattern, version, flags, granule
// position (8), serial number (4), sequence number (4), checksum (4) and the
// number of segments.
constexpr int64_t PAGE_HEADER_SIZE = 27;
// The header type flags follow the four capture bytes and the version byte.
constexpr int FLAGS_OFFSET = 5;
// The segment count is the last byte of the 27-byte fixed header.
constexpr int SEGMENTS_OFFSET = 26;

}  // namespace

TOGGReader::TOGGReader(TStream *aStream, bool checksig) : TBlockReader(aStream, checksig)
{
  RevisionStr = "$Revision: 1.10 $";
}

bool TOGGReader::DataIsBigEndian()
{
  return false;
}

bool TOGGReader::StreamFailed() const
{
  return Stream == nullptr || Stream->Status != stOk;
}

int32_t TOGGReader::ReadPageHeader(TPageHeader &Page)
{
  const int64_t pos = StreamGetPos();
  if (pos < 0)
    return BlockIOError;
  // This may be zero or negative when pos is at or past the end, which is why the clamp below is
  // needed.
  int64_t avail = StreamGetSize() - pos;
  std::array<uint8_t, PAGE_HEADER_SIZE> header{};
  // The read never passes the end: with 4 bytes left, got is 4 and the rest of the header stays
  // zero.
  const auto got = static_cast<std::size_t>(std::clamp<int64_t>(avail, 0, PAGE_HEADER_SIZE));
  StreamRead(header.data(), got);
  if (StreamFailed())
    return BlockIOError;
  // Only the bytes actually read are compared, so a stream ending in "OggS" matches 4 of 5 and is
  // reported as BlockInvalidSize, while "Og!" fails at its third byte and becomes
  // BlockInvalidFile. Reading nothing counts as no page.
  const std::size_t compared = std::min(got, CAPTURE.size());
  if (compared == 0 || !std::equal(CAPTURE.begin(), CAPTURE.begin() + compared, header.begin()))
    return BlockInvalidFile;
  if (got < PAGE_HEADER_SIZE)
    return BlockInvalidSize;  // a page cut short inside its header
  avail -= PAGE_HEADER_SIZE;

  // The count fits in a byte, so the 255-entry lacing buffer always holds it.
  const uint8_t segments = header[SEGMENTS_OFFSET];
  if (segments > avail)
    return BlockInvalidSize;
  std::array<uint8_t, 255> lacing{};
  StreamRead(lacing.data(), segments);
  if (StreamFailed())
    return BlockIOError;
  avail -= segments;

  Page.flags = header[FLAGS_OFFSET];
  Page.datasize = 0;
  // Each lacing value is at most 255, so the sum is at most 255 * 255 = 65025.
  for (int i = 0; i < segments; ++i)
    Page.datasize += lacing[i];
  // On ok the stream sits at the first data byte and the whole page lies inside the stream.
  return Page.datasize <= avail ? ok : BlockInvalidSize;
}

bool TOGGReader::ReadChunk(TPageHeader &Page)
{
  const int32_t code = ReadPageHeader(Page);
  if (code == ok)
    return true;
  if (code != BlockIOError)  // a stream failure is raised by the base already
    Error(SEVERITY_FATAL_ERROR, code, "");
  return false;
}

int64_t TOGGReader::FindStart()
{
  const int64_t start = StreamGetPos();
  const int64_t size = StreamGetSize();
  if (start < 0 || size <= start)
    return -1;
  // The buffer is non-empty because size > start, and it is capped at one maximal page.
  std::vector<char> buffer(static_cast<std::size_t>(std::min(MAX_PAGE_SIZE, size - start)));
  StreamRead(buffer.data(), buffer.size());
  if (StreamFailed())
    return -1;
  TStringSearch search;
  search.Prepare(CAPTURE, "ASCII", false);
  const char *hit = search.Search(std::string_view(buffer.data(), buffer.size()));
  if (hit == nullptr)
    return -1;
  const int64_t first = start + (hit - buffer.data());
  StreamSeek(first);
  TPageHeader page;
  if (ReadPageHeader(page) != ok)
    return -1;
  // A lone page is not enough: the page after it must parse too.
  StreamSeek(StreamGetPos() + page.datasize);
  if (ReadPageHeader(page) != ok)
    return -1;
  // The stream is left after the second header; both callers reposition it.
  return first;
}

bool TOGGReader::IdentifyStream()
{
  TBlockReader::IdentifyStream();
  if (StreamFailed())
    return false;
  const int64_t saved = StreamGetPos();
  if (InitialPos < 0 || InitialPos > StreamGetSize())
    return false;
  StreamSeek(InitialPos);
  const bool found = FindStart() >= 0;
  // The probe leaves the stream where the caller had it.
  StreamSeek(saved);
  return found;
}

void TOGGReader::Parse()
{
  TBlockReader::Parse();
  if (StreamFailed())
    return;
  // When no start is found, first is -1 and the walk begins at 0. A stream with no page then fails
  // in the first ReadChunk, and a single page at 0 is still walked.
  const int64_t first = FindStart();
  StreamSeek(std::max<int64_t>(first, 0));
  // Every page takes at least its 27-byte header, so the walk ends.
  for (;;) {
    TPageHeader page;
    if (!ReadChunk(page)) {
      Error(SEVERITY_WARNING, BlockExtraData, "");
      return;
    }
    // OldPosition is where the page's data starts, after its segment table.
    SizeOfChunk = page.datasize;
    TBlockHeader block;
    InitBlockHeader(block);
    block.idint = page.flags;
    block.datasize = SizeOfChunk;
    OldPosition = StreamGetPos();
    ProcessStart(block);
    const uint16_t filter = ProcessStartBlock(block);
    ProcessEnd(block);
    if (filter == FILTER_INTERRUPT)
      return;
    // This skips to the next header whatever the client read or seeked.
    StreamSeek(OldPosition + SizeOfChunk);
    // The walk ends cleanly only when a page ends exactly at the end of the stream. Trailing bytes
    // send it round once more, where ReadChunk fails and the BlockExtraData warning follows.
    if (ErrorCode != ok || StreamFailed() || StreamGetPos() >= StreamGetSize())
      return;
  }
}

}  // namespace qiv
