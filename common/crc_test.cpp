#include "common/crc.h"

#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <string>

namespace qiv {
namespace {

// Bit-at-a-time reference of the reflected CRC-32 step, independent of any table.
std::uint32_t ReferenceStep(std::uint32_t crc, std::uint8_t b)
{
  crc ^= b;
  for (int bit = 0; bit < 8; ++bit)
    crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  return crc;
}

std::uint32_t ReferenceCrc(const std::vector<std::uint8_t> &data)
{
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t b : data)
    crc = ReferenceStep(crc, b);
  return ~crc;
}

TEST(Crc, TableIsTheReflectedPolynomialTable)
{
  for (std::uint32_t i = 0; i < 256; ++i)
    EXPECT_EQ(crctable32[i], ReferenceStep(i, 0)) << "entry " << i;
}

TEST(Crc, KnownChecksums)
{
  struct Case {
    std::string_view text;
    std::uint32_t crc;
  };
  const Case cases[] = {
      {"", 0x00000000u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const Case &c : cases) {
    std::uint32_t bytewise = 0xFFFFFFFFu;
    for (char ch : c.text)
      bytewise = UpdateCrc32(bytewise, static_cast<std::uint8_t>(ch));
    EXPECT_EQ(~bytewise, c.crc) << c.text;
    EXPECT_EQ(~UpdateCrc32(0xFFFFFFFFu, c.text.data(), c.text.size()), c.crc) << c.text;
  }
}

TEST(Crc, StepIsTheTableFormulaForEveryStartAndByte)
{
  std::mt19937 rng(1234);
  for (int n = 0; n < 2000; ++n) {
    std::uint32_t start = rng();
    std::uint8_t b = static_cast<std::uint8_t>(rng());
    EXPECT_EQ(UpdateCrc32(start, b), ReferenceStep(start, b));
    EXPECT_EQ(UpdateCrc32(start, &b, 1), ReferenceStep(start, b));
  }
}

TEST(Crc, BlocksFedInChunksMatchTheReference)
{
  std::mt19937 rng(42);
  std::vector<std::uint8_t> data(70000);
  for (auto &b : data)
    b = static_cast<std::uint8_t>(rng());

  const std::size_t chunkSizes[] = {1, 3, 64, 4099, data.size()};
  for (std::size_t chunk : chunkSizes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t pos = 0; pos < data.size(); pos += chunk) {
      std::size_t n = std::min(chunk, data.size() - pos);
      crc = UpdateCrc32(crc, data.data() + pos, n);
    }
    EXPECT_EQ(~crc, ReferenceCrc(data)) << "chunk " << chunk;
  }
  // An empty block leaves the running value alone.
  EXPECT_EQ(UpdateCrc32(0x12345678u, nullptr, 0), 0x12345678u);
}

}  // namespace
}  // namespace qiv

namespace qiv {
namespace {

// The Ogg checksum of "123456789": the POSIX cksum polynomial without its
// final inversion (cksum's check value 765E7680 inverted), and the same when
// fed in two parts.
TEST(Crc, OggPageChecksum)
{
  const std::string_view text = "123456789";
  EXPECT_EQ(UpdateOggCrc32(0, text.data(), text.size()), 0x89A1897Fu);
  EXPECT_EQ(UpdateOggCrc32(UpdateOggCrc32(0, text.data(), 4), text.data() + 4, 5), 0x89A1897Fu);
  EXPECT_EQ(UpdateOggCrc32(0, nullptr, 0), 0u);
}

// Long blocks are folded eight bytes at a time: the same checksum as one
// byte at a time, whatever the length and the split.
TEST(Crc, OggChecksumOfBlocksEqualsByteByByte)
{
  std::string bytes;
  for (int i = 0; i < 300; ++i)
    bytes += static_cast<char>((i * 167 + 13) % 256);
  for (std::size_t len : {7u, 8u, 9u, 16u, 31u, 300u}) {
    std::uint32_t bytewise = 0x12345678u;
    for (std::size_t i = 0; i < len; ++i)
      bytewise = UpdateOggCrc32(bytewise, bytes.data() + i, 1);
    EXPECT_EQ(UpdateOggCrc32(0x12345678u, bytes.data(), len), bytewise) << len;
    const std::size_t half = len / 3;
    EXPECT_EQ(UpdateOggCrc32(UpdateOggCrc32(0x12345678u, bytes.data(), half), bytes.data() + half, len - half),
              bytewise)
        << len;
  }
}

}  // namespace
}  // namespace qiv
