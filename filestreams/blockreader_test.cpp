/*
 * Exercises TBlockReader on small in-memory streams of counting bytes, so every byte equals its
 * own absolute offset and any value read back shows where it came from. TestReader records each
 * handleError call and returns a chosen answer. OpenBlock positions the stream and calls
 * ProcessStart to open a data region; after that, positions, reads and seeks are relative to that
 * region until ProcessEnd closes it. The tests check how Error sorts codes by severity and how
 * reads and seeks are bounded by the innermost region. They also check how nested regions restore
 * their parent, and how a minimal walker built on ProcessStart, ProcessStartBlock and ProcessEnd
 * stops on bad input.
 */
#include "filestreams/blockreader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/objects.h"

namespace qiv {
namespace {

// A memory stream holding bytes, positioned at 0.
std::unique_ptr<TMemoryStream> MakeStream(const std::vector<uint8_t> &bytes)
{
  auto s = std::make_unique<TMemoryStream>(0, 0);
  s->Write(bytes.data(), bytes.size());
  // Rewinds so the reader under test starts at the first byte rather than after the written data.
  s->Seek(0);
  return s;
}

// Bytes 0, 1, 2, ... n-1.
std::vector<uint8_t> Counting(std::size_t n)
{
  std::vector<uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i)
    v[i] = static_cast<uint8_t>(i);
  return v;
}

// A client that records what reaches handleError and answers as told.
class TestReader : public TBlockReader {
public:
  TestReader(TStream *s, bool checksig, bool identifies = false)
      : TBlockReader(s, checksig), identifies_(identifies)
  {
  }
  // Every error and warning reaches here. The recorded copies let a test count calls. The returned
  // answer becomes Error's result, except for fatal severity, whose result the tests expect to be
  // false regardless.
  bool handleError(const TErrorInfo &info) override
  {
    seen.push_back(info);
    return answer;
  }
  // Runs the base check first, which raises BlockInvalidStream when there is no stream, then
  // reports the configured result so Parse's signature handling can be driven both ways.
  bool IdentifyStream() override
  {
    TBlockReader::IdentifyStream();
    return identifies_;
  }
  bool answer = true;
  std::vector<TErrorInfo> seen;

private:
  bool identifies_;
};

// Opens a block whose data starts at absolute position start and holds size bytes.
void OpenBlock(TBlockReader &r, int64_t start, int64_t size)
{
  // ProcessStart takes the current stream position as the region's start, so the seek must come
  // first; start 4 with size 8 covers absolute bytes 4 to 11.
  r.Stream->Seek(start);
  TBlockHeader h;
  h.datasize = size;
  r.ProcessStart(h);
}

TEST(BlockReader, ErrorsAreRecordedBySeverity)
{
  struct Step {
    uint16_t severity;
    int32_t code;
    const char *related;
  };
  struct Case {
    const char *name;
    bool answer;  // what handleError says
    std::vector<Step> steps;
    bool lastResult;
    int32_t errorCode, warningCode;
  };
  // Each case passes its steps to Error in order. A warning only sets WarningCode and an error or
  // fatal error only sets ErrorCode, with the last call winning in each. A fatal call returns
  // false although handleError answers true, and a later non-fatal error overwrites a fatal code
  // and returns true.
  const Case cases[] = {
      {"warning goes on", true, {{SEVERITY_WARNING, BlockCorrupt, "0270"}}, true, ok, BlockCorrupt},
      {"warning refused", false, {{SEVERITY_WARNING, BlockCorrupt, ""}}, false, ok, BlockCorrupt},
      {"error goes on", true, {{SEVERITY_ERROR, BlockInvalidId, "ab\x01"}}, true, BlockInvalidId, ok},
      {"error refused", false, {{SEVERITY_ERROR, BlockInvalidId, ""}}, false, BlockInvalidId, ok},
      {"fatal never goes on", true, {{SEVERITY_FATAL_ERROR, BlockInvalidSize, ""}}, false, BlockInvalidSize, ok},
      {"warning then error keeps both", true,
       {{SEVERITY_WARNING, BlockExtraData, "w"}, {SEVERITY_ERROR, Unsupported, "e"}}, true, Unsupported,
       BlockExtraData},
      {"error then warning keeps both", true,
       {{SEVERITY_ERROR, Unsupported, "e"}, {SEVERITY_WARNING, BlockExtraData, "w"}}, true, Unsupported,
       BlockExtraData},
      {"later error replaces earlier", true,
       {{SEVERITY_FATAL_ERROR, BlockCorrupt, ""}, {SEVERITY_ERROR, BlockReservedId, "x"}}, true, BlockReservedId,
       ok},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto s = MakeStream(Counting(16));
    TestReader r(s.get(), false);
    r.answer = c.answer;
    OpenBlock(r, 4, 8);
    r.StreamSeek(3);  // absolute position 7
    bool result = false;
    for (const Step &st : c.steps)
      result = r.Error(st.severity, st.code, st.related);
    EXPECT_EQ(result, c.lastResult);
    EXPECT_EQ(r.ErrorCode, c.errorCode);
    EXPECT_EQ(r.WarningCode, c.warningCode);
    const Step &last = c.steps.back();
    EXPECT_EQ(r.ErrorData.severity, last.severity);
    EXPECT_EQ(r.ErrorData.code, last.code);
    EXPECT_EQ(r.ErrorData.relatedData, last.related);
    // The recorded offset is the absolute stream position, region start 4 plus relative 3, and no
    // message text is filled in.
    EXPECT_EQ(r.ErrorData.byteOffset, 7);
    EXPECT_EQ(r.ErrorData.message, "");
    // Each Error call, of any severity, reaches handleError exactly once.
    ASSERT_EQ(r.seen.size(), c.steps.size());
    EXPECT_EQ(r.seen.back().code, last.code);
  }
}

TEST(BlockReader, ReadsAndSeeksStayInsideTheBlock)
{
  // A 32-byte stream of counting bytes; the block's data is bytes 8 to 17.
  enum Op { Read, Seek, ShortBig, ShortLittle, LongBig, LongLittle, Byte };
  constexpr uint64_t none = ~uint64_t{0};  // no value to compare
  struct Case {
    const char *name;
    bool inBlock;
    int64_t start;  // position before the operation (relative inside the block)
    Op op;
    int64_t arg;    // byte count or seek target
    int32_t error;
    int64_t posAfter;
    uint64_t value;  // numeric result, or the first byte read (0 after a refused read)
  };
  // Values come from the counting bytes: relative 6 in the block at absolute 8 is byte 14, so a
  // big-endian long there reads 0x0E0F1011, and a little-endian long at relative 0 reads bytes 8
  // to 11 backwards as 0x0B0A0908. Inside the block a refused read or seek raises BlockRangeError
  // and keeps the position. Outside it, positions are absolute and running off the stream gives
  // BlockIOError with a position of -1 afterwards. A negative seek target is BlockIOError in both
  // cases.
  const Case cases[] = {
      {"whole block", true, 0, Read, 10, ok, 10, 8},
      {"read ending at the end", true, 6, Read, 4, ok, 10, 14},
      {"read one past the end", true, 6, Read, 5, BlockRangeError, 6, 0},
      {"read at the end", true, 10, Read, 1, BlockRangeError, 10, 0},
      {"empty read at the end", true, 10, Read, 0, ok, 10, none},
      {"seek to the end", true, 2, Seek, 10, ok, 10, none},
      {"seek one past the end", true, 2, Seek, 11, BlockRangeError, 2, none},
      {"seek far past the end", true, 2, Seek, std::numeric_limits<int64_t>::max(), BlockRangeError, 2, none},
      {"negative seek", true, 2, Seek, -1, BlockIOError, 2, none},
      {"long big at the last four", true, 6, LongBig, 0, ok, 10, 0x0E0F1011},
      {"long little", true, 0, LongLittle, 0, ok, 4, 0x0B0A0908},
      {"long one byte short", true, 7, LongBig, 0, BlockRangeError, 7, 0},
      {"short little at the last two", true, 8, ShortLittle, 0, ok, 10, 0x1110},
      {"short big", true, 0, ShortBig, 0, ok, 2, 0x0809},
      {"short one byte short", true, 9, ShortBig, 0, BlockRangeError, 9, 0},
      {"last byte", true, 9, Byte, 0, ok, 10, 17},
      {"byte at the end", true, 10, Byte, 0, BlockRangeError, 10, 0},
      {"outside: absolute read", false, 20, Read, 12, ok, 32, 20},
      {"outside: read past the stream", false, 30, LongBig, 0, BlockIOError, -1, 0},
      {"outside: absolute seek", false, 0, Seek, 32, ok, 32, none},
      {"outside: seek past the stream", false, 0, Seek, 33, BlockIOError, -1, none},
      {"outside: negative seek", false, 5, Seek, -3, BlockIOError, 5, none},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto s = MakeStream(Counting(32));
    TestReader r(s.get(), false);
    if (c.inBlock)
      OpenBlock(r, 8, 10);
    // Inside the block this target is relative, so start 6 means absolute 14; outside it is
    // absolute.
    r.StreamSeek(c.start);
    ASSERT_EQ(r.ErrorCode, ok);
    uint64_t value = none;
    std::vector<uint8_t> buf;
    switch (c.op) {
    case Read:
      // Prefilled with 0xEE so a refused read is seen to overwrite the buffer with zeros rather
      // than leave it untouched.
      buf.assign(static_cast<std::size_t>(c.arg), 0xEE);
      r.StreamRead(buf.data(), static_cast<std::size_t>(c.arg));
      if (!buf.empty())
        value = buf[0];
      break;
    case Seek: r.StreamSeek(c.arg); break;
    case ShortBig: value = r.StreamReadShortBig(); break;
    case ShortLittle: value = r.StreamReadShortLittle(); break;
    case LongBig: value = r.StreamReadLongBig(); break;
    case LongLittle: value = r.StreamReadLongLittle(); break;
    case Byte: value = r.StreamReadByte(); break;
    }
    EXPECT_EQ(r.ErrorCode, c.error);
    if (c.error != ok) {
      // Every refusal in this table is recorded as fatal.
      EXPECT_EQ(r.ErrorData.severity, SEVERITY_FATAL_ERROR);
    }
    EXPECT_EQ(r.StreamGetPos(), c.posAfter);
    // Size reads 32 unless the stream itself has failed, after which both size and position read
    // -1.
    EXPECT_EQ(r.StreamGetSize(), s->Status == stOk ? 32 : -1);
    EXPECT_EQ(value, c.value);
    if (c.error == BlockRangeError && c.op == Read) {
      for (uint8_t b : buf)  // a refused read leaves zeros, not stream bytes
        EXPECT_EQ(b, 0);
    }
  }
}

TEST(BlockReader, UUIDTextForm)
{
  struct Case {
    bool inBlock;
    int64_t blockSize;
    int32_t error;
  };
  // Outside a block the 16 bytes after the leading pad byte are read freely; a block of exactly 16
  // bytes suffices, while 15 bytes refuses the read.
  const Case cases[] = {{false, 0, ok}, {true, 16, ok}, {true, 15, BlockRangeError}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.blockSize);
    std::vector<uint8_t> bytes = {0xAA, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                  0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    auto s = MakeStream(bytes);
    TestReader r(s.get(), false);
    if (c.inBlock)
      OpenBlock(r, 1, c.blockSize);
    else
      r.StreamSeek(1);
    // The first three groups come out byte-reversed (00 11 22 33 becomes 33221100, 44 55 becomes
    // 5544, 66 77 becomes 7766) and the last eight bytes in stream order, as upper-case hex.
    std::string uuid = r.StreamReadUUID();
    EXPECT_EQ(r.ErrorCode, c.error);
    if (c.error == ok) {
      EXPECT_EQ(uuid, "33221100-5544-7766-8899-AABBCCDDEEFF");
    }
  }
}

TEST(BlockReader, VersionFromRevisionText)
{
  // The version is the text after "$Revision:" with leading blanks, tabs and line breaks skipped,
  // ending at the next blank, line break, '$' or end of string. Text without that marker gives
  // "0.0", and "1.10" stays text rather than a number.
  const struct {
    const char *revision, *version;
  } cases[] = {
      {"$Revision: 1.10 $", "1.10"},
      {"$Revision: 1.9 $", "1.9"},
      {"$Revision:\t2.0\r\n$", "2.0"},
      {"$Revision:1.2$ x: 3$", "1.2"},
      {"$Revision: 1.4", "1.4"},
      {"Revision 1.3", "0.0"},
      {"", "0.0"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.revision);
    // getversion reads only RevisionStr, so no stream is needed.
    TestReader r(nullptr, false);
    r.RevisionStr = c.revision;
    EXPECT_EQ(r.getversion(), c.version);
  }
}

TEST(BlockReader, ConstructionAndSignatureTest)
{
  struct Case {
    const char *name;
    bool checksig, identifies;
    int32_t error;
  };
  const Case cases[] = {
      {"signature not tested", false, false, ok},
      {"signature fails", true, false, BlockInvalidFile},
      {"signature passes", true, true, ok},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto s = MakeStream(Counting(12));
    // The reader records the position at construction as InitialPos, here 5.
    s->Seek(5);
    TestReader r(s.get(), c.checksig, c.identifies);
    EXPECT_EQ(r.InitialPos, 5);
    EXPECT_EQ(r.checksignature, c.checksig);
    EXPECT_FALSE(r.InProcess);
    EXPECT_EQ(r.ErrorCode, ok);
    EXPECT_EQ(r.WarningCode, ok);
    EXPECT_EQ(r.LengthOfData, 0);
    EXPECT_EQ(r.PositionOfData, 0);
    EXPECT_TRUE(r.RevisionStr.empty());
    EXPECT_EQ(r.getversion(), "0.0");

    // Parse leaves the stream at position 0 whether or not the signature check passes. With
    // checksig set, a stream that IdentifyStream rejects ends in a fatal BlockInvalidFile.
    r.Parse();
    EXPECT_EQ(r.ErrorCode, c.error);
    EXPECT_EQ(r.StreamGetPos(), 0);
    if (c.error != ok) {
      EXPECT_EQ(r.ErrorData.severity, SEVERITY_FATAL_ERROR);
    }
  }
}

TEST(BlockReader, WithoutAStreamEveryAccessIsRefused)
{
  // With no stream, the base IdentifyStream raises a fatal BlockInvalidStream.
  TestReader r(nullptr, true);
  EXPECT_EQ(r.InitialPos, 0);
  EXPECT_FALSE(r.IdentifyStream());
  EXPECT_EQ(r.ErrorCode, BlockInvalidStream);
  EXPECT_EQ(r.ErrorData.severity, SEVERITY_FATAL_ERROR);

  TestReader q(nullptr, false);
  // A refused read zeroes the whole buffer and numeric reads return 0. Seeking and parsing the
  // same reader afterwards leave position, size and the error's byte offset all at -1.
  uint8_t buf[4] = {1, 2, 3, 4};
  q.StreamRead(buf, sizeof buf);
  EXPECT_EQ(q.ErrorCode, BlockInvalidStream);
  EXPECT_EQ(buf[0] | buf[1] | buf[2] | buf[3], 0);
  EXPECT_EQ(q.StreamReadLongBig(), 0u);
  q.StreamSeek(3);
  q.Parse();
  EXPECT_EQ(q.StreamGetPos(), -1);
  EXPECT_EQ(q.StreamGetSize(), -1);
  EXPECT_EQ(q.ErrorData.byteOffset, -1);
}

TEST(BlockReader, BlockHeaderClearsAndCarriesTaggedExtraInfo)
{
  TAttributeinformation attrs;
  attrs.str_value[0] = "item";
  TBlockHeader h;
  h.idstr = "RIFF";
  h.idint = 7;
  h.datasize = int64_t{1} << 40;
  h.extrainfo = &attrs;
  // extrainfo is a variant; the pointer alternative holds the address of attrs.
  ASSERT_NE(std::get_if<const TAttributeinformation *>(&h.extrainfo), nullptr);
  EXPECT_EQ((*std::get<const TAttributeinformation *>(h.extrainfo)).str_value[0].view(), "item");

  // InitBlockHeader resets every field, returning the variant to monostate.
  InitBlockHeader(h);
  EXPECT_TRUE(h.idstr.empty());
  EXPECT_EQ(h.idint, 0u);
  EXPECT_EQ(h.datasize, 0);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(h.extrainfo));

