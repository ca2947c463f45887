/*
 * Walks ASF objects for the block reader. Parse reads each header through ReadHeader. ReadObject
 * delivers a plain object as one start and end pair and seeks past its data, while a reserved
 * object goes to OpenReserved, which keeps its region open on the NestingInfo stack. Before each
 * read, CloseFinishedObjects ends the reserved objects whose region is used up, and CloseRegions
 * closes whatever stays open after the walk.
 */
#include "filestreams/readasf.h"

#include <algorithm>

namespace qiv {

namespace readasf {

namespace {

constexpr int64_t kObjectHeaderSize = 24;  // GUID and 64-bit size
constexpr int64_t kGuidSize = 16;

// The index of a reserved GUID in ReservedID, or -1.
int ReservedIndex(std::string_view guid)
{
  const auto it = std::find(ReservedID.begin(), ReservedID.end(), guid);
  return it == ReservedID.end() ? -1 : static_cast<int>(it - ReservedID.begin());
}

}  // namespace

bool IsReserved(std::string_view guid)
{
  return ReservedIndex(guid) >= 0;
}

uint32_t GetGroupValue(std::string_view guid)
{
  return IsReserved(guid) ? ASF_ID_CONTAINER_OBJECT : ASF_ID_OBJECT;
}

int64_t GetObjectSize(int64_t datasize, std::string_view guid)
{
  // Example: the header object gives its skip of 6 whatever datasize is. The data object has -1 in
  // the table and an unlisted GUID has no index, so both give datasize back.
  const int index = ReservedIndex(guid);
  if (index < 0 || ContainerIDInfo[index].skip < 0)
    return datasize;
  return ContainerIDInfo[index].skip;
}

}  // namespace readasf

using namespace readasf;

TASFReader::TASFReader(TStream *aStream, bool checksig) : TBlockReader(aStream, checksig)
{
  RevisionStr = "$Revision: 1.9 $";
}

bool TASFReader::DataIsBigEndian()
{
  return false;
}

bool TASFReader::IdentifyStream()
{
  TBlockReader::IdentifyStream();
  // Fewer than 16 bytes after InitialPos cannot hold a GUID.
  if (!Stream || Stream->Status != stOk || ErrorCode != ok || StreamGetSize() - InitialPos < kGuidSize)
    return false;
  OldPosition = StreamGetPos();
  StreamSeek(InitialPos);
  const bool identified = StreamReadUUID() == asfutils::ASF_Header_Object;
  StreamSeek(OldPosition);
  return identified;
}

void TASFReader::Parse()
{
  TBlockReader::Parse();
  if (!Stream)
    return;
  StreamSeek(InitialPos);
  NestingLevel = 1;
  // Each object moves the walk at least 24 bytes on, or ends a reserved one.
  while (CloseFinishedObjects() && (NestingLevel > 1 || BlockRemaining() > 0) && ReadObject())
    ;
  CloseRegions();
}

bool TASFReader::ReadHeader(TBlockHeader &Header)
{
  if (BlockRemaining() < kObjectHeaderSize) {
    Error(SEVERITY_FATAL_ERROR, BlockInvalidSize, "");
    return false;
  }
  const std::string guid = StreamReadUUID();
  const uint32_t low = StreamReadLongLittle();
  const uint32_t high = StreamReadLongLittle();
  // When the client goes on past this error, only the low 32 bits serve as the size.
  if (high != 0 && !Error(SEVERITY_ERROR, Unsupported, guid))
    return false;
  // A size below the header's own would make the walk stand still or go back.
  if (low < kObjectHeaderSize || low - kObjectHeaderSize > BlockRemaining()) {
    Error(SEVERITY_FATAL_ERROR, BlockInvalidSize, guid);
    return false;
  }
  // Example: a stated size of 27 leaves 3 bytes of data.
  SizeOfChunk = low - kObjectHeaderSize;
  InitBlockHeader(Header);
  Header.idstr = guid;
  Header.idint = GetGroupValue(guid);
  Header.datasize = SizeOfChunk;
  return true;
}

bool TASFReader::ReadObject()
{
  TBlockHeader header;
  if (!ReadHeader(header))
    return false;
  OldPosition = StreamGetPos();
  InReserved = header.idint == ASF_ID_CONTAINER_OBJECT;
  if (InReserved)
    return OpenReserved(header) && ErrorCode == ok;
  ProcessStart(header);
  uint16_t filter = ProcessStartBlock(header);
  if (filter != FILTER_INTERRUPT)
    filter = ProcessEndBlock(header);
  ProcessEnd(header);
  if (filter == FILTER_INTERRUPT)
    return false;
  // Seeks from the saved data start, so whatever the callbacks read doesn't move the walk.
  StreamSeek(OldPosition + header.datasize);
  return ErrorCode == ok;
}

bool TASFReader::OpenReserved(TBlockHeader &Header)
{
  if (NestingLevel > MAXNESTING) {
    Error(SEVERITY_FATAL_ERROR, BlockInvalidNesting, Header.idstr.str());
    return false;
  }
  const int64_t skip = GetObjectSize(Header.datasize, Header.idstr.view());
  // For example, a header object with 3 data bytes against its skip of 6.
  if (skip > Header.datasize) {
    Error(SEVERITY_FATAL_ERROR, BlockInvalidSize, Header.idstr.str());
    return false;
  }
  ProcessStart(Header);
  NestingInfo[NestingLevel++] = {PositionOfData, Header};
  if (ProcessStartBlock(Header) == FILTER_INTERRUPT)
    return false;
  StreamSeek(skip);  // inside the object's own region
  return true;
}

bool TASFReader::CloseFinishedObjects()
{
  while (NestingLevel > 1 && BlockRemaining() == 0) {
    TNestingInfo &top = NestingInfo[NestingLevel - 1];
    const uint16_t filter = ProcessEndBlock(top.Header);
    ProcessEnd(top.Header);
    --NestingLevel;
    if (filter == FILTER_INTERRUPT)
      return false;
  }
  return true;
}

void TASFReader::CloseRegions()
{
  for (; NestingLevel > 1; --NestingLevel)
    ProcessEnd(NestingInfo[NestingLevel - 1].Header);
}

}  // namespace qiv
