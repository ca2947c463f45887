/*
 * Tests TPositionedReader through TFakeSource, a 100-byte source in which byte i holds i. The fake
 * logs every fetch and can be made to fail, so the tests can check which reads refill the window,
 * which ones bypass it and what a failure leaves behind. A final test checks TFileReader against a
 * small temporary file.
 */
#include "common/posread.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qiv {
namespace {

// A source of 100 bytes (byte i holds i) that notes every fetch and can be
// made to fail.
class TFakeSource : public TPositionedReader {
public:
  explicit TFakeSource(std::size_t windowsize, std::int64_t lookbehind = 0)
      : TPositionedReader(windowsize, lookbehind)
  {
    Reset(100);
  }
  std::vector<std::pair<std::int64_t, std::size_t>> fetches;
  bool fail = false;

protected:
  bool Fetch(std::int64_t pos, void *buf, std::size_t count) override
  {
    fetches.emplace_back(pos, count);
    auto *out = static_cast<std::uint8_t *>(buf);
    for (std::size_t i = 0; i < count; ++i)
      out[i] = static_cast<std::uint8_t>(pos + static_cast<std::int64_t>(i));
    // Even a failing fetch writes bytes and logs itself, so the tests show that the reader itself
    // discards the data.
    return !fail;
  }
};

TEST(PositionedReader, ReadsOnlyInsideTheSource)
{
  TFakeSource source(16);
  std::array<std::uint8_t, 4> buf{};
  struct Case {
    std::int64_t pos;
    std::size_t count;
    bool read;
  };
  // {97, 4} ends past 100; {100, 0} is an empty read at the very end; INT64_MAX is rejected
  // without overflow because Holds compares count against size - pos.
  const Case cases[] = {{0, 4, true},  {96, 4, true},  {97, 4, false}, {100, 0, true},
                        {101, 0, false}, {-1, 1, false}, {INT64_MAX, 4, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pos);
    EXPECT_EQ(source.ReadAt(c.pos, buf.data(), c.count), c.read);
    if (c.read && c.count > 0) {
      // Since byte i holds i, the first byte read must equal the position.
      EXPECT_EQ(buf[0], c.pos);
    }
  }
  EXPECT_TRUE(source.Holds(0, 100));
  EXPECT_FALSE(source.Holds(1, 100));
  EXPECT_FALSE(source.Holds(0, -1));
}

TEST(PositionedReader, SmallReadsComeFromTheWindowLargeOnesFromTheSource)
{
  // With windowsize 16 and lookbehind 4, a refill for position p covers p - 4 up to p + 11.
  TFakeSource source(16, 4);
  std::array<std::uint8_t, 4> small{};
  // The first read fetches {36, 16}, a window that covers bytes 36 to 51.
  ASSERT_TRUE(source.ReadAt(40, small.data(), small.size()));
  ASSERT_TRUE(source.ReadAt(38, small.data(), small.size()));  // within the look-behind
  // Bytes 48 to 51 end exactly at the window's end, so no fetch is needed.
  ASSERT_TRUE(source.ReadAt(48, small.data(), small.size()));  // up to the window's end
  EXPECT_EQ(small[0], 48);
  // A refill at 92 starts at 88, and only 12 bytes remain, so the fetch is {88, 12}.
  ASSERT_TRUE(source.ReadAt(92, small.data(), small.size()));  // the window stops at the end
  std::array<std::uint8_t, 20> large{};
  // 20 bytes exceed the 16-byte window, so they are fetched directly as {10, 20}.
  ASSERT_TRUE(source.ReadAt(10, large.data(), large.size()));
  EXPECT_EQ(large[19], 29);
  const std::vector<std::pair<std::int64_t, std::size_t>> expected = {{36, 16}, {88, 12}, {10, 20}};
  EXPECT_EQ(source.fetches, expected);

  // Position 95 lies in the window 88 to 99, so five bytes remain.
  const std::span<const std::uint8_t> rest = source.WindowFrom(95);
  ASSERT_EQ(rest.size(), 5u);
  EXPECT_EQ(rest[0], 95);
  EXPECT_TRUE(source.WindowFrom(100).empty());
}

TEST(PositionedReader, AFailedFetchLeavesNoWindow)
{
  TFakeSource source(16);
  std::array<std::uint8_t, 2> buf{};
  source.fail = true;
  EXPECT_FALSE(source.ReadAt(0, buf.data(), buf.size()));
  EXPECT_TRUE(source.WindowFrom(0).empty());
  source.fail = false;
  EXPECT_TRUE(source.ReadAt(0, buf.data(), buf.size()));
  // The failed ReadAt, the WindowFrom refill that also fails and the successful ReadAt each fetch
  // once.
  EXPECT_EQ(source.fetches.size(), 3u);  // the failed window was fetched again
}

TEST(FileReader, ReadsAFileAtPositions)
{
  char templ[] = "/tmp/qivposreadXXXXXX";
  const std::string dir = ::mkdtemp(templ);
  const std::string path = dir + "/sample";
  std::ofstream(path, std::ios::binary) << "0123456789";
  // A 4-byte window makes the 6-byte read below bypass it.
  TFileReader file(4);
  EXPECT_FALSE(file.IsOpen());
  ASSERT_TRUE(file.Open(path));
  EXPECT_EQ(file.Size(), 10);
  std::array<char, 3> buf{};
  ASSERT_TRUE(file.ReadAt(7, buf.data(), buf.size()));
  EXPECT_EQ(std::string(buf.data(), buf.size()), "789");
  std::array<char, 6> large{};
  ASSERT_TRUE(file.ReadAt(2, large.data(), large.size()));
  EXPECT_EQ(std::string(large.data(), large.size()), "234567");
  // Bytes 8 to 10 would end past the 10-byte file.
  EXPECT_FALSE(file.ReadAt(8, buf.data(), buf.size()));
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  // After Close the size is 0, so even a one-byte read fails.
  EXPECT_FALSE(file.ReadAt(0, buf.data(), 1));
  std::filesystem::remove_all(dir);
  // The directory has been removed, so opening the file must fail.
  EXPECT_FALSE(file.Open(path));
}

}  // namespace
}  // namespace qiv
