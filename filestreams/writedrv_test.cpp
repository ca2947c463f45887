/*
 * Tests of the generic writer routines against an in-memory sink: each typed write in both byte
 * orders, the ASCII check, the refused double, stream failure reporting, the handle registry and
 * the saturating count. Each test makes its handle with GenericBlockWriterInitStream on a local
 * SinkStream, releases it with GenericBlockWriterDone (directly or through the Released deleter),
 * and compares the sink's bytes with the expected ones.
 */
#include "filestreams/writedrv.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <limits>
#include <string>

#include "filestreams/writer_testutil.h"

namespace qiv {
namespace {

using testing::Bytes;
using testing::SinkStream;

// Deleter for unique_ptr, so the handle is released when the test ends even after a failed
// expectation; the status of GenericBlockWriterDone is dropped.
struct Released {
  void operator()(TWriterHandle *h) const { GenericBlockWriterDone(h); }
};

// One typed write with the exact bytes it must give in each byte order; the single-byte cases give
// the same bytes in both.
struct NumberCase {
  const char *what;
  std::function<int(TWriterHandle *)> write;
  std::string little;  // bytes with DataIsbigEndian false
  std::string big;     // bytes with DataIsbigEndian true
};

TEST(GenericWriter, NumbersInEitherByteOrder)
{
  // Worked values: -2 as 32 bits is 0xFFFFFFFE, -256 as 16 bits is 0xFF00, and 1.0f has the IEEE
  // single bits 0x3F800000, so little-endian reverses each of these.
  const NumberCase cases[] = {
      {"unsigned int", [](TWriterHandle *h) { return GenericBlockWriteUnsignedInt(h, 0x01020304); },
       Bytes({4, 3, 2, 1}), Bytes({1, 2, 3, 4})},
      {"unsigned short", [](TWriterHandle *h) { return GenericBlockWriteUnsignedShort(h, 0xA1B2); },
       Bytes({0xB2, 0xA1}), Bytes({0xA1, 0xB2})},
      {"int", [](TWriterHandle *h) { return GenericBlockWriteInt(h, -2); }, Bytes({0xFE, 0xFF, 0xFF, 0xFF}),
       Bytes({0xFF, 0xFF, 0xFF, 0xFE})},
      {"short", [](TWriterHandle *h) { return GenericBlockWriteShort(h, -256); }, Bytes({0x00, 0xFF}),
       Bytes({0xFF, 0x00})},
      {"float", [](TWriterHandle *h) { return GenericBlockWriteFloat(h, 1.0f); }, Bytes({0, 0, 0x80, 0x3F}),
       Bytes({0x3F, 0x80, 0, 0})},
      {"unsigned byte", [](TWriterHandle *h) { return GenericBlockWriteUnsignedByte(h, 0xC8); }, Bytes({0xC8}),
       Bytes({0xC8})},
      {"byte", [](TWriterHandle *h) { return GenericBlockWriteByte(h, -1); }, Bytes({0xFF}), Bytes({0xFF})},
      {"boolean", [](TWriterHandle *h) { return GenericBlockWriteBoolean(h, true); }, Bytes({1}), Bytes({1})},
  };
  for (const NumberCase &c : cases) {
    // A fresh sink and handle for each order, so the bytes compared are only those of this one
    // write.
    for (bool big : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (big ? " big-endian" : " little-endian"));
      SinkStream s;
      TWriterHandle *h = GenericBlockWriterInitStream(&s);
      // The byte order is read from the handle at write time, so setting it after init is enough.
      h->DataIsbigEndian = big;
      EXPECT_EQ(c.write(h), WRITER_STATUS_OK);
      EXPECT_EQ(s.str(), big ? c.big : c.little);
      GenericBlockWriterDone(h);
    }
  }
}

TEST(GenericWriter, AsciiRefusesHighBytesAndWritesNothing)
{
  SinkStream s;
  std::unique_ptr<TWriterHandle, Released> h(GenericBlockWriterInitStream(&s));
  // 0xE9 is at least 128, so the whole string is refused and not even the leading "caf" reaches
  // the sink.
  EXPECT_EQ(GenericBlockWriteStringASCII(h.get(), "caf\xE9", 4), erIllegalChar);
  EXPECT_EQ(s.str(), "");
  EXPECT_EQ(GenericBlockWriteStringASCII(h.get(), "cafe", 4), WRITER_STATUS_OK);
  EXPECT_EQ(s.str(), "cafe");
}

TEST(GenericWriter, DoubleIsUnsupported)
{
  SinkStream s;
  std::unique_ptr<TWriterHandle, Released> h(GenericBlockWriterInitStream(&s));
  EXPECT_EQ(GenericBlockWriteDouble(h.get(), 1.5), erUnsupported);
  EXPECT_EQ(s.str(), "");
}

TEST(GenericWriter, StreamFailureIsReportedAfterTheWrite)
{
  SinkStream s;
  // With a budget of 3 the first short's 2 bytes go through; the second would reach 4 and fails,
  // and the ASCII write after it still reports the failure.
  s.budget = 3;
  std::unique_ptr<TWriterHandle, Released> h(GenericBlockWriterInitStream(&s));
  EXPECT_EQ(GenericBlockWriteUnsignedShort(h.get(), 1), WRITER_STATUS_OK);
  EXPECT_EQ(GenericBlockWriteUnsignedShort(h.get(), 1), erBlockIOError);
  EXPECT_EQ(GenericBlockWriteStringASCII(h.get(), "a", 1), erBlockIOError);
}

TEST(GenericWriter, HandleLivesFromInitToDone)
{
  SinkStream s;
  EXPECT_EQ(GenericBlockWriterInitStream(nullptr), nullptr);
  TWriterHandle *h = GenericBlockWriterInitStream(&s);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(IsWriterHandle(h));
  EXPECT_EQ(h->magic, MAGIC_WRITER_SIGNATURE);
  EXPECT_EQ(h->Stream, &s);
  EXPECT_EQ(h->Data, nullptr);
  // After Done, h dangles; the calls below only pass because each routine asks the registry before
  // reading the handle.
  EXPECT_EQ(GenericBlockWriterDone(h), WRITER_STATUS_OK);
  // Released: refused without being read.
  EXPECT_FALSE(IsWriterHandle(h));
  EXPECT_EQ(GenericBlockWriterDone(h), erInvalidHandle);
  EXPECT_EQ(GenericBlockWriteByte(h, 1), erInvalidHandle);
  EXPECT_EQ(GenericBlockWriteStringASCII(h, "a", 1), erInvalidHandle);
  EXPECT_EQ(s.str(), "");
}

TEST(GenericWriter, HandleNeverMadeIsRefused)
{
  SinkStream s;
  // Carries the magic and a stream but was never made by init, so the registry does not know it:
  // the magic alone never makes a handle live.
  TWriterHandle forged;
  forged.magic = MAGIC_WRITER_SIGNATURE;
  forged.Stream = &s;
  EXPECT_FALSE(IsWriterHandle(&forged));
  EXPECT_FALSE(IsWriterHandle(nullptr));
  EXPECT_EQ(GenericBlockWriteUnsignedInt(&forged, 7), erInvalidHandle);
  EXPECT_EQ(GenericBlockWriterDone(nullptr), erInvalidHandle);
  EXPECT_EQ(s.str(), "");
}

TEST(GenericWriter, AddCountHoldsAtTheTop)
{
  EXPECT_EQ(AddCount(2, 3), 5u);
  // max − 1 plus 5 would wrap to 3; it is held at max instead.
  EXPECT_EQ(AddCount(std::numeric_limits<uint64_t>::max() - 1, 5), std::numeric_limits<uint64_t>::max());
}

}  // namespace
}  // namespace qiv
