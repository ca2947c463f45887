/*
 * Reads an ID3v2 tag block by block. Parse runs the base setup, then ReadTagHeader decodes the 7
 * bytes after the signature into TotalSize, Version and the flags, delivers them, and may hand on
 * to ReadExtendedHeader. After that, ReadFrame runs once per frame until the tag's counted bytes,
 * the stream or a stopping frame ends the loop. Each block goes through Deliver, which records
 * OldPosition as the data start, so each reader step seeks from OldPosition afterwards, whatever
 * the client read. Fits checks every declared size before it is read or skipped.
 */
#include "filestreams/readid3.h"

#include <algorithm>
#include <string>

namespace qiv {

namespace readid3 {

// Byte 0 is the major version, byte 1 the revision, byte 2 the flags, and bytes 3 to 6 the
// still-encoded size; no byte is checked here.
TID3V2Header DecodeHeader(const std::array<uint8_t, 7> &bytes)
{
  TID3V2Header h;
  h.major = bytes[0];
  h.minor = bytes[1];
  h.flags = bytes[2];
  std::copy_n(bytes.begin() + 3, 4, h.size.begin());
  return h;
}

}  // namespace readid3

namespace {

constexpr int64_t TAG_HEADER_SIZE = 10;  // "ID3" and the 7 header bytes
constexpr char ID3_SIGNATURE[] = "ID3";

// Folds count bytes most significant first, e.g. {0, 0, 1, 2} gives 258; count is 3 or 4 at every
// call, so the result fits 32 bits.
uint32_t BigEndian(const uint8_t *bytes, int count)
{
  uint32_t value = 0;
  for (int i = 0; i < count; ++i)
    value = value << 8 | bytes[i];
  return value;
}

}  // namespace

TID3V2Reader::TID3V2Reader(TStream *aStream, bool checksig) : TBlockReader(aStream, checksig)
{
  RevisionStr = "$Revision: 1.9 $";
}

bool TID3V2Reader::DataIsBigEndian()
{
  return true;
}

bool TID3V2Reader::StreamFailed() const
{
  return Stream == nullptr || Stream->Status != stOk;
}

int TID3V2Reader::IdLength() const
{
  return Version <= 2 ? 3 : 4;
}

int TID3V2Reader::FrameHeaderLength() const
{
  // Version 2.3 and 2.4 frame headers are 10 bytes, but their two flag bytes are delivered as
  // frame data, so only 8 are counted here.
  return Version <= 2 ? 6 : 8;
}

bool TID3V2Reader::IdentifyStream()
{
  TBlockReader::IdentifyStream();
  if (StreamFailed())
    return false;
  // Saved so the probe leaves the position as it found it; the early return below has not moved
  // the stream.
  const int64_t saved = StreamGetPos();
  // A stream too short for a tag header is no tag; it is not read at all, so
  // the probe never leaves the stream failed.
  if (InitialPos < 0 || StreamGetSize() - InitialPos < TAG_HEADER_SIZE)
    return false;
  StreamSeek(InitialPos);
  char sig[3];
  std::array<uint8_t, 7> bytes{};
  StreamRead(sig, sizeof sig);
  StreamRead(bytes.data(), bytes.size());
  const readid3::TID3V2Header h = readid3::DecodeHeader(bytes);
  // The size bytes are synchsafe, so any byte with its high bit set rules out a tag; the flags are
  // not tested.
  const bool found = !StreamFailed() && std::string_view(sig, sizeof sig) == ID3_SIGNATURE &&
                     h.major <= ID3V2_HEADER_MAJOR_VERSION && h.minor != 0xFF &&
                     std::all_of(h.size.begin(), h.size.end(), [](uint8_t b) { return b < 0x80; });
  StreamSeek(saved);
  return found;
}

bool TID3V2Reader::Fits(int64_t count)
{
  const int64_t pos = StreamGetPos();
  if (pos < 0)
    return false;  // the stream failed; the base has raised BlockIOError
  // Absolute end of what may be read: the tag's end (10 + TotalSize from position 0) or the
  // stream's end, whichever comes first. E.g. TotalSize 13 in a 23-byte stream read at 18 leaves
  // room for 5. A negative count, such as a 2.4 extended header smaller than its own size field,
  // fails here too.
  const int64_t limit = std::min(TAG_HEADER_SIZE + TotalSize, StreamGetSize());
  if (count >= 0 && count <= limit - pos)
    return true;
  Error(SEVERITY_FATAL_ERROR, BlockInvalidSize, "");
  return false;
}

bool TID3V2Reader::Deliver(TBlockHeader &Header)
{
  // Taken before the client reads any data; every caller seeks from it once the block is done.
  OldPosition = StreamGetPos();
  ProcessStart(Header);
  const uint16_t filter = ProcessStartBlock(Header);
  ProcessEnd(Header);
  return filter != FILTER_INTERRUPT;
}

bool TID3V2Reader::ReadTagHeader()
{
  char sig[3];
  StreamRead(sig, sizeof sig);  // compared by IdentifyStream only
  const int64_t afterSig = StreamGetPos();
  std::array<uint8_t, 7> bytes{};
  StreamRead(bytes.data(), bytes.size());
  if (StreamFailed())
    return false;
  const readid3::TID3V2Header h = readid3::DecodeHeader(bytes);
  // The 10 header bytes are not part of TotalSize; CurrentCount is measured against it from here
  // on.
  TotalSize = readunsigned28(h.size);
  HasFooter = (h.flags & ID3V2_HEADER_FOOTER_MASK) != 0;
  Version = h.major;
  Unsynchronized = (h.flags & ID3V2_HEADER_UNSYNC_MASK) != 0;

  // Back to the 7 header bytes so the client receives them as the header block's data.
  StreamSeek(afterSig);
  TBlockHeader block;
  InitBlockHeader(block);
  block.idstr = ID3_SIGNATURE;
  block.idint = ID3V2_ID_HEADER;
  block.datasize = static_cast<int64_t>(bytes.size());
  if (!Deliver(block))
    return false;
  // Moves past the header bytes however much of them the client read.
  StreamSeek(afterSig + block.datasize);
  if (StreamFailed())
    return false;

  // The header block is delivered first; only then does an unsynchronised tag stop the walk with a
  // fatal Unsupported error.
  if (Unsynchronized) {
    Error(SEVERITY_FATAL_ERROR, Unsupported, "");
    return false;
  }
  // In 2.2 this flag bit means compression, so only 2.3 and later look for an extended header.
  if (Version >= 3 && (h.flags & ID3V2_HEADER_EXTENDED_MASK) != 0)
    return ReadExtendedHeader();
  return true;
}

bool TID3V2Reader::ReadExtendedHeader()
{
  std::array<uint8_t, 4> raw{};
  if (!Fits(raw.size()))
    return false;
  StreamRead(raw.data(), raw.size());
  if (StreamFailed())
    return false;
  // Version 2.4 counts the size field in the size, version 2.3 does not.
  const int64_t datasize = Version >= 4 ? int64_t{readunsigned28(raw)} - 4 : int64_t{BigEndian(raw.data(), 4)};
  // A negative or oversized size fails here, before CurrentCount moves.
  if (!Fits(datasize))
    return false;
  // The 4 size bytes count towards the tag as well as the data.
  CurrentCount += static_cast<int64_t>(raw.size()) + datasize;

  TBlockHeader block;
  InitBlockHeader(block);
  block.idint = ID3V2_ID_EXTHEADER;
  block.datasize = datasize;
  if (!Deliver(block))
    return false;
  StreamSeek(OldPosition + datasize);
  return !StreamFailed();
}

bool TID3V2Reader::ReadFrame()
{
  // The identifier, byte by byte: a zero byte anywhere in it is padding.
  char id[4];
  const int idLength = IdLength();
  // Each byte gets its own Fits check, so an identifier cut by the tag's or the stream's end
  // raises BlockInvalidSize. A zero byte returns false with no error, which is how padding ends
  // the walk.
  for (int i = 0; i < idLength; ++i) {
    if (!Fits(1))
      return false;
    id[i] = static_cast<char>(StreamReadByte());
    if (StreamFailed() || id[i] == 0)
      return false;
  }
  // 3 size bytes for 2.2 and 4 otherwise; raw starts zeroed, so the unused fourth byte in 2.2
  // stays 0.
  const int sizeLength = FrameHeaderLength() - idLength;
  if (!Fits(sizeLength))
    return false;
  uint8_t raw[4] = {};
  StreamRead(raw, sizeLength);
  if (StreamFailed())
    return false;
  // Header bytes are counted before the size is checked. E.g. a 2.3 size of 10 gives SizeOfChunk
  // 12, a 2.4 synchsafe 200 gives 202, and a 2.2 size of 5 stays 5; in 64 bits the +2 cannot wrap
  // even for a stored 0xFFFFFFFF.
  CurrentCount += FrameHeaderLength();

  // Versions 2.3 and 2.4 deliver the two flag bytes with the data.
  if (Version >= 4)
    SizeOfChunk = int64_t{readunsigned28({raw[0], raw[1], raw[2], raw[3]})} + 2;
  else if (Version == 3)
    SizeOfChunk = int64_t{BigEndian(raw, 4)} + 2;
  else
    SizeOfChunk = BigEndian(raw, 3);

  int code = 0;
  std::string text;
  // Versions below 2.3 are checked as 2.2. A bad identifier is an ordinary error: when handleError
  // goes on, the frame is still delivered, and the ErrorCode test at the end stops the walk after
  // it.
  FrameIDToString(std::string_view(id, idLength), Version <= 2 ? 2 : Version, code, text);
  if (code != 0 && !Error(SEVERITY_ERROR, BlockInvalidId, text))
    return false;
  if (!Fits(SizeOfChunk))
    return false;
  CurrentCount += SizeOfChunk;

  TBlockHeader block;
  InitBlockHeader(block);
  block.idstr = text;
  block.idint = ID3V2_ID_FRAME;
  block.datasize = SizeOfChunk;
  if (!Deliver(block))
    return false;
  StreamSeek(OldPosition + SizeOfChunk);
  // Any error code already set, including one the base set before the frames, makes this false and
  // ends the loop in Parse.
  return !StreamFailed() && ErrorCode == ok;
}

void TID3V2Reader::Parse()
{
  // The base records a missing stream or a failed signature check. Only a failed stream stops
  // here, so after a failed check the header and one frame still come through.
  TBlockReader::Parse();
  if (StreamFailed() || !ReadTagHeader())
    return;
  // Each frame moves the walk at least one frame header on inside the tag.
  while (CurrentCount < TotalSize && StreamGetPos() < StreamGetSize() && ReadFrame()) {
  }
}

}  // namespace qiv
