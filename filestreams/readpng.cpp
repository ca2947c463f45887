#include "filestreams/readpng.h"

#include <algorithm>
#include <array>
#include <vector>

#include "common/crc.h"
#include "filestreams/pngutils.h"

namespace qiv::readpng {

namespace {

constexpr int64_t LENGTH_SIZE = 4;
constexpr int64_t TYPE_SIZE = 4;
constexpr int64_t CRC_SIZE = 4;
constexpr int64_t CRC_PIECE = 65536;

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

}  // namespace

TPNGReader::TPNGReader(TStream *aStream, bool checksig) : TBlockReader(aStream, checksig)
{
  RevisionStr = "$Revision: 1.16 $";
}

bool TPNGReader::DataIsBigEndian()
{
  return true;
}

bool TPNGReader::IdentifyStream()
{
  TBlockReader::IdentifyStream();
  if (!Stream)
    return false;
  OldPosition = StreamGetPos();
  StreamSeek(InitialPos);
  std::array<char, magic_string.size()> signature{};
  const bool room = BlockRemaining() >= static_cast<int64_t>(signature.size());
  if (room)
    StreamRead(signature.data(), signature.size());
  const bool read = room && Stream->Status == stOk;
  StreamSeek(OldPosition);
  return read && std::string_view(signature.data(), signature.size()) == magic_string;
}

bool TPNGReader::CheckCrc(int64_t length)
{
  // The type, the data and the stored CRC after them are read in pieces of
  // up to CRC_PIECE bytes, so a large chunk costs a few reads of the file
  // rather than one for every few kilobytes. The caller has checked that the
  // chunk and its CRC lie within the stream.
  const int64_t start = StreamGetPos();
  const int64_t covered = TYPE_SIZE + length;
  const int64_t total = covered + CRC_SIZE;
  std::vector<uint8_t> buf(static_cast<std::size_t>(std::min(total, CRC_PIECE)));
  uint32_t crc = 0xFFFFFFFF;
  uint32_t stored = 0;
  for (int64_t done = 0; done < total && ErrorCode == ok;) {
    const auto n = static_cast<std::size_t>(std::min(total - done, CRC_PIECE));
    StreamRead(buf.data(), n);
    const auto summed = static_cast<std::size_t>(std::clamp<int64_t>(covered - done, 0, static_cast<int64_t>(n)));
    crc = UpdateCrc32(crc, buf.data(), summed);
    for (std::size_t i = summed; i < n; ++i)
      stored = stored << 8 | buf[i];
    done += static_cast<int64_t>(n);
  }
  StreamSeek(start);
  return ErrorCode == ok && ~crc == stored;
}

bool TPNGReader::ReadChunkHeader(TBlockHeader &Header)
{
  InitBlockHeader(Header);
  if (!StreamHolds(*this, LENGTH_SIZE))
    return false;
  Header.datasize = StreamReadLongBig();
  // The length is unsigned and read in 64 bits: a length near 4 GiB lies past
  // the end, and never takes the walk back to an earlier chunk.
  if (Header.datasize > BlockRemaining() - TYPE_SIZE - CRC_SIZE) {
    Error(SEVERITY_FATAL_ERROR, BlockInvalidSize, "");
    return false;
  }
  if (!CheckCrc(Header.datasize) && (ErrorCode != ok || !Error(SEVERITY_WARNING, BlockCorrupt, "")))
    return false;
  std::array<char, TYPE_SIZE> type{};
  StreamRead(type.data(), type.size());
  if (ErrorCode != ok)
    return false;
  Header.idstr = std::string_view(type.data(), type.size());
  int code = 0;
  pngutils::ChunkTypeToString(Header.idstr, code);
  if (code != 0 && !Error(SEVERITY_ERROR, BlockInvalidId, Header.idstr.str()))
    return false;
  OldPosition = StreamGetPos();
  return true;
}

bool TPNGReader::Deliver(TBlockHeader &Header)
{
  ProcessStart(Header);
  uint16_t answer = ProcessStartBlock(Header);
  ProcessEnd(Header);
  if (answer == FILTER_INTERRUPT)
    return false;
  StreamSeek(OldPosition);
  ProcessStart(Header);
  answer = ProcessEndBlock(Header);
  ProcessEnd(Header);
  return answer != FILTER_INTERRUPT;
}

void TPNGReader::Parse()
{
  TBlockReader::Parse();
  if (ErrorCode != ok || !StreamHolds(*this, PNG_FIRST_CHUNK_POS))
    return;
  StreamSeek(PNG_FIRST_CHUNK_POS);
  // Every chunk takes at least 12 bytes, so the walk ends within a twelfth of
  // the stream's size in chunks.
  do {
    TBlockHeader Header;
    if (!ReadChunkHeader(Header) || !Deliver(Header))
      return;
    StreamSeek(OldPosition + Header.datasize + CRC_SIZE);
  } while (ErrorCode == ok && BlockRemaining() > 0);
}

}  // namespace qiv::readpng
