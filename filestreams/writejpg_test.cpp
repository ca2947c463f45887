/*
 * Checks the JPEG writer byte for byte on an in-memory SinkStream: a fixture opens a handle per
 * test and releases it in TearDown unless the test already has. The tests cover segment headers
 * and lengths, stand-alone markers, unbounded image data, the 65533-byte limit, big-endian
 * numbers, writes refused outside a segment or across the limit, a stream failing during the
 * length fill-in, and handles of another driver or already released. A round trip parses sample
 * files with the segment reader and copies each delivered block through the generic front end,
 * expecting identical bytes; death tests check the two assertions.
 */
#include "filestreams/writejpg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/objects.h"
#include "testsupport/imagefixtures.h"
#include "filestreams/jpgutils.h"
#include "filestreams/readjpg.h"
#include "filestreams/writeblk.h"
#include "filestreams/writedrv.h"
#include "filestreams/writeid3.h"
#include "filestreams/writer_testutil.h"

namespace qiv {
namespace {

using testing::Bytes;
using testing::SinkStream;

TWriterElementId Marker(uint8_t code)
{
  // Only the code matters to the JPEG driver; the name stays null.
  return TWriterElementId{.code = code};
}

// A JPEG writer on its own sink.
class JPEGWriterTest : public ::testing::Test {
protected:
  void SetUp() override { h = JPEGWriterInitStream(&s, 0); }
  void TearDown() override
  {
    // Tests that release h themselves leave a dead handle; this check keeps TearDown from calling
    // Done on it a second time.
    if (IsWriterHandle(h))
      JPEGWriterDone(h);
  }

  // Begins marker, writes data, ends: every step must succeed.
  void Segment(uint8_t marker, const std::string &data)
  {
    ASSERT_EQ(JPEGWriterBeginElement(h, BLOCK_CHUNK_TYPE, Marker(marker), nullptr), WRITER_STATUS_OK);
    ASSERT_EQ(JPEGWriteOctetString(h, data.data(), data.size()), WRITER_STATUS_OK);
    ASSERT_EQ(JPEGWriterEndElement(h, Marker(marker)), WRITER_STATUS_OK);
  }

