/*
 * Tests of the ID3V2 writer through its public calls against a SinkStream: exact tag bytes, the
 * synchsafe tag size, big-endian numbers, identifier checks, nesting rules, stream failures,
 * foreign or released handles, the 28-bit limit and a round trip through the tag reader. Most
 * tests use a fixture that makes a writer in SetUp and releases it in TearDown unless the test
 * already has. Expected bytes are built from Bytes and string pieces so each header field can be
 * read off separately.
 */
#include "filestreams/writeid3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testsupport/imagefixtures.h"
#include "filestreams/readid3.h"
#include "filestreams/writedrv.h"
#include "filestreams/writejpg.h"
#include "filestreams/writer_testutil.h"

namespace qiv {
namespace {

using testing::Bytes;
using testing::SinkStream;

// Only the name is set; every other field of the element id keeps its default.
TWriterElementId Frame(const char *name)
{
  return TWriterElementId{.name = name};
}

// An ID3V2 writer on its own sink.
class ID3V2WriterTest : public ::testing::Test {
protected:
  void SetUp() override { h = ID3V2WriterInitStream(&s, 0); }
  void TearDown() override
  {
    // Tests that call Done themselves leave h released; asking the registry keeps TearDown from
    // releasing it a second time.
    if (IsWriterHandle(h))
      ID3V2WriterDone(h);
  }

  // Begins a frame, writes data (flags included), ends: every step must succeed.
  void WriteFrame(const char *name, const std::string &data)
  {
    ASSERT_EQ(ID3V2WriterBeginElement(h, BLOCK_CHUNK_TYPE, Frame(name), nullptr), WRITER_STATUS_OK);
    ASSERT_EQ(ID3V2WriteOctetString(h, data.data(), data.size()), WRITER_STATUS_OK);
    ASSERT_EQ(ID3V2WriterEndElement(h, Frame(name)), WRITER_STATUS_OK);
  }