  // extrainfo can also carry a plain 64-bit integer.
  h.extrainfo = int64_t{5};
  EXPECT_EQ(std::get<int64_t>(h.extrainfo), 5);
}

// A minimal walker: blocks of a 4-character id, a 32-bit big-endian size and
// the data; a client that reads part of each block.
class TinyWalker : public TBlockReader {
public:
  using TBlockReader::TBlockReader;
  // Blocks are read while no error is recorded and a full 8-byte header remains. The size is
  // checked against the bytes left before ProcessStart, so no region larger than the stream is
  // opened. After ProcessEnd the position is absolute again, and the seek skips whatever the
  // client left unread.
  void Parse() override
  {
    TBlockReader::Parse();
    while (ErrorCode == ok && StreamGetSize() - StreamGetPos() >= 8) {
      TBlockHeader h;
      InitBlockHeader(h);
      char id[4];
      StreamRead(id, 4);
      h.idstr = std::string_view(id, 4);
      h.datasize = StreamReadLongBig();
      int64_t start = StreamGetPos();
      if (h.datasize > StreamGetSize() - start) {
        // Failing here, before any region opens, leaves nothing to close.
        Error(SEVERITY_FATAL_ERROR, BlockInvalidSize, h.idstr.str());
        return;
      }
      ProcessStart(h);
      // ProcessEnd runs even when the client interrupts, so every return path of Parse leaves
      // InProcess false.
      uint16_t filter = ProcessStartBlock(h);
      ProcessEnd(h);
      if (filter == FILTER_INTERRUPT)
        return;
      StreamSeek(start + h.datasize);
    }
  }
};

