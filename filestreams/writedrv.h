// Generic routines of the block writers: making and releasing handles, the
// registry of live handles, and the typed writes that the drivers reuse.
//
// Every live handle is known to the registry. A routine given a handle that
// was never made or has been released answers erInvalidHandle without
// touching it, so a stale pointer is never read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/objects.h"
#include "filestreams/writetyp.h"

namespace qiv {

constexpr int32_t MAGIC_WRITER_SIGNATURE = 1431655765;  // 0x55555555

// Every error return of the writers passes through here; it answers status.
int BlockWriterThrowError(TWriterHandle *handle, int status, std::string_view detail);

// A new live handle on stream (borrowed), every field zero, magic set; nil for
// a nil stream.
[[nodiscard]] TWriterHandle *GenericBlockWriterInitStream(TStream *stream);
// Releases a live handle with its private record; the stream stays open.
int GenericBlockWriterDone(TWriterHandle *handle);

// Whether handle is live (made by GenericBlockWriterInitStream, not yet released).
bool IsWriterHandle(const TWriterHandle *handle);

// The private record of a live handle when it belongs to the driver whose
// record type is D (D::Type names the driver); nil otherwise.
template <typename D>
D *WriterData(TWriterHandle *handle)
{
  if (!IsWriterHandle(handle) || !handle->Data || handle->Data->DataType != D::Type)
    return nullptr;
  return static_cast<D *>(handle->Data.get());
}

// Writes count bytes unchanged: erBlockIOError when the stream reports a
// failure afterwards.
[[nodiscard]] int WriterStreamWrite(TWriterHandle *handle, const void *buf, std::size_t count);

// size + count, held at the largest value instead of wrapping.
uint64_t AddCount(uint64_t size, std::size_t count);

// Writes the count bytes when all are below 128; otherwise erIllegalChar and
// nothing written.
[[nodiscard]] int GenericBlockWriteStringASCII(TWriterHandle *handle, const char *buf, std::size_t count);
// Numbers in the handle's byte order (DataIsbigEndian), signed ones as their
// two's-complement bits, a float as its IEEE single bits, a boolean as one byte 0 or 1.
[[nodiscard]] int GenericBlockWriteFloat(TWriterHandle *handle, float value);
[[nodiscard]] int GenericBlockWriteUnsignedShort(TWriterHandle *handle, uint16_t value);
[[nodiscard]] int GenericBlockWriteUnsignedInt(TWriterHandle *handle, uint32_t value);
[[nodiscard]] int GenericBlockWriteShort(TWriterHandle *handle, int16_t value);
[[nodiscard]] int GenericBlockWriteInt(TWriterHandle *handle, int32_t value);
[[nodiscard]] int GenericBlockWriteUnsignedByte(TWriterHandle *handle, uint8_t value);
[[nodiscard]] int GenericBlockWriteByte(TWriterHandle *handle, int8_t value);
[[nodiscard]] int GenericBlockWriteBoolean(TWriterHandle *handle, bool value);
// No binary format written here carries a 64-bit float: erUnsupported.
[[nodiscard]] int GenericBlockWriteDouble(TWriterHandle *handle, double value);

}  // namespace qiv
