/*
 * Writes an ID3v2 tag, one frame per element, onto a stream through the generic writer handle.
 * Init writes the header with a zero size and remembers where that size sits; BeginElement records
 * where the frame starts and writes an 8-byte placeholder; every typed write goes through
 * WriteData, which counts the frame's data and refuses any that would carry the tag past its size
 * field; EndElement seeks back to fill in the frame's identifier and size and adds the frame to
 * TotalSize; Done writes TotalSize into the header and releases the handle. At most one frame is
 * open at a time, tracked by CurrentBlockType, so calls must come as Init, Begin/data/End pairs,
 * then Done.
 */
#include "filestreams/writeid3.h"

#include <array>
#include <memory>
#include <string>

#include "common/system.h"
#include "filestreams/id3utils.h"
#include "filestreams/writedrv.h"

namespace qiv {
namespace {

// Value of CurrentBlockType while no frame is open, the same -1 the record starts with.
constexpr int32_t NO_FRAME = -1;
// Largest tag size that the header's synchsafe field can hold.
constexpr uint64_t MAX_TAG_SIZE = MAXVAL;
// Frame identifier and size in front of a frame's data.
constexpr uint64_t FRAME_HEADER_SIZE = 8;
// The flag bytes that open every frame's data.
constexpr uint64_t FRAME_FLAGS_SIZE = 2;

// The refusal for a handle that is not live or whose record is not a TID3V2Data; it goes through
// BlockWriterThrowError like every error.
int NotID3(TWriterHandle *handle)
{
  return BlockWriterThrowError(handle, erInvalidHandle, "not an ID3V2 writer");
}

// A frame identifier of the version written.
bool IsFrameID(const char *name)
{
  if (!name)
    return false;
  // A zero code from FrameIDToString is taken as a valid identifier of the version written; the
  // text it fills is discarded.
  int code = 0;
  std::string text;
  FrameIDToString(name, ID3V2_SUPPORTED_VERSION, code, text);
  return code == 0;
}

// Adds width data bytes to the open frame through write, as long as the
// whole tag stays within its size field; the count grows only by what was written.
template <typename Write>
int WriteData(TWriterHandle *handle, std::size_t width, Write write)
{
  TID3V2Data *data = WriterData<TID3V2Data>(handle);
  if (!data)
    return NotID3(handle);
  if (data->CurrentBlockType != BLOCK_CHUNK_TYPE)
    return BlockWriterThrowError(handle, erBlockInvalidNesting, "no frame open");
  // The tag's bytes are TotalSize for the closed frames, 8 for this frame's header and its data;
  // AddCount saturates, so a huge width cannot wrap below the limit. Example: after a closed
  // 108-byte frame, data may reach MAX_TAG_SIZE − 116 and one byte more is refused.
  const uint64_t size = AddCount(data->CurrentElement.size, width);
  // Checked before writing, so a refused write leaves the stream untouched.
  if (size > MAX_TAG_SIZE - FRAME_HEADER_SIZE - data->TotalSize)
    return BlockWriterThrowError(handle, erBlockRangeError, "tag too large");
  // Only a successful write grows the count: an erIllegalChar string or the erUnsupported double
  // leaves the frame's size as it was.
  const int status = write();
  if (status == WRITER_STATUS_OK)
    data->CurrentElement.size = size;
  return status;
}

// Writes the frame's identifier and size over its placeholder and comes back
// to where the writing stands.
int FillInFrameHeader(TWriterHandle *handle, const TID3V2Blockinfo &frame, uint32_t size)
{
  TStream &stream = *handle->Stream;
  // Saved and restored so the next data or frame goes on after the frame's data, not after the
  // header just rewritten.
  const int64_t here = stream.GetPos();
  stream.Seek(frame.offset);
  int status = WriterStreamWrite(handle, frame.tag.data(), frame.tag.size());
  if (status == WRITER_STATUS_OK)
    status = GenericBlockWriteUnsignedInt(handle, size);
  stream.Seek(here);
  // Either a failed write or a stream left in error gives erBlockIOError, and only after the
  // position has been restored.
  if (status != WRITER_STATUS_OK || stream.Status != stOk)
    return BlockWriterThrowError(handle, erBlockIOError, "frame header");
  return WRITER_STATUS_OK;
}

}  // namespace

TWriterHandle *ID3V2WriterInitStream(TStream *stream, uint32_t)
{
  TWriterHandle *handle = GenericBlockWriterInitStream(stream);
  if (!handle)
    return nullptr;
  auto data = std::make_unique<TID3V2Data>();
  // Set before any frame is written: frame sizes and every number in the frames go most
  // significant byte first.
  handle->DataIsbigEndian = true;
  const std::array<uint8_t, 6> head{'I', 'D', '3', ID3V2_SUPPORTED_VERSION, 0, 0};
  const std::array<uint8_t, 4> size{};
  // A failed write leaves the stream's status set, which every later write
  // and Done report.
  (void)WriterStreamWrite(handle, head.data(), head.size());
  // Taken after the six fixed bytes, so Done can seek straight back to the four size bytes.
  data->HeaderSizePos = stream->GetPos();
  (void)WriterStreamWrite(handle, size.data(), size.size());
  handle->Data = std::move(data);
  return handle;
}

int ID3V2WriterDone(TWriterHandle *handle)
{
  TID3V2Data *data = WriterData<TID3V2Data>(handle);
  if (!data)
    return NotID3(handle);
  // Read before the release, since the record is gone after GenericBlockWriterDone.
  const bool unfinished = data->CurrentBlockType == BLOCK_CHUNK_TYPE;
  // After the four size bytes the stream stays just after the field, not at the end of the tag:
  // position 10 for a tag started at 0.
  handle->Stream->Seek(data->HeaderSizePos);
  // The data limit keeps TotalSize within the field.
  std::array<uint8_t, 4> size{};
  // TotalSize counts only closed frames; bytes of a frame left open are on the stream but not in
  // the size. Example: one 14-byte frame gives 0x0E; 224 bytes give the 7-bit groups 0x01 0x60.
  writeunsigned28(static_cast<uint32_t>(data->TotalSize), size);
  const int status = WriterStreamWrite(handle, size.data(), size.size());
  // Released whatever happened, so the handle is never live after Done.
  GenericBlockWriterDone(handle);
  if (status != WRITER_STATUS_OK)
    return status;
  // Passed nullptr because the handle is already released; a stream failure is reported in
  // preference to the open frame.
  if (unfinished)
    return BlockWriterThrowError(nullptr, erBlockInvalidNesting, "frame left open");
  return WRITER_STATUS_OK;
}

int ID3V2WriterBeginElement(TWriterHandle *handle, int32_t kind, const TWriterElementId &id,
                            const TAttributeinformation *)
{
  TID3V2Data *data = WriterData<TID3V2Data>(handle);
  if (!data)
    return NotID3(handle);
  // Checked first, so a bad identifier changes no state and never reaches the assertion.
  if (!IsFrameID(id.name))
    return BlockWriterThrowError(handle, erBlockInvalidId, id.name ? id.name : "");
  Assert(kind == BLOCK_CHUNK_TYPE, "writeid3", 232);
  if (data->CurrentBlockType == BLOCK_CHUNK_TYPE)
    return BlockWriterThrowError(handle, erBlockInvalidNesting, "previous frame not ended");
  data->CurrentBlockType = kind;
  // The offset is where the placeholder starts, so FillInFrameHeader overwrites exactly these 8
  // bytes; the size starts at 0.
  data->CurrentElement = TID3V2Blockinfo{id.name, 0, handle->Stream->GetPos()};
  const std::array<uint8_t, FRAME_HEADER_SIZE> placeholder{};
  // The frame is already marked open, so even when the placeholder write fails the frame stays
  // open and Done later reports the failure.
  return WriterStreamWrite(handle, placeholder.data(), placeholder.size());
}

int ID3V2WriterEndElement(TWriterHandle *handle, const TWriterElementId &)
{
  TID3V2Data *data = WriterData<TID3V2Data>(handle);
  if (!data)
    return NotID3(handle);
  Assert(data->CurrentBlockType == BLOCK_CHUNK_TYPE, "writeid3", 281);
  const TID3V2Blockinfo &frame = data->CurrentElement;
  // With fewer than the 2 flag bytes nothing changes and the frame stays open, so more data can
  // still complete it.
  if (frame.size < FRAME_FLAGS_SIZE)
    return BlockWriterThrowError(handle, erBlockInvalidSize, "frame without flags");
  // Example: 6 data bytes, flags included, give a size field of 4.
  const uint64_t size = frame.size - FRAME_FLAGS_SIZE;
  // The data limit keeps the whole tag, and so each frame, below 2^28 bytes.
  const int status = FillInFrameHeader(handle, frame, static_cast<uint32_t>(size));
  // Counted and closed even when the header fill-in failed; 8 + 2 + size equals 8 + frame.size.
  data->TotalSize += FRAME_HEADER_SIZE + FRAME_FLAGS_SIZE + size;
  data->CurrentBlockType = NO_FRAME;
  return status;
}

int ID3V2WriteOctetString(TWriterHandle *handle, const void *buf, std::size_t count)
{
  // The bytes go out unchanged; the width checked against the limit is count itself.
  return WriteData(handle, count, [&] { return WriterStreamWrite(handle, buf, count); });
}

int ID3V2WriteStringASCII(TWriterHandle *handle, const char *buf, std::size_t count)
{
  return WriteData(handle, count, [&] { return GenericBlockWriteStringASCII(handle, buf, count); });
}

int ID3V2WriteFloat(TWriterHandle *handle, float value)
{
  return WriteData(handle, 4, [&] { return GenericBlockWriteFloat(handle, value); });
}

int ID3V2WriteUnsignedShort(TWriterHandle *handle, uint16_t value)
{
  return WriteData(handle, 2, [&] { return GenericBlockWriteUnsignedShort(handle, value); });
}

int ID3V2WriteUnsignedInt(TWriterHandle *handle, uint32_t value)
{
  return WriteData(handle, 4, [&] { return GenericBlockWriteUnsignedInt(handle, value); });
}

int ID3V2WriteDouble(TWriterHandle *handle, double value)
{
  // The 8 bytes are checked against the limit, but GenericBlockWriteDouble answers erUnsupported,
  // so the frame's count never grows here.
  return WriteData(handle, 8, [&] { return GenericBlockWriteDouble(handle, value); });
}

int ID3V2WriteShort(TWriterHandle *handle, int16_t value)
{
  return WriteData(handle, 2, [&] { return GenericBlockWriteShort(handle, value); });
}

int ID3V2WriteInt(TWriterHandle *handle, int32_t value)
{
  return WriteData(handle, 4, [&] { return GenericBlockWriteInt(handle, value); });
}

int ID3V2WriteUnsignedByte(TWriterHandle *handle, uint8_t value)
{
  return WriteData(handle, 1, [&] { return GenericBlockWriteUnsignedByte(handle, value); });
}

int ID3V2WriteBoolean(TWriterHandle *handle, bool value)
{
  return WriteData(handle, 1, [&] { return GenericBlockWriteBoolean(handle, value); });
}

int ID3V2WriteByte(TWriterHandle *handle, int8_t value)
{
  return WriteData(handle, 1, [&] { return GenericBlockWriteByte(handle, value); });
}

}  // namespace qiv
