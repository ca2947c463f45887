// Types and status codes shared by the block writers: the writer handle, the
// driver table entry and the element identifier.
//
// A block writer produces structured output on a stream element by element:
// an element is opened, data is written into it, and it is closed, after which
// the driver fixes up whatever the format needs (a closing tag, a length).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "common/objects.h"
#include "common/shortstring.h"
#include "common/unicode.h"
#include "filestreams/blkutils.h"

namespace qiv {

// Writer statuses.
constexpr int WRITER_STATUS_OK = 0;
constexpr int noError = 0;
constexpr int erBlockInvalidSize = -1;     // an element too small to close
constexpr int erBlockInvalidFile = -2;
constexpr int erBlockIOError = -3;         // the stream failed during the operation
constexpr int erBlockInvalidStream = -4;
constexpr int erBlockInvalidId = -5;       // an identifier the format does not accept
constexpr int erBlockInvalidNesting = -7;  // no element open for data, or one left open
constexpr int erBlockRangeError = -9;      // an element grew beyond the format's limit
constexpr int erDuplicateId = -11;
constexpr int erUnsupported = -12;         // a value the format cannot carry
constexpr int erBlockUnclosed = -13;
constexpr int erAllocFailed = -14;         // memory or character conversion failed
constexpr int erIllegalChar = -15;         // a byte of 128 or more in an ASCII string
constexpr int erBlockUndefined = -16;      // an end tag that does not match the open element
constexpr int erBlockInvalidType = -17;    // an element kind the driver does not support
constexpr int erInvalidHandle = -18;       // no live handle of the driver

// Element kinds; the JPEG and ID3V2 drivers take only plain chunks.
constexpr int32_t BLOCK_CHUNK_TYPE = 0;
constexpr int32_t BLOCK_FORM_TYPE = 1;
constexpr int32_t BLOCK_CAT_TYPE = 2;
constexpr int32_t BLOCK_LIST_TYPE = 3;
constexpr int32_t BLOCK_PROP_TYPE = 4;

// Flags of the XML driver.
constexpr uint32_t XML_PARAM_SIGNATURE = 1;    // write the XML declaration first
constexpr uint32_t XML_PARAM_PRETTYPRINT = 2;  // indent elements

// The element an operation opens or closes: a name for the XML and ID3V2
// drivers (an XML name in UTF-8, a frame identifier), a marker code for the
// JPEG driver, so that no driver has to parse a number back out of a name.
struct TWriterElementId {
  const char *name = nullptr;  // null-terminated; nil when the element has no name
  uint8_t code = 0;            // JPEG marker (the byte after 0xFF)
};

// Private record of a driver, hung on the handle. DataType names the driver
// ("XML", "JPEG", "ID3"); each driver refuses a handle whose record is not its own.
struct TWriterData {
  explicit TWriterData(std::string_view type) : DataType(type) {}
  virtual ~TWriterData() = default;
  shortstring<4> DataType;
};

struct TWriterDriver;

// A writer handle. Handles are made and released only by the generic routines
// of writedrv, which keep every live one in a registry: a closed or foreign
// handle is recognised without being read.
struct TWriterHandle {
  int32_t magic = 0;                          // MAGIC_WRITER_SIGNATURE while live
  int32_t ErrorCode = 0;                      // always 0: writers report through results
  TStream *Stream = nullptr;                  // borrowed; the caller owns the stream
  shortstring<20> RevisionStr;                // left empty
  bool DataIsbigEndian = false;               // numbers most significant byte first
  std::unique_ptr<TWriterData> Data;          // the driver's private record
  const TWriterDriver *DriverCalls = nullptr; // table entry that made it; nil when made directly
};

// The routines of one driver.
using TBlockWriterInitStreamProc = TWriterHandle *(*)(TStream *stream, uint32_t flags);
using TBlockWriterDoneProc = int (*)(TWriterHandle *handle);
using TBlockWriterBeginElementProc = int (*)(TWriterHandle *handle, int32_t kind, const TWriterElementId &id,
                                             const TAttributeinformation *attrib);
using TBlockWriterEndElementProc = int (*)(TWriterHandle *handle, const TWriterElementId &id);
using TBlockWriteOctetStringProc = int (*)(TWriterHandle *handle, const void *buf, std::size_t count);
using TBlockWriteStringProc = int (*)(TWriterHandle *handle, const char *buf, std::size_t count);
using TBlockWriteStringUCS2Proc = int (*)(TWriterHandle *handle, const ucs2char *buf, std::size_t count);
using TBlockWriteStringUCS4Proc = int (*)(TWriterHandle *handle, const ucs4char *buf, std::size_t count);
using TBlockWriteFloatProc = int (*)(TWriterHandle *handle, float value);
using TBlockWriteUnsignedShortProc = int (*)(TWriterHandle *handle, uint16_t value);
using TBlockWriteUnsignedIntProc = int (*)(TWriterHandle *handle, uint32_t value);
using TBlockWriteDoubleProc = int (*)(TWriterHandle *handle, double value);
using TBlockDataIsBigEndianProc = bool (*)(TWriterHandle *handle);
using TBlockWriteShortProc = int (*)(TWriterHandle *handle, int16_t value);
using TBlockWriteIntProc = int (*)(TWriterHandle *handle, int32_t value);
using TBlockWriteUnsignedByteProc = int (*)(TWriterHandle *handle, uint8_t value);
using TBlockWriteBooleanProc = int (*)(TWriterHandle *handle, bool value);
using TBlockWriteByteProc = int (*)(TWriterHandle *handle, int8_t value);

// One entry of the driver table: the driver's name and its nineteen routines
// (nil where the driver has none).
struct TWriterDriver {
  const char *name;
  TBlockWriterInitStreamProc BlockWriterInitStream;
  TBlockWriterDoneProc BlockWriterDone;
  TBlockWriterBeginElementProc BlockWriterBeginElement;
  TBlockWriterEndElementProc BlockWriterEndElement;
  TBlockWriteOctetStringProc BlockWriteOctetString;
  TBlockWriteStringProc BlockWriteStringASCII;
  TBlockWriteStringProc BlockWriteStringUTF8;
  TBlockWriteStringUCS2Proc BlockWriteStringUCS2;
  TBlockWriteStringUCS4Proc BlockWriteStringUCS4;
  TBlockWriteFloatProc BlockWriteFloat;
  TBlockWriteUnsignedShortProc BlockWriteUnsignedShort;
  TBlockWriteUnsignedIntProc BlockWriteUnsignedInt;
  TBlockWriteDoubleProc BlockWriteDouble;
  TBlockDataIsBigEndianProc BlockDataIsBigEndian;
  TBlockWriteShortProc BlockWriteShort;
  TBlockWriteIntProc BlockWriteInt;
  TBlockWriteUnsignedByteProc BlockWriteUnsignedByte;
  TBlockWriteBooleanProc BlockWriteBoolean;
  TBlockWriteByteProc BlockWriteByte;
};

}  // namespace qiv
