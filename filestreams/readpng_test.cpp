/*
 * Tests TPNGReader on files built from sample chunks, on damaged and hostile variants of them, and
 * on files made by ImageMagick's convert when it is installed. Each test wraps the bytes in a
 * memory stream, hands it to a Recorder (TRecorder over TPNGReader), calls Parse, and compares the
 * recorded blocks and the final ErrorCode and WarningCode with what the reader's walk should give.
 * The recorder's goOnAfterErrors, interruptAt and readData fields are set per case before Parse to
 * vary the client's answers. Expected gives the blocks a well-formed list of chunks should yield,
 * and WithChunk splices raw bytes in place of one sample chunk.
 */
#include "filestreams/readpng.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/imagefixtures.h"
#include "filestreams/pngutils.h"

namespace qiv {
namespace {

using namespace imagefixtures;
using readpng::TPNGReader;
using Recorder = TRecorder<TPNGReader>;

// Each chunk becomes one block with idint 0 and datasize equal to its data length, as
// ReadChunkHeader sets it; the CRC stays out of the recorded data.
std::vector<TDelivered> Expected(const std::vector<TPngChunk> &chunks)
{
  std::vector<TDelivered> blocks;
  for (const TPngChunk &c : chunks)
    blocks.push_back({c.type, 0, static_cast<int64_t>(c.data.size()), c.data});
  return blocks;
}

TEST(PngReader, DeliversEveryChunkWithItsData)
{
  const std::vector<TPngChunk> chunks = SamplePngChunks();
  auto stream = MakeStream(PngFile(chunks));
  Recorder r(stream.get(), true);
  r.Parse();
  EXPECT_EQ(r.blocks, Expected(chunks));
  EXPECT_EQ(r.blocks.front().idstr, "IHDR");
  EXPECT_EQ(r.blocks.front().datasize, 13);
  // One end per chunk: Deliver calls ProcessEndBlock for each chunk that the client did not
  // interrupt at ProcessStartBlock.
  EXPECT_EQ(r.ends, chunks.size());
  EXPECT_TRUE(r.consistent);
  EXPECT_EQ(r.ErrorCode, ok);
  EXPECT_EQ(r.WarningCode, ok);
  EXPECT_FALSE(r.InProcess);
  EXPECT_TRUE(r.DataIsBigEndian());
  // The constructor sets RevisionStr to a revision keyword holding 1.16, which getversion is
  // expected to yield.
  EXPECT_EQ(r.getversion(), "1.16");
}

// The sample file with the bytes of chunk `index` replaced by `chunk`.
std::string WithChunk(std::size_t index, const std::string &chunk)
{
  std::vector<TPngChunk> chunks = SamplePngChunks();
  std::string file(PNG_SIGNATURE);
  for (std::size_t i = 0; i < chunks.size(); ++i)
    file += i == index ? chunk : PngChunkBytes(chunks[i]);
  return file;
}

TEST(PngReader, EdgeCases)
{
  const std::vector<TPngChunk> sample = SamplePngChunks();
  const std::string file = PngFile(sample);
  std::string badCrc = PngChunkBytes(sample[1]);
  // Flipping the low bit of the last byte changes only the stored CRC, so CheckCrc fails for chunk
  // 1 while its length and type stay valid.
  badCrc.back() ^= 0x01;
  const std::vector<TDelivered> all = Expected(sample);
  const std::vector<TDelivered> firstOne(all.begin(), all.begin() + 1);
  const std::vector<TDelivered> firstTwo(all.begin(), all.begin() + 2);
  const std::vector<TDelivered> firstThree(all.begin(), all.begin() + 3);
  std::vector<TDelivered> withTrailer = all;
  // A chunk after IEND is still delivered, because Parse walks until BlockRemaining reaches 0
  // rather than stopping at IEND.
  withTrailer.push_back({"tEXt", 0, 3, std::string("a\0b", 3)});
  std::vector<TDelivered> badType = firstThree;
  // zT1t holds a digit, so ChunkTypeToString reports a nonzero code; when the client goes on, the
  // chunk is delivered, and the walk then ends because ErrorCode is no longer ok.
  badType.push_back({"zT1t", 0, static_cast<int64_t>(sample[3].data.size()), sample[3].data});
  // Chunks whose CRC is checked over more than one read: one of several
  // reads, and one whose stored CRC begins two bytes before a read ends.
  const TPngChunk large{"tEXt", std::string(200000, 'x')};
  // Type plus data is 4 + 65530 = 65534 bytes, so CheckCrc's first 65536-byte read holds all of it
  // plus the stored CRC's first two bytes, and the second read of 2 bytes sums nothing and
  // supplies the last two.
  const TPngChunk across{"zTXt", std::string(65536 - 4 - 2, 'y')};
  // A fromEnd of 1 flips the CRC's last byte and a fromEnd of 4 flips its first, since the CRC is
  // the chunk's final four bytes.
  auto wrongCrc = [](const TPngChunk &chunk, std::size_t fromEnd) {
    std::string bytes = PngChunkBytes(chunk);
    bytes[bytes.size() - fromEnd] ^= 0x01;
    return bytes;
  };
  // The expected blocks when the sample's chunk 1 is replaced by chunk.
  auto withSecond = [&](const TPngChunk &chunk) {
    std::vector<TDelivered> blocks = all;
    blocks[1] = {chunk.type, 0, static_cast<int64_t>(chunk.data.size()), chunk.data};
    return blocks;
  };

  struct Case {
    const char *name;
    std::string bytes;
    std::vector<TDelivered> blocks;
    int32_t errorCode, warningCode;
    bool goOnAfterErrors = true;
    // Cases that leave this at 0 expect every block; the client-interrupts case sets 2 and expects
    // only the first two.
    std::size_t interruptAt = 0;
  };
  // The 1000 length exceeds the bytes left, so ReadChunkHeader raises fatal BlockInvalidSize
  // before delivery. With only the signature, or three bytes after IEND, StreamHolds finds no room
  // for a length and raises BlockIOError. For another signature, Parse returns right after the
  // base Parse, because ErrorCode is already set. For the large chunk, 200004 covered bytes take
  // four reads: 3 × 65536 bytes, then 3400.
  const Case cases[] = {
      {"wrong CRC: delivered, a warning", WithChunk(1, badCrc), all, ok, BlockCorrupt},
      {"wrong CRC, client stops at warnings", WithChunk(1, badCrc), firstOne, ok, BlockCorrupt, false},
      {"length past the end", WithChunk(2, BigEndian32(1000) + "iTXt" + sample[2].data), firstTwo,
       BlockInvalidSize, ok},
      {"a chunk after IEND", file + PngChunkBytes({"tEXt", std::string("a\0b", 3)}), withTrailer, ok, ok},
      {"type with a digit: delivered, then the end", WithChunk(3, PngChunkBytes({"zT1t", sample[3].data})),
       badType, BlockInvalidId, ok},
      {"type with a digit, client stops at errors", WithChunk(3, PngChunkBytes({"zT1t", sample[3].data})),
       firstThree, BlockInvalidId, ok, false},
      {"signature only", std::string(PNG_SIGNATURE), {}, BlockIOError, ok},
      {"three bytes after IEND", file + "abc", all, BlockIOError, ok},
      {"other signature", "\x89PNX" + file.substr(4), {}, BlockInvalidFile, ok},
      {"client interrupts", file, firstTwo, ok, ok, true, 2},
      {"a large chunk", WithChunk(1, PngChunkBytes(large)), withSecond(large), ok, ok},
      {"a large chunk with a wrong CRC", WithChunk(1, wrongCrc(large, 1)), withSecond(large), ok, BlockCorrupt},
      {"a CRC across two reads", WithChunk(1, PngChunkBytes(across)), withSecond(across), ok, ok},
      {"a CRC across two reads, its first byte wrong", WithChunk(1, wrongCrc(across, 4)), withSecond(across), ok,
       BlockCorrupt},
      {"a CRC across two reads, its last byte wrong", WithChunk(1, wrongCrc(across, 1)), withSecond(across), ok,
       BlockCorrupt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = MakeStream(c.bytes);
    Recorder r(stream.get(), true);
    r.goOnAfterErrors = c.goOnAfterErrors;
    r.interruptAt = c.interruptAt;
    r.Parse();
    EXPECT_EQ(r.blocks, c.blocks);
    EXPECT_TRUE(r.consistent);
    EXPECT_EQ(r.ErrorCode, c.errorCode);
    EXPECT_EQ(r.WarningCode, c.warningCode);
    // The stream is never put into an error state, because StreamHolds and the length check
    // against BlockRemaining reject short input before any read runs past the end.
    EXPECT_EQ(stream->Status, stOk);
  }
}

// The offending type reaches Error as its related data, so the last recorded error carries "zT1t".
TEST(PngReader, BadTypeCarriesTheTypeAsRelatedData)
{
  auto stream = MakeStream(WithChunk(3, PngChunkBytes({"zT1t", "x"})));
  Recorder r(stream.get(), false);
  r.Parse();
  ASSERT_FALSE(r.errors.empty());
  EXPECT_EQ(r.errors.back().code, BlockInvalidId);
  EXPECT_EQ(r.errors.back().severity, SEVERITY_ERROR);
  EXPECT_EQ(r.errors.back().relatedData, "zT1t");
}

// When the client reads nothing, Parse still finds each next chunk, because it seeks to
// OldPosition + datasize + CRC_SIZE instead of relying on where the client left the stream.
TEST(PngReader, TheWalkDoesNotDependOnWhatTheClientReads)
{
  const std::vector<TPngChunk> chunks = SamplePngChunks();
  auto stream = MakeStream(PngFile(chunks));
  Recorder r(stream.get(), true);
  r.readData = false;
  r.Parse();
  ASSERT_EQ(r.blocks.size(), chunks.size());
  for (std::size_t i = 0; i < chunks.size(); ++i)
    EXPECT_EQ(r.blocks[i].idstr, chunks[i].type);
  EXPECT_EQ(r.ErrorCode, ok);
}

// Only exactly four ASCII letters give code 0; a five-byte id comes back cut to its first four
// bytes with code -1, and a space, a NUL, a digit or a non-ASCII byte each give -1. The code
// starts at 99 to show it is always written.
TEST(PngReader, ChunkTypeToString)
{
  struct Case {
    std::string id, text;
    int code;
  };
  const Case cases[] = {
      {"IHDR", "IHDR", 0}, {"tEXt", "tEXt", 0},  {"zT1t", "zT1t", -1}, {"IHD", "IHD", -1},
      {"IHDRX", "IHDR", -1}, {"", "", -1},     {"IH R", "IH R", -1}, {std::string("IH\0R", 4), std::string("IH\0R", 4), -1},
      {"\xC4HDR", "\xC4HDR", -1},
  };
  for (const Case &c : cases) {
    int code = 99;
    EXPECT_EQ(pngutils::ChunkTypeToString(c.id, code), c.text);
    EXPECT_EQ(code, c.code) << c.id;
  }
}

TEST(PngReader, IdentifiesTheSignatureAtTheStartingPosition)
{
  const std::string png = PngFile(SamplePngChunks());
  struct Case {
    const char *name;
    std::string bytes;
    int64_t start;
    bool png;
  };
  const Case cases[] = {
      {"a PNG file", png, 0, true},
      {"a PNG file after other bytes", "prefix" + png, 6, true},
      {"seven bytes of a signature", png.substr(0, 7), 0, false},
      {"empty", "", 0, false},
      {"a JPEG file", "\xFF\xD8\xFF\xE0 some more bytes", 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = MakeStream(c.bytes);
    stream->Seek(c.start);
    // The reader is made with the stream at c.start (6 for the prefixed file) and the stream is
    // then moved to the middle; IdentifyStream must check the bytes at the construction position
    // and restore the middle position without raising an error.
    TPNGReader r(stream.get(), false);
    stream->Seek(c.bytes.size() / 2);
    EXPECT_EQ(r.IdentifyStream(), c.png);
    EXPECT_EQ(stream->GetPos(), static_cast<int64_t>(c.bytes.size() / 2));
    EXPECT_EQ(r.ErrorCode, ok);
  }
  // Without a stream, the base IdentifyStream is expected to set BlockInvalidStream, and
  // TPNGReader returns false before any seek.
  TPNGReader none(nullptr, false);
  EXPECT_FALSE(none.IdentifyStream());
  EXPECT_EQ(none.ErrorCode, BlockInvalidStream);
}

// Hostile variants: each walk ends at once with an error, delivers no block
// beyond the stream, and leaves the stream usable.
TEST(PngReader, HostileFilesEndWithAnError)
{
  const std::vector<TPngChunk> sample = SamplePngChunks();
  const std::string file = PngFile(sample);
  // The offset of IDAT's length field, four bytes before its type.
  const std::size_t idat = file.find("IDAT") - 4;
  auto withLength = [&](uint32_t length) { return file.substr(0, idat) + BigEndian32(length) + file.substr(idat + 4); };
  struct Case {
    const char *name;
    std::string bytes;
    int32_t errorCode;
  };
  // 0xFFFFFFF4 plus 12 bytes of length, type and CRC is 2^32, yet the 64-bit comparison against
  // BlockRemaining − 8 rejects it with no wraparound. file.size() − idat − 12 is the longest
  // length that still fits, so one more fails. A truncated CRC fails on IEND's length 0, and only
  // 2 bytes left for a length fail at StreamHolds.
  const Case cases[] = {
      {"length 0xFFFFFFF4", withLength(0xFFFFFFF4), BlockInvalidSize},
      {"length 0xFFFFFFFF", withLength(0xFFFFFFFF), BlockInvalidSize},
      {"length 0x7FFFFFFF", withLength(0x7FFFFFFF), BlockInvalidSize},
      {"length one past the CRC", withLength(static_cast<uint32_t>(file.size() - idat - 12 + 1)),
       BlockInvalidSize},
      {"cut inside a chunk's data", file.substr(0, idat + 10), BlockInvalidSize},
      {"cut inside a CRC", file.substr(0, file.size() - 2), BlockInvalidSize},
      {"cut inside a length", file.substr(0, idat + 2), BlockIOError},
      {"cut inside the signature", file.substr(0, 5), BlockIOError},
      {"empty", "", BlockIOError},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = MakeStream(c.bytes);
    Recorder r(stream.get(), false);
    r.Parse();
    EXPECT_EQ(r.ErrorCode, c.errorCode);
    // A stream of n bytes can hold at most n / 12 whole chunks, so more blocks would mean that one
    // was delivered from beyond the stream.
    EXPECT_LE(r.blocks.size(), c.bytes.size() / 12);
    EXPECT_TRUE(r.consistent);
    EXPECT_EQ(stream->Status, stOk);
  }
}

// ---- Files made by ImageMagick, when it is installed ----

TEST(PngReader, ReadsFilesMadeByImageMagick)
{
  // A gradient with comment and title text, a 16-bit interlaced gray image, and a two-colour
  // palette image.
  const std::string cases[] = {
      "-size 40x30 gradient:red-blue -set comment 'A comment' -set Title 'A title'",
      "-size 17x5 xc:gray50 -depth 16 -interlace PNG",
      "-size 8x8 pattern:checkerboard -colors 2 -type Palette",
  };
  for (const std::string &args : cases) {
    SCOPED_TRACE(args);
    const std::string bytes = Convert(args, "made.png");
    // Empty output is taken to mean convert is unavailable; GTEST_SKIP then ends the whole test,
    // including any remaining cases.
    if (bytes.empty())
      GTEST_SKIP() << "ImageMagick's convert is not available";
    auto stream = MakeStream(bytes);
    Recorder r(stream.get(), true);
    r.Parse();
    EXPECT_EQ(r.ErrorCode, ok);
    EXPECT_EQ(r.WarningCode, ok);
    EXPECT_TRUE(r.consistent);
    // Besides IHDR and IEND, at least one more chunk is required.
    ASSERT_GE(r.blocks.size(), 3u);
    EXPECT_EQ(r.blocks.front().idstr, "IHDR");
    EXPECT_EQ(r.blocks.back().idstr, "IEND");
    // The blocks are the whole file: written out again, they give it back.
    std::vector<TPngChunk> chunks;
    for (const TDelivered &d : r.blocks)
      chunks.push_back({d.idstr, d.data});
    EXPECT_EQ(PngFile(chunks), bytes);
  }
}

}  // namespace
}  // namespace qiv
