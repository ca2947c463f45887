/*
 * Keeps the set of live writer handles and supplies the routines shared by drivers.
 * GenericBlockWriterInitStream makes and registers a handle, IsWriterHandle tests it and
 * GenericBlockWriterDone destroys it, all through one mutex-guarded registry that owns it. The
 * numeric writers check the handle, lay the value out low byte first and reverse it when
 * DataIsbigEndian is set. They hand the bytes to WriterStreamWrite, which maps a bad stream status
 * to erBlockIOError.
 */
#include "filestreams/writedrv.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace qiv {
namespace {

// The live handles, each owned here from its making to its release.
class HandleRegistry {
public:
  TWriterHandle *Add(std::unique_ptr<TWriterHandle> handle)
  {
    std::lock_guard lock(mutex_);
    TWriterHandle *p = handle.get();
    live_.emplace(p, std::move(handle));
    return p;
  }

  bool Contains(const TWriterHandle *handle)
  {
    std::lock_guard lock(mutex_);
    return live_.contains(handle);
  }

  // Destroys the handle; false when it is not live.
  bool Remove(const TWriterHandle *handle)
  {
    // Declared before the lock, so the handle is destroyed after the mutex is released.
    std::unique_ptr<TWriterHandle> doomed;
    std::lock_guard lock(mutex_);
    auto it = live_.find(handle);
    if (it == live_.end())
      return false;
    doomed = std::move(it->second);
    live_.erase(it);
    return true;
  }

private:
  std::mutex mutex_;
  std::unordered_map<const TWriterHandle *, std::unique_ptr<TWriterHandle>> live_;
};

HandleRegistry &Registry()
{
  // A function-local static is built on first use, before any handle exists.
  static HandleRegistry registry;
  return registry;
}

// The low `width` bytes of bits in the handle's byte order.
int WriteNumber(TWriterHandle *handle, uint64_t bits, std::size_t width)
{
  if (!IsWriterHandle(handle))
    return BlockWriterThrowError(handle, erInvalidHandle, "writer handle");
  // Example: 0x0102 with width 2 fills {0x02, 0x01}; a big-endian handle reverses it to {0x01,
  // 0x02}.
  std::array<uint8_t, 8> bytes{};
  for (std::size_t i = 0; i < width; ++i)
    bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
  if (handle->DataIsbigEndian)
    std::reverse(bytes.begin(), bytes.begin() + width);
  return WriterStreamWrite(handle, bytes.data(), width);
}

}  // namespace

// Reports nothing and throws nothing: callers simply return the status.
int BlockWriterThrowError(TWriterHandle *, int status, std::string_view)
{
  return status;
}

TWriterHandle *GenericBlockWriterInitStream(TStream *stream)
{
  if (!stream)
    return nullptr;
  auto handle = std::make_unique<TWriterHandle>();
  handle->magic = MAGIC_WRITER_SIGNATURE;
  handle->Stream = stream;
  return Registry().Add(std::move(handle));
}

int GenericBlockWriterDone(TWriterHandle *handle)
{
  if (!Registry().Remove(handle))
    return BlockWriterThrowError(handle, erInvalidHandle, "writer handle");
  return WRITER_STATUS_OK;
}

bool IsWriterHandle(const TWriterHandle *handle)
{
  return handle && Registry().Contains(handle);
}

int WriterStreamWrite(TWriterHandle *handle, const void *buf, std::size_t count)
{
  // No handle check here; the callers in this file check the handle first.
  handle->Stream->Write(buf, count);
  if (handle->Stream->Status != stOk)
    return BlockWriterThrowError(handle, erBlockIOError, "stream write");
  return WRITER_STATUS_OK;
}

uint64_t AddCount(uint64_t size, std::size_t count)
{
  uint64_t sum = 0;
  // Saturates instead of wrapping: UINT64_MAX - 1 plus 5 gives UINT64_MAX.
  if (__builtin_add_overflow(size, count, &sum))
    return std::numeric_limits<uint64_t>::max();
  return sum;
}

int GenericBlockWriteStringASCII(TWriterHandle *handle, const char *buf, std::size_t count)
{
  if (!IsWriterHandle(handle))
    return BlockWriterThrowError(handle, erInvalidHandle, "writer handle");
  // The whole buffer is scanned before writing, so a byte of 128 or more leaves the stream
  // untouched.
  if (std::any_of(buf, buf + count, [](char c) { return static_cast<uint8_t>(c) >= 128; }))
    return BlockWriterThrowError(handle, erIllegalChar, "non-ASCII byte");
  return WriterStreamWrite(handle, buf, count);
}

int GenericBlockWriteFloat(TWriterHandle *handle, float value)
{
  return WriteNumber(handle, std::bit_cast<uint32_t>(value), 4);
}

int GenericBlockWriteUnsignedShort(TWriterHandle *handle, uint16_t value)
{
  return WriteNumber(handle, value, 2);
}

int GenericBlockWriteUnsignedInt(TWriterHandle *handle, uint32_t value)
{
  return WriteNumber(handle, value, 4);
}

int GenericBlockWriteShort(TWriterHandle *handle, int16_t value)
{
  // Signed values go through their unsigned bit pattern, so -5 as a short is written as 0xFFFB.
  return GenericBlockWriteUnsignedShort(handle, static_cast<uint16_t>(value));
}

int GenericBlockWriteInt(TWriterHandle *handle, int32_t value)
{
  return GenericBlockWriteUnsignedInt(handle, static_cast<uint32_t>(value));
}

int GenericBlockWriteUnsignedByte(TWriterHandle *handle, uint8_t value)
{
  return WriteNumber(handle, value, 1);
}

int GenericBlockWriteByte(TWriterHandle *handle, int8_t value)
{
  return GenericBlockWriteUnsignedByte(handle, static_cast<uint8_t>(value));
}

int GenericBlockWriteBoolean(TWriterHandle *handle, bool value)
{
  // Written as one byte, 1 or 0.
  return GenericBlockWriteUnsignedByte(handle, value ? 1 : 0);
}

int GenericBlockWriteDouble(TWriterHandle *handle, double)
{
  if (!IsWriterHandle(handle))
    return BlockWriterThrowError(handle, erInvalidHandle, "writer handle");
  // Valid handles still get erUnsupported, and nothing is written.
  return BlockWriterThrowError(handle, erUnsupported, "64-bit float");
}

}  // namespace qiv