  SinkStream s;
  TWriterHandle *h = nullptr;
};

TEST_F(JPEGWriterTest, SegmentGetsItsLengthAtTheEnd)
{
  Segment(JPEG_ID_APP1, "0123456789");
  // Ten data bytes plus the field's own two give a length of 12, written 00 0C.
  EXPECT_EQ(s.str(), Bytes({0xFF, 0xE1, 0x00, 0x0C}) + "0123456789");
}

TEST_F(JPEGWriterTest, StandAloneMarkersHaveNoLength)
{
  for (uint8_t marker : {JPEG_ID_SOI, JPEG_ID_TEM, JPEG_ID_RST0, JPEG_ID_rst7, JPEG_ID_EOI}) {
    ASSERT_EQ(JPEGWriterBeginElement(h, BLOCK_CHUNK_TYPE, Marker(marker), nullptr), WRITER_STATUS_OK);
    ASSERT_EQ(JPEGWriterEndElement(h, Marker(marker)), WRITER_STATUS_OK);
  }
  // Each marker is 0xFF followed by its code with no length field; TEM is 0x01.
  EXPECT_EQ(s.str(), Bytes({0xFF, 0xD8, 0xFF, 0x01, 0xFF, 0xD0, 0xFF, 0xD7, 0xFF, 0xD9}));
}

TEST_F(JPEGWriterTest, StandAloneMarkerNeedsNoEnd)
{
  // A copier writes SOI and goes on with the next segment without ending it.
  ASSERT_EQ(JPEGWriterBeginElement(h, BLOCK_CHUNK_TYPE, Marker(JPEG_ID_SOI), nullptr), WRITER_STATUS_OK);
  // Beginning COM succeeds because the open SOI has no length pending.
  Segment(JPEG_ID_COM, "x");
  ASSERT_EQ(JPEGWriterBeginElement(h, BLOCK_CHUNK_TYPE, Marker(JPEG_ID_EOI), nullptr), WRITER_STATUS_OK);
  // EOI is left open as well, and Done succeeds because a stand-alone marker has no length
  // waiting.
  EXPECT_EQ(JPEGWriterDone(h), WRITER_STATUS_OK);
  EXPECT_EQ(s.str(), Bytes({0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x03, 'x', 0xFF, 0xD9}));
}

TEST_F(JPEGWriterTest, ImageDataHasNeitherMarkerNorLimit)
{
  // 100000 bytes is more than any length field could count, so the write passes only because image
  // data has no limit.
  const std::string data(100000, '\x5A');
  Segment(JPEG_ID_DATA, data);
  EXPECT_EQ(s.str(), data);
}

TEST_F(JPEGWriterTest, SegmentHoldsAtMost65533DataBytes)
{
  const std::string full(JPEG_MAX_DATA_LENGTH, 'd');
  ASSERT_EQ(JPEGWriterBeginElement(h, BLOCK_CHUNK_TYPE, Marker(JPEG_ID_APP1), nullptr), WRITER_STATUS_OK);
  ASSERT_EQ(JPEGWriteOctetString(h, full.data(), full.size()), WRITER_STATUS_OK);
  // 65533 plus one would pass the limit; each refused write changes neither the stream nor the
  // count.
  EXPECT_EQ(JPEGWriteUnsignedByte(h, 1), erBlockRangeError);
  EXPECT_EQ(JPEGWriteOctetString(h, "e", 1), erBlockRangeError);
  // The refused bytes are neither written nor counted: the length stays true.
  ASSERT_EQ(JPEGWriterEndElement(h, Marker(JPEG_ID_APP1)), WRITER_STATUS_OK);
  // 65533 + 2 = 65535, written as FF FF.
  EXPECT_EQ(s.str(), Bytes({0xFF, 0xE1, 0xFF, 0xFF}) + full);
}

TEST_F(JPEGWriterTest, WriteCrossingTheLimitIsRefusedWhole)
{
  const std::string part(JPEG_MAX_DATA_LENGTH - 1, 'd');
  ASSERT_EQ(JPEGWriterBeginElement(h, BLOCK_CHUNK_TYPE, Marker(JPEG_ID_APP2), nullptr), WRITER_STATUS_OK);
  ASSERT_EQ(JPEGWriteOctetString(h, part.data(), part.size()), WRITER_STATUS_OK);
  // 65532 + 2 = 65534 passes the limit, so the whole number is refused, while the single byte next
  // brings the count to exactly 65533.
  EXPECT_EQ(JPEGWriteUnsignedShort(h, 0x0102), erBlockRangeError);
  ASSERT_EQ(JPEGWriteUnsignedByte(h, 'z'), WRITER_STATUS_OK);
  ASSERT_EQ(JPEGWriterEndElement(h, Marker(JPEG_ID_APP2)), WRITER_STATUS_OK);
  EXPECT_EQ(s.str(), Bytes({0xFF, 0xE2, 0xFF, 0xFF}) + part + "z");
}

TEST_F(JPEGWriterTest, NumbersAreBigEndian)
{
  ASSERT_EQ(JPEGWriterBeginElement(h, BLOCK_CHUNK_TYPE, Marker(JPEG_ID_APP0), nullptr), WRITER_STATUS_OK);
  EXPECT_EQ(JPEGWriteUnsignedShort(h, 0x0102), WRITER_STATUS_OK);
  EXPECT_EQ(JPEGWriteShort(h, -2), WRITER_STATUS_OK);
  EXPECT_EQ(JPEGWriteUnsignedInt(h, 0x03040506), WRITER_STATUS_OK);
  EXPECT_EQ(JPEGWriteInt(h, -1), WRITER_STATUS_OK);
  EXPECT_EQ(JPEGWriteFloat(h, 2.0f), WRITER_STATUS_OK);
  EXPECT_EQ(JPEGWriteUnsignedByte(h, 7), WRITER_STATUS_OK);
  EXPECT_EQ(JPEGWriteByte(h, -3), WRITER_STATUS_OK);
  EXPECT_EQ(JPEGWriteBoolean(h, true), WRITER_STATUS_OK);
  EXPECT_EQ(JPEGWriteStringASCII(h, "JFIF", 4), WRITER_STATUS_OK);
  // 0xE9 is not ASCII; this refused write and the double below add nothing to the count.
  EXPECT_EQ(JPEGWriteStringASCII(h, "\xE9", 1), erIllegalChar);
  EXPECT_EQ(JPEGWriteDouble(h, 1.0), erUnsupported);
  ASSERT_EQ(JPEGWriterEndElement(h, Marker(JPEG_ID_APP0)), WRITER_STATUS_OK);
  // 0x19 = 25: the 23 accepted data bytes (2+2+4+4+4+1+1+1 and four letters) plus the field's two.
  // -2 is FF FE, -1 is FF FF FF FF, 2.0f is 40 00 00 00 and -3 is FD.
  EXPECT_EQ(s.str(), Bytes({0xFF, 0xE0, 0x00, 0x19, 0x01, 0x02, 0xFF, 0xFE, 0x03, 0x04, 0x05, 0x06, 0xFF, 0xFF,
                            0xFF, 0xFF, 0x40, 0x00, 0x00, 0x00, 0x07, 0xFD, 0x01}) +
                         "JFIF");
}

TEST_F(JPEGWriterTest, DataOutsideASegmentIsRefused)
{
  // Refused both before any segment and after one has ended.
  EXPECT_EQ(JPEGWriteOctetString(h, "a", 1), erBlockInvalidNesting);
  Segment(JPEG_ID_COM, "c");
  EXPECT_EQ(JPEGWriteOctetString(h, "a", 1), erBlockInvalidNesting);
  EXPECT_EQ(JPEGWriteUnsignedInt(h, 1), erBlockInvalidNesting);
  EXPECT_EQ(s.str(), Bytes({0xFF, 0xFE, 0x00, 0x03, 'c'}));
}

TEST_F(JPEGWriterTest, SegmentMustEndBeforeTheNextBegins)
{
  ASSERT_EQ(JPEGWriterBeginElement(h, BLOCK_CHUNK_TYPE, Marker(JPEG_ID_DQT), nullptr), WRITER_STATUS_OK);
  // DQT still has a length pending, so DHT is refused and DQT stays open to receive the byte.
  EXPECT_EQ(JPEGWriterBeginElement(h, BLOCK_CHUNK_TYPE, Marker(JPEG_ID_DHT), nullptr), erBlockInvalidNesting);
  ASSERT_EQ(JPEGWriteOctetString(h, "q", 1), WRITER_STATUS_OK);
  ASSERT_EQ(JPEGWriterEndElement(h, Marker(JPEG_ID_DQT)), WRITER_STATUS_OK);
  EXPECT_EQ(s.str(), Bytes({0xFF, 0xDB, 0x00, 0x03, 'q'}));
}

TEST_F(JPEGWriterTest, DoneWithALengthMissingFailsButReleases)
{
  ASSERT_EQ(JPEGWriterBeginElement(h, BLOCK_CHUNK_TYPE, Marker(JPEG_ID_APP1), nullptr), WRITER_STATUS_OK);
  // The release happens even though the result is an error, so a second Done finds no handle.
  EXPECT_EQ(JPEGWriterDone(h), erBlockInvalidNesting);
  EXPECT_FALSE(IsWriterHandle(h));
  EXPECT_EQ(JPEGWriterDone(h), erInvalidHandle);
}

TEST_F(JPEGWriterTest, StreamFailureWhileFillingInTheLength)
{
  // After these seven bytes the budget is zero, so the two-byte rewrite of the length fails with
  // stWriteError.
  s.budget = 4 + 3;  // marker, placeholder and the data, but not the length
  ASSERT_EQ(JPEGWriterBeginElement(h, BLOCK_CHUNK_TYPE, Marker(JPEG_ID_APP1), nullptr), WRITER_STATUS_OK);
  ASSERT_EQ(JPEGWriteOctetString(h, "abc", 3), WRITER_STATUS_OK);
  EXPECT_EQ(JPEGWriterEndElement(h, Marker(JPEG_ID_APP1)), erBlockIOError);
}

TEST_F(JPEGWriterTest, ForeignOrReleasedHandleIsRefused)
{
  SinkStream other;
  TWriterHandle *id3 = ID3V2WriterInitStream(&other, 0);
  // The ID3V2 handle is live but its record is not a JPEG one, so every JPEG entry point refuses
  // it and leaves it for its own Done.
  EXPECT_EQ(JPEGWriterBeginElement(id3, BLOCK_CHUNK_TYPE, Marker(JPEG_ID_SOI), nullptr), erInvalidHandle);
  EXPECT_EQ(JPEGWriteOctetString(id3, "a", 1), erInvalidHandle);
  EXPECT_EQ(JPEGWriterDone(id3), erInvalidHandle);
  EXPECT_EQ(ID3V2WriterDone(id3), WRITER_STATUS_OK);

  // After this h is dead: later calls are refused, and TearDown skips it.
  EXPECT_EQ(JPEGWriterDone(h), WRITER_STATUS_OK);
  EXPECT_EQ(JPEGWriterBeginElement(h, BLOCK_CHUNK_TYPE, Marker(JPEG_ID_SOI), nullptr), erInvalidHandle);
  EXPECT_EQ(JPEGWriteByte(h, 1), erInvalidHandle);
  EXPECT_EQ(JPEGWriterInitStream(nullptr, 0), nullptr);
  // Init and the refused calls wrote nothing.
  EXPECT_EQ(s.str(), "");
}

// Every block the segment reader delivers, copied through the front end as
// the metadata write-back does, gives the file back byte for byte.
std::string CopyThroughWriter(const std::string &file)
{
  // The recorder keeps each block the reader delivers, with its marker in idint and its bytes in
  // data.
  auto in = imagefixtures::MakeStream(file);
  imagefixtures::TRecorder<readjpg::TJPEGReader> reader(in.get(), true);
  reader.Parse();
  EXPECT_EQ(reader.ErrorCode, ok);
  EXPECT_EQ(reader.WarningCode, ok);

  TMemoryStream out(0, 0);
  // Made by driver name through the generic front end rather than by JPEGWriterInitStream.
  TWriterHandle *w = BlockWriterInitStream("JPEG", &out, 0);
  for (const imagefixtures::TDelivered &block : reader.blocks) {
    // The reader's identifier is narrowed to the marker byte the driver takes.
    const TWriterElementId marker = Marker(static_cast<uint8_t>(block.idint));
    EXPECT_TRUE(BlockWriterBeginElement(w, BLOCK_CHUNK_TYPE, marker, nullptr));
    EXPECT_TRUE(BlockWriteOctetString(w, block.data.data(), block.data.size()));
    EXPECT_TRUE(BlockWriterEndElement(w, marker));
  }
  EXPECT_TRUE(BlockWriterDone(w));
  // The copy is read back from position 0 of the memory stream at its full size.
  std::string copy(static_cast<std::size_t>(out.GetSize()), '\0');
  out.Seek(0);
  out.Read(copy.data(), copy.size());
  return copy;
}

TEST(JPEGWriterRoundTrip, CopyOfEverySegmentIsIdentical)
{
  using imagefixtures::TJpegPart;
  const std::vector<TJpegPart> sample = imagefixtures::SampleJpegParts();
  // Stand-alone markers between segments, a comment, and a segment at the
  // largest length.
  std::vector<TJpegPart> varied = sample;
  // Inserted after the first part. The comment holds a byte above 127, which octet strings pass
  // unchanged, and the APP15 data fills a segment to a length of 65535 with bytes equal to the
  // marker prefix.
  varied.insert(varied.begin() + 1, {{JPEG_ID_TEM, ""},
                                     {JPEG_ID_rst3, ""},
                                     {JPEG_ID_COM, "made by hand\xA9"},
                                     {JPEG_ID_APP15, std::string(JPEG_MAX_DATA_LENGTH, '\xFF')}});
  for (const auto &parts : {sample, varied}) {
    const std::string file = imagefixtures::JpegFile(parts);
    EXPECT_EQ(CopyThroughWriter(file), file);
  }
}

using JPEGWriterDeathTest = JPEGWriterTest;

TEST_F(JPEGWriterDeathTest, OnlyPlainChunksAreSegments)
{
  // A list kind is not a JPEG element and trips the assertion in JPEGWriterBeginElement; the
  // pattern matches the tag and number passed to it.
  EXPECT_DEATH((void)JPEGWriterBeginElement(h, BLOCK_LIST_TYPE, Marker(JPEG_ID_APP1), nullptr),
               "Assertion failed \\(writejpg, line 263\\)");
}

TEST_F(JPEGWriterDeathTest, EndWithoutAnOpenSegment)
{
  EXPECT_DEATH((void)JPEGWriterEndElement(h, Marker(JPEG_ID_APP1)), "Assertion failed \\(writejpg, line 277\\)");
  Segment(JPEG_ID_COM, "c");
  // After a segment has ended, CurrentBlockType is back to -1, so a second end trips the same
  // assertion.
  EXPECT_DEATH((void)JPEGWriterEndElement(h, Marker(JPEG_ID_COM)), "Assertion failed \\(writejpg, line 277\\)");
}

}  // namespace
}  // namespace qiv
