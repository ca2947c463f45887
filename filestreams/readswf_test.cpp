/*
 * Tests the SWF reader against movies built by fixture helpers. The tests cover decoding of the
 * frame-rectangle bits, and identification across signatures, versions, truncations and bad zlib
 * data, with the stream position restored. They also check that tag callbacks receive the right
 * types, lengths and data, that the end callback starts at the data again, and that each malformed
 * layout raises its fatal error. Finally, they check that an interrupt stops the walk, and they
 * read the version string.
 */
#include "filestreams/readswf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/containerfixtures.h"

namespace qiv {
namespace {

using namespace containerfixtures;
using SwfRecorder = Recorder<TSWFReader>;

// 550 x 400 pixels: Nbits 15, Xmax 11000 and Ymax 8000 twips.
std::string Body550x400(const std::vector<SwfTag> &tags)
{
  // 11000 / 20 = 550 and 8000 / 20 = 400. Both values fit in 15 bits.
  return SwfBody(15, 11000, 8000, tags);
}

TEST(SwfReader, FrameRectangleBits)
{
  struct Case {
    int nbits;
    uint32_t xmax, ymax;
    int32_t width, height;
  };
  const Case cases[] = {
      {15, 11000, 8000, 550, 400},
      {16, 11019, 8039, 550, 401},  // truncated, not rounded
      {31, 0x7FFFFFFF, 0x7FFFFFFF, 107374182, 107374182},
      {0, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.nbits);
    // 17 bytes is the most a rectangle can take.
    const std::string text = SwfBody(c.nbits, c.xmax, c.ymax, {}).substr(0, 17);
    EXPECT_EQ(readswf::BitLength(text), c.nbits);
    EXPECT_EQ(readswf::MovieWidth(text), c.width);
    EXPECT_EQ(readswf::MovieHeight(text), c.height);
  }
  EXPECT_TRUE(readswf::BitInString("\x80", 0));
  EXPECT_FALSE(readswf::BitInString("\x80", 1));
  EXPECT_TRUE(readswf::BitInString(std::string_view("\x00\x01", 2), 15));
  EXPECT_FALSE(readswf::BitInString("\xFF", 8));  // past the text
}

TEST(SwfReader, Identification)
{
  const std::string body = Body550x400({{9, "\x10\x20\x30"}, {0, ""}});
  const std::string fws = SwfMovie("FWS", 6, body);
  const std::string longBody = Body550x400({{2, Pattern(5000, 1)}});
  const std::string packed = SwfMovie("CWS", 6, longBody);
  std::string badZlib = SwfMovie("CWS", 6, body);
  badZlib[9] = '\x00';  // the zlib header no longer checks
  struct Case {
    const char *name;
    std::string bytes;
    bool identified;
    bool compressed;
    int32_t width, height;
    int32_t warning;
  };
  // Compressed is set before inflating, so "not zlib" still shows true. A version-4 "CWS" never
  // sets it. A movie cut after the rectangle still identifies because only the rectangle is
  // inflated.
  const Case cases[] = {
      {"uncompressed", fws, true, false, 550, 400, ok},
      {"ten bytes appended", fws + std::string(10, 'x'), true, false, 550, 400, BlockExtraData},
      {"cut short", fws.substr(0, fws.size() - 1), false, false, 0, 0, ok},
      {"compressed version 6", SwfMovie("CWS", 6, body), true, true, 550, 400, ok},
      {"compressed version 4", SwfMovie("CWS", 4, body), false, false, 0, 0, ok},
      {"compressed, not zlib", badZlib, false, true, 0, 0, ok},
      {"compressed, declared 4 GiB", SwfMovie("CWS", 6, body, 0xFFFFFFFF), true, true, 550, 400, ok},
      {"compressed, cut after the rectangle", packed.substr(0, packed.size() / 2), true, true, 550, 400, ok},
      {"compressed, cut inside the rectangle", packed.substr(0, 12), false, true, 0, 0, ok},
      {"other signature", "FWX" + fws.substr(3), false, false, 0, 0, ok},
      {"header only", fws.substr(0, 7), false, false, 0, 0, ok},
      {"empty", "", false, false, 0, 0, ok},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto s = MakeStream(c.bytes);
    TSWFReader r(s.get(), false);
    // Starts the stream mid-way to show that identification reads from the reader's initial
    // position and then puts the stream back.
    s->Seek(static_cast<int64_t>(c.bytes.size() / 2));
    EXPECT_EQ(r.IdentifyStream(), c.identified);
    EXPECT_EQ(r.Compressed, c.compressed);
    EXPECT_EQ(r.Width, c.width);
    EXPECT_EQ(r.Height, c.height);
    EXPECT_EQ(r.WarningCode, c.warning);
    EXPECT_EQ(r.ErrorCode, ok);
    EXPECT_EQ(s->GetPos(), static_cast<int64_t>(c.bytes.size() / 2));  // restored
    EXPECT_FALSE(r.DataIsBigEndian());
  }
}

TEST(SwfReader, WalksTheTags)
{
  const std::string big = Pattern(100000, 3);
  const std::string movie =
      SwfMovie("FWS", 6, Body550x400({{9, "\x10\x20\x30"}, {2, big}, {12, "ab", true}, {0, ""}}));
  auto s = MakeStream(movie);
  SwfRecorder r(s.get(), true);
  r.readLimit = 1 << 20;
  r.Parse();
  EXPECT_EQ(r.ErrorCode, ok);
  EXPECT_EQ(r.WarningCode, ok);
  // Each tag is logged twice, start before end, with its type and its length.
  const std::vector<std::string> expected = {
      "start  9 3",  "end  9 3",      "start  2 100000", "end  2 100000",
      "start  12 2", "end  12 2",     "start  0 0",      "end  0 0",
  };
  EXPECT_EQ(r.log, expected);
  ASSERT_EQ(r.data.size(), 4u);
  EXPECT_EQ(r.data[0], "\x10\x20\x30");
  EXPECT_EQ(r.data[1], big);
  EXPECT_EQ(r.data[2], "ab");
}

// The end callback finds the stream at the start of the data again.
class RereadingRecorder : public SwfRecorder {
public:
  using SwfRecorder::SwfRecorder;
  uint16_t ProcessEndBlock(TBlockHeader &h) override
  {
    if (h.datasize > 0)
      firstAtEnd += static_cast<char>(StreamReadByte());
    return SwfRecorder::ProcessEndBlock(h);
  }
  std::string firstAtEnd;
};

TEST(SwfReader, EndCallbackStartsAtTheData)
{
  auto s = MakeStream(SwfMovie("FWS", 6, Body550x400({{9, "xyz"}, {1, "q"}})));
  RereadingRecorder r(s.get(), true);
  r.readLimit = 2;
  r.Parse();
  EXPECT_EQ(r.ErrorCode, ok);
  // x and q are the first bytes of each tag's data, read at the end callback whatever the start
  // callback consumed.
  EXPECT_EQ(r.firstAtEnd, "xq");
}

TEST(SwfReader, WalkErrors)
{
  const std::string head = Body550x400({});
  struct Case {
    const char *name;
    std::string movie;
    bool checksig;
    int32_t error;
    std::vector<std::string> log;
  };
  // The 2^31 and 0xFFFFFFFA lengths fail the size limit. With "tag header cut", the first
  // zero-length tag is delivered, and the single leftover byte is too short for another header.
  // "Header only" fails because 8 bytes leave nothing after the movie header.
  const Case cases[] = {
      {"compressed", SwfMovie("CWS", 6, Body550x400({{1, ""}})), true, Unsupported, {}},
      {"compressed, declared 4 GiB", SwfMovie("CWS", 6, Body550x400({{1, ""}}), 0xFFFFFFFF), true, Unsupported, {}},
      {"tag past the end", SwfMovie("FWS", 6, head + LE16(9 << 6 | 4) + "ab"), false, BlockInvalidFile, {}},
      {"long length 0xFFFFFFFA", SwfMovie("FWS", 6, head + LE16(9 << 6 | 0x3F) + LE32(0xFFFFFFFA) + "abcdef"), true,
       BlockInvalidSize, {}},
      {"long length 2^31", SwfMovie("FWS", 6, head + LE16(9 << 6 | 0x3F) + LE32(0x80000000)), true,
       BlockInvalidSize, {}},
      {"long length cut", SwfMovie("FWS", 6, head + LE16(9 << 6 | 0x3F) + "ab"), true, BlockInvalidFile, {}},
      {"tag header cut", SwfMovie("FWS", 6, head + LE16(1 << 6) + "a"), true, BlockInvalidFile,
       {"start  1 0", "end  1 0"}},
      {"rectangle cut", SwfMovie("FWS", 6, head.substr(0, 5)), true, BlockInvalidFile, {}},
      {"header only", std::string("FWS\x06\x08\0\0\0", 8), true, BlockInvalidFile, {}},
      {"not a movie", std::string(40, 'x'), true, BlockInvalidFile, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto s = MakeStream(c.movie);
    SwfRecorder r(s.get(), c.checksig);
    r.Parse();
    EXPECT_EQ(r.ErrorCode, c.error);
    EXPECT_EQ(r.ErrorData.severity, SEVERITY_FATAL_ERROR);
    EXPECT_EQ(r.log, c.log);
  }
}

TEST(SwfReader, InterruptStopsTheWalk)
{
  const std::string movie = SwfMovie("FWS", 6, Body550x400({{9, "abc"}, {1, ""}, {0, ""}}));
  for (int at : {0, 1, 2}) {
    SCOPED_TRACE(at);
    auto s = MakeStream(movie);
    SwfRecorder r(s.get(), true);
    r.interruptAt = at;
    r.Parse();
    EXPECT_EQ(r.ErrorCode, ok);
    // The callback that answers the interrupt is the last one logged, so the log has at + 1
    // entries.
    EXPECT_EQ(r.log.size(), static_cast<std::size_t>(at + 1));
    // The answer is returned only after ProcessEnd has run, so the reader is no longer in process.
    EXPECT_FALSE(r.InProcess);
  }
}

TEST(SwfReader, Version)
{
  TSWFReader r(nullptr, false);
  // Built with no stream. The version comes from the revision text set in the constructor.
  EXPECT_EQ(r.getversion(), "1.6");
}

}  // namespace
}  // namespace qiv
