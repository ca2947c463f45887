#include "common/crc.h"

#include <algorithm>
#include <array>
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

namespace {

constexpr std::array<std::uint32_t, 256> MakeOggCrcTable()
{
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t r = i << 24;
    for (int bit = 0; bit < 8; ++bit)
      r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04C11DB7u : r << 1;
    table[i] = r;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> OggCrcTable = MakeOggCrcTable();

}  // namespace

std::uint32_t UpdateOggCrc32(std::uint32_t InitCrc, const void *data, std::size_t len)
{
  auto p = static_cast<const std::uint8_t *>(data);
  for (std::size_t i = 0; i < len; ++i)
    InitCrc = (InitCrc << 8) ^ OggCrcTable[((InitCrc >> 24) ^ p[i]) & 0xFF];
  return InitCrc;
}

}  // namespace qiv
