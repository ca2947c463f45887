/*
 * Tests of the block-writer front end. They cover the driver table and choosing a driver by exact
 * name. They write a small document through each of the XML, JPEG and ID3V2 drivers into a sink or
 * memory stream and check the exact output. They also check that closed, forged and directly made
 * handles are refused. Routines the front end does not forward are called through the handle's
 * DriverCalls.
 */
#include "filestreams/writeblk.h"

#include <gtest/gtest.h>

#include <string>

#include "common/objects.h"
#include "filestreams/jpgutils.h"
#include "filestreams/writedrv.h"
#include "filestreams/writejpg.h"
#include "filestreams/writer_testutil.h"
#include "filestreams/writexml.h"

namespace qiv {
namespace {

using testing::Bytes;
using testing::SinkStream;

TWriterElementId Name(const char *name)
{
  // Element ids for the XML and ID3V2 drivers set only the name; JPEG markers set only the code.
  return TWriterElementId{.name = name};
}

TWriterElementId Marker(uint8_t code)
{
  return TWriterElementId{.code = code};
}

TEST(BlockWriterFrontEnd, TableOfThreeDrivers)
{
  EXPECT_STREQ(Drivers[0].name, "XML");
  EXPECT_STREQ(Drivers[1].name, "JPEG");
  EXPECT_STREQ(Drivers[2].name, "ID3V2");
  // Copies of the table entries are enough here, since only their function pointers are compared.
  for (const TWriterDriver &binary : {Drivers[1], Drivers[2]}) {
    SCOPED_TRACE(binary.name);
    EXPECT_EQ(binary.BlockWriteStringUTF8, nullptr);
    EXPECT_EQ(binary.BlockWriteStringUCS2, nullptr);
    EXPECT_EQ(binary.BlockWriteStringUCS4, nullptr);
    EXPECT_EQ(binary.BlockDataIsBigEndian, nullptr);
    EXPECT_NE(binary.BlockWriteDouble, nullptr);
  }
}

TEST(BlockWriterFrontEnd, DriverIsChosenByItsExactName)
{
  SinkStream s;
  for (const char *unknown : {"xml", "PNG", "", "XML "})
    EXPECT_EQ(BlockWriterInitStream(unknown, &s, 0), nullptr) << unknown;
  EXPECT_EQ(BlockWriterInitStream("XML", nullptr, 0), nullptr);
  for (const TWriterDriver &driver : Drivers) {
    TWriterHandle *h = BlockWriterInitStream(driver.name, &s, 0);
    ASSERT_NE(h, nullptr) << driver.name;
    // The handle points at the table entry itself, not a copy.
    EXPECT_EQ(h->DriverCalls, &driver);
    EXPECT_TRUE(CheckHandle(h));
    EXPECT_TRUE(BlockWriterDone(h));
    // After a successful Done the handle is no longer registered, so the same pointer fails the
    // check.
    EXPECT_FALSE(CheckHandle(h));
  }
}

TEST(BlockWriterFrontEnd, XMLDocument)
{
  SinkStream s;
  TWriterHandle *h = BlockWriterInitStream("XML", &s, XML_PARAM_SIGNATURE);
  TAttributeinformation attrib;
  // The attribute text "lang=en" comes out as lang="en" in the start tag.
  attrib.str_value[0] = "lang=en";
  EXPECT_TRUE(BlockWriterBeginElement(h, BLOCK_CHUNK_TYPE, Name("title"), &attrib));
  EXPECT_TRUE(BlockWriteStringUTF8(h, "R&D", 3));
  EXPECT_TRUE(BlockWriteByte(h, -5));
  EXPECT_TRUE(BlockWriteOctetString(h, "!", 1));
  EXPECT_EQ(h->DriverCalls->BlockWriteBoolean(h, true), WRITER_STATUS_OK);
  EXPECT_FALSE(h->DriverCalls->BlockDataIsBigEndian(h));
  EXPECT_TRUE(BlockWriterEndElement(h, Name("title")));
  // Beginning "1x" is refused. The first Done then fails while the second succeeds, and the output
  // holds only the closed title element.
  EXPECT_FALSE(BlockWriterBeginElement(h, BLOCK_CHUNK_TYPE, Name("1x"), nullptr));
  EXPECT_FALSE(BlockWriterDone(h));  // "1x" is still open
  EXPECT_TRUE(BlockWriterDone(h));
  // The byte -5 is written as "-5", true as "true", and the & of the UTF-8 text is escaped.
  EXPECT_EQ(s.str(), std::string(xml_signature) + "<title lang=\"en\">R&amp;D-5!true</title>");
}

TEST(BlockWriterFrontEnd, JPEGFile)
{
  SinkStream s;
  TWriterHandle *h = BlockWriterInitStream("JPEG", &s, 0);
  EXPECT_TRUE(BlockWriterBeginElement(h, BLOCK_CHUNK_TYPE, Marker(JPEG_ID_SOI), nullptr));
  EXPECT_TRUE(BlockWriterBeginElement(h, BLOCK_CHUNK_TYPE, Marker(JPEG_ID_COM), nullptr));
  EXPECT_TRUE(BlockWriteByte(h, 'h'));
  EXPECT_TRUE(BlockWriteOctetString(h, "i", 1));
  EXPECT_EQ(h->DriverCalls->BlockWriteUnsignedShort(h, 0x0102), WRITER_STATUS_OK);
  EXPECT_TRUE(BlockWriterEndElement(h, Marker(JPEG_ID_COM)));
  EXPECT_FALSE(BlockWriteOctetString(h, "x", 1));  // no segment open
  EXPECT_TRUE(BlockWriterBeginElement(h, BLOCK_CHUNK_TYPE, Marker(JPEG_ID_EOI), nullptr));
  EXPECT_TRUE(BlockWriterDone(h));
  // The COM length 0x0006 counts its own two bytes plus 'h', 'i' and the two bytes of 0x0102,
  // which JPEG writes big-endian.
  EXPECT_EQ(s.str(), Bytes({0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x06, 'h', 'i', 0x01, 0x02, 0xFF, 0xD9}));
}

TEST(BlockWriterFrontEnd, ID3V2Tag)
{
  SinkStream s;
  TWriterHandle *h = BlockWriterInitStream("ID3V2", &s, 0);
  EXPECT_TRUE(BlockWriterBeginElement(h, BLOCK_CHUNK_TYPE, Name("TIT2"), nullptr));
  EXPECT_TRUE(BlockWriteOctetString(h, "\0\0\0", 3));
  EXPECT_TRUE(BlockWriteByte(h, 'T'));
  EXPECT_TRUE(BlockWriterEndElement(h, Name("TIT2")));
  EXPECT_FALSE(BlockWriterBeginElement(h, BLOCK_CHUNK_TYPE, Name("tit2"), nullptr));
  EXPECT_TRUE(BlockWriterDone(h));
  // The tag size 12 and the frame size 2 follow from the bytes after them. The tag counts 4 name,
  // 4 size and 4 content bytes; the frame counts the content less its first two bytes.
  EXPECT_EQ(s.str(), "ID3" + Bytes({3, 0, 0, 0, 0, 0, 12}) + "TIT2" + Bytes({0, 0, 0, 2, 0, 0, 0}) + "T");
}

// The drivers seek back to fill in lengths; a memory stream takes that as a file would.
TEST(BlockWriterFrontEnd, MemoryStreamOutput)
{
  TMemoryStream m(0, 0);
  const std::string data(20000, 'd');  // crosses the stream's blocks
  TWriterHandle *jpeg = BlockWriterInitStream("JPEG", &m, 0);
  EXPECT_TRUE(BlockWriterBeginElement(jpeg, BLOCK_CHUNK_TYPE, Marker(JPEG_ID_APP1), nullptr));
  EXPECT_TRUE(BlockWriteOctetString(jpeg, data.data(), data.size()));
  EXPECT_TRUE(BlockWriterEndElement(jpeg, Marker(JPEG_ID_APP1)));
  EXPECT_TRUE(BlockWriterDone(jpeg));
  TWriterHandle *id3 = BlockWriterInitStream("ID3V2", &m, 0);
  EXPECT_TRUE(BlockWriterBeginElement(id3, BLOCK_CHUNK_TYPE, Name("PRIV"), nullptr));
  EXPECT_TRUE(BlockWriteOctetString(id3, data.data(), data.size()));
  EXPECT_TRUE(BlockWriterEndElement(id3, Name("PRIV")));
  EXPECT_TRUE(BlockWriterDone(id3));
  ASSERT_EQ(m.Status, stOk);

  // Same counts as the small tests. The APP1 length is 20000 + 2 = 0x4E22 and the frame size is
  // 20000 - 2 = 0x4E1E. The tag size 4 + 4 + 20000 = 20008 is stored in seven-bit bytes as 0x01
  // 0x1C 0x28.
  const std::string expected = Bytes({0xFF, 0xE1, 0x4E, 0x22}) + data + "ID3" + Bytes({3, 0, 0, 0, 0x01, 0x1C, 0x28}) +
                               "PRIV" + Bytes({0, 0, 0x4E, 0x1E}) + data;
  ASSERT_EQ(m.GetSize(), static_cast<int64_t>(expected.size()));
  std::string got(expected.size(), '\0');
  // Rewind before reading back, since the writes leave the position at the end.
  m.Seek(0);
  m.Read(got.data(), got.size());
  EXPECT_EQ(got, expected);
}

TEST(BlockWriterFrontEnd, StaleOrForeignHandlesAreRefused)
{
  SinkStream s;
  EXPECT_FALSE(CheckHandle(nullptr));
  EXPECT_FALSE(BlockWriterDone(nullptr));
  EXPECT_FALSE(BlockWriteByte(nullptr, 1));

  TWriterHandle *closed = BlockWriterInitStream("XML", &s, 0);
  ASSERT_TRUE(BlockWriterDone(closed));
  EXPECT_FALSE(BlockWriterDone(closed));
  EXPECT_FALSE(BlockWriterBeginElement(closed, BLOCK_CHUNK_TYPE, Name("a"), nullptr));
  EXPECT_FALSE(BlockWriterEndElement(closed, Name("a")));
  EXPECT_FALSE(BlockWriteOctetString(closed, "a", 1));
  EXPECT_FALSE(BlockWriteStringUTF8(closed, "a", 1));
  EXPECT_FALSE(BlockWriteByte(closed, 1));

  TWriterHandle forged;
  forged.magic = MAGIC_WRITER_SIGNATURE;
  forged.Stream = &s;
  forged.DriverCalls = &Drivers[0];
  // Setting magic is not enough: the handle was never registered, so CheckHandle refuses it.
  EXPECT_FALSE(CheckHandle(&forged));
  EXPECT_FALSE(BlockWriteOctetString(&forged, "a", 1));

  // A handle made by calling a driver directly has no table entry to go through.
  TWriterHandle *direct = JPEGWriterInitStream(&s, 0);
  EXPECT_TRUE(CheckHandle(direct));
  // Registered but without DriverCalls, so the front end refuses it. Only the driver's own Done
  // releases it, and nothing reaches the stream.
  EXPECT_FALSE(BlockWriterBeginElement(direct, BLOCK_CHUNK_TYPE, Marker(JPEG_ID_SOI), nullptr));
  EXPECT_FALSE(BlockWriterDone(direct));
  EXPECT_EQ(JPEGWriterDone(direct), WRITER_STATUS_OK);
  EXPECT_EQ(s.str(), "");
}

TEST(BlockWriterFrontEndDeathTest, MissingRoutineIsAProgrammingError)
{
  SinkStream s;
  TWriterHandle *h = BlockWriterInitStream("JPEG", &s, 0);
  // The message carries the number given to the Assert in BlockWriteStringUTF8, for both binary
  // drivers.
  EXPECT_DEATH((void)BlockWriteStringUTF8(h, "a", 1), "Assertion failed \\(writeblk, line 499\\)");
  TWriterHandle *id3 = BlockWriterInitStream("ID3V2", &s, 0);
  EXPECT_DEATH((void)BlockWriteStringUTF8(id3, "a", 1), "Assertion failed \\(writeblk, line 499\\)");
  EXPECT_TRUE(BlockWriterDone(h));
  EXPECT_TRUE(BlockWriterDone(id3));
}

}  // namespace
}  // namespace qiv
