/*
 * Checks the EA IFF-85 reader and its identifier helpers against byte images built by the fixture
 * helpers. Each walk test builds a stream and parses it with a recorder that logs every start and
 * end notification. It then compares the log, the error and warning codes, and whether the reader
 * left its in-process state. The cases cover nesting and padding, filter answers, damaged headers
 * and sizes, and the nesting limit.
 */
#include "filestreams/readiff.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/chunkfixtures.h"

namespace qiv {
namespace {

using namespace chunkfixtures;
using namespace iffutils;
using IFFRecorder = Recorder<readiff::TIFFReader>;

// Parses on construction, so a Walk is ready to inspect once built. The stream member is declared
// before the reader, so it is created first and its raw pointer is valid when the reader is built
// on it.
struct Walk {
  explicit Walk(const Bytes &bytes, uint16_t (*filter)(const Event &) = nullptr)
      : stream(MakeStream(bytes)), reader(stream.get(), false)
  {
    // Set before Parse, which is the only walk a Walk runs.
    reader.filter = filter;
    reader.Parse();
  }
  std::unique_ptr<TMemoryStream> stream;
  IFFRecorder reader;
};

// Expected start event: 'S', then the identifier, the kind, the size field and the region data the
// recorder saw; the -1 is the same in every expected event here.
Event S(const std::string &id, uint32_t kind, int64_t size, const std::string &data = "")
{
  return {'S', id, kind, size, -1, data};
}

// Expected end event; it carries no data.
Event E(const std::string &id, uint32_t kind, int64_t size)
{
  return {'E', id, kind, size, -1, ""};
}

TEST(IFFUtils, IdentifierTests)
{
  struct Case {
    std::string id;
    int chunk, form;  // codes of ChunkIDToString and FormTypeToString
  };
  // Code 0 accepts and -1 refuses; the text is the first four characters whatever the verdict.
  // "FORM", "CAT ", "ab~}" and "AB-C" pass only as chunk identifiers, not as form types. A leading
  // space, a wrong length, or a control or DEL byte fails both. A trailing space passes both.
  const std::vector<Case> cases = {
      {"ABCD", 0, 0},  {"AIFF", 0, 0},  {"GMS ", 0, 0},          {"ABC ", 0, 0},
      {"    ", 0, 0},  {" ABC", -1, -1}, {"ab~}", 0, -1},         {"AB-C", 0, -1},
      {"FORM", 0, -1}, {"CAT ", 0, -1}, {"LIS9", 0, -1},          {"ABC", -1, -1},
      {"ABCDE", -1, -1}, {"", -1, -1},  {std::string("AB\x01" "D"), -1, -1}, {"AB\x7F" "D", -1, -1},
  };
  for (const Case &c : cases) {
    // 99 is neither code, so a call that leaves code untouched fails the check.
    int code = 99;
    std::string text;
    ChunkIDToString(c.id, code, text);
    EXPECT_EQ(code, c.chunk) << '"' << c.id << '"';
    EXPECT_EQ(text, c.id.substr(0, 4));
    FormTypeToString(c.id, code, text);
    EXPECT_EQ(code, c.form) << '"' << c.id << '"';
    // Contents types are held to the same codes as form types.
    ContentsTypeToString(c.id, code, text);
    EXPECT_EQ(code, c.form) << '"' << c.id << '"';
  }
}

TEST(IFFUtils, ReservedIdentifiers)
{
  // FORM and FOR1 to FOR9 give 1, PROP 3, CAT and CAT1 to CAT9 4, LIST and LIS1 to LIS9 5. A 0
  // digit, lower case, three letters or an ordinary type are not reserved and give -1.
  const std::vector<std::pair<std::string, int32_t>> cases = {
      {"FORM", 1}, {"LIST", 5}, {"PROP", 3}, {"CAT ", 4}, {"FOR1", 1}, {"FOR9", 1}, {"LIS1", 5},
      {"LIS9", 5}, {"CAT1", 4}, {"CAT9", 4}, {"CAT", -1}, {"FOR0", -1}, {"form", -1}, {"AIFF", -1}};
  for (const auto &[id, kind] : cases) {
    int32_t got = 0;
    EXPECT_EQ(IsReserved(id, got), kind > 0) << id;
    EXPECT_EQ(got, kind) << id;
  }
  // A longer string starting with a valid type is accepted. Lower case and a reserved identifier
  // are refused, and CAT accepts an ordinary type.
  EXPECT_TRUE(CheckTypeIdentifier("AIFFxyz", IFF_ID_FORM));
  EXPECT_FALSE(CheckTypeIdentifier("aiff", IFF_ID_PROP));
  EXPECT_FALSE(CheckTypeIdentifier("LIST", IFF_ID_LIST));
  EXPECT_TRUE(CheckTypeIdentifier("ILBM", IFF_ID_CAT));
}

TEST(IFFReader, Identifies)
{
  struct Case {
    const char *name;
    Bytes bytes;
    bool identified;
  };
  // "too short" declares size 4 but holds only three type bytes. "reserved type" fails because a
  // group's type may not be a reserved identifier.
  const std::vector<Case> cases = {
      {"FORM", Group("FORM", "AIFF", {}), true},
      {"CAT", Group("CAT ", "    ", {}), true},
      {"LIST with a lower-case type", Group("LIST", "ilbm", {}), false},
      {"plain chunk", Chunk("ABCD", "12345678"), false},
      {"reserved type", Group("FORM", "FORM", {}), false},
      {"too short", Lit("FORM\0\0\0\4AIF"), false},
  };
  for (const Case &c : cases) {
    auto s = MakeStream(c.bytes);
    readiff::TIFFReader r(s.get(), false);
    // The reader was built with the stream at 0, and identification looks there, not at 5;
    // position 5 is what must come back afterwards.
    s->Seek(5);
    EXPECT_EQ(r.IdentifyStream(), c.identified) << c.name;
    EXPECT_EQ(s->GetPos(), 5) << c.name;
    EXPECT_EQ(r.ErrorCode, ok) << c.name;
  }
  // With the signature test on, a stream that fails it gives nothing.
  auto s = MakeStream(Chunk("ABCD", "12345678"));
  // With checksig true, Parse refuses a plain chunk before any notification and sets
  // BlockInvalidFile.
  IFFRecorder r(s.get(), true);
  r.Parse();
  EXPECT_EQ(r.ErrorCode, BlockInvalidFile);
  EXPECT_TRUE(r.events.empty());
  EXPECT_TRUE(r.DataIsBigEndian());
  EXPECT_EQ(r.getversion(), "1.19");
}

TEST(IFFReader, DeliversNestedGroups)
{
  struct Case {
    const char *name;
    Bytes file;
    std::vector<Event> events;
    int32_t warningCode;
  };
  // Sizes traced: 12 = 4 type bytes + the empty chunk's 8-byte header; 26 = 4 + (8 + 3 + 1 pad) +
  // (8 + 2); 36 = 4 + (8 + 1 + 1 pad) + 8 + the LIST's 14. Each expected group start carries its
  // content up to 16 bytes.
  const std::vector<Case> cases = {
      {"form with one empty chunk",
       Group("FORM", "TEST", {Chunk("ABCD", "")}),
       {S("TEST", IFF_ID_FORM, 12, std::string("ABCD\0\0\0\0", 8)), S("ABCD", IFF_ID_CHUNK, 0),
        E("TEST", IFF_ID_FORM, 12)},
       ok},
      {"odd chunk followed by its pad byte",
       Group("FORM", "TEST", {Chunk("ODD ", "abc"), Chunk("NEXT", "de")}),
       {S("TEST", IFF_ID_FORM, 26, std::string("ODD \0\0\0\3abc\0NEXT", 16)),
        S("ODD ", IFF_ID_CHUNK, 3, "abc"), S("NEXT", IFF_ID_CHUNK, 2, "de"), E("TEST", IFF_ID_FORM, 26)},
       ok},
      {"list that ends with its form",
       Group("FORM", "AIFF", {Chunk("COMM", "c"), Group("LIST", "INFO", {Chunk("NAME", "nm")})}),
       {S("AIFF", IFF_ID_FORM, 36, std::string("COMM\0\0\0\1c\0LIST\0\0", 16)),
        S("COMM", IFF_ID_CHUNK, 1, "c"), S("INFO", IFF_ID_LIST, 14, std::string("NAME\0\0\0\2nm", 10)),
        S("NAME", IFF_ID_CHUNK, 2, "nm"), E("INFO", IFF_ID_LIST, 14), E("AIFF", IFF_ID_FORM, 36)},
       ok},
      {"two top-level groups, then a pad byte missing at the end",
       Cat({Group("CAT ", "    ", {Group("PROP", "ILBM", {})}), Lit("FORM\0\0\0\x0dILBMBODY\0\0\0\1b")}),
       {S("    ", IFF_ID_CAT, 16, std::string("PROP\0\0\0\4ILBM", 12)), S("ILBM", IFF_ID_PROP, 4),
        E("ILBM", IFF_ID_PROP, 4), E("    ", IFF_ID_CAT, 16),
        S("ILBM", IFF_ID_FORM, 13, std::string("BODY\0\0\0\1b", 9)), S("BODY", IFF_ID_CHUNK, 1, "b"),
        E("ILBM", IFF_ID_FORM, 13)},
       ok},
      {"top-level chunk ends the walk",
       Cat({Chunk("ABCD", "x"), Group("FORM", "TEST", {})}),
       {S("ABCD", IFF_ID_CHUNK, 1, "x")},
       BlockExtraData},
      {"bytes after the last group",
       Cat({Group("FORM", "TEST", {}), Lit("xyz")}),
       {S("TEST", IFF_ID_FORM, 4), E("TEST", IFF_ID_FORM, 4)},
       BlockExtraData},
  };
  // The fourth case's FORM has odd size 13 and nothing after it, so the missing pad byte raises
  // nothing. A top-level chunk, or bytes after the last group, leave a warning and no error.
  for (const Case &c : cases) {
    Walk w(c.file);
    EXPECT_EQ(w.reader.events, c.events) << c.name;
    EXPECT_EQ(w.reader.ErrorCode, ok) << c.name;
    EXPECT_EQ(w.reader.WarningCode, c.warningCode) << c.name;
    // Whether the walk finishes or is cut short, InProcess must end false.
    EXPECT_FALSE(w.reader.InProcess) << c.name;
  }
}

TEST(IFFReader, FilterAnswers)
{
  // TEST holds the LIST SKIP, which holds HIDE; SEEN follows the LIST inside TEST.
  const Bytes file = Group("FORM", "TEST", {Group("LIST", "SKIP", {Chunk("HIDE", "h")}), Chunk("SEEN", "s")});
  struct Case {
    const char *name;
    uint16_t (*filter)(const Event &);
    std::vector<std::string> seen;  // kind and id of each event
  };
  // Each string joins the event kind ('S' or 'E') and the identifier. FILTER_SKIP on a group start
  // hides its members but still gives its end. FILTER_SKIP on a chunk and FILTER_REJECT on a group
  // both walk on as if accepted. FILTER_INTERRUPT ends the walk with no further notification, not
  // even the ends of open groups, and raises no error.
  const std::vector<Case> cases = {
      {"skip on a group's start",
       [](const Event &e) { return e.id == "SKIP" ? FILTER_SKIP : FILTER_ACCEPT; },
       {"STEST", "SSKIP", "ESKIP", "SSEEN", "ETEST"}},
      {"skip on a chunk is accept",
       [](const Event &e) { return e.idint == IFF_ID_CHUNK ? FILTER_SKIP : FILTER_REJECT; },
       {"STEST", "SSKIP", "SHIDE", "ESKIP", "SSEEN", "ETEST"}},
      {"interrupt on a chunk",
       [](const Event &e) { return e.id == "HIDE" ? FILTER_INTERRUPT : FILTER_ACCEPT; },
       {"STEST", "SSKIP", "SHIDE"}},
      {"interrupt on a group's end",
       [](const Event &e) { return e.kind == 'E' ? FILTER_INTERRUPT : FILTER_ACCEPT; },
       {"STEST", "SSKIP", "SHIDE", "ESKIP"}},
  };
  for (const Case &c : cases) {
    Walk w(file, c.filter);
    std::vector<std::string> seen;
    for (const Event &e : w.reader.events)
      seen.push_back(e.kind + e.id);
    EXPECT_EQ(seen, c.seen) << c.name;
    EXPECT_EQ(w.reader.ErrorCode, ok) << c.name;
    EXPECT_FALSE(w.reader.InProcess) << c.name;
  }
}

// Damaged files: the code each ends with and how many blocks came before.
TEST(IFFReader, DamagedFiles)
{
  struct Case {
    const char *name;
    Bytes file;
    int32_t errorCode;
    std::vector<std::string> seen;
  };
  // Bad identifiers and types are errors and the walk goes on. A chunk beyond its group or the
  // stream is fatal and stops the walk after the group start alone. A size below 4, or one that
  // wraps past 32 bits, stops it before anything is delivered.
  const std::vector<Case> cases = {
      {"identifier with a leading space", Group("FORM", "TEST", {Chunk(" ABC", "a"), Chunk("ABC ", "b")}),
       BlockInvalidId, {"STEST", "S ABC", "SABC ", "ETEST"}},
      {"form type in lower case", Group("FORM", "test", {Chunk("    ", "")}), BlockInvalidId,
       {"Stest", "S    ", "Etest"}},
      {"chunk past the end of the stream", Group("FORM", "TEST", {RawChunk("DATA", 100, Lit("short"))}),
       BlockInvalidSize, {"STEST"}},
      {"chunk past the end of its group",
       Cat({Lit("FORM\0\0\0\x0e" "TEST"), RawChunk("DATA", 8, Lit("12345678"))}), BlockInvalidSize,
       {"STEST"}},
      {"form longer than the stream",
       Cat({Lit("FORM\0\0\0\x40" "TEST"), Chunk("DATA", "1234")}), BlockInvalidNesting,
       {"STEST", "SDATA", "ETEST"}},
      {"form size too small for its type", Lit("FORM\0\0\0\2TEST"), BlockInvalidSize, {}},
      {"form size that wraps", Cat({Lit("FORM\xff\xff\xff\xfc" "TEST"), Chunk("DATA", "1")}),
       BlockInvalidSize, {}},
      {"too few bytes left in a group for a header",
       Cat({Lit("FORM\0\0\0\x10" "TEST"), Chunk("ABCD", ""), Lit("xyzw")}), BlockInvalidSize,
       {"STEST", "SABCD", "ETEST"}},
      {"header cut at the end of the stream", Cat({Group("FORM", "TEST", {}), Lit("FORM\0\0")}), ok,
       {"STEST", "ETEST"}},
  };
  // Traced: a size of 14 leaves 10 bytes after the type, but the chunk needs 8 + 8 = 16. The form
  // of size 64 outruns the stream after its one chunk, so it ends with BlockInvalidNesting. In the
  // form of size 16, 4 + 8 leaves 4 bytes, too few for a header, and they are skipped. A 6-byte
  // header at the end of the stream ends the walk with no error.
  for (const Case &c : cases) {
    Walk w(c.file);
    std::vector<std::string> seen;
    for (const Event &e : w.reader.events)
      seen.push_back(e.kind + e.id);
    EXPECT_EQ(w.reader.ErrorCode, c.errorCode) << c.name;
    EXPECT_EQ(seen, c.seen) << c.name;
    EXPECT_FALSE(w.reader.InProcess) << c.name;
  }
}

TEST(IFFReader, NestingDepth)
{
  struct Case {
    int depth;
    int32_t errorCode;
    std::size_t events;
  };
  // 65 groups may be open at once; the 66th is refused before it is delivered.
  for (const Case &c : {Case{65, ok, 65 * 2 + 1}, Case{66, BlockInvalidNesting, 65}, Case{70, BlockInvalidNesting, 65}}) {
    // At depth 65, each group gives its start and end, plus one more event. At 66 or more, the
    // walk stops fatally after 65 starts, so no end notification follows.
    Walk w(Nested("FORM", "FORM", c.depth));
    EXPECT_EQ(w.reader.ErrorCode, c.errorCode) << c.depth;
    EXPECT_EQ(w.reader.events.size(), c.events) << c.depth;
    EXPECT_FALSE(w.reader.InProcess) << c.depth;
  }
}

}  // namespace
}  // namespace qiv