  SinkStream s;
  TWriterHandle *h = nullptr;
};

TEST_F(ID3V2WriterTest, TitleFrame)
{
  WriteFrame("TIT2", Bytes({0, 0, 3}) + "abc");
  ASSERT_EQ(ID3V2WriterDone(h), WRITER_STATUS_OK);
  // Trace: the data 0,0,3,"abc" is 6 bytes, so the frame size is 6 − 2 = 4 and the frame takes 8 +
  // 6 = 14 bytes, the tag size 0x0E.
  EXPECT_EQ(s.str(), "ID3" + Bytes({3, 0, 0, 0, 0, 0, 0x0E}) + "TIT2" + Bytes({0, 0, 0, 4, 0, 0, 3}) + "abc");
  // The stream is left just after the tag's size field.
  EXPECT_EQ(s.Position, 10);
}

TEST_F(ID3V2WriterTest, EmptyTag)
{
  ASSERT_EQ(ID3V2WriterDone(h), WRITER_STATUS_OK);
  EXPECT_EQ(s.str(), "ID3" + Bytes({3, 0, 0, 0, 0, 0, 0}));
}

TEST_F(ID3V2WriterTest, TagSizeIsSynchsafe)
{
  // 203 data bytes give a size of 201 and a 211-byte frame; the COMM frame below has 5, giving
  // size 3 and 13 bytes.
  WriteFrame("TPE1", Bytes({0, 0, 0}) + std::string(200, 'p'));
  WriteFrame("COMM", Bytes({0, 0}) + std::string(3, 'c'));
  ASSERT_EQ(ID3V2WriterDone(h), WRITER_STATUS_OK);
  // 211 + 13 = 224 bytes of frames: 0x01 0x60 in 7-bit groups.
  EXPECT_EQ(s.str().substr(0, 10), "ID3" + Bytes({3, 0, 0, 0, 0, 0x01, 0x60}));
  EXPECT_EQ(s.str().substr(10, 8), "TPE1" + Bytes({0, 0, 0, 201}));
  EXPECT_EQ(s.str().substr(10 + 211, 8), "COMM" + Bytes({0, 0, 0, 3}));
  EXPECT_EQ(s.str().size(), 10u + 224u);
}

TEST_F(ID3V2WriterTest, NumbersAreBigEndian)
{
  ASSERT_EQ(ID3V2WriterBeginElement(h, BLOCK_CHUNK_TYPE, Frame("PCNT"), nullptr), WRITER_STATUS_OK);
  // This zero short supplies the frame's two flag bytes.
  EXPECT_EQ(ID3V2WriteUnsignedShort(h, 0), WRITER_STATUS_OK);
  EXPECT_EQ(ID3V2WriteUnsignedInt(h, 0x01020304), WRITER_STATUS_OK);
  EXPECT_EQ(ID3V2WriteInt(h, -2), WRITER_STATUS_OK);
  EXPECT_EQ(ID3V2WriteShort(h, 0x0506), WRITER_STATUS_OK);
  EXPECT_EQ(ID3V2WriteFloat(h, -2.0f), WRITER_STATUS_OK);
  EXPECT_EQ(ID3V2WriteUnsignedByte(h, 9), WRITER_STATUS_OK);
  EXPECT_EQ(ID3V2WriteByte(h, -1), WRITER_STATUS_OK);
  EXPECT_EQ(ID3V2WriteBoolean(h, false), WRITER_STATUS_OK);
  EXPECT_EQ(ID3V2WriteStringASCII(h, "ok", 2), WRITER_STATUS_OK);
  EXPECT_EQ(ID3V2WriteStringASCII(h, "\x80", 1), erIllegalChar);
  EXPECT_EQ(ID3V2WriteDouble(h, 1.0), erUnsupported);
  ASSERT_EQ(ID3V2WriterEndElement(h, Frame("PCNT")), WRITER_STATUS_OK);
  // 21 data bytes in all (2+4+4+2+4+1+1+1+2), so the size field is 19; the refused ASCII and
  // double add nothing, and -2.0f is 0xC0000000.
  EXPECT_EQ(s.str().substr(10), "PCNT" + Bytes({0, 0, 0, 19, 0, 0, 1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFE, 5, 6, 0xC0, 0,
                                                0, 0, 9, 0xFF, 0}) +
                                    "ok");
}

TEST_F(ID3V2WriterTest, FrameIdentifiersOfVersion3Only)
{
  // Too short, lower case, too long, a hyphen, empty and nil are each refused before any state
  // changes.
  for (const char *bad : {"TIT", "tit2", "TIT22", "TI-2", "", static_cast<const char *>(nullptr)}) {
    SCOPED_TRACE(bad ? bad : "nil");
    EXPECT_EQ(ID3V2WriterBeginElement(h, BLOCK_CHUNK_TYPE, Frame(bad), nullptr), erBlockInvalidId);
  }
  // Nothing was opened: data is refused, and the tag is still empty.
  EXPECT_EQ(ID3V2WriteOctetString(h, "a", 1), erBlockInvalidNesting);
  ASSERT_EQ(ID3V2WriterDone(h), WRITER_STATUS_OK);
  EXPECT_EQ(s.str(), "ID3" + Bytes({3, 0, 0, 0, 0, 0, 0}));
}

TEST_F(ID3V2WriterTest, FrameWithoutItsFlagsStaysOpen)
{
  ASSERT_EQ(ID3V2WriterBeginElement(h, BLOCK_CHUNK_TYPE, Frame("TALB"), nullptr), WRITER_STATUS_OK);
  // One byte of data: the position is 10 + 8 + 1 = 19.
  ASSERT_EQ(ID3V2WriteUnsignedByte(h, 0), WRITER_STATUS_OK);
  EXPECT_EQ(ID3V2WriterEndElement(h, Frame("TALB")), erBlockInvalidSize);
  // The writing goes on where it stood.
  EXPECT_EQ(s.Position, 19);
  ASSERT_EQ(ID3V2WriteUnsignedByte(h, 0), WRITER_STATUS_OK);
  // The second byte completes the flags: size 0 and a 10-byte frame.
  ASSERT_EQ(ID3V2WriterEndElement(h, Frame("TALB")), WRITER_STATUS_OK);
  ASSERT_EQ(ID3V2WriterDone(h), WRITER_STATUS_OK);
  EXPECT_EQ(s.str(), "ID3" + Bytes({3, 0, 0, 0, 0, 0, 10}) + "TALB" + Bytes({0, 0, 0, 0, 0, 0}));
}

TEST_F(ID3V2WriterTest, DataOutsideAFrameIsRefused)
{
  EXPECT_EQ(ID3V2WriteOctetString(h, "a", 1), erBlockInvalidNesting);
  WriteFrame("TIT2", Bytes({0, 0, 0}) + "t");
  EXPECT_EQ(ID3V2WriteUnsignedByte(h, 1), erBlockInvalidNesting);
  ASSERT_EQ(ID3V2WriterDone(h), WRITER_STATUS_OK);
  // Four data bytes give size 2 and 12 bytes of tag; the refused writes added nothing.
  EXPECT_EQ(s.str(), "ID3" + Bytes({3, 0, 0, 0, 0, 0, 12}) + "TIT2" + Bytes({0, 0, 0, 2, 0, 0, 0}) + "t");
}

TEST_F(ID3V2WriterTest, FrameMustEndBeforeTheNextBegins)
{
  ASSERT_EQ(ID3V2WriterBeginElement(h, BLOCK_CHUNK_TYPE, Frame("TIT2"), nullptr), WRITER_STATUS_OK);
  EXPECT_EQ(ID3V2WriterBeginElement(h, BLOCK_CHUNK_TYPE, Frame("TPE1"), nullptr), erBlockInvalidNesting);
  // 10 header bytes plus the first frame's 8-byte placeholder; the refused begin wrote nothing.
  EXPECT_EQ(s.str().size(), 18u);
}

TEST_F(ID3V2WriterTest, DoneWithAFrameOpenFailsButReleases)
{
  ASSERT_EQ(ID3V2WriterBeginElement(h, BLOCK_CHUNK_TYPE, Frame("TIT2"), nullptr), WRITER_STATUS_OK);
  // Done releases even when it fails, so the second Done is refused like any stale handle, and
  // TearDown skips it.
  EXPECT_EQ(ID3V2WriterDone(h), erBlockInvalidNesting);
  EXPECT_FALSE(IsWriterHandle(h));
  EXPECT_EQ(ID3V2WriterDone(h), erInvalidHandle);
}

TEST_F(ID3V2WriterTest, StreamFailureIsReported)
{
  SinkStream small;
  // A budget of 12 lets the 10 header bytes through; the 8-byte placeholder would reach 18 and
  // fails, and Done reports the same failure after releasing.
  small.budget = 12;
  TWriterHandle *w = ID3V2WriterInitStream(&small, 0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(ID3V2WriterBeginElement(w, BLOCK_CHUNK_TYPE, Frame("TIT2"), nullptr), erBlockIOError);
  EXPECT_EQ(ID3V2WriterDone(w), erBlockIOError);
  EXPECT_FALSE(IsWriterHandle(w));
}

TEST_F(ID3V2WriterTest, ForeignOrReleasedHandleIsRefused)
{
  SinkStream other;
  // This handle is live, but its record is not a TID3V2Data, so the ID3 routines refuse it
  // untouched and JPEGWriterDone can still release it.
  TWriterHandle *jpeg = JPEGWriterInitStream(&other, 0);
  EXPECT_EQ(ID3V2WriterBeginElement(jpeg, BLOCK_CHUNK_TYPE, Frame("TIT2"), nullptr), erInvalidHandle);
  EXPECT_EQ(ID3V2WriterDone(jpeg), erInvalidHandle);
  EXPECT_EQ(JPEGWriterDone(jpeg), WRITER_STATUS_OK);
  EXPECT_EQ(other.str(), "");

  // Released here; TearDown then finds h not live and leaves it.
  ASSERT_EQ(ID3V2WriterDone(h), WRITER_STATUS_OK);
  EXPECT_EQ(ID3V2WriterBeginElement(h, BLOCK_CHUNK_TYPE, Frame("TIT2"), nullptr), erInvalidHandle);
  EXPECT_EQ(ID3V2WriteOctetString(h, "a", 1), erInvalidHandle);
  EXPECT_EQ(ID3V2WriterInitStream(nullptr, 0), nullptr);
}

// The tag's size field holds at most 0x0FFFFFFF: a write that would carry the
// tag past it is refused, so the size written is always the true one.
TEST(ID3V2WriterLimit, TagStaysWithinItsSizeField)
{
  SinkStream s;
  s.discard = true;
  TWriterHandle *h = ID3V2WriterInitStream(&s, 0);
  // A zeroed 1 MiB buffer; fill writes count bytes in pieces of at most that size.
  const std::vector<char> chunk(1 << 20);
  auto fill = [&](uint64_t count) {
    while (count > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(count, chunk.size()));
      ASSERT_EQ(ID3V2WriteOctetString(h, chunk.data(), n), WRITER_STATUS_OK);
      count -= n;
    }
  };
  ASSERT_EQ(ID3V2WriterBeginElement(h, BLOCK_CHUNK_TYPE, Frame("PRIV"), nullptr), WRITER_STATUS_OK);
  fill(100);
  ASSERT_EQ(ID3V2WriterEndElement(h, Frame("PRIV")), WRITER_STATUS_OK);  // 108 bytes of tag
  ASSERT_EQ(ID3V2WriterBeginElement(h, BLOCK_CHUNK_TYPE, Frame("APIC"), nullptr), WRITER_STATUS_OK);
  // 108 bytes of closed frames plus 8 for this header plus this data fill the tag to exactly
  // 0x0FFFFFFF bytes.
  fill(0x0FFFFFFF - 108 - 8);
  // Even one more byte is refused, as is a whole chunk, and neither is written, so the stream
  // stays at 10 + 0x0FFFFFFF bytes.
  EXPECT_EQ(ID3V2WriteUnsignedByte(h, 0), erBlockRangeError);
  EXPECT_EQ(ID3V2WriteOctetString(h, chunk.data(), chunk.size()), erBlockRangeError);
  ASSERT_EQ(ID3V2WriterEndElement(h, Frame("APIC")), WRITER_STATUS_OK);
  EXPECT_EQ(s.StreamSize, 10 + 0x0FFFFFFF);
  ASSERT_EQ(ID3V2WriterDone(h), WRITER_STATUS_OK);
}

// A version 2.3 frame: identifier, plain 32-bit size, then flags and data
// (the size counts the data after the two flag bytes).
std::string V23Frame(const std::string &id, const std::string &flags, const std::string &data)
{
  return id + imagefixtures::BigEndian32(static_cast<uint32_t>(data.size())) + flags + data;
}

// Every frame of an unpadded version 2.3 tag, read by the tag reader and
// written again in order, gives the tag back byte for byte.
TEST(ID3V2WriterRoundTrip, EveryFrameRewrittenIsIdentical)
{
  using namespace std::string_literals;
  std::string binary;
  // 300 bytes: the char values wrap past 255, so every byte value appears at least once.
  for (int i = 0; i < 300; ++i)
    binary += static_cast<char>(i);
  const std::string frames =
      V23Frame("TIT2", "\0\0"s, "\0Title"s) +
      V23Frame("TPE1", "\0\0"s, "\x01\xFF\xFE\xC4\0r\0g\0e\0r\0"s) +
      V23Frame("COMM", "\0\0"s, "\0eng\0a comment"s) +
      V23Frame("TXXX", "\x40\x00"s, "\0desc\0value"s) +
      V23Frame("PRIV", "\0\0"s, "XMP\0"s + binary) +
      V23Frame("TRCK", "\0\0"s, "\0"s + "7/12");
  const uint32_t n = static_cast<uint32_t>(frames.size());
  // Synchsafe size: n in four 7-bit groups, most significant first, the form Done writes.
  const std::string tag = "ID3\x03\0\0"s + static_cast<char>((n >> 21) & 0x7F) + static_cast<char>((n >> 14) & 0x7F) +
                          static_cast<char>((n >> 7) & 0x7F) + static_cast<char>(n & 0x7F) + frames;
  ASSERT_GT(n, 128u);  // the size needs more than one synchsafe byte

  auto in = imagefixtures::MakeStream(tag);
  // The blocks recorded include the tag header as well as the frames; the loop below picks frames
  // by their idint.
  imagefixtures::TRecorder<TID3V2Reader> reader(in.get(), true);
  reader.Parse();
  ASSERT_EQ(reader.ErrorCode, ok);
  ASSERT_EQ(reader.blocks.size(), 7u);  // the tag header and six frames

  SinkStream out;
  TWriterHandle *w = ID3V2WriterInitStream(&out, 0);
  for (const imagefixtures::TDelivered &block : reader.blocks) {
    if (block.idint != ID3V2_ID_FRAME)
      continue;
    EXPECT_EQ(ID3V2WriterBeginElement(w, BLOCK_CHUNK_TYPE, Frame(block.idstr.c_str()), nullptr), WRITER_STATUS_OK);
    // Each block's data must carry the flags as well as the data, since the rewritten tag is
    // expected identical.
    EXPECT_EQ(ID3V2WriteOctetString(w, block.data.data(), block.data.size()), WRITER_STATUS_OK);
    EXPECT_EQ(ID3V2WriterEndElement(w, Frame(block.idstr.c_str())), WRITER_STATUS_OK);
  }
  EXPECT_EQ(ID3V2WriterDone(w), WRITER_STATUS_OK);
  EXPECT_EQ(out.str(), tag);
}

using ID3V2WriterDeathTest = ID3V2WriterTest;

TEST_F(ID3V2WriterDeathTest, OnlyPlainChunksAreFrames)
{
  // Any kind other than BLOCK_CHUNK_TYPE stops the program at the assertion; the parentheses are
  // escaped because the message is matched as a regular expression.
  EXPECT_DEATH((void)ID3V2WriterBeginElement(h, BLOCK_FORM_TYPE, Frame("TIT2"), nullptr),
               "Assertion failed \\(writeid3, line 232\\)");
}

TEST_F(ID3V2WriterDeathTest, EndWithoutAnOpenFrame)
{
  // Ending with no frame open stops the program at EndElement's assertion.
  EXPECT_DEATH((void)ID3V2WriterEndElement(h, Frame("TIT2")), "Assertion failed \\(writeid3, line 281\\)");
}

}  // namespace
}  // namespace qiv
