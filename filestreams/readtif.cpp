#include "filestreams/readtif.h"

#include <algorithm>
#include <unordered_set>

#include "common/utils.h"

namespace qiv::readtif {

using namespace tifutils;

namespace {

constexpr int64_t HEADER_SIZE = 8;
constexpr int64_t ENTRY_SIZE = 12;

// Bytes of a directory of count entries: the count, the entries and the offset
// of the next directory.
int64_t DirectorySize(uint16_t count)
{
  return 2 + ENTRY_SIZE * count + 4;
}

}  // namespace

TTIFFReader::TTIFFReader(TStream *aStream, bool checksig) : TBlockReader(aStream, checksig)
{
  RevisionStr = "$Revision: 1.16 $";
}

bool TTIFFReader::DataIsBigEndian()
{
  return BigEndian;
}

bool TTIFFReader::InStream(int64_t pos, uint64_t size)
{
  const int64_t streamSize = StreamGetSize();
  return pos >= 0 && pos <= streamSize && size <= static_cast<uint64_t>(streamSize - pos);
}

uint16_t TTIFFReader::ReadWord()
{
  return BigEndian ? StreamReadShortBig() : StreamReadShortLittle();
}

uint32_t TTIFFReader::ReadLongword()
{
  return BigEndian ? StreamReadLongBig() : StreamReadLongLittle();
}

bool TTIFFReader::IdentifyStream()
{
  TBlockReader::IdentifyStream();
  if (!Stream)
    return false;
  // A stream too short for the header is no TIFF; reading it would only put
  // the stream into its failed state.
  if (!InStream(InitialPos, HEADER_SIZE))
    return false;
  const int64_t saved = StreamGetPos();
  StreamSeek(InitialPos);
  uint8_t mark[2] = {};
  StreamRead(mark, sizeof mark);
  bool found = false;
  if (mark[0] == mark[1] && (mark[0] == 'I' || mark[0] == 'M')) {
    BigEndian = mark[0] == 'M';
    const uint16_t magic = ReadWord();
    IFDPos = ReadLongword();
    found = magic == MAGIC_SIGNATURE && Stream->Status == stOk;
  }
  StreamSeek(saved);
  return found;
}

bool TTIFFReader::ProcessIFD(uint16_t &tag, uint16_t &type, int64_t &bytesize)
{
  tag = ReadWord();
  type = ReadWord();
  const uint32_t count = ReadLongword();
  const uint32_t offset = ReadLongword();
  OldPos = StreamGetPos();
  bytesize = int64_t{TIFFTypeToByteSize(type)} * count;
  const int64_t valuePos = bytesize > 4 ? int64_t{offset} : OldPos - 4;
  if (!InStream(valuePos, static_cast<uint64_t>(bytesize))) {
    Error(SEVERITY_FATAL_ERROR, BlockInvalidSize, decstr(tag, 0));
    return false;
  }
  StreamSeek(valuePos);
  return true;
}

uint16_t TTIFFReader::Deliver(TBlockHeader &Header)
{
  const int64_t start = StreamGetPos();
  ProcessStart(Header);
  uint16_t filter = ProcessStartBlock(Header);
  ProcessEnd(Header);
  if (filter == FILTER_INTERRUPT)
    return filter;
  StreamSeek(start);
  ProcessStart(Header);
  filter = ProcessEndBlock(Header);
  ProcessEnd(Header);
  return filter;
}

bool TTIFFReader::ReadStripTable(std::vector<uint32_t> &table, uint16_t type, int64_t bytesize)
{
  // In a sound file no two strip tables share bytes; more table bytes than
  // the stream holds means directories that reuse each other's tables.
  stripTableBytes_ += bytesize;
  if (stripTableBytes_ > StreamGetSize()) {
    Error(SEVERITY_ERROR, BlockCorrupt, "");
    return false;
  }
  const bool shorts = type == TIFF_TYPE_SHORT;
  const int64_t n = shorts ? bytesize / 2 : bytesize / 4;
  table.reserve(table.size() + static_cast<std::size_t>(n));
  for (int64_t i = 0; i < n && ErrorCode == ok; ++i)
    table.push_back(shorts ? ReadWord() : ReadLongword());
  return ErrorCode == ok;
}

bool TTIFFReader::CollectEntry(uint16_t tag, uint16_t type, int64_t bytesize)
{
  switch (tag) {
  case EXIF_ID_POINTER:
    if (type == TIFF_TYPE_LONG)
      EXIFIFDPos = ReadLongword();
    return true;
  case TIFF_ID_STRIPOFFSETS:
    return ReadStripTable(StripOffsets, type, bytesize);
  case TIFF_ID_STRIPBYTECOUNTS:
    return ReadStripTable(StripByteCounts, type, bytesize);
  default:
    return true;
  }
}

bool TTIFFReader::WalkIFD(bool deliver, int64_t &remaining)
{
  if (!InStream(IFDPos, DirectorySize(0))) {
    Error(SEVERITY_FATAL_ERROR, BlockInvalidSize, "");
    return false;
  }
  StreamSeek(IFDPos);
  const uint16_t count = ReadWord();
  const int64_t size = DirectorySize(count);
  if (!InStream(IFDPos, static_cast<uint64_t>(size))) {
    Error(SEVERITY_FATAL_ERROR, BlockInvalidSize, "");
    return false;
  }
  // Directories of a sound chain do not overlap, so together they fit in the
  // stream; overlapping ones could otherwise make the walk quadratic.
  remaining -= size;
  if (remaining < 0) {
    Error(SEVERITY_ERROR, BlockCorrupt, "");
    return false;
  }
  for (uint16_t i = 0; i < count; ++i) {
    uint16_t tag = 0, type = 0;
    int64_t bytesize = 0;
    if (!ProcessIFD(tag, type, bytesize))
      return false;
    if (deliver) {
      TBlockHeader header;
      InitBlockHeader(header);
      header.idint = tag;
      header.datasize = bytesize;
      header.extrainfo = int64_t{type};
      if (Deliver(header) == FILTER_INTERRUPT)
        return false;
    } else if (!CollectEntry(tag, type, bytesize)) {
      return false;
    }
    StreamSeek(OldPos);
    if (ErrorCode != ok)
      return false;
  }
  IFDPos = ReadLongword();
  return ErrorCode == ok;
}

bool TTIFFReader::WalkChain(uint32_t start, bool deliver)
{
  // The chain is followed wherever it leads, backwards too; the set of
  // directories seen and the byte budget end it.
  std::unordered_set<uint32_t> seen;
  int64_t remaining = StreamGetSize();
  IFDPos = start;
  while (IFDPos != 0) {
    if (!seen.insert(IFDPos).second) {
      Error(SEVERITY_ERROR, BlockCorrupt, "");
      return false;
    }
    if (!WalkIFD(deliver, remaining))
      return false;
  }
  return true;
}

void TTIFFReader::DeliverStrips()
{
  // A strip without a byte count cannot be delivered; extra counts are unused.
  const std::size_t n = std::min(StripOffsets.size(), StripByteCounts.size());
  for (std::size_t i = 0; i < n; ++i) {
    const uint32_t offset = StripOffsets[i];
    const uint32_t count = StripByteCounts[i];
    if (!InStream(offset, count)) {
      if (!Error(SEVERITY_ERROR, BlockInvalidSize, decstr(static_cast<int64_t>(i), 0)))
        return;
      continue;
    }
    StreamSeek(offset);
    TBlockHeader header;
    InitBlockHeader(header);
    header.idint = TIFF_ID_DATA;
    header.datasize = count;
    header.extrainfo = int64_t{1};
    if (Deliver(header) == FILTER_INTERRUPT)
      return;
  }
}

void TTIFFReader::Parse()
{
  TBlockReader::Parse();
  if (ErrorCode != ok)
    return;
  StripOffsets.clear();
  StripByteCounts.clear();
  stripTableBytes_ = 0;
  const uint32_t first = IFDPos;
  if (!WalkChain(first, false))
    return;
  if (EXIFIFDPos != 0 && !WalkChain(EXIFIFDPos, true))
    return;
  if (!WalkChain(first, true))
    return;
  DeliverStrips();
}

}  // namespace qiv::readtif
