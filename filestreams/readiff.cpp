/*
 * Reads IFF-style files as nested groups and chunks for the TGroupWalk base. IdentifyStream probes
 * for a reserved group id followed by a valid type, and ReadHeader reads each 4-character id and
 * big-endian size. EnterGroup opens a group as a new nesting level, and DeliverChunk passes a
 * chunk to the client, then moves past it and its pad byte. Group sizes give a zero SizeOfChunk,
 * so only chunk sizes are checked in ReadHeader against the room left.
 */
#include "filestreams/readiff.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace qiv::readiff {

using namespace iffutils;
using groupwalk::HEADER_SIZE;

namespace {

constexpr int64_t TYPE_SIZE = 4;    // a group's type

}  // namespace

TIFFReader::TIFFReader(TStream *aStream, bool checksig) : TGroupWalk(aStream, checksig)
{
  RevisionStr = "$Revision: 1.19 $";
}

bool TIFFReader::DataIsBigEndian()
{
  return true;
}

bool TIFFReader::IdentifyStream()
{
  TBlockReader::IdentifyStream();
  // Too little stream for a header and a type is no match; nothing has been read or moved yet.
  if (!Stream || StreamGetSize() - InitialPos < HEADER_SIZE + TYPE_SIZE)
    return false;
  const int64_t saved = StreamGetPos();
  StreamSeek(InitialPos);
  char id[4] = {}, type[4] = {};
  StreamRead(id, sizeof id);
  StreamSeek(InitialPos + HEADER_SIZE);
  StreamRead(type, sizeof type);
  // Status is taken before the seek back, so a short read fails the probe.
  const bool ioOk = Stream->Status == stOk;
  StreamSeek(saved);
  int32_t kind = 0;
  return ioOk && IsReserved(std::string_view(id, 4), kind) &&
         CheckTypeIdentifier(std::string_view(type, 4), static_cast<uint32_t>(kind));
}

bool TIFFReader::ReadHeader(std::string &id, uint32_t &size, int32_t &kind)
{
  char raw[4] = {};
  StreamRead(raw, sizeof raw);
  id.assign(raw, sizeof raw);
  size = StreamReadLongBig();
  const bool group = IsReserved(id, kind);
  // A group counts 0 because its content is walked as blocks of its own; a chunk's size must fit
  // what BlockRemaining reports.
  SizeOfChunk = group ? 0 : size;
  if (SizeOfChunk > BlockRemaining()) {
    Error(SEVERITY_FATAL_ERROR, BlockInvalidSize, id);
    return false;
  }
  return true;
}

TIFFReader::Next TIFFReader::EnterGroup(const std::string &id, uint32_t size, int32_t kind)
{
  // A group holds at least its type.
  if (size < TYPE_SIZE || BlockRemaining() < TYPE_SIZE) {
    Error(SEVERITY_FATAL_ERROR, BlockInvalidSize, id);
    return Next::Stop;
  }
  const int64_t groupStart = Stream->GetPos();
  if (size > BlockRemaining()) {
    // The walk goes on inside what is there, unless the size could not even
    // be addressed by the format's 32-bit offsets.
    const bool wraps = groupStart + size > std::numeric_limits<uint32_t>::max();
    if (!Error(wraps ? SEVERITY_FATAL_ERROR : SEVERITY_ERROR, BlockInvalidSize, id))
      return Next::Stop;
  }
  char raw[4] = {};
  StreamRead(raw, sizeof raw);
  const std::string type(raw, sizeof raw);
  if (!CheckTypeIdentifier(type, static_cast<uint32_t>(kind)) &&
      !Error(SEVERITY_ERROR, BlockInvalidId, type))
    return Next::Stop;
  // Checked after the type is read, so the error names it; NestingLevel is raised only when the
  // limit allows.
  if (NestingLevel > MAXNESTING) {
    Error(SEVERITY_FATAL_ERROR, BlockInvalidNesting, type);
    return Next::Stop;
  }
  TNestingInfo &info = NestingInfo[static_cast<std::size_t>(NestingLevel++)];
  info.GroupStart = groupStart;
  InitBlockHeader(info.Header);
  info.Header.idstr = type;
  info.Header.idint = static_cast<uint32_t>(kind);
  info.Header.datasize = size;
  // The region is the content after the type, as far as the stream (or the
  // enclosing group) has it.
  TBlockHeader region = info.Header;
  // ProcessStart sees only what is really there: a group of size 100 with 50 bytes left after its
  // type gets 50, while ProcessStartBlock still gets the declared size.
  region.datasize = std::min<int64_t>(size - TYPE_SIZE, BlockRemaining());
  OldPosition = Stream->GetPos();
  ProcessStart(region);
  TBlockHeader delivered = info.Header;
  const uint16_t filter = ProcessStartBlock(delivered);
  if (filter == FILTER_INTERRUPT)
    return Next::Stop;
  StreamSeek(filter == FILTER_SKIP ? LengthOfData : 0);
  return Next::Block;
}

TIFFReader::Next TIFFReader::DeliverChunk(const std::string &id, uint32_t size)
{
  int code = 0;
  std::string text;
  ChunkIDToString(id, code, text);
  // An unknown id is an ordinary error; if the handler goes on, the chunk is still delivered.
  if (code != 0 && !Error(SEVERITY_ERROR, BlockInvalidId, id))
    return Next::Stop;
  TBlockHeader header;
  InitBlockHeader(header);
  header.idstr = id;
  header.idint = IFF_ID_CHUNK;
  header.datasize = size;
  const int64_t start = StreamGetPos();
  OldPosition = Stream->GetPos();
  ProcessStart(header);
  const uint16_t filter = ProcessStartBlock(header);
  ProcessEnd(header);
  if (filter == FILTER_INTERRUPT)
    return Next::Stop;
  // A pad byte missing at the end of a group or of the stream is tolerated.
  StreamSeek(start + SizeOfChunk);
  // E.g. a chunk of 5 bytes at 20 ends at 25, and the walk moves on to 26 only when the block has
  // room left.
  if (SizeOfChunk % 2 != 0 && BlockRemaining() > 0)
    StreamSeek(start + SizeOfChunk + 1);
  return Next::Block;
}

}  // namespace qiv::readiff
