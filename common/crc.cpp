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

// Table k gives the CRC of a byte followed by k zero bytes, so that eight
// bytes are folded in with eight lookups instead of eight dependent steps.
using TOggCrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr TOggCrcTables MakeOggCrcTables()
{
  TOggCrcTables tables{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t r = i << 24;
    for (int bit = 0; bit < 8; ++bit)
      r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04C11DB7u : r << 1;
    tables[0][i] = r;
  }
  for (std::size_t k = 1; k < tables.size(); ++k)
    for (std::uint32_t i = 0; i < 256; ++i)
      tables[k][i] = (tables[k - 1][i] << 8) ^ tables[0][tables[k - 1][i] >> 24];
  return tables;
}

constexpr TOggCrcTables OggCrcTables = MakeOggCrcTables();

std::uint32_t BigEndian32(const std::uint8_t *p)
{
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

std::uint32_t UpdateOggCrc32(std::uint32_t InitCrc, const void *data, std::size_t len)
{
  const TOggCrcTables &t = OggCrcTables;
  auto p = static_cast<const std::uint8_t *>(data);
  for (; len >= 8; p += 8, len -= 8) {
    const std::uint32_t a = InitCrc ^ BigEndian32(p);
    const std::uint32_t b = BigEndian32(p + 4);
    InitCrc = t[7][a >> 24] ^ t[6][(a >> 16) & 0xFF] ^ t[5][(a >> 8) & 0xFF] ^ t[4][a & 0xFF] ^ t[3][b >> 24] ^
              t[2][(b >> 16) & 0xFF] ^ t[1][(b >> 8) & 0xFF] ^ t[0][b & 0xFF];
  }
  for (; len > 0; ++p, --len)
    InitCrc = (InitCrc << 8) ^ t[0][((InitCrc >> 24) ^ *p) & 0xFF];
  return InitCrc;
}

}  // namespace qiv
