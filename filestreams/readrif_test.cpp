/*
 * Tests TRIFFReader and the rifutils identifier checks on byte strings built by the chunk
 * fixtures. Walk identifies and then parses a file, as a driver does, so BigEndian is set before
 * Parse reads any size. The RIFFRecorder it holds records events such as 'S' for a block's start
 * and 'E' for a group's end, and Seen flattens them into kind-plus-id strings. The cases compare
 * these sequences and the final ErrorCode and WarningCode, while SkipMovie and OverReader act as a
 * filtering client and an over-reading client.
 */
#include "filestreams/readrif.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/chunkfixtures.h"

namespace qiv {
namespace {

using namespace chunkfixtures;
using namespace rifutils;
using RIFFRecorder = Recorder<readrif::TRIFFReader>;

// Identifies (as a driver does) and walks the file.
struct Walk {
  explicit Walk(const Bytes &bytes, uint16_t (*filter)(const Event &) = nullptr)
      : stream(MakeStream(bytes)), reader(stream.get(), false)
  {
    reader.filter = filter;
    // Identifying first sets BigEndian; without it, a RIFX file's sizes would be read
    // little-endian by ReadHeader.
    identified = reader.IdentifyStream();
    // Parse runs even when identification fails, so a file starting with a bare LIST is still
    // walked, with BigEndian left false.
    reader.Parse();
  }
  std::vector<std::string> Seen() const
  {
    std::vector<std::string> seen;
    // For example, 'S' and "WAVE" give "SWAVE".
    for (const Event &e : reader.events)
      seen.push_back(e.kind + e.id);
    return seen;
  }
  std::unique_ptr<TMemoryStream> stream;
  RIFFRecorder reader;
  bool identified = false;
};

// ChunkIDToString accepts any four printable ASCII bytes, spaces included, and rejects other
// lengths, NUL and 0x7F. FormTypeToString further rejects a leading space and the reserved RIFF,
// RIFX and LIST. In each case, text is the id's first four bytes.
TEST(RIFFUtils, IdentifierTests)
{
  struct Case {
    std::string id;
    int chunk, form;  // codes of ChunkIDToString and FormTypeToString
  };
  const std::vector<Case> cases = {
      {"fmt ", 0, 0},  {"WAVE", 0, 0},  {"AVI ", 0, 0},  {"wave", 0, 0},   {"    ", 0, 0},
      {" AVI", 0, -1}, {"RIFF", 0, -1}, {"RIFX", 0, -1}, {"LIST", 0, -1},  {"A~!%", 0, 0},
      {"abc", -1, -1}, {"abcde", -1, -1}, {"", -1, -1}, {std::string("ab\0 ", 4), -1, -1},
      {"ab\x7F" "c", -1, -1},
  };
  for (const Case &c : cases) {
    int code = 99;
    std::string text;
    ChunkIDToString(c.id, code, text);
    EXPECT_EQ(code, c.chunk) << '"' << c.id << '"';
    EXPECT_EQ(text, c.id.substr(0, 4));
    FormTypeToString(c.id, code, text);
    EXPECT_EQ(code, c.form) << '"' << c.id << '"';
  }
  int32_t kind = 0;
  // RIFF and RIFX both give kind 1 and LIST gives 3; an unreserved id such as FORM sets kind to
  // -1.
  EXPECT_TRUE(IsReserved("RIFF", kind));
  EXPECT_EQ(kind, 1);
  EXPECT_TRUE(IsReserved("RIFX", kind));
  EXPECT_EQ(kind, 1);
  EXPECT_TRUE(IsReserved("LIST", kind));
  EXPECT_EQ(kind, 3);
  EXPECT_FALSE(IsReserved("FORM", kind));
  EXPECT_EQ(kind, -1);
  // A LIST type may begin with a space, a form type may not, and LIST is no valid form type.
  EXPECT_TRUE(CheckTypeIdentifier("INFO", RIFF_ID_LIST));
  EXPECT_TRUE(CheckTypeIdentifier(" inf", RIFF_ID_LIST));
  EXPECT_FALSE(CheckTypeIdentifier(" AVI", RIFF_ID_FORM));
  EXPECT_FALSE(CheckTypeIdentifier("LIST", RIFF_ID_FORM));
}

TEST(RIFFReader, Identifies)
{
  struct Case {
    const char *name;
    Bytes bytes;
    bool identified, big;
  };
  const std::vector<Case> cases = {
      {"RIFF", WaveFile(false), true, false},
      {"RIFX", WaveFile(true), true, true},
      {"LIST alone", Group("LIST", "INFO", {}, false), false, false},
      {"form type not printable", Group("RIFF", std::string_view("WA\x01" "E"), {}, false), false, false},
      {"too short", Lit("RIFX\0\0\0\4WAV"), false, false},
  };
  for (const Case &c : cases) {
    auto s = MakeStream(c.bytes);
    readrif::TRIFFReader r(s.get(), false);
    // The reader is made with the stream at 0 and the stream is then moved to 3: IdentifyStream
    // reads the 12-byte header at InitialPos and must restore position 3. The "too short" file has
    // 11 bytes, one fewer than GROUP_SIZE.
    s->Seek(3);
    EXPECT_EQ(r.IdentifyStream(), c.identified) << c.name;
    // BigEndian is set only on success, so every rejected file reports little-endian.
    EXPECT_EQ(r.DataIsBigEndian(), c.big) << c.name;
    EXPECT_EQ(s->GetPos(), 3) << c.name;
    EXPECT_EQ(r.getversion(), "1.21");
  }
}

TEST(RIFFReader, WaveInBothByteOrders)
{
  for (bool big : {false, true}) {
    const Bytes file = WaveFile(big);
    const auto at = [&](std::size_t pos, std::size_t n) {
      return std::string(file.begin() + static_cast<std::ptrdiff_t>(pos),
                         file.begin() + static_cast<std::ptrdiff_t>(pos + n));
    };
    Walk w(file);
    // Header 12, "fmt " 8 + 16, "data" 8 + 4, LIST 8, "INFO" 4, INAM 8 + 6,
    // IART 8 + 3 + pad.
    const std::vector<Event> expected = {
        {'S', "WAVE", RIFF_ID_FORM, 78, -1, at(12, 16)},
        {'S', "fmt ", RIFF_ID_CHUNK, 16, -1, at(20, 16)},
        {'S', "data", RIFF_ID_CHUNK, 4, -1, "\x01\x02\x03\x04"},
        {'S', "INFO", RIFF_ID_LIST, 30, -1, at(60, 16)},
        {'S', "INAM", RIFF_ID_CHUNK, 6, -1, std::string("Title\0", 6)},
        {'S', "IART", RIFF_ID_CHUNK, 3, -1, std::string("Me\0", 3)},
        {'E', "INFO", RIFF_ID_LIST, 30, -1, ""},
        {'E', "WAVE", RIFF_ID_FORM, 78, -1, ""},
    };
    // 86 = 12 + 24 + 12 + 12 + 14 + 12. WAVE's size of 78 is 86 minus the 8 bytes of "RIFF" and
    // its size field, and INFO's 30 is its 4-byte type plus 26 bytes of chunks, counting IART's
    // pad byte.
    ASSERT_EQ(file.size(), 86u);
    EXPECT_TRUE(w.identified);
    EXPECT_EQ(w.reader.events, expected) << (big ? "RIFX" : "RIFF");
    EXPECT_EQ(w.reader.ErrorCode, ok);
    EXPECT_EQ(w.reader.WarningCode, ok);
    // EnterGroup sets StreamSize to the declared end: the group start at 8 plus 78.
    EXPECT_EQ(w.reader.StreamSize, 86);
    EXPECT_FALSE(w.reader.InProcess);
  }
}

uint16_t SkipMovie(const Event &e)
{
  // FILTER_SKIP makes EnterGroup seek past the movi LIST's content, so its 00dc chunk is never
  // delivered, though the LIST still gets its end event.
  return e.id == "movi" ? FILTER_SKIP : FILTER_ACCEPT;
}

// Files that end, or go on, with the warnings and errors callers see.
TEST(RIFFReader, WarningsAndErrors)
{
  struct Case {
    const char *name;
    Bytes file;
    int32_t errorCode, warningCode;
    std::vector<std::string> seen;
    uint16_t (*filter)(const Event &) = nullptr;
  };
  // A pad byte of 0x01 draws a BlockCorrupt warning and the walk goes on. A RIFF group declared as
  // 64 bytes in a 24-byte file warns BlockExtraData, since StreamSize 72 lies beyond the file, and
  // the group closes short of its end. A LIST of size 12 holds INFO and just 8 more bytes, so
  // INAM's data forces ReadHeader to close it (EINFO) and read INAM inside WAVE. A chunk past a
  // top-level RIFF cannot close any LIST and stops the walk.
  const std::vector<Case> cases = {
      {"odd data chunk with pad byte 0x01",
       Cat({Lit("RIFF\x1a\0\0\0WAVEdata\x05\0\0\0abcde\x01"), Chunk("next", "", false)}), ok, BlockCorrupt,
       {"SWAVE", "Sdata", "Snext", "EWAVE"}},
      {"size of 2 GiB", Group("RIFF", "WAVE", {RawChunk("data", 0x80000000u, Lit("abc"), false)}, false),
       Unsupported, ok, {"SWAVE"}},
      {"RIFF size of 2 GiB", Cat({Lit("RIFF\0\0\0\x80WAVE"), Chunk("data", "ab", false)}), Unsupported, ok, {}},
      {"bytes after the RIFF group", Cat({WaveFile(), Lit("junk")}), ok, BlockExtraData,
       {"SWAVE", "Sfmt ", "Sdata", "SINFO", "SINAM", "SIART", "EINFO", "EWAVE"}},
      {"second RIFF group after the first", Cat({Group("RIFF", "AVI ", {}, false), Group("RIFF", "AVIX", {}, false)}),
       ok, BlockExtraData, {"SAVI ", "EAVI "}},
      {"RIFF group longer than the file", Cat({Lit("RIFF\x40\0\0\0WAVE"), Chunk("fmt ", "1234", false)}),
       BlockInvalidNesting, BlockExtraData, {"SWAVE", "Sfmt ", "EWAVE"}},
      {"odd LIST size", Group("RIFF", "WAVE", {Lit("LIST\x05\0\0\0INFOx"), Lit("\0")}, false),
       BlockInvalidSize, ok, {"SWAVE", "SINFO", "EINFO", "EWAVE"}},
      {"chunk past the end of its LIST",
       Group("RIFF", "WAVE", {Lit("LIST\x0c\0\0\0INFO"), Chunk("INAM", "title", false)}, false),
       BlockInvalidNesting, ok, {"SWAVE", "SINFO", "EINFO", "SINAM", "EWAVE"}},
      {"data chunk after a LIST declared too short",
       Group("RIFF", "WAVE",
             {Chunk("fmt ", "1234", false), Lit("LIST\x0e\0\0\0INFOINAM\x06\0\0\0title\0"),
              Chunk("data", "abcd", false)},
             false),
       BlockInvalidNesting, ok, {"SWAVE", "Sfmt ", "SINFO", "EINFO", "SINAM", "Sdata", "EWAVE"}},
      {"chunk past the end of nested LISTs",
       Group("RIFF", "AVI ",
             {Lit("LIST\x18\0\0\0hdrlLIST\x0c\0\0\0strlstrh\x14\0\0\0"), Bytes(20, 'x'),
              Chunk("idx1", "", false)},
             false),
       BlockInvalidNesting, ok, {"SAVI ", "Shdrl", "Sstrl", "Estrl", "Ehdrl", "Sstrh", "Sidx1", "EAVI "}},
      {"chunk past the end of the RIFF group inside the file",
       Cat({Lit("RIFF\x0c\0\0\0WAVE"), Chunk("data", "abcd", false)}), BlockInvalidNesting, ok, {"SWAVE"}},
      {"pad byte missing at the end of a LIST",
       Cat({Lit("LIST\x0d\0\0\0INFOINAM\x01\0\0\0x"), Chunk("data", "", false)}), BlockInvalidNesting, ok,
       {"SINFO", "SINAM", "EINFO", "Sdata"}},
      {"chunk past the end of the file", Cat({Lit("RIFF\x40\0\0\0WAVE"), RawChunk("data", 0x30, Lit("ab"), false)}),
       BlockInvalidSize, BlockExtraData, {"SWAVE"}},
      {"skipped movie list",
       Group("RIFF", "AVI ", {Group("LIST", "movi", {Chunk("00dc", "frame", false)}, false), Chunk("idx1", "", false)},
             false),
       ok, ok, {"SAVI ", "Smovi", "Emovi", "Sidx1", "EAVI "}, SkipMovie},
  };
  for (const Case &c : cases) {
    Walk w(c.file, c.filter);
    EXPECT_EQ(w.reader.ErrorCode, c.errorCode) << c.name;
    EXPECT_EQ(w.reader.WarningCode, c.warningCode) << c.name;
    EXPECT_EQ(w.Seen(), c.seen) << c.name;
    EXPECT_FALSE(w.reader.InProcess) << c.name;
  }
}

// The message is the related data ReadHeader passes for any size of 0x80000000 or more.
TEST(RIFFReader, UnsupportedSizeNamesTheLimit)
{
  Walk w(Group("RIFF", "WAVE", {RawChunk("data", 0x80000000u, {}, false)}, false));
  EXPECT_EQ(w.reader.ErrorCode, Unsupported);
  EXPECT_EQ(w.reader.ErrorData.relatedData, "Limit of 2 Gbyte size for RIFF");
}

// A client's read past its block is fatal; the walk stops after that block.
class OverReader : public RIFFRecorder {
public:
  using RIFFRecorder::RIFFRecorder;
  uint16_t ProcessStartBlock(TBlockHeader &h) override
  {
    RIFFRecorder::ProcessStartBlock(h);
    // The fmt chunk holds 16 bytes, so reading 64 from it runs past the block and is expected to
    // raise fatal BlockRangeError.
    if (h.idint == RIFF_ID_CHUNK) {
      char buf[64];
      StreamRead(buf, sizeof buf);
    }
    return FILTER_ACCEPT;
  }
};

TEST(RIFFReader, ClientFaultStopsTheWalk)
{
  auto s = MakeStream(WaveFile());
  OverReader r(s.get(), true);
  r.Parse();
  EXPECT_EQ(r.ErrorCode, BlockRangeError);
  // Only WAVE and fmt are seen: after DeliverChunk's seek, LastErrorFatal stops the walk, and no
  // WAVE end event follows.
  ASSERT_EQ(r.events.size(), 2u);
  EXPECT_EQ(r.events[1].id, "fmt ");
  EXPECT_FALSE(r.InProcess);
}

TEST(RIFFReader, NestingDepth)
{
  struct Case {
    int depth;
    int32_t errorCode;
    std::size_t events;
  };
  // Depth 65 walks every group, giving the 131 events the case counts. At 66 or 70 levels,
  // EnterGroup raises fatal BlockInvalidNesting once NestingLevel is past MAXNESTING, and only 65
  // events are recorded.
  for (const Case &c : {Case{65, ok, 65 * 2 + 1}, Case{66, BlockInvalidNesting, 65}, Case{70, BlockInvalidNesting, 65}}) {
    Walk w(Nested("RIFF", "LIST", c.depth, false));
    EXPECT_EQ(w.reader.ErrorCode, c.errorCode) << c.depth;
    EXPECT_EQ(w.reader.events.size(), c.events) << c.depth;
    EXPECT_FALSE(w.reader.InProcess) << c.depth;
  }
}

}  // namespace
}  // namespace qiv
