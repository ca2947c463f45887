/*
 * Dispatches the block-writer calls to one of three drivers held in a constant table.
 * BlockWriterInitStream picks the entry whose name equals the requested name and stamps the new
 * handle with a pointer to it. Every later call goes through DriverOf, which accepts a handle only
 * when it is registered, carries the writer signature and has that pointer. The call then asserts
 * that the driver has the routine and turns its status into a bool.
 */
#include "filestreams/writeblk.h"

#include "common/system.h"
#include "filestreams/writedrv.h"
#include "filestreams/writeid3.h"
#include "filestreams/writejpg.h"
#include "filestreams/writexml.h"

namespace qiv {

// Entries follow the field order of TWriterDriver. The JPEG and ID3V2 rows leave the UTF-8, UCS-2,
// UCS-4 and byte-order routines null, so forwarding BlockWriteStringUTF8 to them trips its
// assertion.
const std::array<TWriterDriver, MAX_DRIVERS> Drivers = {{
    {"XML", XMLWriterInitStream, XMLWriterDone, XMLWriterBeginElement, XMLWriterEndElement, XMLWriteOctetString,
     XMLWriteStringASCII, XMLWriteStringUTF8, XMLWriteStringUCS2, XMLWriteStringUCS4, XMLWriteFloat,
     XMLWriteUnsignedShort, XMLWriteUnsignedInt, XMLWriteDouble, XMLDataIsBigEndian, XMLWriteShort, XMLWriteInt,
     XMLWriteUnsignedByte, XMLWriteBoolean, XMLWriteByte},
    {"JPEG", JPEGWriterInitStream, JPEGWriterDone, JPEGWriterBeginElement, JPEGWriterEndElement,
     JPEGWriteOctetString, JPEGWriteStringASCII, nullptr, nullptr, nullptr, JPEGWriteFloat, JPEGWriteUnsignedShort,
     JPEGWriteUnsignedInt, JPEGWriteDouble, nullptr, JPEGWriteShort, JPEGWriteInt, JPEGWriteUnsignedByte,
     JPEGWriteBoolean, JPEGWriteByte},
    {"ID3V2", ID3V2WriterInitStream, ID3V2WriterDone, ID3V2WriterBeginElement, ID3V2WriterEndElement,
     ID3V2WriteOctetString, ID3V2WriteStringASCII, nullptr, nullptr, nullptr, ID3V2WriteFloat,
     ID3V2WriteUnsignedShort, ID3V2WriteUnsignedInt, ID3V2WriteDouble, nullptr, ID3V2WriteShort, ID3V2WriteInt,
     ID3V2WriteUnsignedByte, ID3V2WriteBoolean, ID3V2WriteByte},
}};

namespace {

// The table entry behind a handle made by this front end; nil (after the
// refusal passed through the error routine) for any other handle.
const TWriterDriver *DriverOf(TWriterHandle *handle)
{
  // BlockWriterThrowError only returns the status it is given, so the nil result is what callers
  // see.
  if (!CheckHandle(handle) || !handle->DriverCalls) {
    BlockWriterThrowError(handle, erInvalidHandle, "writer handle");
    return nullptr;
  }
  return handle->DriverCalls;
}

}  // namespace

bool CheckHandle(const TWriterHandle *handle)
{
  // The registry lookup comes first, so magic is read only from a handle that is still allocated.
  return IsWriterHandle(handle) && handle->magic == MAGIC_WRITER_SIGNATURE;
}

TWriterHandle *BlockWriterInitStream(std::string_view name, TStream *stream, uint32_t flags)
{
  if (!stream)
    return nullptr;
  for (const TWriterDriver &driver : Drivers) {
    // An exact comparison: "xml" or "XML " matches no entry, and a failing driver ends the search
    // rather than trying later entries.
    if (name != driver.name)
      continue;
    TWriterHandle *handle = driver.BlockWriterInitStream(stream, flags);
    // The entry lives for the whole program, so the stored pointer stays valid for the handle's
    // life.
    if (handle)
      handle->DriverCalls = &driver;
    return handle;
  }
  return nullptr;
}

bool BlockWriterDone(TWriterHandle *handle)
{
  const TWriterDriver *driver = DriverOf(handle);
  return driver && driver->BlockWriterDone(handle) == WRITER_STATUS_OK;
}

bool BlockWriterBeginElement(TWriterHandle *handle, int32_t kind, const TWriterElementId &id,
                             const TAttributeinformation *attrib)
{
  const TWriterDriver *driver = DriverOf(handle);
  if (!driver)
    return false;
  Assert(driver->BlockWriterBeginElement != nullptr, "writeblk", 423);
  return driver->BlockWriterBeginElement(handle, kind, id, attrib) == WRITER_STATUS_OK;
}

bool BlockWriterEndElement(TWriterHandle *handle, const TWriterElementId &id)
{
  const TWriterDriver *driver = DriverOf(handle);
  if (!driver)
    return false;
  Assert(driver->BlockWriterEndElement != nullptr, "writeblk", 442);
  return driver->BlockWriterEndElement(handle, id) == WRITER_STATUS_OK;
}

bool BlockWriteOctetString(TWriterHandle *handle, const void *buf, std::size_t count)
{
  const TWriterDriver *driver = DriverOf(handle);
  if (!driver)
    return false;
  Assert(driver->BlockWriteOctetString != nullptr, "writeblk", 461);
  return driver->BlockWriteOctetString(handle, buf, count) == WRITER_STATUS_OK;
}

bool BlockWriteStringUTF8(TWriterHandle *handle, const char *buf, std::size_t count)
{
  const TWriterDriver *driver = DriverOf(handle);
  if (!driver)
    return false;
  Assert(driver->BlockWriteStringUTF8 != nullptr, "writeblk", 499);
  return driver->BlockWriteStringUTF8(handle, buf, count) == WRITER_STATUS_OK;
}

bool BlockWriteByte(TWriterHandle *handle, int8_t value)
{
  const TWriterDriver *driver = DriverOf(handle);
  if (!driver)
    return false;
  Assert(driver->BlockWriteByte != nullptr, "writeblk", 722);
  return driver->BlockWriteByte(handle, value) == WRITER_STATUS_OK;
}

}  // namespace qiv
