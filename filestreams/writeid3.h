// The "ID3V2" block writer: an ID3v2.3 tag, one frame per element.
//
// Init writes the 10-byte tag header with a zero size; each frame is a
// 4-character identifier, a 32-bit size and its data, and the size is filled
// in when the frame ends; Done fills in the tag's synchsafe size. The first
// two data bytes of a frame are its flags, written by the caller as ordinary
// data: the frame's size field counts the data after them. Numbers are
// written most significant byte first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/shortstring.h"
#include "filestreams/writetyp.h"

namespace qiv {

// The major version written.
constexpr uint8_t ID3V2_SUPPORTED_VERSION = 3;

// The frame being written.
struct TID3V2Blockinfo {
  shortstring<4> tag;  // its identifier
  uint64_t size = 0;   // data bytes written into it, flags included
  int64_t offset = 0;  // stream position of its first byte
};

// Private record of an ID3V2 handle.
struct TID3V2Data : TWriterData {
  static constexpr std::string_view Type = "ID3";
  TID3V2Data() : TWriterData(Type) {}
  uint64_t TotalSize = 0;      // bytes of the closed frames (10 + size each)
  int64_t HeaderSizePos = 0;   // stream position of the tag's size field
  TID3V2Blockinfo CurrentElement;
  int32_t CurrentBlockType = -1;  // the kind given at begin while a frame is open, -1 otherwise
};

// Writes "ID3", version 3, revision 0, flags 0 and a zero size at the
// stream's position (flags are ignored). Nil for a nil stream.
[[nodiscard]] TWriterHandle *ID3V2WriterInitStream(TStream *stream, uint32_t flags);
// Writes the tag size into the header, leaves the stream just after that
// field and releases the handle. erBlockIOError when the stream failed;
// erBlockInvalidNesting (the handle is released all the same) when a frame
// was never ended.
int ID3V2WriterDone(TWriterHandle *handle);
// Starts frame id.name, which must be 4 characters "A" to "Z" or "0" to "9"
// (erBlockInvalidId otherwise, nothing changed). Only BLOCK_CHUNK_TYPE is a
// frame: another kind is a programming error (assertion).
// erBlockInvalidNesting while a frame is open.
[[nodiscard]] int ID3V2WriterBeginElement(TWriterHandle *handle, int32_t kind, const TWriterElementId &id,
                                          const TAttributeinformation *attrib);
// Ends the open frame (id is not compared): fills in its identifier and size.
// A frame without its two flag bytes gives erBlockInvalidSize and stays open.
// Ending with no frame open is a programming error (assertion).
[[nodiscard]] int ID3V2WriterEndElement(TWriterHandle *handle, const TWriterElementId &id);

// Data of the open frame: erBlockInvalidNesting when none is open,
// erBlockRangeError (nothing written) when the tag would outgrow its 28-bit
// size field.
[[nodiscard]] int ID3V2WriteOctetString(TWriterHandle *handle, const void *buf, std::size_t count);
[[nodiscard]] int ID3V2WriteStringASCII(TWriterHandle *handle, const char *buf, std::size_t count);
[[nodiscard]] int ID3V2WriteFloat(TWriterHandle *handle, float value);
[[nodiscard]] int ID3V2WriteUnsignedShort(TWriterHandle *handle, uint16_t value);
[[nodiscard]] int ID3V2WriteUnsignedInt(TWriterHandle *handle, uint32_t value);
// erUnsupported: no ID3v2 frame written here carries a 64-bit float.
[[nodiscard]] int ID3V2WriteDouble(TWriterHandle *handle, double value);
[[nodiscard]] int ID3V2WriteShort(TWriterHandle *handle, int16_t value);
[[nodiscard]] int ID3V2WriteInt(TWriterHandle *handle, int32_t value);
[[nodiscard]] int ID3V2WriteUnsignedByte(TWriterHandle *handle, uint8_t value);
[[nodiscard]] int ID3V2WriteBoolean(TWriterHandle *handle, bool value);
[[nodiscard]] int ID3V2WriteByte(TWriterHandle *handle, int8_t value);

}  // namespace qiv
