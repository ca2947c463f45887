/*
 * Tests build ID3v2 tags byte by byte with small helpers and parse them through Recorder, a
 * TID3V2Reader subclass that stores each delivered block, its data and each error. Expected blocks
 * and reader fields are then compared. Table-driven cases cover each version, the extended header,
 * padding, the footer, identifier errors, interrupts, stream identification and tags whose
 * declared sizes reach past the tag or stream. The last tests check the synchsafe helpers, frame
 * identifier validation and a few genre names.
 */
#include "filestreams/readid3.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/objects.h"
#include "filestreams/id3utils.h"

namespace qiv {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Concat(std::initializer_list<Bytes> parts)
{
  Bytes out;
  for (const Bytes &p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Text(const std::string &s)
{
  return Bytes(s.begin(), s.end());
}

// Most significant byte first; Frame drops the first byte to get the 24-bit size of 2.2.
Bytes BigEndian32(uint32_t v)
{
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}

// Values above 0x0FFFFFFF come out as four 0x7F bytes, as the Synchsafe test shows.
Bytes Synchsafe(uint32_t v)
{
  std::array<uint8_t, 4> b{};
  writeunsigned28(v, b);
  return Bytes(b.begin(), b.end());
}

// A frame of the given major version around data: for 2.2 a 3-character id and
// a 24-bit size; for 2.3 a 32-bit size; for 2.4 a synchsafe size; 2.3 and 2.4
// add the two flag bytes after the size. size overrides the stored size.
Bytes Frame(uint8_t major, const std::string &id, const Bytes &data, int64_t size = -1)
{
  // A negative size means the real data length; the cast keeps 32 bits, so hostile sizes up to
  // 0xFFFFFFFF can be stored.
  const auto n = static_cast<uint32_t>(size >= 0 ? size : static_cast<int64_t>(data.size()));
  if (major <= 2) {
    Bytes sz = BigEndian32(n);
    // Skips the high byte: for n = 5 the 2.2 size is {0, 0, 5}.
    return Concat({Text(id), Bytes(sz.begin() + 1, sz.end()), data});
  }
  return Concat({Text(id), major >= 4 ? Synchsafe(n) : BigEndian32(n), Bytes{0, 0}, data});
}

// A text frame: encoding byte ISO-8859-1 and the text.
Bytes TextFrame(uint8_t major, const std::string &id, const std::string &text)
{
  return Frame(major, id, Concat({Bytes{ID3V2_ENCODING_ISO_8859_1}, Text(text)}));
}

// "ID3", the version, revision 0, the flags and the synchsafe size of body
// (or the given size), then body.
Bytes Tag(uint8_t major, uint8_t flags, const Bytes &body, int64_t size = -1)
{
  const auto n = static_cast<uint32_t>(size >= 0 ? size : static_cast<int64_t>(body.size()));
  return Concat({Text("ID3"), Bytes{major, 0, flags}, Synchsafe(n), body});
}

// An extended header: version 2.3 stores the size of what follows the size
// field, version 2.4 the synchsafe size of the whole header.
Bytes ExtHeader(uint8_t major, const Bytes &rest)
{
  const auto n = static_cast<uint32_t>(rest.size());
  // For 2 bytes of rest, 2.3 stores 2 and 2.4 stores 6, so the reader arrives at a data size of 2
  // either way.
  return Concat({major >= 4 ? Synchsafe(n + 4) : BigEndian32(n), rest});
}

std::unique_ptr<TMemoryStream> MakeStream(const Bytes &bytes)
{
  auto s = std::make_unique<TMemoryStream>(0, 0);
  s->Write(bytes.data(), bytes.size());
  // Writing left the position at the end; the reader expects the tag at position 0.
  s->Seek(0);
  return s;
}

struct Block {
  std::string idstr;
  uint32_t idint;
  int64_t datasize;
  bool operator==(const Block &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Block &b)
{
  return os << "{" << b.idstr << ", " << b.idint << ", " << b.datasize << "}";
}

// A client that records each block with its whole data, the errors raised,
// and stops where it is told to.
class Recorder : public TID3V2Reader {
public:
  using TID3V2Reader::TID3V2Reader;

  // Reads all of the block's data, which moves the stream; the reader seeks from OldPosition
  // afterwards, so the walk is not disturbed.
  uint16_t ProcessStartBlock(TBlockHeader &h) override
  {
    blocks.push_back({h.idstr.str(), h.idint, h.datasize});
    // Absolute end of the data region, compared later with the tag's and the stream's end.
    regionEnds.push_back(OldPosition + h.datasize);
    Bytes d(static_cast<std::size_t>(h.datasize));
    StreamRead(d.data(), d.size());
    data.push_back(d);
    // blocks.size() is at least 1 after the push, so interruptAt 0 never interrupts.
    return blocks.size() == interruptAt ? FILTER_INTERRUPT : FILTER_ACCEPT;
  }
  bool handleError(const TErrorInfo &info) override
  {
    errors.push_back(info);
    // Becomes Error's answer: true lets the reader go on after an error of SEVERITY_ERROR, false
    // stops it.
    return goOn;
  }

  std::vector<Block> blocks;
  std::vector<int64_t> regionEnds;  // absolute end of each block's data
  std::vector<Bytes> data;
  std::vector<TErrorInfo> errors;
  std::size_t interruptAt = 0;  // 1-based block that answers FILTER_INTERRUPT
  bool goOn = true;
};

// stream is declared first so it is destroyed after reader, which holds its raw pointer.
struct Walked {
  std::unique_ptr<TMemoryStream> stream;
  std::unique_ptr<Recorder> reader;
};

// Parses bytes with a Recorder that interrupts at block interruptAt (none for
// 0) and answers goOn to every error.
Walked WalkTag(const Bytes &bytes, bool checksig = false, std::size_t interruptAt = 0, bool goOn = true)
{
  Walked w{MakeStream(bytes), nullptr};
  w.reader = std::make_unique<Recorder>(w.stream.get(), checksig);
  w.reader->interruptAt = interruptAt;
  w.reader->goOn = goOn;
  w.reader->Parse();
  return w;
}

// The header block carries the 7 bytes after the signature.
const Block HeaderBlock{"ID3", ID3V2_ID_HEADER, 7};

TEST(ID3V2Reader, WalksTagsOfEachVersion)
{
  struct Case {
    const char *name;
    Bytes tag;
    std::vector<Block> blocks;
  };
  // Sizes follow from the helpers: a text frame is one encoding byte plus the text, so "abcd"
  // gives 5 in 2.2, while 2.3 and 2.4 add the two flag bytes, so "t" gives 4 and 10 data bytes
  // give 12.
  const Case cases[] = {
      {"2.2 text frames", Tag(2, 0, Concat({TextFrame(2, "TT2", "abcd"), TextFrame(2, "TP1", "x")})),
       {HeaderBlock, {"TT2", ID3V2_ID_FRAME, 5}, {"TP1", ID3V2_ID_FRAME, 2}}},
      {"2.2 compression flag is no extended header", Tag(2, ID3V2_2_HEADER_COMPRESSION_MASK, TextFrame(2, "TT2", "ab")),
       {HeaderBlock, {"TT2", ID3V2_ID_FRAME, 3}}},
      {"2.3 frame of size 10", Tag(3, 0, Frame(3, "TIT2", Bytes(10, 'a'))),
       {HeaderBlock, {"TIT2", ID3V2_ID_FRAME, 12}}},
      {"2.3 padding ends the walk", Tag(3, 0, Concat({TextFrame(3, "TIT2", "t"), TextFrame(3, "TALB", "al"), Bytes(20, 0)})),
       {HeaderBlock, {"TIT2", ID3V2_ID_FRAME, 4}, {"TALB", ID3V2_ID_FRAME, 5}}},
      {"2.3 extended header of 6 bytes", Tag(3, ID3V2_HEADER_EXTENDED_MASK, Concat({ExtHeader(3, Bytes(6, 0)), TextFrame(3, "TIT2", "t")})),
       {HeaderBlock, {"", ID3V2_ID_EXTHEADER, 6}, {"TIT2", ID3V2_ID_FRAME, 4}}},
      {"2.4 synchsafe frame size", Tag(4, 0, Concat({Frame(4, "TXXX", Bytes(200, 'x')), TextFrame(4, "TDRC", "2024")})),
       {HeaderBlock, {"TXXX", ID3V2_ID_FRAME, 202}, {"TDRC", ID3V2_ID_FRAME, 7}}},
      {"2.4 extended header counts its size field", Tag(4, ID3V2_HEADER_EXTENDED_MASK, Concat({ExtHeader(4, Bytes{1, 0}), TextFrame(4, "TIT2", "t")})),
       {HeaderBlock, {"", ID3V2_ID_EXTHEADER, 2}, {"TIT2", ID3V2_ID_FRAME, 4}}},
      {"2.4 footer is not read", Concat({Tag(4, ID3V2_HEADER_FOOTER_MASK, TextFrame(4, "TIT2", "t")), Text("3DI"), Bytes{4, 0, 0x10, 0, 0, 0, 14}}),
       {HeaderBlock, {"TIT2", ID3V2_ID_FRAME, 4}}},
      {"first identifier byte zero", Tag(3, 0, Bytes(30, 0)), {HeaderBlock}},
      {"empty tag", Tag(3, 0, {}), {HeaderBlock}},
      {"tag followed by audio", Concat({Tag(3, 0, TextFrame(3, "TIT2", "t")), Bytes{0xFF, 0xFB, 0x90, 0x64, 0, 0, 0, 0, 0, 0, 0, 0}}),
       {HeaderBlock, {"TIT2", ID3V2_ID_FRAME, 4}}},
      {"tag longer than the stream", Tag(3, 0, TextFrame(3, "TIT2", "t"), 1000),
       {HeaderBlock, {"TIT2", ID3V2_ID_FRAME, 4}}},
  };
  // Every case must end cleanly: padding, the tag's counted end or the stream's end stops the walk
  // with no error or warning and no block left in process. A tag size of 1000 in a short stream
  // stops at the stream's end, and a zero identifier byte stops at padding.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Walked w = WalkTag(c.tag);
    EXPECT_EQ(w.reader->blocks, c.blocks);
    EXPECT_EQ(w.reader->ErrorCode, ok);
    EXPECT_EQ(w.reader->WarningCode, ok);
    EXPECT_TRUE(w.reader->errors.empty());
    EXPECT_FALSE(w.reader->InProcess);
  }
}

TEST(ID3V2Reader, BlocksHoldTheStoredBytes)
{
  // A 2.3 frame of 3 data bytes whose flag bytes set frame-level flags, which the reader passes
  // through untouched.
  const Bytes flagged = Concat({Text("TIT2"), BigEndian32(3), Bytes{0x40, ID3V2_FRAME_UNSYNCHRONIZED}, Text("abc")});
  Walked w = WalkTag(Tag(3, ID3V2_HEADER_EXPERIMENTAL_MASK, flagged));
  ASSERT_EQ(w.reader->data.size(), 2u);
  // The 13-byte tag is 4 id, 4 size, 2 flag and 3 data bytes.
  EXPECT_EQ(w.reader->data[0], (Bytes{3, 0, ID3V2_HEADER_EXPERIMENTAL_MASK, 0, 0, 0, 13}));
  // The two flag bytes come first, as stored.
  EXPECT_EQ(w.reader->data[1], Concat({Bytes{0x40, ID3V2_FRAME_UNSYNCHRONIZED}, Text("abc")}));
  EXPECT_EQ(w.reader->Version, 3);
  EXPECT_EQ(w.reader->TotalSize, 13);
  // CurrentCount is the 8 counted header bytes plus SizeOfChunk 5, equal to TotalSize, which ends
  // the loop; OldPosition 18 is 10 + 8, where the frame data starts.
  EXPECT_EQ(w.reader->CurrentCount, 13);
  EXPECT_EQ(w.reader->SizeOfChunk, 5);
  EXPECT_EQ(w.reader->OldPosition, 18);
  EXPECT_FALSE(w.reader->HasFooter);
  EXPECT_FALSE(w.reader->Unsynchronized);
}

TEST(ID3V2Reader, UnsynchronisedTagStopsAfterItsHeader)
{
  Walked w = WalkTag(Tag(3, ID3V2_HEADER_UNSYNC_MASK, TextFrame(3, "TIT2", "t")));
  EXPECT_EQ(w.reader->blocks, std::vector<Block>{HeaderBlock});
  EXPECT_TRUE(w.reader->Unsynchronized);
  EXPECT_EQ(w.reader->ErrorCode, Unsupported);
  EXPECT_EQ(w.reader->ErrorData.severity, SEVERITY_FATAL_ERROR);
}

TEST(ID3V2Reader, InvalidFrameIdentifier)
{
  // The lowercase letter makes the first identifier invalid; the second frame shows whether the
  // walk went on.
  const Bytes tag = Tag(3, 0, Concat({TextFrame(3, "TiT2", "t"), TextFrame(3, "TALB", "a")}));
  {
    SCOPED_TRACE("handleError goes on: the frame is delivered, then the walk stops");
    Walked w = WalkTag(tag);
    // The handler went on, so the frame is delivered, but ReadFrame then sees ErrorCode set and
    // TALB never comes.
    EXPECT_EQ(w.reader->blocks, (std::vector<Block>{HeaderBlock, {"TiT2", ID3V2_ID_FRAME, 4}}));
    EXPECT_EQ(w.reader->ErrorCode, BlockInvalidId);
    EXPECT_EQ(w.reader->ErrorData.severity, SEVERITY_ERROR);
    EXPECT_EQ(w.reader->ErrorData.relatedData, "TiT2");
  }
  {
    SCOPED_TRACE("handleError refuses: the frame is not delivered");
    Walked w = WalkTag(tag, false, 0, false);
    EXPECT_EQ(w.reader->blocks, std::vector<Block>{HeaderBlock});
    EXPECT_EQ(w.reader->ErrorCode, BlockInvalidId);
  }
}

TEST(ID3V2Reader, InterruptStopsTheWalk)
{
  // Four blocks in all (header, extended header and two frames), so interrupting at 1, 2 or 3
  // always leaves blocks unread.
  const Bytes tag = Tag(3, ID3V2_HEADER_EXTENDED_MASK,
                        Concat({ExtHeader(3, Bytes(6, 0)), TextFrame(3, "TIT2", "t"), TextFrame(3, "TALB", "a")}));
  for (std::size_t at = 1; at <= 3; ++at) {
    SCOPED_TRACE(at);
    Walked w = WalkTag(tag, false, at);
    EXPECT_EQ(w.reader->blocks.size(), at);
    // An interrupt stops the walk without setting an error code.
    EXPECT_EQ(w.reader->ErrorCode, ok);
  }
}

TEST(ID3V2Reader, IdentifyStream)
{
  // Byte layout: 0 to 2 the signature, 3 the major version, 4 the revision, 5 the flags, 6 to 9
  // the size.
  const Bytes good = Tag(4, 0, TextFrame(4, "TIT2", "t"));
  auto with = [&](std::size_t index, uint8_t value) {
    Bytes b = good;
    b[index] = value;
    return b;
  };
  struct Case {
    const char *name;
    Bytes bytes;
    bool identified;
  };
  const Case cases[] = {
      {"major 4", good, true},
      {"major 2", with(3, 2), true},
      {"flags are not tested", with(5, 0xFF), true},
      {"major 5", with(3, 5), false},
      {"revision 0xFF", with(4, 0xFF), false},
      {"size byte 0x80", with(9, 0x80), false},
      {"other signature", with(2, '2'), false},
      {"shorter than a header", Bytes(good.begin(), good.begin() + 9), false},
      {"empty stream", {}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto s = MakeStream(c.bytes);
    TID3V2Reader r(s.get(), false);
    EXPECT_EQ(r.IdentifyStream(), c.identified);
    // The probe never sets an error or leaves the stream failed, even for 9 bytes or none.
    EXPECT_EQ(r.ErrorCode, ok);
    EXPECT_EQ(s->Status, stOk);
  }
}

TEST(ID3V2Reader, IdentifyStreamStartsAtInitialPosAndRestoresThePosition)
{
  const Bytes bytes = Concat({Text("junk"), Tag(3, 0, TextFrame(3, "TIT2", "t"))});
  auto s = MakeStream(bytes);
  // The reader is built with the stream at 4, where the tag starts after "junk"; moving to 12
  // afterwards checks that the probe still reads from 4 and puts the position back at 12.
  s->Seek(4);
  TID3V2Reader r(s.get(), false);
  s->Seek(12);
  EXPECT_TRUE(r.IdentifyStream());
  EXPECT_EQ(s->GetPos(), 12);
}

TEST(ID3V2Reader, FailedSignatureTestIsRecorded)
{
  // The walk still delivers the header and one frame before it looks at the
  // error code.
  Walked w = WalkTag(Tag(5, 0, Concat({TextFrame(3, "TIT2", "t"), TextFrame(3, "TALB", "a")})), true);
  EXPECT_EQ(w.reader->ErrorCode, BlockInvalidFile);
  EXPECT_EQ(w.reader->blocks.size(), 2u);
}

TEST(ID3V2Reader, NoStream)
{
  // With no stream, Parse records BlockInvalidStream and the probe answers false.
  TID3V2Reader r(nullptr, false);
  r.Parse();
  EXPECT_EQ(r.ErrorCode, BlockInvalidStream);
  EXPECT_FALSE(r.IdentifyStream());
}

TEST(ID3V2Reader, VersionAndByteOrder)
{
  TID3V2Reader r(nullptr, false);
  // Compared with the revision string set in the constructor.
  EXPECT_EQ(r.getversion(), "1.9");
  EXPECT_TRUE(r.DataIsBigEndian());
}

// Hostile tags: each ends the walk with an error code, after delivering the
// blocks before the fault and nothing outside the tag.
TEST(ID3V2Reader, HostileTagsEndWithAnError)
{
  struct Case {
    const char *name;
    Bytes bytes;
    std::size_t blocks;  // delivered before the walk stopped
    int32_t error;
  };
  // Bytes after the tag, so a size that stays inside the stream but passes the tag's end must
  // still be refused.
  const Bytes audio(64, 0x55);
  // E.g. for "by 2 bytes" the frame stores 4 data bytes but declares 6, so SizeOfChunk is 8; the
  // tag declares 16 in a 24-byte stream, so at 20 only 4 bytes are left. The 0x7FFFFFFE and
  // 0xFFFFFFFF sizes check that adding the flag bytes does not wrap, and a 2.4 extended header of
  // 3 gives a data size of -1.
  const Case cases[] = {
      {"2.3 frame past the tag, inside the stream", Concat({Tag(3, 0, Frame(3, "TIT2", Bytes(4, 'a'), 40)), audio}), 1,
       BlockInvalidSize},
      {"2.3 frame past the stream", Tag(3, 0, Frame(3, "TIT2", Bytes(4, 'a'), 40), 50), 1, BlockInvalidSize},
      {"2.3 frame past the stream by 2 bytes", Tag(3, 0, Frame(3, "TIT2", Bytes(4, 'a'), 6), 16), 1, BlockInvalidSize},
      {"2.3 size 0x7FFFFFFE", Concat({Tag(3, 0, Frame(3, "TIT2", Bytes(4, 'a'), 0x7FFFFFFE)), audio}), 1,
       BlockInvalidSize},
      {"2.3 size 0x7FFFFFFF", Concat({Tag(3, 0, Frame(3, "TIT2", {}, 0x7FFFFFFF), 0x0FFFFFFF), audio}), 1,
       BlockInvalidSize},
      {"2.3 size 0xFFFFFFFF", Concat({Tag(3, 0, Frame(3, "TIT2", {}, 0xFFFFFFFF), 0x0FFFFFFF), audio}), 1,
       BlockInvalidSize},
      {"2.3 size 0xFFFFFFFE", Concat({Tag(3, 0, Frame(3, "TIT2", {}, 0xFFFFFFFE), 0x0FFFFFFF), audio}), 1,
       BlockInvalidSize},
      {"2.4 largest synchsafe size", Concat({Tag(4, 0, Frame(4, "TIT2", {}, 0x0FFFFFFF), 0x0FFFFFFF), audio}), 1,
       BlockInvalidSize},
      {"2.2 frame past the tag", Concat({Tag(2, 0, Frame(2, "TT2", Bytes(3, 'a'), 0xFFFFFF)), audio}), 1,
       BlockInvalidSize},
      {"second frame past the tag", Concat({Tag(3, 0, Concat({TextFrame(3, "TIT2", "t"), Frame(3, "TALB", {}, 9)}), 24), audio}),
       2, BlockInvalidSize},
      {"frame header across the tag's end", Concat({Tag(3, 0, Concat({TextFrame(3, "TIT2", "t"), Text("TAL")})), audio}), 2,
       BlockInvalidSize},
      {"2.3 extended header size 0xFFFFFFFF", Concat({Tag(3, ID3V2_HEADER_EXTENDED_MASK, BigEndian32(0xFFFFFFFF), 20), audio}), 1,
       BlockInvalidSize},
      {"2.3 extended header size 0x7FFFFFFE", Concat({Tag(3, ID3V2_HEADER_EXTENDED_MASK, BigEndian32(0x7FFFFFFE), 20), audio}), 1,
       BlockInvalidSize},
      {"2.4 extended header smaller than its size field", Tag(4, ID3V2_HEADER_EXTENDED_MASK, Concat({Synchsafe(3), TextFrame(4, "TIT2", "t")})),
       1, BlockInvalidSize},
      {"2.4 extended header past the tag", Concat({Tag(4, ID3V2_HEADER_EXTENDED_MASK, Synchsafe(100)), audio}), 1,
       BlockInvalidSize},
      {"extended header size cut by the tag's end", Concat({Tag(3, ID3V2_HEADER_EXTENDED_MASK, Bytes{0, 0}), audio}), 1,
       BlockInvalidSize},
      {"frame header cut by the stream's end", Concat({Tag(3, 0, Concat({TextFrame(3, "TIT2", "t"), Text("TAL")}), 40)}), 2,
       BlockInvalidSize},
      {"empty stream", {}, 0, BlockIOError},
      {"tag header cut short", Text("ID3\x03"), 0, BlockIOError},
  };
  // Empty and cut-short streams fail while the tag header is read, so the code is the stream
  // failure and no block is delivered.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Walked w = WalkTag(c.bytes);
    EXPECT_EQ(w.reader->blocks.size(), c.blocks);
    EXPECT_EQ(w.reader->ErrorCode, c.error);
    EXPECT_EQ(w.reader->ErrorData.severity, SEVERITY_FATAL_ERROR);
    EXPECT_FALSE(w.reader->InProcess);
    // Nothing delivered reaches past the tag or the stream.
    for (int64_t end : w.reader->regionEnds) {
      // 10 is the tag header, so TotalSize + 10 is the tag's end for a tag starting at 0.
      EXPECT_LE(end, w.reader->TotalSize + 10);
      EXPECT_LE(end, static_cast<int64_t>(c.bytes.size()));
    }
  }
}

TEST(ID3Utils, Synchsafe)
{
  struct Case {
    uint32_t value;
    std::array<uint8_t, 4> bytes;
  };
  // Each byte carries 7 bits: 128 needs the third byte as 1 and the fourth as 0.
  const Case cases[] = {
      {0, {0, 0, 0, 0}},
      {127, {0, 0, 0, 0x7F}},
      {128, {0, 0, 1, 0}},
      {14, {0, 0, 0, 14}},
      {0x0FFFFFFF, {0x7F, 0x7F, 0x7F, 0x7F}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    std::array<uint8_t, 4> out{};
    writeunsigned28(c.value, out);
    EXPECT_EQ(out, c.bytes);
    EXPECT_EQ(readunsigned28(c.bytes), c.value);
  }
  std::array<uint8_t, 4> out{};
  // One past the largest synchsafe value gives the largest value instead of wrapping.
  writeunsigned28(0x10000000, out);
  EXPECT_EQ(out, (std::array<uint8_t, 4>{0x7F, 0x7F, 0x7F, 0x7F}));
  // The high bit of each byte is not part of the value.
  EXPECT_EQ(readunsigned28({0xFF, 0x80, 0x81, 0xFF}), 0x0FE000FFu);
}

TEST(ID3Utils, FrameIDToString)
{
  struct Case {
    const char *id;
    uint8_t version;
    int code;
  };
  // Code 0 means valid for the version and -1 invalid: 3-character ids only in 2.2 and 4-character
  // ids in 2.3 and 2.4; lowercase letters, spaces, empty and overlong ids are refused.
  const Case cases[] = {
      {"TT2", 2, 0}, {"TIT2", 3, 0}, {"TIT2", 4, 0}, {"WXX9", 3, 0},
      {"TIT2", 2, -1}, {"TT2", 3, -1}, {"tit2", 3, -1}, {"TI T", 4, -1}, {"", 3, -1}, {"TIT23", 3, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    // Starts at 99 so the test sees that each call writes code; text always gets the identifier
    // back unchanged.
    int code = 99;
    std::string text;
    FrameIDToString(c.id, c.version, code, text);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(text, c.id);
  }
}

TEST(ID3Utils, GenreNames)
{
  EXPECT_EQ(Genre2String[0], "Blues");
  EXPECT_EQ(Genre2String[13], "Pop");
  EXPECT_EQ(Genre2String[17], "Rock");
  // The index MAX_ID3V1_GENRES itself is read, so it is a valid entry.
  EXPECT_EQ(Genre2String[MAX_ID3V1_GENRES], "Synthpop");
}

}  // namespace
}  // namespace qiv
