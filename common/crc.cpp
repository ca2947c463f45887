#include "common/crc.h"

#include <algorithm>
#include <climits>

#include <zlib.h>

namespace qiv {

// zlib's table is the reflected CRC-32 table itself.
const std::uint32_t *const crctable32 = get_crc_table();

std::uint32_t UpdateCrc32(std::uint32_t InitCrc, std::uint8_t b)
{
  return crctable32[(InitCrc ^ b) & 0xFF] ^ (InitCrc >> 8);
}

std::uint32_t UpdateCrc32(std::uint32_t InitCrc, const void *data, std::size_t len)
{
  // zlib's crc32 inverts on entry and on exit; undo both so the running value
  // stays the caller's. Its length is a uInt, so feed very large blocks in parts.
  auto p = static_cast<const Bytef *>(data);
  uLong crc = ~InitCrc & 0xFFFFFFFFu;
  while (len > 0) {
    std::size_t part = std::min<std::size_t>(len, UINT_MAX);
    crc = crc32(crc, p, static_cast<uInt>(part));
    p += part;
    len -= part;
  }
  return ~static_cast<std::uint32_t>(crc);
}

}  // namespace qiv
