/*
 * Checks the JPEG reader against files assembled from a sample list of parts, and against files
 * made by ImageMagick when it is present. Each walk runs under a recorder whose block log is
 * compared with the parts the file was built from, so each block must give back its part's marker,
 * size and bytes. The cases cover fill and stuffed bytes, stand-alone markers, progressive data,
 * the 4096-byte search pieces, marker and length faults, client interrupts and identification. The
 * error tests also check that the stream keeps stOk.
 */
#include "filestreams/readjpg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/imagefixtures.h"

namespace qiv {
namespace {

using namespace imagefixtures;
using namespace std::string_literals;
using readjpg::TJPEGReader;
using Recorder = TRecorder<TJPEGReader>;

// A block expected for each part: empty idstr, the part's marker as idint, and its data's length
// and bytes. The image data part carries JPEG_ID_DATA as its marker.
std::vector<TDelivered> Expected(const std::vector<TJpegPart> &parts)
{
  std::vector<TDelivered> blocks;
  for (const TJpegPart &p : parts)
    blocks.push_back({"", p.marker, static_cast<int64_t>(p.data.size()), p.data});
  return blocks;
}

// The first n parts of the sample file.
std::vector<TJpegPart> SampleUpTo(std::size_t n)
{
  std::vector<TJpegPart> parts = SampleJpegParts();
  parts.resize(n);
  return parts;
}

TEST(JpegReader, DeliversEverySegmentAndTheImageData)
{
  const std::vector<TJpegPart> parts = SampleJpegParts();
  auto stream = MakeStream(JpegFile(parts));
  Recorder r(stream.get(), true);
  r.Parse();
  EXPECT_EQ(r.blocks, Expected(parts));
  // Each block also reaches ProcessEndBlock, so there is one end per part.
  EXPECT_EQ(r.ends, parts.size());
  EXPECT_TRUE(r.consistent);
  EXPECT_EQ(r.ErrorCode, ok);
  EXPECT_EQ(r.WarningCode, ok);
  EXPECT_FALSE(r.InProcess);
  EXPECT_TRUE(r.DataIsBigEndian());
  EXPECT_EQ(r.getversion(), "1.15");
}

TEST(JpegReader, EdgeCases)
{
  const std::vector<TJpegPart> sample = SampleJpegParts();
  const std::string file = JpegFile(sample);
  const std::size_t dqt = file.find("\xFF\xDB"s);
  const std::size_t sos = file.find("\xFF\xDA"s);
  // The file's last two bytes are EOI.
  const std::size_t eoi = file.size() - 2;

  // Image data of a progressive file: further tables and scans, and restart
  // markers, all inside one data block.
  std::vector<TJpegPart> progressive = sample;
  // The data holds a restart marker, a whole DHT and SOS segment, and a stuffed FF 00. The search
  // stops only at FF D9, so none of them ends the block.
  progressive[7].data = "\x01\x02\xFF\xD0\x03"s + JpegPartBytes({JPEG_ID_DHT, "\x10\x01"s + std::string(16, '\0')}) +
                        JpegPartBytes({JPEG_ID_SOS, "\x01\x01\x00\x01\x3F\x00"s}) + "\x04\xFF\x00\x05"s;
  // A stand-alone TEM and a restart marker between segments.
  std::vector<TJpegPart> standalone = sample;
  // TEM and a restart marker have no length field, so each is delivered right after SOI with
  // datasize 0.
  standalone.insert(standalone.begin() + 1, {{JPEG_ID_TEM, ""}, {JPEG_ID_rst3, ""}});
  // Image data ending in fill bytes before EOI: they belong to the data.
  std::vector<TJpegPart> fillInData = sample;
  // The search stops at the first FF D9 pair. Here that pair is the EOI itself, so both fill bytes
  // stay in the data: the size is the bytes counted up to D9 minus one.
  fillInData[7].data += "\xFF\xFF"s;
  // Marker 0 with a length field of 4 gives two data bytes, delivered after SOI despite the error.
  std::vector<TDelivered> markerZero = Expected(SampleUpTo(1));
  markerZero.push_back({"", 0, 2, "\xAB\xCD"s});
  std::vector<TDelivered> noFF = Expected(SampleUpTo(1));
  noFF.push_back({"", JPEG_ID_APP1, 2, "\xAB\xCD"s});

  struct Case {
    const char *name;
    std::string bytes;
    std::vector<TDelivered> blocks;
    int32_t errorCode, warningCode;
    bool goOnAfterErrors = true;
    std::size_t interruptAt = 0;
  };
  // Index 7 of the sample is the image data. Cutting inside it, or before EOI, fails the search,
  // so the scan's segment is not delivered and only the six parts before it are. A cut 20 bytes
  // after DQT's marker raises BlockInvalidSize as a warning, then as fatal. A malformed marker is
  // delivered when the client answers its error with go-on, then Parse stops because ErrorCode is
  // set. When the client stops at errors, the malformed marker is not delivered. Without SOS, the
  // walk ends quietly with the stream.
  const Case cases[] = {
      {"fill bytes before a marker", file.substr(0, dqt) + "\xFF\xFF\xFF"s + file.substr(dqt), Expected(sample), ok,
       ok},
      {"ten bytes after EOI", file + "0123456789", Expected(sample), ok, BlockExtraData},
      {"cut inside the image data", file.substr(0, eoi - 3), Expected(SampleUpTo(6)), BlockInvalidFile, ok},
      {"EOI missing after the image data", file.substr(0, eoi), Expected(SampleUpTo(6)), BlockInvalidFile, ok},
      {"progressive image data", JpegFile(progressive), Expected(progressive), ok, ok},
      {"stand-alone markers", JpegFile(standalone), Expected(standalone), ok, ok},
      {"fill bytes at the end of the image data", JpegFile(fillInData), Expected(fillInData), ok, ok},
      {"segment data past the end", file.substr(0, dqt + 20), Expected(SampleUpTo(3)), BlockInvalidSize,
       BlockInvalidSize},
      {"marker 0: delivered, then the end", file.substr(0, 2) + "\xFF\x00\x00\x04\xAB\xCD"s + file.substr(2),
       markerZero, BlockInvalidFile, ok},
      {"marker without FF: delivered, then the end", file.substr(0, 2) + "\xE1\x00\x04\xAB\xCD"s + file.substr(2),
       noFF, BlockInvalidFile, ok},
      {"marker 0, client stops at errors", file.substr(0, 2) + "\xFF\x00\x00\x04\xAB\xCD"s + file.substr(2),
       Expected(SampleUpTo(1)), BlockInvalidFile, ok, false},
      {"headers without image data or EOI", file.substr(0, sos), Expected(SampleUpTo(6)), ok, ok},
      {"client interrupts", file, Expected(SampleUpTo(3)), ok, ok, true, 3},
      {"client interrupts at the image data", file, Expected(SampleUpTo(8)), ok, ok, true, 8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = MakeStream(c.bytes);
    Recorder r(stream.get(), false);
    // With interruptAt 3 and 8, exactly 3 and 8 blocks are recorded, the eighth being the image
    // data.
    r.goOnAfterErrors = c.goOnAfterErrors;
    r.interruptAt = c.interruptAt;
    r.Parse();
    EXPECT_EQ(r.blocks, c.blocks);
    EXPECT_TRUE(r.consistent);
    EXPECT_EQ(r.ErrorCode, c.errorCode);
    EXPECT_EQ(r.WarningCode, c.warningCode);
    // StreamHolds raises BlockIOError before any read past the end, so even cut files leave the
    // stream at stOk.
    EXPECT_EQ(stream->Status, stOk);
  }
}

// The image data ends at the first FF D9 after the scan's segment, wherever
// the pieces the search reads in divide it (4096 bytes each).
TEST(JpegReader, ImageDataEndsAtTheFirstEOIWhereverItFalls)
{
  struct Case {
    const char *name;
    std::string data;
  };
  // The search reads 4096-byte pieces from the end of the scan's segment. With 4095 bytes, EOI's
  // FF is last in the first piece and D9 first in the next, which the carried FF flag catches.
  // With 4094 bytes, both fall in the first piece. With 4094 + FF, the fill byte stays in the data
  // and D9 starts the next piece. In the last case, an FF ending a piece is followed by FF, not
  // D9, so the search goes on.
  const Case cases[] = {
      {"EOI in the first piece", "\x01\xFF\x00\x02"s},
      {"FF the last byte of a piece", std::string(4095, 'x')},
      {"D9 the last byte of a piece", std::string(4094, 'x')},
      {"fill byte before an EOI split between pieces", std::string(4094, 'x') + "\xFF"s},
      {"stuffed bytes and markers across pieces", std::string(4093, '\xFF') + "\x00\xD0\xFF\xFF\x00"s + std::string(5000, '\xFF')},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Every case keeps the sample and replaces only the image data.
    std::vector<TJpegPart> parts = SampleJpegParts();
    for (TJpegPart &p : parts)
      if (p.marker == JPEG_ID_DATA)
        p.data = c.data;
    auto stream = MakeStream(JpegFile(parts));
    Recorder r(stream.get(), true);
    r.Parse();
    EXPECT_EQ(r.blocks, Expected(parts));
    EXPECT_EQ(r.ErrorCode, ok);
    EXPECT_EQ(r.WarningCode, ok);
  }
}

TEST(JpegReader, ErrorsNameTheMarker)
{
  const std::string file = JpegFile(SampleJpegParts());
  struct Case {
    const char *name;
    std::string bytes;
    uint16_t severity;
    int32_t code;
    const char *related;
  };
  // The last error names the marker: "FF" plus the marker for a malformed one, the marker alone
  // for extra data and size faults. A length field of 16 asks for 14 bytes where 3 remain; a
  // length field of 1 is below the 2 bytes it counts.
  const Case cases[] = {
      {"marker 0", "\xFF\xD8\xFF\x00\x00\x02"s, SEVERITY_ERROR, BlockInvalidFile, "FF00"},
      {"marker without FF", "\xFF\xD8\xE1\x00\x02"s, SEVERITY_ERROR, BlockInvalidFile, "FFE1"},
      {"bytes after EOI", file + "x", SEVERITY_WARNING, BlockExtraData, "D9"},
      {"segment past the end", "\xFF\xD8\xFF\xFE\x00\x10" "abc"s, SEVERITY_FATAL_ERROR, BlockInvalidSize, "FE"},
      {"length field of 1", "\xFF\xD8\xFF\xC4\x00\x01" "abc"s, SEVERITY_FATAL_ERROR, BlockInvalidSize, "C4"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = MakeStream(c.bytes);
    Recorder r(stream.get(), false);
    r.Parse();
    ASSERT_FALSE(r.errors.empty());
    EXPECT_EQ(r.errors.back().severity, c.severity);
    EXPECT_EQ(r.errors.back().code, c.code);
    EXPECT_EQ(r.errors.back().relatedData, c.related);
  }
}

// A client that reads part of each segment, in both callbacks, does not
// change where the walk goes next: the image data starts where the scan's
// segment ends.
TEST(JpegReader, TheWalkDoesNotDependOnWhatTheClientReads)
{
  const std::vector<TJpegPart> parts = SampleJpegParts();
  auto stream = MakeStream(JpegFile(parts));
  Recorder r(stream.get(), false);
  r.readData = false;
  r.Parse();
  // Data is not compared, since the client reads only part of it. Markers and sizes still match
  // because the next position comes from the length field, not from where the client left the
  // stream.
  ASSERT_EQ(r.blocks.size(), parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(r.blocks[i].idint, parts[i].marker);
    EXPECT_EQ(r.blocks[i].datasize, static_cast<int64_t>(parts[i].data.size()));
  }
  EXPECT_EQ(r.ErrorCode, ok);
}

TEST(JpegReader, IdentifiesByTheStartAndTheEnd)
{
  const std::string file = JpegFile(SampleJpegParts());
  // SOI followed straight by DQT. With no APPn or JPG0 marker next, only FF D9 at the end can
  // identify it.
  const std::string dqtFirst = "\xFF\xD8"s + file.substr(file.find("\xFF\xDB"s));
  struct Case {
    const char *name;
    std::string bytes;
    int64_t start;
    bool jpeg;
  };
  // "prefix" is 6 bytes, and the reader, built at start, looks there. For APP15 without FF, the
  // third byte is 0, so no APPn is seen, and the file does not end in FF D9. The PNG header ends
  // in FF D9 but fails at its start.
  const Case cases[] = {
      {"SOI and APP0", file, 0, true},
      {"SOI and APP0 after other bytes", "prefix" + file, 6, true},
      {"SOI and JPG0", "\xFF\xD8\xFF\xF0"s, 0, true},
      {"SOI, DQT, ending with EOI", dqtFirst, 0, true},
      {"SOI, DQT, no EOI", dqtFirst.substr(0, dqtFirst.size() - 1), 0, false},
      {"SOI and APP15 marker without FF", "\xFF\xD8\x00\xEF"s, 0, false},
      {"SOI alone", "\xFF\xD8"s, 0, false},
      {"SOI and EOI", "\xFF\xD8\xFF\xD9"s, 0, true},
      {"one byte", "\xFF"s, 0, false},
      {"empty", "", 0, false},
      {"a PNG file", "\x89PNG\r\n\x1A\n\xFF\xD9"s, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = MakeStream(c.bytes);
    stream->Seek(c.start);
    TJPEGReader r(stream.get(), false);
    // Moved after construction, to a position the call must restore.
    stream->Seek(c.bytes.size() / 2);
    EXPECT_EQ(r.IdentifyStream(), c.jpeg);
    EXPECT_EQ(stream->GetPos(), static_cast<int64_t>(c.bytes.size() / 2));
    EXPECT_EQ(r.ErrorCode, ok);
  }
  // Without a stream, identification fails and ErrorCode becomes BlockInvalidStream.
  TJPEGReader none(nullptr, false);
  EXPECT_FALSE(none.IdentifyStream());
  EXPECT_EQ(none.ErrorCode, BlockInvalidStream);
}

// Hostile variants: each walk ends at once with an error, delivers no block
// beyond the stream, and leaves the stream usable.
TEST(JpegReader, HostileFilesEndWithAnError)
{
  const std::string file = JpegFile(SampleJpegParts());
  const std::size_t dqt = file.find("\xFF\xDB"s);
  // Replaces the two length bytes right after DQT's FF DB marker.
  auto withLength = [&](uint16_t length) { return file.substr(0, dqt + 2) + BigEndian16(length) + file.substr(dqt + 4); };
  struct Case {
    const char *name;
    std::string bytes;
    int32_t errorCode;
  };
  // Lengths 0 and 1 are below the 2 bytes the field counts; 0xFFFF asks for 65533 data bytes, more
  // than remain. A cut inside a length field, a cut right after an FF, or fill bytes that never
  // reach a marker fail in StreamHolds with BlockIOError. A stream with no FF D9 after the scan's
  // segment fails the search with BlockInvalidFile.
  const Case cases[] = {
      {"segment length 0", withLength(0), BlockInvalidSize},
      {"segment length 1", withLength(1), BlockInvalidSize},
      {"segment length 0xFFFF", withLength(0xFFFF), BlockInvalidSize},
      {"EOI missing", file.substr(0, file.size() - 2), BlockInvalidFile},
      {"scan without any data", file.substr(0, file.find("\xFF\xDA"s) + 10), BlockInvalidFile},
      {"cut inside a length field", file.substr(0, dqt + 3), BlockIOError},
      {"cut after FF", file.substr(0, dqt + 1), BlockIOError},
      {"only fill bytes", std::string(5000, '\xFF'), BlockIOError},
      // The odd marker's segment is read all the same; its length is past the end.
      {"no marker at the start", "JFIF" + file, BlockInvalidSize},
      {"empty", "", BlockIOError},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = MakeStream(c.bytes);
    Recorder r(stream.get(), false);
    r.Parse();
    EXPECT_EQ(r.ErrorCode, c.errorCode);
    // Each step of the walk moves forward by at least a byte, which bounds the count.
    EXPECT_LE(r.blocks.size(), c.bytes.size());
    EXPECT_TRUE(r.consistent);
    EXPECT_EQ(stream->Status, stOk);
  }
}

// ---- Files made by ImageMagick, when it is installed ----

TEST(JpegReader, ReadsFilesMadeByImageMagick)
{
  // A comment segment, an interlaced file, and a restart interval of 1, which puts restart markers
  // throughout the image data.
  const std::string cases[] = {
      "-size 40x30 gradient:red-blue -comment 'A comment' -quality 80",
      "-seed 7 -size 64x48 plasma:fractal -interlace Plane",
      "-size 33x17 xc:gray40 -colorspace Gray -define jpeg:restart-interval=1",
  };
  for (const std::string &args : cases) {
    SCOPED_TRACE(args);
    const std::string bytes = Convert(args, "made.jpg");
    // An empty result means convert did not run; GTEST_SKIP ends the whole test at that case.
    if (bytes.empty())
      GTEST_SKIP() << "ImageMagick's convert is not available";
    auto stream = MakeStream(bytes);
    Recorder r(stream.get(), true);
    r.Parse();
    EXPECT_EQ(r.ErrorCode, ok);
    EXPECT_EQ(r.WarningCode, ok);
    EXPECT_TRUE(r.consistent);
    ASSERT_GE(r.blocks.size(), 3u);
    EXPECT_EQ(r.blocks.front().idint, JPEG_ID_SOI);
    EXPECT_EQ(r.blocks.back().idint, JPEG_ID_EOI);
    EXPECT_EQ(r.blocks[r.blocks.size() - 2].idint, JPEG_ID_DATA);
    // The blocks are the whole file: written out again, they give it back.
    std::vector<TJpegPart> parts;
    for (const TDelivered &d : r.blocks)
      parts.push_back({static_cast<uint8_t>(d.idint), d.data});
    // The rebuilt file equals the original only if the blocks cover every byte in order, with no
    // fill bytes between segments.
    EXPECT_EQ(JpegFile(parts), bytes);
  }
}

}  // namespace
}  // namespace qiv
