// Front end of the block writers: selects a driver of the table by name and
// forwards to it, answering true when the driver answered WRITER_STATUS_OK.
//
// Every routine refuses (false) a handle that is nil, not live, or not made
// through this front end. Routines the front end does not forward (ASCII,
// UCS-2 and UCS-4 strings, numbers) are reached through the handle's
// DriverCalls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "filestreams/writetyp.h"

namespace qiv {

constexpr int MAX_DRIVERS = 3;

// "XML", "JPEG" and "ID3V2", in that order.
extern const std::array<TWriterDriver, MAX_DRIVERS> Drivers;

// True for a live handle.
bool CheckHandle(const TWriterHandle *handle);

// A handle of the driver named exactly (case-sensitively) name on stream
// (borrowed), with flags for the driver; nil for a nil stream, an unknown name
// or a driver that fails to start.
[[nodiscard]] TWriterHandle *BlockWriterInitStream(std::string_view name, TStream *stream, uint32_t flags);
// The driver's done routine; after success the handle is gone.
bool BlockWriterDone(TWriterHandle *handle);
// These stop the program (assertion) when the handle's driver lacks the routine.
[[nodiscard]] bool BlockWriterBeginElement(TWriterHandle *handle, int32_t kind, const TWriterElementId &id,
                                           const TAttributeinformation *attrib);
[[nodiscard]] bool BlockWriterEndElement(TWriterHandle *handle, const TWriterElementId &id);
[[nodiscard]] bool BlockWriteOctetString(TWriterHandle *handle, const void *buf, std::size_t count);
[[nodiscard]] bool BlockWriteStringUTF8(TWriterHandle *handle, const char *buf, std::size_t count);
[[nodiscard]] bool BlockWriteByte(TWriterHandle *handle, int8_t value);

}  // namespace qiv
