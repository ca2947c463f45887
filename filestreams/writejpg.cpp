/*
 * Writes a JPEG file as marker segments through the generic block-writer handle, keeping in
 * TJPEGData the one segment that is open: its marker, its data count and the stream offset where
 * its marker starts. JPEGWriterBeginElement writes the marker and, for segments with a length, a
 * zero placeholder. Each JPEGWrite* call goes through WriteData, which checks the 65533-byte limit
 * before writing and counts bytes only once they are written. JPEGWriterEndElement then seeks back
 * and fills in the length. Calls come as begin, data, end, and a segment with a length must end
 * before the next begins, while a stand-alone marker needs no end.
 */
#include "filestreams/writejpg.h"

#include <array>
#include <memory>

#include "common/system.h"
#include "filestreams/jpgutils.h"
#include "filestreams/writedrv.h"

namespace qiv {
namespace {

// Value of CurrentBlockType between segments; it matches the -1 the record starts with, so
// LengthPending and the end-time assertion both see no open segment.
constexpr int32_t NO_SEGMENT = -1;

int NotJPEG(TWriterHandle *handle)
{
  return BlockWriterThrowError(handle, erInvalidHandle, "not a JPEG writer");
}

// A segment is open whose length field still holds the placeholder.
bool LengthPending(const TJPEGData &data)
{
  // A stand-alone marker is never pending, which is what lets it be left without an end.
  return data.CurrentBlockType == BLOCK_CHUNK_TYPE && !JPEGMarkerHasNoLength(data.CurrentElement.tag);
}

// Writes the open segment's length (data bytes + the field's own 2) over its
// placeholder and comes back to where the writing stands.
int FillInLength(TWriterHandle *handle, const TJPEGBlockinfo &segment)
{
  TStream &stream = *handle->Stream;
  const int64_t here = stream.GetPos();
  // offset is where 0xFF was written, so the length field starts two bytes further on.
  stream.Seek(segment.offset + 2);
  // Example: 10 data bytes give 12, written as 00 0C. WriteData keeps such segments at or below
  // 65533 data bytes, so the cast to 16 bits keeps the value.
  const int status = GenericBlockWriteUnsignedShort(handle, static_cast<uint16_t>(segment.size + 2));
  // Return to the end of the data before judging the status, so the position is restored even when
  // the write failed.
  stream.Seek(here);
  // The stream status is checked as well as the result, so a failure the stream records is
  // reported as erBlockIOError.
  if (status != WRITER_STATUS_OK || stream.Status != stOk)
    return BlockWriterThrowError(handle, erBlockIOError, "segment length");
  return WRITER_STATUS_OK;
}

// Adds width data bytes to the open segment through write, within the
// segment's limit; the count grows only by what was written.
template <typename Write>
int WriteData(TWriterHandle *handle, std::size_t width, Write write)
{
  TJPEGData *data = WriterData<TJPEGData>(handle);
  if (!data)
    return NotJPEG(handle);
  if (data->CurrentBlockType != BLOCK_CHUNK_TYPE)
    return BlockWriterThrowError(handle, erBlockInvalidNesting, "no segment open");
  TJPEGBlockinfo &segment = data->CurrentElement;
  // Computed before writing, so a refused write changes neither the stream nor the count.
  const uint64_t size = AddCount(segment.size, width);
  // Example: with 65532 bytes in the segment, a two-byte number gives 65534 and is refused whole,
  // while a single byte gives 65533 and passes.
  if (segment.tag != JPEG_ID_DATA && size > JPEG_MAX_DATA_LENGTH)
    return BlockWriterThrowError(handle, erBlockRangeError, "segment too long");
  const int status = write();
  // A failed write leaves the count as it was, so the length filled in later matches what reached
  // the stream.
  if (status == WRITER_STATUS_OK)
    segment.size = size;
  return status;
}

}  // namespace

TWriterHandle *JPEGWriterInitStream(TStream *stream, uint32_t)
{
  TWriterHandle *handle = GenericBlockWriterInitStream(stream);
  if (!handle)
    return nullptr;
  // This record is what WriterData checks to tell a JPEG handle from another driver's.
  handle->Data = std::make_unique<TJPEGData>();
  // Makes the generic number writers put the most significant byte first.
  handle->DataIsbigEndian = true;
  return handle;
}

int JPEGWriterDone(TWriterHandle *handle)
{
  TJPEGData *data = WriterData<TJPEGData>(handle);
  if (!data)
    return NotJPEG(handle);
  // Read before the release below, which frees the record.
  const bool unfinished = LengthPending(*data);
  GenericBlockWriterDone(handle);
  // The handle is already gone, so the error is raised without it.
  if (unfinished)
    return BlockWriterThrowError(nullptr, erBlockInvalidNesting, "segment left open");
  return WRITER_STATUS_OK;
}

int JPEGWriterBeginElement(TWriterHandle *handle, int32_t kind, const TWriterElementId &id,
                           const TAttributeinformation *)
{
  TJPEGData *data = WriterData<TJPEGData>(handle);
  if (!data)
    return NotJPEG(handle);
  Assert(kind == BLOCK_CHUNK_TYPE, "writejpg", 263);
  // Only a segment with a length blocks the next one; an open stand-alone marker is simply
  // replaced.
  if (LengthPending(*data))
    return BlockWriterThrowError(handle, erBlockInvalidNesting, "previous segment not ended");
  data->CurrentBlockType = kind;
  // The offset is taken before anything is written, so it is the position of the 0xFF that
  // FillInLength counts from.
  data->CurrentElement = TJPEGBlockinfo{id.code, 0, handle->Stream->GetPos()};
  // Entropy-coded data gets no header; its bytes go straight to the stream.
  if (id.code == JPEG_ID_DATA)
    return WRITER_STATUS_OK;
  // The two zero bytes are the length placeholder; for APP1 the head is FF E1 00 00.
  const std::array<uint8_t, 4> head{0xFF, id.code, 0, 0};
  const std::size_t headsize = JPEGMarkerHasNoLength(id.code) ? 2 : 4;
  return WriterStreamWrite(handle, head.data(), headsize);
}

int JPEGWriterEndElement(TWriterHandle *handle, const TWriterElementId &)
{
  TJPEGData *data = WriterData<TJPEGData>(handle);
  if (!data)
    return NotJPEG(handle);
  Assert(data->CurrentBlockType == BLOCK_CHUNK_TYPE, "writejpg", 277);
  const bool haslength = LengthPending(*data);
  // Cleared before the length is written, so the segment counts as ended even when FillInLength
  // fails.
  data->CurrentBlockType = NO_SEGMENT;
  if (!haslength)
    return WRITER_STATUS_OK;
  return FillInLength(handle, data->CurrentElement);
}

int JPEGWriteOctetString(TWriterHandle *handle, const void *buf, std::size_t count)
{
  // The width is the byte count itself; the lambda runs only after the limit check has passed.
  return WriteData(handle, count, [&] { return WriterStreamWrite(handle, buf, count); });
}

int JPEGWriteStringASCII(TWriterHandle *handle, const char *buf, std::size_t count)
{
  // Counted as count bytes, one per character.
  return WriteData(handle, count, [&] { return GenericBlockWriteStringASCII(handle, buf, count); });
}

int JPEGWriteFloat(TWriterHandle *handle, float value)
{
  return WriteData(handle, 4, [&] { return GenericBlockWriteFloat(handle, value); });
}

int JPEGWriteUnsignedShort(TWriterHandle *handle, uint16_t value)
{
  return WriteData(handle, 2, [&] { return GenericBlockWriteUnsignedShort(handle, value); });
}

int JPEGWriteUnsignedInt(TWriterHandle *handle, uint32_t value)
{
  return WriteData(handle, 4, [&] { return GenericBlockWriteUnsignedInt(handle, value); });
}

int JPEGWriteDouble(TWriterHandle *handle, double value)
{
  return WriteData(handle, 8, [&] { return GenericBlockWriteDouble(handle, value); });
}

int JPEGWriteShort(TWriterHandle *handle, int16_t value)
{
  return WriteData(handle, 2, [&] { return GenericBlockWriteShort(handle, value); });
}

int JPEGWriteInt(TWriterHandle *handle, int32_t value)
{
  return WriteData(handle, 4, [&] { return GenericBlockWriteInt(handle, value); });
}

int JPEGWriteUnsignedByte(TWriterHandle *handle, uint8_t value)
{
  return WriteData(handle, 1, [&] { return GenericBlockWriteUnsignedByte(handle, value); });
}

int JPEGWriteBoolean(TWriterHandle *handle, bool value)
{
  return WriteData(handle, 1, [&] { return GenericBlockWriteBoolean(handle, value); });
}

int JPEGWriteByte(TWriterHandle *handle, int8_t value)
{
  return WriteData(handle, 1, [&] { return GenericBlockWriteByte(handle, value); });
}

}  // namespace qiv
