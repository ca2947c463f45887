// The "JPEG" block writer: a JPEG file as a sequence of marker segments.
//
// Each element is one segment, identified by its marker code (the `code` of
// the element id; the name is not used). Beginning a segment writes 0xFF, the
// marker and a two-byte length placeholder; ending it fills the length in.
// Stand-alone markers (TEM, RST0 to RST7, SOI, EOI) get no length, and the
// pseudo-marker JPEG_ID_DATA (0xFF) stands for entropy-coded data written with
// neither marker nor length. Numbers are written most significant byte first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "filestreams/writetyp.h"

namespace qiv {

// Most data bytes of a segment with a length field (the field counts itself:
// 65533 + 2 = 65535).
constexpr uint32_t JPEG_MAX_DATA_LENGTH = 65533;

// The segment being written.
struct TJPEGBlockinfo {
  uint8_t tag = 0;      // its marker
  uint64_t size = 0;    // data bytes written into it
  int64_t offset = 0;   // stream position of its first byte
};

// Private record of a JPEG handle.
struct TJPEGData : TWriterData {
  static constexpr std::string_view Type = "JPEG";
  TJPEGData() : TWriterData(Type) {}
  TJPEGBlockinfo CurrentElement;
  int32_t CurrentBlockType = -1;  // the kind given at begin while a segment is open, -1 otherwise
};

// A handle on stream (borrowed); flags are ignored and nothing is written:
// the caller writes SOI as an element like any other. Nil for a nil stream.
[[nodiscard]] TWriterHandle *JPEGWriterInitStream(TStream *stream, uint32_t flags);
// Releases the handle; writes nothing. erBlockInvalidNesting (the handle is
// released all the same) when a segment's length was never filled in.
int JPEGWriterDone(TWriterHandle *handle);
// Starts segment id.code. Only BLOCK_CHUNK_TYPE is a JPEG element: another
// kind is a programming error (assertion). erBlockInvalidNesting while a
// segment still waits for its length.
[[nodiscard]] int JPEGWriterBeginElement(TWriterHandle *handle, int32_t kind, const TWriterElementId &id,
                                         const TAttributeinformation *attrib);
// Ends the open segment (id is not compared), writing its length where it has
// one. Ending with no segment open is a programming error (assertion).
[[nodiscard]] int JPEGWriterEndElement(TWriterHandle *handle, const TWriterElementId &id);

// Data of the open segment: erBlockInvalidNesting when none is open,
// erBlockRangeError (nothing written) when the segment would pass
// JPEG_MAX_DATA_LENGTH data bytes; JPEG_ID_DATA has no limit.
[[nodiscard]] int JPEGWriteOctetString(TWriterHandle *handle, const void *buf, std::size_t count);
[[nodiscard]] int JPEGWriteStringASCII(TWriterHandle *handle, const char *buf, std::size_t count);
[[nodiscard]] int JPEGWriteFloat(TWriterHandle *handle, float value);
[[nodiscard]] int JPEGWriteUnsignedShort(TWriterHandle *handle, uint16_t value);
[[nodiscard]] int JPEGWriteUnsignedInt(TWriterHandle *handle, uint32_t value);
// erUnsupported: no JPEG segment carries a 64-bit float.
[[nodiscard]] int JPEGWriteDouble(TWriterHandle *handle, double value);
[[nodiscard]] int JPEGWriteShort(TWriterHandle *handle, int16_t value);
[[nodiscard]] int JPEGWriteInt(TWriterHandle *handle, int32_t value);
[[nodiscard]] int JPEGWriteUnsignedByte(TWriterHandle *handle, uint8_t value);
[[nodiscard]] int JPEGWriteBoolean(TWriterHandle *handle, bool value);
[[nodiscard]] int JPEGWriteByte(TWriterHandle *handle, int8_t value);

}  // namespace qiv
