#include "filestreams/readrif.h"

#include <algorithm>
#include <cstdint>

namespace qiv::readrif {

using namespace rifutils;
using groupwalk::HEADER_SIZE;

namespace {

constexpr int64_t TYPE_SIZE = 4;    // a group's type
constexpr uint32_t SIZE_LIMIT = 0x80000000u;

}  // namespace

TRIFFReader::TRIFFReader(TStream *aStream, bool checksig) : TGroupWalk(aStream, checksig)
{
  RevisionStr = "$Revision: 1.21 $";
  StreamSize = std::max<int64_t>(StreamGetSize(), 0);
}

bool TRIFFReader::DataIsBigEndian()
{
  return BigEndian;
}

bool TRIFFReader::IdentifyStream()
{
  TBlockReader::IdentifyStream();
  if (!Stream || StreamGetSize() - InitialPos < GROUP_SIZE)
    return false;
  const int64_t saved = StreamGetPos();
  StreamSeek(InitialPos);
  char header[GROUP_SIZE] = {};
  StreamRead(header, sizeof header);
  const bool ioOk = Stream->Status == stOk;
  StreamSeek(saved);
  const std::string_view id(header, 4), type(header + 8, 4);
  if (!ioOk || (id != "RIFF" && id != "RIFX"))
    return false;
  BigEndian = id == "RIFX";
  return std::all_of(type.begin(), type.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

bool TRIFFReader::ReadHeader(std::string &id, uint32_t &size, int32_t &kind)
{
  char raw[4] = {};
  StreamRead(raw, sizeof raw);
  id.assign(raw, sizeof raw);
  size = BigEndian ? StreamReadLongBig() : StreamReadLongLittle();
  if (size >= SIZE_LIMIT) {
    Error(SEVERITY_FATAL_ERROR, Unsupported, "Limit of 2 Gbyte size for RIFF");
    return false;
  }
  const bool group = IsReserved(id, kind);
  SizeOfChunk = group ? 0 : size;
  if (SizeOfChunk <= BlockRemaining())
    return true;
  // Bytes the stream has but the open group does not: the chunk runs past the
  // end of its group. A LIST declared too short is a common writer's fault:
  // the chunk (and the data chunk after it) still belongs to the group
  // around the LIST.
  const int64_t pos = Stream->GetPos();
  if (NestingLevel == 0 || pos < 0 || SizeOfChunk > StreamGetSize() - pos) {
    Error(SEVERITY_FATAL_ERROR, BlockInvalidSize, id);
    return false;
  }
  while (NestingLevel > 1 && SizeOfChunk > BlockRemaining())
    if (!CloseInnermost(true))
      return false;
  // A client that read at a group's end moved the stream: the chunk's data
  // starts where its header ended.
  StreamSeek(InProcess ? pos - PositionOfData : pos);
  if (LastErrorFatal())
    return false;
  if (SizeOfChunk <= BlockRemaining())
    return true;
  Error(SEVERITY_ERROR, BlockInvalidNesting, id);
  return false;
}

TRIFFReader::Next TRIFFReader::EnterGroup(const std::string &id, uint32_t size, int32_t kind)
{
  if (size < TYPE_SIZE || BlockRemaining() < TYPE_SIZE) {
    Error(SEVERITY_FATAL_ERROR, BlockInvalidSize, id);
    return Next::Stop;
  }
  const int64_t groupStart = Stream->GetPos();
  if (kind == static_cast<int32_t>(RIFF_ID_FORM)) {
    // The walk ends at the declared end. A shortened file is warned about
    // here; the group is reported again when it closes short of its end.
    StreamSize = groupStart + size;
    if (StreamSize > StreamGetSize() && !Error(SEVERITY_WARNING, BlockExtraData, ""))
      return Next::Stop;
  } else if (size > BlockRemaining() && !Error(SEVERITY_ERROR, BlockInvalidSize, id)) {
    return Next::Stop;
  }
  char raw[4] = {};
  StreamRead(raw, sizeof raw);
  const std::string type(raw, sizeof raw);
  if (LastErrorFatal())
    return Next::Stop;
  if (size % 2 != 0 && !Error(SEVERITY_ERROR, BlockInvalidSize, type))
    return Next::Stop;
  if (!CheckTypeIdentifier(type, static_cast<uint32_t>(kind)) &&
      !Error(SEVERITY_ERROR, BlockInvalidId, type))
    return Next::Stop;
  if (NestingLevel > MAXNESTING) {
    Error(SEVERITY_FATAL_ERROR, BlockInvalidNesting, type);
    return Next::Stop;
  }
  groupwalk::TNestingInfo &info = NestingInfo[static_cast<std::size_t>(NestingLevel++)];
  info.GroupStart = groupStart;
  InitBlockHeader(info.Header);
  info.Header.idstr = type;
  info.Header.idint = static_cast<uint32_t>(kind);
  info.Header.datasize = size;
  // The region is the content after the type, as far as the stream (or the
  // enclosing group) has it.
  TBlockHeader region = info.Header;
  region.datasize = std::min<int64_t>(size - TYPE_SIZE, BlockRemaining());
  OldPosition = Stream->GetPos();
  ProcessStart(region);
  TBlockHeader delivered = info.Header;
  const uint16_t filter = ProcessStartBlock(delivered);
  if (filter == FILTER_INTERRUPT)
    return Next::Stop;
  StreamSeek(filter == FILTER_SKIP ? LengthOfData : 0);
  return LastErrorFatal() ? Next::Stop : Next::Block;
}

bool TRIFFReader::ReadPad(const std::string &id)
{
  if (BlockRemaining() == 0) {
    // The pad byte would lie past the end of the group: the chunk does not
    // meet the group's end exactly.
    return NestingLevel == 0 || Error(SEVERITY_ERROR, BlockInvalidNesting, id);
  }
  return StreamReadByte() == 0 || Error(SEVERITY_WARNING, BlockCorrupt, id);
}

TRIFFReader::Next TRIFFReader::DeliverChunk(const std::string &id, uint32_t size)
{
  int code = 0;
  std::string text;
  ChunkIDToString(id, code, text);
  if (code != 0 && !Error(SEVERITY_ERROR, BlockInvalidId, id))
    return Next::Stop;
  TBlockHeader header;
  InitBlockHeader(header);
  header.idstr = id;
  header.idint = RIFF_ID_CHUNK;
  header.datasize = size;
  const int64_t start = StreamGetPos();
  OldPosition = Stream->GetPos();
  ProcessStart(header);
  const uint16_t filter = ProcessStartBlock(header);
  ProcessEnd(header);
  if (filter == FILTER_INTERRUPT)
    return Next::Stop;
  StreamSeek(start + SizeOfChunk);
  if (LastErrorFatal())
    return Next::Stop;
  if (SizeOfChunk % 2 != 0 && !ReadPad(id))
    return Next::Stop;
  return LastErrorFatal() ? Next::Stop : Next::Block;
}

}  // namespace qiv::readrif
