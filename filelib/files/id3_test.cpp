/*
 * Tests the ID3 module on in-memory streams and on files in a temporary folder. It covers the two
 * tag locators, the genre reference decoder, the rewrite's handling of its input stream, the
 * version 2 frame processor, and the metadata-only driver run end to end through open, readinfo
 * and close. Each case builds its input by concatenating bytes from the fixture helpers and lists
 * the fields it expects. Table cases carry a name through SCOPED_TRACE or the failure message, so
 * a failure shows which input caused it.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "testsupport/audiofixtures.h"
#include "filelib/files/id3.h"

namespace qiv {
namespace {

using namespace audiofixtures;

// Returns a memory stream holding bytes with its position at pos. The locators and the rewrite
// start from the current position and must put it back, and the tests check that afterwards.
std::unique_ptr<TMemoryStream> MakeStream(const Bytes &bytes, int64_t pos = 0)
{
  auto s = std::make_unique<TMemoryStream>(0, 0);
  s->Write(bytes.data(), bytes.size());
  s->Seek(pos);
  return s;
}

// ---- Locators ----

TEST(ID3Locators, VersionTwoTagAtThePosition)
{
  // The reference version 2.3 tag, holding one title frame; the cases below are built from its
  // bytes.
  const Bytes tag = ID3Tag(3, ID3Text(3, "TIT2", "t"), 5);
  struct Case {
    const char *name;
    Bytes bytes;
    int64_t pos;
    bool found;
    int64_t size;
  };
  // Byte 5 is the header's flags byte, and 0x10 marks a footer. The expected size therefore grows
  // by the footer's 10 bytes, although those bytes are not in the stream.
  Bytes footer = tag;
  footer[5] = 0x10;
  // The last case has four size bytes of 0x7F, a synchsafe 2^28 - 1 = 268435455, plus the 10-byte
  // header. The locator reports that size even though the stream is only 10 bytes long. A size
  // byte of 0x80, a major version of 5, a minor version of 255 and a 9-byte header are each
  // rejected.
  const Case cases[] = {
      {"a tag", Cat({tag, CBR128}), 0, true, static_cast<int64_t>(tag.size())},
      {"a tag with a footer", footer, 0, true, static_cast<int64_t>(tag.size()) + 10},
      {"a tag further on", Cat({Bytes(100, 'x'), tag}), 100, true, static_cast<int64_t>(tag.size())},
      {"a tag not at the position", Cat({Bytes(100, 'x'), tag}), 0, false, 0},
      {"version 2.5", Cat({"ID3\x05", tag.substr(4)}), 0, false, 0},
      {"minor version 255", Cat({"ID3\x03\xFF", tag.substr(5)}), 0, false, 0},
      {"a size byte of 128", Cat({tag.substr(0, 9), "\x80"}), 0, false, 0},
      {"a header cut short", tag.substr(0, 9), 0, false, 0},
      {"a size of 256 MiB", Cat({"ID3\x04", Bytes(2, '\0'), "\x7F\x7F\x7F\x7F"}), 0, true, 268435455 + 10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto s = MakeStream(c.bytes, c.pos);
    int64_t offset = -1, size = -1;
    EXPECT_EQ(ExtractID3V2(*s, offset, size), c.found);
    // The position is restored whether or not a tag was found. A stOk status shows that even the
    // cut header was not read past its end.
    EXPECT_EQ(s->GetPos(), c.pos);
    EXPECT_EQ(s->Status, stOk);
    if (c.found) {
      // The offset is the position the search started from, not 0, as the case at 100 shows.
      EXPECT_EQ(offset, c.pos);
      EXPECT_EQ(size, c.size);
    }
  }
}

TEST(ID3Locators, VersionOneTagAtTheEnd)
{
  struct Case {
    const char *name;
    Bytes tag;
    std::map<int, std::string> fields;
  };
  // "Art\xE9" is ISO-8859-1 and comes back as UTF-8, and the trailing space of "Title " is kept.
  // In the first comment, a zero at byte 28 followed by a nonzero byte 29 makes a version 1.1 tag
  // with track 7. A full 30-byte comment carries no track. Genres 255 and 148 give no genre, and
  // "19x9" is not taken as a year.
  const Case cases[] = {
      {"version 1.1",
       ID3V1("Title ", "Art\xE9", "Album", "2004", Cat({"Comment", Bytes(21, '\0'), Bytes(1, '\0'), "\x07"}), 17),
       {{FILE_METADATA_TITLE_INDEX, "Title "},
        {FILE_METADATA_CREATOR_INDEX, "Art\xC3\xA9"},
        {FILE_METADATA_SOURCE_INDEX, "Album"},
        {FILE_METADATA_DATE_INDEX, "2004"},
        {FILE_METADATA_DESCRIPTION_INDEX, "Comment"},
        {FILE_METADATA_TRACKNUMBER_INDEX, "7"},
        {FILE_METADATA_GENRE_INDEX, "Rock"}}},
      {"version 1, a full comment", ID3V1("", "", "", "", Bytes(30, 'c'), 147),
       {{FILE_METADATA_DESCRIPTION_INDEX, Bytes(30, 'c')}, {FILE_METADATA_GENRE_INDEX, "Synthpop"}}},
      {"genre 255 and a year that is none", ID3V1("T", "", "", "19x9", "", 255), {{FILE_METADATA_TITLE_INDEX, "T"}}},
      {"genre 148", ID3V1("", "", "", "", "", 148), {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A CbrRun(3) prefix comes before the tag, and reading starts at 17, in the middle. The check
    // below then shows that the locator seeks to the end and comes back.
    auto s = MakeStream(Cat({CbrRun(3), c.tag}), 17);
    tmetadata md;
    ASSERT_TRUE(ExtractID3V1(*s, md));
    EXPECT_EQ(s->GetPos(), 17);
    // Every field from 1 to FILE_MAX_METADATA_ELEMENTS is compared, so a field the tag should
    // leave alone must stay empty.
    for (int i = 1; i <= FILE_MAX_METADATA_ELEMENTS; ++i) {
      const auto it = c.fields.find(i);
      EXPECT_EQ(md.data[i], it == c.fields.end() ? "" : it->second) << "field " << i;
    }
  }
  // A stream without a tag and one shorter than the 128 bytes of a tag both give false, and the
  // failed calls leave md empty.
  tmetadata md;
  EXPECT_FALSE(ExtractID3V1(*MakeStream(CbrRun(3)), md));
  EXPECT_FALSE(ExtractID3V1(*MakeStream("TAG"), md));
  EXPECT_TRUE(isemptymetadata(md));
}

// ---- The tag rewrite ----

// Whatever the old tag (none, cut short, one that cannot be carried over, a
// sound one), the rewrite gives the caller its stream back where it was and
// without an error.
TEST(ID3Rewrite, RestoresTheInputStream)
{
  const Bytes tag = ID3Tag(3, ID3Text(3, "TIT2", "Old"));
  const struct {
    const char *name;
    Bytes input;
    bool written;
  } cases[] = {
      {"empty", "", false},
      {"shorter than a header", "ID3\x03", false},
      {"tag cut in a frame", tag.substr(0, 15), false},
      {"version 2.2", ID3Tag(2, ""), false},
      {"sound tag", Cat({tag, CbrRun(2)}), true},
  };
  for (const auto &c : cases) {
    // Each input is read from position 0 and from its middle, because the rewrite reads the old
    // tag at position 0 and must seek back to the caller's position. For the empty input both
    // positions are 0.
    for (const int64_t pos : {int64_t{0}, static_cast<int64_t>(c.input.size() / 2)}) {
      const auto in = MakeStream(c.input, pos);
      tmetadata md;
      // A new title gives the rewrite a field to replace.
      md.data[FILE_METADATA_TITLE_INDEX] = "New";
      TMemoryStream out(0, 0);
      // Only the sound tag is written. The empty stream, the cut header, the tag cut inside its
      // frame and the version 2.2 tag give false.
      EXPECT_EQ(WriteID3Metadata(in.get(), out, md, tfileinfo{}), c.written) << c.name;
      EXPECT_EQ(in->Status, stOk) << c.name;
      EXPECT_EQ(in->GetPos(), pos) << c.name;
    }
  }
}

TEST(ID3Genre, References)
{
  struct Case {
    const char *text;
    uint8_t version;
    const char *genre;
  };
  // "17" is plain text in version 2.3 but a reference in 2.4. An unknown number and one too large
  // for any genre give nothing. In "(CR)Cover me" the refinement after CR is not used.
  const Case cases[] = {
      {"(17)", 3, "Rock"},           {"(17)Rock", 3, "Rock"},       {"(17)Hard", 3, "Hard"},
      {"Rock", 3, "Rock"},           {"(13)", 2, "Pop"},            {"(255)", 3, ""},
      {"(148)", 3, ""},              {"(99999999999999)", 3, ""},   {"(", 3, ""},
      {"()", 3, ")"},                {"(RX)", 3, "Remix"},          {"(CR)Cover me", 3, "Cover"},
      {"17", 3, "17"},               {"17", 4, "Rock"},             {"RX", 4, "Remix"},
      {"CR", 4, "Cover"},            {"(Foo)", 3, "Foo)"},          {"(0)", 3, "Blues"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ID3GenreText(c.text, c.version), c.genre) << c.text << " v2." << int(c.version);
}

// ---- The processor ----

TEST(ID3Processor, KeepsTheXMPPacketOfTheLastPRIVFrame)
{
  // Only PRIV frames whose owner, ended by a zero byte, is "XMP" count. The second such frame
  // replaces the first, and the frame with another owner is ignored.
  const Bytes frames = Cat({ID3Frame(3, "PRIV", Cat({"XMP", Bytes(1, '\0'), "<x:xmpmeta first/>"})),
                            ID3Frame(3, "PRIV", Cat({"XMP", Bytes(1, '\0'), "<x:xmpmeta/>"})),
                            ID3Frame(3, "PRIV", Cat({"com.example", Bytes(1, '\0'), "other"}))});
  auto s = MakeStream(ID3Tag(3, frames));
  TID3V2Processor p(s.get(), true);
  p.Parse();
  // ErrorCode ok shows that the whole tag was walked; ID3Version holds the major version.
  EXPECT_EQ(p.ErrorCode, ok);
  EXPECT_EQ(p.ID3Version, 3);
  EXPECT_EQ(Bytes(p.xmpData.begin(), p.xmpData.end()), "<x:xmpmeta/>");
}

// ---- The driver ----

TRead ReadID3(const std::string &path)
{
  // Runs the driver's open, readinfo and close on path through the fixture's ReadWith.
  return ReadWith(id3_open, id3_readinfo, id3_close, path);
}

class ID3Driver : public ::testing::Test {
protected:
  // A CbrRun(30) tail follows the given bytes, so the tag is never the whole file. Every call
  // writes to the same name, t.mp3.
  TRead Read(const Bytes &bytes) { return ReadID3(folder.Write("t.mp3", Cat({bytes, CbrRun(30)}))); }
  // The metadata fields of a tag holding frames of the given version.
  TRead ReadTag(int major, const Bytes &frames) { return Read(ID3Tag(major, frames)); }
  TempFolder folder;
};

TEST_F(ID3Driver, FramesOfEachVersionFillTheRecord)
{
  struct Case {
    int major;
    std::vector<std::pair<Bytes, Bytes>> frames;  // id, ISO-8859-1 text
  };
  // Version 2.2 uses three-letter identifiers. "(17)Rock", a bare "17" in 2.4 and "(17)" all give
  // "Rock". "3/12" and " 3/12 " both give track 3, so the count after "/" and the surrounding
  // spaces are dropped.
  const Case cases[] = {
      {3, {{"TIT2", "Title"}, {"TALB", "Album"}, {"TSRC", "ISRC1"}, {"TPE1", "Artist"}, {"TCOM", "Composer"},
           {"TCON", "(17)Rock"}, {"TCOP", "2004 Someone"}, {"TPUB", "Label"}, {"TRCK", "3/12"}, {"TYER", "2004"}}},
      {4, {{"TIT2", "Title"}, {"TALB", "Album"}, {"TSRC", "ISRC1"}, {"TPE1", "Artist"}, {"TCOM", "Composer"},
           {"TCON", "17"}, {"TCOP", "2004 Someone"}, {"TPUB", "Label"}, {"TRCK", "3"}, {"TDRC", "2004"}}},
      {2, {{"TT2", "Title"}, {"TAL", "Album"}, {"TRC", "ISRC1"}, {"TP1", "Artist"}, {"TCM", "Composer"},
           {"TCO", "(17)"}, {"TCP", "2004 Someone"}, {"TPB", "Label"}, {"TRK", " 3/12 "}, {"TYE", "2004"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.major);
    Bytes frames;
    for (const auto &[id, text] : c.frames)
      frames += ID3Text(c.major, id, text);
    // The WAF data has a zero byte followed by junk, and the origin URL stops at that zero.
    frames += c.major == 2 ? ID3Frame(2, "WAF", "http://example.org/a\0junk") : ID3Frame(c.major, "WOAF", "http://example.org/a");
    const TRead r = ReadTag(c.major, frames);
    ASSERT_EQ(r.status, FILE_STATUS_OK);
    EXPECT_EQ(r.field(FILE_METADATA_TITLE_INDEX), "Title");
    EXPECT_EQ(r.field(FILE_METADATA_SOURCE_INDEX), "Album");
    EXPECT_EQ(r.field(FILE_METADATA_IDENTIFIER_INDEX), "ISRC1");
    EXPECT_EQ(r.field(FILE_METADATA_CREATOR_INDEX), "Artist");
    EXPECT_EQ(r.field(FILE_METADATA_CONTRIBUTOR_INDEX), "Composer");
    EXPECT_EQ(r.field(FILE_METADATA_GENRE_INDEX), "Rock");
    EXPECT_EQ(r.field(FILE_METADATA_RIGHTS_INDEX), "2004 Someone");
    EXPECT_EQ(r.field(FILE_METADATA_PUBLISHER_INDEX), "Label");
    EXPECT_EQ(r.field(FILE_METADATA_TRACKNUMBER_INDEX), "3");
    EXPECT_EQ(r.field(FILE_METADATA_DATE_INDEX), "2004");
    EXPECT_EQ(r.field(FILE_METADATA_ORIGIN_INDEX), "http://example.org/a");
    // The driver reports no format identifier, and without comment frames the description stays
    // empty.
    EXPECT_TRUE(r.info.data_string[FILE_FILEINFO_STRING_FFID_INDEX].empty());
    EXPECT_TRUE(r.description().empty());
  }
}

TEST_F(ID3Driver, AnXMPPacketFillsOnlyWhatTheFramesLeaveEmpty)
{
  const Bytes packet =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
      "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Packet title</rdf:li></rdf:Alt></dc:title>"
      "<dc:publisher><rdf:Bag><rdf:li>Packet label</rdf:li></rdf:Bag></dc:publisher>"
      "</rdf:Description></rdf:RDF></x:xmpmeta>";
  struct Case {
    const char *name;
    Bytes packet;
    const char *publisher;
  };
  const Case cases[] = {
      {"a packet fills the gap", packet, "Packet label"},
      {"a damaged packet adds nothing", "<x:xmpmeta><![bad", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The title frame wins over the packet's title. The publisher comes from the packet only
    // because no TPUB frame exists. A damaged packet adds nothing and does not fail the read.
    const TRead r = ReadTag(3, Cat({ID3Text(3, "TIT2", "Frame title"),
                                    ID3Frame(3, "PRIV", Cat({"XMP", Bytes(1, '\0'), c.packet}))}));
    ASSERT_EQ(r.status, FILE_STATUS_OK);
    EXPECT_EQ(r.field(FILE_METADATA_TITLE_INDEX), "Frame title");
    EXPECT_EQ(r.field(FILE_METADATA_PUBLISHER_INDEX), c.publisher);
  }
}

TEST_F(ID3Driver, TextEncodings)
{
  const std::u16string text = u"Caf\u00E9 \u4E2D";
  const Bytes utf8 = "Caf\xC3\xA9 \xE4\xB8\xAD";
  struct Case {
    const char *name;
    uint8_t encoding;
    Bytes bytes;
    Bytes title;
  };
  // The encoding byte follows the ID3v2 standard: 0 ISO-8859-1, 1 UTF-16 with a byte-order mark, 2
  // UTF-16 big-endian, 3 UTF-8. Text stops at its terminator. A lone surrogate becomes U+FFFD (EF
  // BF BD), an odd final byte is dropped, and encoding 4 gives an empty title.
  const Case cases[] = {
      {"ISO-8859-1", 0, "Caf\xE9", "Caf\xC3\xA9"},
      {"ISO-8859-1 up to its terminator", 0, Cat({"One", Bytes(1, '\0'), "Two"}), "One"},
      {"UTF-16 little-endian with its mark", 1, UTF16(text, false, true), utf8},
      {"UTF-16 big-endian with its mark", 1, UTF16(text, true, true), utf8},
      {"UTF-16 without a mark", 1, UTF16(text, false, false), utf8},
      {"UTF-16 up to its terminator", 1, Cat({UTF16(u"One", false, true), Bytes(2, '\0'), UTF16(u"Two", false, false)}),
       "One"},
      {"UTF-16 big-endian", 2, UTF16(text, true, false), utf8},
      {"UTF-16 surrogate pair", 1, UTF16(u"\U0001F600", false, true), "\xF0\x9F\x98\x80"},
      {"UTF-16 lone surrogate", 2, UTF16(u"a", true, false) + Bytes("\xD8\x00", 2) + UTF16(u"b", true, false),
       "a\xEF\xBF\xBD" "b"},
      {"UTF-16 odd byte at the end", 2, UTF16(u"ab", true, false) + "c", "ab"},
      {"UTF-8", 3, utf8, utf8},
      {"an unknown encoding", 4, "Title", ""},
  };
  for (int major : {3, 4}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + " v2." + std::to_string(major));
      // The TPE1 frame after the title shows that a title frame giving nothing does not stop the
      // walk.
      const TRead r = ReadTag(major, Cat({ID3Text(major, "TIT2", c.bytes, c.encoding), ID3Text(major, "TPE1", "x")}));
      ASSERT_EQ(r.status, FILE_STATUS_OK);
      EXPECT_EQ(r.field(FILE_METADATA_TITLE_INDEX), c.title);
      EXPECT_EQ(r.field(FILE_METADATA_CREATOR_INDEX), "x");
    }
  }
}

TEST_F(ID3Driver, DatesAndTrackNumbers)
{
  struct Case {
    const char *name;
    int major;
    Bytes frames;
    Bytes date, track;
  };
  // In version 2.4, TDRC wins over TYER in either order and keeps its full timestamp. "MMIV" is
  // not a date, and "A3" and "/12" are not track numbers. A later TRCK frame replaces an earlier
  // one.
  const Case cases[] = {
      {"TDRC before TYER", 4, Cat({ID3Text(4, "TDRC", "2004-05-06T10:20"), ID3Text(4, "TYER", "1999")}),
       "2004-05-06T10:20", ""},
      {"TDRC after TYER", 4, Cat({ID3Text(4, "TYER", "1999"), ID3Text(4, "TDRC", "2004-05-06")}), "2004-05-06", ""},
      {"a date that is none", 3, ID3Text(3, "TYER", "MMIV"), "", ""},
      {"a track that is no number", 3, ID3Text(3, "TRCK", "A3"), "", ""},
      {"an empty track", 3, ID3Text(3, "TRCK", "/12"), "", ""},
      {"a later track wins", 3, Cat({ID3Text(3, "TRCK", "1"), ID3Text(3, "TRCK", "2/2")}), "", "2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const TRead r = ReadTag(c.major, c.frames);
    ASSERT_EQ(r.status, FILE_STATUS_OK);
    EXPECT_EQ(r.field(FILE_METADATA_DATE_INDEX), c.date);
    EXPECT_EQ(r.field(FILE_METADATA_TRACKNUMBER_INDEX), c.track);
  }
}

TEST_F(ID3Driver, FrameFormatFlags)
{
  const Bytes title("\0Title", 6);
  struct Case {
    const char *name;
    int major;
    uint8_t flags;
    Bytes data;
    Bytes expected;
  };
  // The flag bits follow the standard: in 2.3, 0x80, 0x40 and 0x20 mean compression, encryption
  // and grouping; in 2.4, 0x08, 0x04, 0x40, 0x02 and 0x01 mean compression, encryption, grouping,
  // unsynchronisation and data length. Compressed and encrypted frames give no title. The group
  // byte and the synchsafe data length are stripped. In the unsynchronised case the zero after
  // 0xFF is removed, and ÿ comes back as C3 BF.
  const Case cases[] = {
      {"v2.3 compressed", 3, 0x80, Cat({Big(6, 4), title}), ""},
      {"v2.3 encrypted", 3, 0x40, Cat({"\x01", title}), ""},
      {"v2.3 grouped", 3, 0x20, Cat({"\x01", title}), "Title"},
      {"v2.4 compressed", 4, 0x08, Cat({Synchsafe(6), title}), ""},
      {"v2.4 encrypted", 4, 0x04, Cat({"\x01", title}), ""},
      {"v2.4 grouped with a data length", 4, 0x41, Cat({"\x01", Synchsafe(6), title}), "Title"},
      {"v2.4 unsynchronised", 4, 0x02, Cat({Bytes(1, '\0'), "Ti\xFF", Bytes(1, '\0'), "tle"}), "Ti\xC3\xBFtle"},
      {"v2.4 data length longer than the frame", 4, 0x01, Bytes(2, '\0'), ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The leading zero of each frame's data is its ISO-8859-1 encoding byte. The trailing TPE1
    // frame shows that the walk goes on past a skipped frame, including the one whose data length
    // is longer than the frame itself.
    const TRead r = ReadTag(c.major, Cat({ID3Frame(c.major, "TIT2", c.data, c.flags), ID3Text(c.major, "TPE1", "x")}));
    ASSERT_EQ(r.status, FILE_STATUS_OK);
    EXPECT_EQ(r.field(FILE_METADATA_TITLE_INDEX), c.expected);
    EXPECT_EQ(r.field(FILE_METADATA_CREATOR_INDEX), "x");
  }
}

TEST_F(ID3Driver, Comments)
{
  auto comm = [](const Bytes &lang, const Bytes &description, const Bytes &text) {
    // COMM data is an encoding byte, a three-byte language, a content description with its
    // terminator, then the text.
    return ID3Frame(3, "COMM", Cat({Bytes(1, '\0'), lang, description, Bytes(1, '\0'), text}));
  };
  const Bytes frames = Cat({comm(Bytes(3, '\0'), "", "No language"), comm("eng", "", "First"),
                            comm("ger", "", "Deutsch"), comm("eng", "", "Second"), comm("eng", "iTunNORM", " 0000"),
                            comm("XXX", "", "Unknown language"),
                            ID3Frame(3, "COMM", Cat({"\x01", "fra", UTF16(u"", false, true), Bytes(2, '\0'),
                                                     UTF16(u"Fran\u00E7ais", false, true)})),
                            ID3Frame(3, "COMM", Cat({Bytes(1, '\0'), "eng", "cut short"}))});
  const TRead r = ReadTag(3, frames);
  ASSERT_EQ(r.status, FILE_STATUS_OK);
  // The XXX comment goes to the description field. Languages become two-letter "xx=" entries in
  // the order first seen, and a later eng comment replaces "First". The zero-language comment, the
  // comment with a content description and the frame cut before its terminator appear in neither
  // field.
  EXPECT_EQ(r.field(FILE_METADATA_DESCRIPTION_INDEX), "Unknown language");
  const tlanguagearray expected{"en=Second", "de=Deutsch", "fr=Fran\xC3\xA7" "ais", "", "", "", ""};
  EXPECT_EQ(r.metadata.description_extra, expected);
}

TEST_F(ID3Driver, WhichTagCounts)
{
  const Bytes v2 = ID3Tag(3, ID3Text(3, "TIT2", "Version 2"));
  const Bytes v1 = ID3V1("Version 1", "Artist 1", "", "2004", "", 255);
  struct Case {
    const char *name;
    Bytes bytes;
    int status;
    Bytes title, creator;
  };
  Bytes unsynchronised = v2;
  // Byte 5 with 0x80 sets the tag's unsynchronisation flag.
  unsynchronised[5] = static_cast<char>(0x80);
  // A version 2 tag shuts out version 1 entirely, so the v1 artist is lost. A tag that cannot be
  // walked whole (unsynchronised, a bad identifier, a frame overrunning the tag, or 268435455
  // bytes claimed in a file of about 2 KB) gives OK with no fields and no fallback to version 1. A
  // tag one byte in from the start is not found.
  const Case cases[] = {
      {"version 2 and version 1", Cat({v2, CbrRun(3), v1}), FILE_STATUS_OK, "Version 2", ""},
      {"version 1 alone", Cat({CbrRun(3), v1}), FILE_STATUS_OK, "Version 1", "Artist 1"},
      {"no tag", CbrRun(3), FILE_STATUS_NOTTYPE, "", ""},
      {"a version 2 tag not at the start", Cat({Bytes(1, '\0'), v2, CbrRun(3)}), FILE_STATUS_NOTTYPE, "", ""},
      {"an unsynchronised tag", Cat({unsynchronised, v1}), FILE_STATUS_OK, "", ""},
      {"an invalid frame identifier", Cat({ID3Tag(3, Cat({ID3Text(3, "TIT2", "t"), ID3Text(3, "ti t", "x")})), v1}),
       FILE_STATUS_OK, "", ""},
      {"a frame longer than the tag", Cat({ID3Tag(3, Cat({ID3Text(3, "TIT2", "t"), "TPE1", Big(1000, 4), "\0\0"}), 0), v1}),
       FILE_STATUS_OK, "", ""},
      {"a tag of 256 MiB in a small file", Cat({"ID3\x03", Bytes(2, '\0'), "\x7F\x7F\x7F\x7F", ID3Text(3, "TIT2", "t"),
                                                Bytes(2000, 'x')}),
       FILE_STATUS_OK, "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const TRead r = ReadID3(folder.Write("t.mp3", c.bytes));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.field(FILE_METADATA_TITLE_INDEX), c.title);
    EXPECT_EQ(r.field(FILE_METADATA_CREATOR_INDEX), c.creator);
  }
}

TEST_F(ID3Driver, HandleErrors)
{
  // A null handle gives FILE_STATUS_INVALIDFD.
  EXPECT_EQ(id3_readinfo(nullptr), FILE_STATUS_INVALIDFD);
  const std::string path = folder.Write("t.mp3", ID3Tag(3, ID3Text(3, "TIT2", "t")));
  tdhandle h = id3_open(path, FILE_OPEN_FLAGS_READ);
  ASSERT_NE(h, nullptr);
  // The file is removed between open and readinfo: readinfo gives FILE_STATUS_NORESOURCE, and the
  // handle still closes with OK.
  std::filesystem::remove(path);
  EXPECT_EQ(id3_readinfo(h), FILE_STATUS_NORESOURCE);
  EXPECT_EQ(id3_close(h), FILE_STATUS_OK);
}

TEST_F(ID3Driver, TagsWrittenByLame)
{
  // Skipped when the external encoder is not on the path.
  if (!OnPath("lame"))
    GTEST_SKIP() << "lame is not installed";
  const std::string wav = folder.Write("tone.wav", Wave(44100));
  const std::string mp3 = folder.dir + "/tone.mp3";
  // The UTF-8 title comes back unchanged, "3/12" gives track 3, and the genre is read back by
  // name.
  ASSERT_TRUE(RunTool("lame", {"--quiet", "--add-id3v2", "--tt", "Tone \xC3\xA9t\xC3\xA9", "--ta", "Maker", "--tl",
                               "Album", "--ty", "2004", "--tn", "3/12", "--tg", "Jazz", wav, mp3}));
  const TRead r = ReadID3(mp3);
  ASSERT_EQ(r.status, FILE_STATUS_OK);
  EXPECT_EQ(r.field(FILE_METADATA_TITLE_INDEX), "Tone \xC3\xA9t\xC3\xA9");
  EXPECT_EQ(r.field(FILE_METADATA_CREATOR_INDEX), "Maker");
  EXPECT_EQ(r.field(FILE_METADATA_SOURCE_INDEX), "Album");
  EXPECT_EQ(r.field(FILE_METADATA_DATE_INDEX), "2004");
  EXPECT_EQ(r.field(FILE_METADATA_TRACKNUMBER_INDEX), "3");
  EXPECT_EQ(r.field(FILE_METADATA_GENRE_INDEX), "Jazz");
}

}  // namespace
}  // namespace qiv