class TinyClient : public TinyWalker {
public:
  using TinyWalker::TinyWalker;
  // Logs the id, the first data byte if any, and the position afterwards relative to the block;
  // one byte read from "abcd" gives "abcd:5@1".
  uint16_t ProcessStartBlock(TBlockHeader &h) override
  {
    std::string seen = h.idstr.str() + ":";
    if (h.datasize >= 1)
      seen += std::to_string(StreamReadByte());
    if (h.idstr.view() == "BIG ")
      StreamReadLongBig();  // passes the end of a 2-byte block
    log.push_back(seen + "@" + std::to_string(StreamGetPos()));
    return h.idstr.view() == "STOP" ? FILTER_INTERRUPT : FILTER_ACCEPT;
  }
  std::vector<std::string> log;
};

TEST(BlockReader, WalkDeliversBoundedBlocks)
{
  // Builds an id, a 32-bit big-endian size and the data, so three data bytes give the size bytes
  // 0, 0, 0, 3.
  auto block = [](const char *id, std::vector<uint8_t> data) {
    std::vector<uint8_t> b(id, id + 4);
    uint32_t n = static_cast<uint32_t>(data.size());
    for (int shift = 24; shift >= 0; shift -= 8)
      b.push_back(static_cast<uint8_t>(n >> shift));
    b.insert(b.end(), data.begin(), data.end());
    return b;
  };
  auto join = [](std::vector<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (auto &p : parts)
      all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    std::vector<std::string> log;
    int32_t error;
  };
  // In "client passes the end", the 4-byte read fails with BlockRangeError in a 2-byte block, the
  // position stays at 1, and the recorded error stops the loop before "next". In the last case the
  // second header declares more bytes than the single one that follows, so only the first block is
  // logged.
  const Case cases[] = {
      {"three blocks", join({block("abcd", {5, 6, 7}), block("none", {}), block("last", {9})}),
       {"abcd:5@1", "none:@0", "last:9@1"}, ok},
      {"interrupt", join({block("STOP", {1, 2}), block("next", {3})}), {"STOP:1@1"}, ok},
      {"client passes the end", join({block("BIG ", {4, 4}), block("next", {3})}), {"BIG :4@1"},
       BlockRangeError},
      {"size beyond the stream", join({block("abcd", {1}), {'l', 'o', 'n', 'g', 0, 0, 1, 0, 1}}),
       {"abcd:1@1"}, BlockInvalidSize},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto s = MakeStream(c.bytes);
    TinyClient r(s.get(), false);
    r.Parse();
    EXPECT_EQ(r.log, c.log);
    EXPECT_EQ(r.ErrorCode, c.error);
    EXPECT_FALSE(r.InProcess);
  }
}

TEST(BlockReader, ExtremeBlockSizesAreRefusedWithoutOverflow)
{
  // A reader may hand on a size taken from a file before checking it; the
  // bounded primitives must still refuse cleanly instead of overflowing.
  constexpr int64_t max = std::numeric_limits<int64_t>::max();
  constexpr int64_t min = std::numeric_limits<int64_t>::min();
  enum Op { Read, Seek };
  struct Case {
    const char *name;
    int64_t datasize;
    int64_t streamPos;  // absolute position the stream is moved to directly
    Op op;
    int64_t arg;
    int32_t error;
  };
  // A region at 8 of size max ends beyond what int64 can hold, so seeking to relative max - 4 or
  // max is refused as BlockIOError rather than wrapping, while a short read near its start still
  // succeeds. A region of negative size accepts no read, and so does a stream moved before its
  // region's start.
  const Case cases[] = {
      {"seek near the end of a huge block", max, 8, Seek, max - 4, BlockIOError},
      {"seek to the end of a huge block", max, 8, Seek, max, BlockIOError},
      {"read in a huge block", max, 8, Read, 4, ok},
      {"read after the start of a negative block", min, 12, Read, 1, BlockRangeError},
      {"read before the start of the block", 4, 4, Read, 1, BlockRangeError},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto s = MakeStream(Counting(32));
    TestReader r(s.get(), false);
    OpenBlock(r, 8, c.datasize);
    // Moves the stream directly, bypassing StreamSeek, so the reader must check the real position
    // against the region.
    s->Seek(c.streamPos);
    uint8_t buf[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    if (c.op == Read)
      r.StreamRead(buf, static_cast<std::size_t>(c.arg));
    else
      r.StreamSeek(c.arg);
    EXPECT_EQ(r.ErrorCode, c.error);
    // Success advances the stream by the byte count; refusal leaves it where it was.
    EXPECT_EQ(s->GetPos(), c.error == ok ? c.streamPos + c.arg : c.streamPos);
  }
}

TEST(BlockReader, NestedRegionRestoresItsParent)
{
  auto s = MakeStream(Counting(20));
  TestReader r(s.get(), false);
  OpenBlock(r, 4, 6);
  r.StreamSeek(2);
  TBlockHeader h;
  h.datasize = 3;
  r.ProcessStart(h);  // a child from absolute 6 to 9 inside the parent 4..10
  EXPECT_EQ(r.PositionOfData, 6);
  EXPECT_EQ(r.StreamGetPos(), 0);
  // Byte 6 confirms reads start at the child's absolute start.
  EXPECT_EQ(r.StreamReadByte(), 6);
  EXPECT_EQ(r.BlockRemaining(), 2);
  // Closing the child restores the parent's start and length but keeps the stream where the child
  // left it: absolute 7, which is relative 3 in the parent, leaving 3 of its 6 bytes.
  r.ProcessEnd(h);
  EXPECT_TRUE(r.InProcess);
  EXPECT_EQ(r.PositionOfData, 4);
  EXPECT_EQ(r.LengthOfData, 6);
  EXPECT_EQ(r.StreamGetPos(), 3);
  EXPECT_EQ(r.BlockRemaining(), 3);
  r.StreamSeek(7);  // past the restored parent
  EXPECT_EQ(r.ErrorCode, BlockRangeError);
  // Closing the last region makes positions absolute again, so the unchanged position now reads 7.
  r.ProcessEnd(h);
  EXPECT_FALSE(r.InProcess);
  EXPECT_EQ(r.StreamGetPos(), 7);
}

TEST(BlockReader, ChildThatLeavesItsParentIsRefused)
{
  constexpr int64_t max = std::numeric_limits<int64_t>::max();
  struct Case {
    const char *name;
    int64_t childStart;  // absolute
    int64_t childSize;
    int32_t error;
  };
  // The parent holds absolute positions 4 to 12.
  const Case cases[] = {
      {"exactly the parent", 4, 8, ok},
      {"empty child at the parent's end", 12, 0, ok},
      {"one byte too long", 6, 7, BlockInvalidSize},
      {"starts after the parent", 13, 0, BlockInvalidSize},
      {"starts before the parent", 2, 1, BlockInvalidSize},
      {"negative size", 6, -1, BlockInvalidSize},
      {"size that would overflow", 6, max, BlockInvalidSize},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto s = MakeStream(Counting(32));
    TestReader r(s.get(), false);
    OpenBlock(r, 4, 8);
    // The child must start and end within the parent's absolute 4 to 12. An empty child at 12
    // fits, while a start of 13 or 2, a negative size or a size of max is refused.
    OpenBlock(r, c.childStart, c.childSize);
    EXPECT_EQ(r.ErrorCode, c.error);
    if (c.error != ok) {
      // Opened empty: nothing of it can be read, and closing it balances.
      EXPECT_EQ(r.LengthOfData, 0);
      EXPECT_EQ(r.BlockRemaining(), 0);
      TBlockHeader h;
      // A header with no size still closes the refused child and returns to the parent.
      r.ProcessEnd(h);
      EXPECT_EQ(r.PositionOfData, 4);
      EXPECT_EQ(r.LengthOfData, 8);
    }
  }
}

TEST(BlockReader, NestingDeeperThanTheCapIsFatal)
{
  auto s = MakeStream(Counting(8));
  TestReader r(s.get(), false);
  TBlockHeader h;
  h.datasize = 0;
  // MAX_REGION_DEPTH empty regions nest without error; the next one is a fatal
  // BlockInvalidNesting.
  for (std::size_t i = 0; i < TBlockReader::MAX_REGION_DEPTH; ++i)
    r.ProcessStart(h);
  EXPECT_EQ(r.ErrorCode, ok);
  r.ProcessStart(h);
  EXPECT_EQ(r.ErrorCode, BlockInvalidNesting);
  // Closing MAX_REGION_DEPTH + 1 times, one for each ProcessStart including the refused one,
  // leaves no region open.
  for (std::size_t i = 0; i <= TBlockReader::MAX_REGION_DEPTH; ++i)
    r.ProcessEnd(h);
  EXPECT_FALSE(r.InProcess);
}

TEST(BlockReader, BlockRemainingCountsTheInnermostRegionOrTheStream)
{
  auto s = MakeStream(Counting(20));
  TestReader r(s.get(), false);
  s->Seek(15);
  // Without a region the count is stream size minus position: 20 - 15 = 5.
  EXPECT_EQ(r.BlockRemaining(), 5);
  s->Seek(20);
  EXPECT_EQ(r.BlockRemaining(), 0);
  OpenBlock(r, 4, 6);
  EXPECT_EQ(r.BlockRemaining(), 6);
  s->Seek(12);  // moved past the block behind the reader's back
  // Region 4 to 10 with the stream at 12 gives 0 rather than a negative count.
  EXPECT_EQ(r.BlockRemaining(), 0);
  TestReader none(nullptr, false);
  // Without a stream there is nothing left to read.
  EXPECT_EQ(none.BlockRemaining(), 0);
}

}  // namespace
}  // namespace qiv
