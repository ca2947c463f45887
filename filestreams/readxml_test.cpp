/*
 * Drives TXMLReader over in-memory streams built by the markuptest helpers, and checks the blocks
 * it delivers, the errors it reports and the encoding it settles on. Most tests go through
 * ParseXml, which runs an XmlRecorder over the bytes and packs its recorded lines, error list,
 * encoding and truncation flag into an Outcome. Other tests build a reader directly to hook
 * onstart or onend, to call IdentifyStream before Parse, or to exercise the character read and
 * write primitives. Each recorded line starts with S or E, then gives the block name, its content
 * in brackets and, for elements, the attribute view in braces.
 */
#include "filestreams/readxml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filestreams/markuptest.h"

namespace qiv {
namespace {

using markuptest::Encode;
using markuptest::MakeStream;
using markuptest::UTF8;
using Lines = std::vector<std::string>;

// Adds only a name to the recorder. The inherited constructor takes the stream, the output form
// and the signature-check flag, in the order ParseXml passes them.
class XmlRecorder : public markuptest::Recorder<TXMLReader> {
public:
  using Recorder::Recorder;
};

struct Outcome {
  Lines lines;
  std::string errors;
  int32_t encoding;
  bool truncated;
};

// Runs one whole parse and returns its results by value. By default checksig is off and the output
// is UTF-32, so most cases test content rather than identification.
Outcome ParseXml(const std::string &bytes, bool checksig = false, int32_t form = ENCODING_UTF32)
{
  auto s = MakeStream(bytes);
  XmlRecorder r(s.get(), form, checksig);
  r.Parse();
  return {r.lines, r.ErrorList(), r.encoding, r.Truncated};
}

// The version string is pinned exactly, so any change to getversion must update this expectation.
// The reader is built without calling Parse.
TEST(XmlReader, Version)
{
  auto s = MakeStream("<a/>");
  TXMLReader r(s.get(), ENCODING_UTF32, false);
  EXPECT_EQ(r.getversion(), "1.28");
  EXPECT_FALSE(r.DataIsBigEndian());
}

TEST(XmlReader, BlocksOfEachKind)
{
  struct Case {
    const char *name;
    std::u32string doc;
    Lines lines;
    std::string errors;
  };
  // Each document is encoded as UTF-8 and parsed with the defaults, and the recorder's codes are
  // expected in order, separated by spaces. An empty line list with an error means the walk
  // delivered nothing, as for the unquoted attribute or the blank after "<". An element with no
  // end tag yields content [-1] and no E line. A name character above 255 is escaped with eight
  // hex digits in the line, while the attribute view keeps it as UTF-8.
  const Case cases[] = {
      {"nested elements of one name", U"<a><a>x</a>y</a>",
       {"S2 a [<a>x</a>y] {a,,,,,,,,,,,,,,,}", "S2 a [x] {a,,,,,,,,,,,,,,,}", "E1 a [x]",
        "E1 a [<a>x</a>y]"},
       ""},
      {"quoted attributes, empty-element tag", U"<e a='1' b=\"2\"/>",
       {"S3 e [] {e,a=1,b=2,,,,,,,,,,,,,}", "E3 e []"},
       ""},
      {"unquoted attribute", U"<e a=1>x</e>", {}, "E8"},
      {"processing instruction", U"<?pi a?b?><r/>",
       {"S5 pi [a?b]", "E5 pi [a?b]", "S3 r [] {r,,,,,,,,,,,,,,,}", "E3 r []"},
       ""},
      {"processing instruction without data", U"<?pi?><r/>",
       {"S5 pi []", "E5 pi []", "S3 r [] {r,,,,,,,,,,,,,,,}", "E3 r []"},
       "W11"},
      {"comment", U"<!-- c --><r/>",
       {"S4  [ c ]", "E4  [ c ]", "S3 r [] {r,,,,,,,,,,,,,,,}", "E3 r []"},
       ""},
      {"comment holding --", U"<!-- a -- b --><r/>",
       {"S4  [ a -- b ]", "E4  [ a -- b ]", "S3 r [] {r,,,,,,,,,,,,,,,}", "E3 r []"},
       "W11"},
      {"comment closed by -- and white space", U"<!-- a -- ><r/>", {}, "E2"},
      {"document type", U"<!DOCTYPE r [<!ENTITY e \"<>\">]><r/>",
       {"S6  [<!DOCTYPE r [<!ENTITY e \"<>\">]>]", "E6  [<!DOCTYPE r [<!ENTITY e \"<>\">]>]",
        "S3 r [] {r,,,,,,,,,,,,,,,}", "E3 r []"},
       ""},
      {"document type in lower case", U"<!doctype r><r/>",
       {"S6  [<!doctype r>]", "E6  [<!doctype r>]", "S3 r [] {r,,,,,,,,,,,,,,,}", "E3 r []"},
       ""},
      {"other declaration", U"<!ENTITY x><r/>", {}, "E2 E2"},
      {"end tag without start tag", U"<r>x</q></r>", {"S2 r [x</q>] {r,,,,,,,,,,,,,,,}", "E1 q []"},
       "W9 E2"},
      {"element without end tag", U"<r>x", {"S2 r [-1] {r,,,,,,,,,,,,,,,}"}, ""},
      {"invalid names", U"<1a>x</1a>",
       {"S2 1a [x] {1a,,,,,,,,,,,,,,,}", "E1 1a [x]"},
       "W5 W5"},
      {"letter above 255 in a name", U"<\u0120x/>",
       {"S3 \\u00000120x [] {\u0120x,,,,,,,,,,,,,,,}", "E3 \\u00000120x []"},
       ""},
      {"white space before the name", U"< r >x</r>", {}, "E8"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = ParseXml(Encode(c.doc, CHAR_ENCODING_UTF8));
    EXPECT_EQ(o.lines, c.lines);
    EXPECT_EQ(o.errors, c.errors);
  }
}

TEST(XmlReader, LineEndsAreNormalised)
{
  // CR LF, a lone CR, U+0085, U+2028 and CR followed by U+0085 each count as one line end, and
  // each is read back as a single "\n".
  const std::u32string texts[] = {U"a\r\nb", U"a\rb", U"a\u0085b", U"a\u2028b", U"a\r\u0085b"};
  for (const auto &t : texts) {
    Outcome o = ParseXml(Encode(U"<r>" + t + U"</r>", CHAR_ENCODING_UTF8));
    ASSERT_EQ(o.lines.size(), 2u) << UTF8(t);
    EXPECT_EQ(o.lines[1], "E1 r [a\nb]") << UTF8(t);
  }
  // CR CR LF holds two line ends, the lone CR and then CR LF, which gives "a\n\nb".
  Outcome o = ParseXml(Encode(U"<r>a\r\r\nb</r>", CHAR_ENCODING_UTF8));
  EXPECT_EQ(o.lines[1], "E1 r [a\n\nb]");
}

// Text read with ReadBlockData in the end-tag callback.
std::vector<std::pair<bool, std::string>> ReadTexts(const std::u32string &doc, std::size_t maxlen)
{
  auto s = MakeStream(Encode(doc, CHAR_ENCODING_UTF8));
  XmlRecorder r(s.get(), ENCODING_UTF32, false);
  std::vector<std::pair<bool, std::string>> texts;
  // This runs at each block end, while the reader still stands on that block. The flag records
  // whether the whole content fitted within maxlen.
  r.onend = [&](TBlockHeader &) {
    std::u32string buf;
    bool whole = r.ReadBlockData(buf, maxlen);
    texts.emplace_back(whole, UTF8(buf));
  };
  r.Parse();
  return texts;
}

TEST(XmlReader, CDataIsUnwrapped)
{
  Outcome o = ParseXml(Encode(U"<r><![CDATA[x<y&z]]]></r>", CHAR_ENCODING_UTF8));
  // In the recorded content the CDATA wrapper is removed and "<" and "&" come out escaped. The
  // extra "]" before "]]>" is kept as text.
  EXPECT_EQ(o.lines, (Lines{"S2 r [x&lt;y&amp;z]] {r,,,,,,,,,,,,,,,}", "E1 r [x&lt;y&amp;z]]"}));
  // Read through ReadBlockData, the same section gives the raw characters, and its CR LF comes
  // back as "\n".
  auto texts = ReadTexts(U"<r><![CDATA[x<y&z\r\n]]></r>", 100);
  EXPECT_EQ(texts, (std::vector<std::pair<bool, std::string>>{{true, "x<y&z\n"}}));
}

TEST(XmlReader, ReadBlockData)
{
  using T = std::vector<std::pair<bool, std::string>>;
  // &amp; and &quot; become their characters, but the numeric reference &#65; stays as written.
  // The "&lt;" in the output comes from "&amp;lt;".
  EXPECT_EQ(ReadTexts(U"<r>&amp;lt;&quot;&#65;</r>", 100), (T{{true, "&lt;\"&#65;"}}));
  EXPECT_EQ(ReadTexts(U"<r>abc</r>", 3), (T{{true, "abc"}}));
  // The limit counts raw text: its first three characters are "a&a", cut inside "&amp;". So the
  // read reports false, although the resolved "a&c" would have fitted.
  EXPECT_EQ(ReadTexts(U"<r>a&amp;c</r>", 3), (T{{false, "a&a"}}));
  // Both end callbacks read successfully: the inner element gives "x" and the outer one gives an
  // empty text.
  EXPECT_EQ(ReadTexts(U"<r><a>x</a>y</r>", 10), (T{{true, "x"}, {true, ""}}));
  // A comment is copied up to its length, not to its end marker.
  auto s = MakeStream("<!--0123456789--><r/>");
  XmlRecorder r(s.get(), ENCODING_UTF32, false);
  std::u32string buf;
  bool whole = true;
  r.onstart = [&](TBlockHeader &h) {
    if (h.idint == XML_MARKUP_COMMENT)
      whole = r.ReadBlockData(buf, static_cast<std::size_t>(h.datasize / 4));
  };
  r.Parse();
  // The limit equals the comment's length, yet the read still reports false even though all ten
  // digits were copied.
  EXPECT_FALSE(whole);
  EXPECT_EQ(buf, U"0123456789");
}

TEST(XmlReader, SignatureAndEncodings)
{
  const std::u32string decl = U"<?xml version=\"1.0\" encoding=\"";
  struct Case {
    const char *name;
    std::string bytes;
    bool identified;
    int32_t encoding;
    std::string encodingstr;
    std::string errors;
  };
  const std::u32string doc = U"<r>\u00E9\u4E2D\U0001F600</r>";
  // Without a declaration the reader stays on single bytes, unless a UTF-8 mark sets UTF-8. With a
  // UTF-16 or UTF-32 mark the flag is false even when a declaration follows, yet the encoding
  // follows the mark. Declared names are upper-cased and mapped, so "latin1" becomes "ISO-8859-1",
  // and an unknown name leaves encodingstr empty. A declared width that the bytes do not have
  // gives E5. Five bytes "<?xml" are enough to identify the stream; four are not.
  const Case cases[] = {
      {"no declaration", Encode(doc, CHAR_ENCODING_UTF8), false, CHAR_ENCODING_BYTE, "", ""},
      {"declaration without encoding", Encode(U"<?xml version='1.0'?>" + doc, CHAR_ENCODING_UTF8),
       true, CHAR_ENCODING_UTF8, "", ""},
      {"UTF-8 mark", Encode(U"<?xml version='1.0'?>" + doc, CHAR_ENCODING_UTF8, true), true,
       CHAR_ENCODING_UTF8, "", ""},
      {"UTF-8 mark without declaration", Encode(doc, CHAR_ENCODING_UTF8, true), false,
       CHAR_ENCODING_UTF8, "", ""},
      {"declared UTF-8", Encode(decl + U"utf-8\"?>" + doc, CHAR_ENCODING_UTF8), true,
       CHAR_ENCODING_UTF8, "UTF-8", ""},
      {"declared Latin-1", Encode(decl + U"latin1\"?><r>\u00E9</r>", CHAR_ENCODING_BYTE), true,
       CHAR_ENCODING_BYTE, "ISO-8859-1", ""},
      {"unsupported set", Encode(decl + U"Shift_JIS\"?><r/>", CHAR_ENCODING_BYTE), true,
       CHAR_ENCODING_BYTE, "SHIFT_JIS", ""},
      {"unknown set", Encode(decl + U"klingon\"?><r/>", CHAR_ENCODING_BYTE), true,
       CHAR_ENCODING_BYTE, "", ""},
      {"UTF-16LE without mark", Encode(decl + U"UTF-16\"?>" + doc, CHAR_ENCODING_UTF16LE), true,
       CHAR_ENCODING_UTF16LE, "UTF-16", ""},
      {"UTF-16BE without mark", Encode(decl + U"UTF-16\"?>" + doc, CHAR_ENCODING_UTF16BE), true,
       CHAR_ENCODING_UTF16BE, "UTF-16", ""},
      {"UCS-4BE without mark", Encode(decl + U"UTF-32\"?>" + doc, CHAR_ENCODING_UTF32BE), true,
       CHAR_ENCODING_UTF32BE, "UTF-32", ""},
      {"UCS-4LE without mark", Encode(decl + U"UTF-32\"?>" + doc, CHAR_ENCODING_UTF32LE), true,
       CHAR_ENCODING_UTF32LE, "UTF-32", ""},
      {"UTF-16LE mark", Encode(U"<?xml version='1.0'?>" + doc, CHAR_ENCODING_UTF16LE, true), false,
       CHAR_ENCODING_UTF16LE, "", ""},
      {"UTF-16BE mark", Encode(decl + U"UTF-16\"?>" + doc, CHAR_ENCODING_UTF16BE, true), false,
       CHAR_ENCODING_UTF16BE, "UTF-16", ""},
      {"UCS-4BE mark", Encode(decl + U"UTF-32\"?>" + doc, CHAR_ENCODING_UTF32BE, true), false,
       CHAR_ENCODING_UTF32BE, "UTF-32", ""},
      {"UCS-4LE mark", Encode(decl + U"UTF-32\"?>" + doc, CHAR_ENCODING_UTF32LE, true), false,
       CHAR_ENCODING_UTF32LE, "UTF-32", ""},
      {"UTF-16 declared in bytes", Encode(decl + U"UTF-16\"?><r/>", CHAR_ENCODING_BYTE), true,
       CHAR_ENCODING_BYTE, "UTF-16", "E5"},
      {"UTF-32 declared in UTF-16", Encode(decl + U"UTF-32\"?><r/>", CHAR_ENCODING_UTF16LE), true,
       CHAR_ENCODING_UTF16LE, "UTF-32", "E5"},
      {"declaration not closed", Encode(U"<?xml encoding='utf-8' <r/>", CHAR_ENCODING_UTF8), true,
       CHAR_ENCODING_BYTE, "", ""},
      {"short UTF-16 start", std::string("<\0?\0x\0", 6), false, CHAR_ENCODING_BYTE, "", ""},
      {"five bytes", "<?xml", true, CHAR_ENCODING_BYTE, "", ""},
      {"mark and a short start", "\xEF\xBB\xBF<?x", false, CHAR_ENCODING_UTF8, "", ""},
      {"four bytes", "<?xm", false, CHAR_ENCODING_BYTE, "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The two bytes in front and the seek past them check that IdentifyStream reads from the
    // current position and puts the position back there, as the last check asserts.
    auto s = MakeStream("ab" + c.bytes);
    s->Seek(2);
    XmlRecorder r(s.get(), ENCODING_UTF32, true);
    EXPECT_EQ(r.IdentifyStream(), c.identified);
    EXPECT_EQ(r.encoding, c.encoding);
    EXPECT_EQ(r.encodingstr, c.encodingstr);
    EXPECT_EQ(r.ErrorList(), c.errors);
    EXPECT_EQ(s->GetPos(), 2);
  }
}

TEST(XmlReader, EachEncodingDecodesTheSameText)
{
  const std::u32string body = U"<r a='\u00E9'>\u00E9\u4E2D\U0001F600&amp;</r>";
  const Lines expected = {"S2 r [\u00E9\u4E2D\U0001F600&amp;] {r,a=\u00E9,,,,,,,,,,,,,,}",
                          "E1 r [\u00E9\u4E2D\U0001F600&amp;]"};
  struct Case {
    int32_t enc;
    const char32_t *name;
  };
  const Case cases[] = {{CHAR_ENCODING_UTF8, U"UTF-8"},     {CHAR_ENCODING_UTF16LE, U"UTF-16"},
                        {CHAR_ENCODING_UTF16BE, U"UTF-16"}, {CHAR_ENCODING_UTF32LE, U"UTF-32"},
                        {CHAR_ENCODING_UTF32BE, U"UTF-32"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.enc);
    // The declaration names the encoding the body is written in, with checksig on, so every form
    // must also pass identification.
    std::u32string doc = U"<?xml version='1.0' encoding='" + std::u32string(c.name) + U"'?>" + body;
    Outcome o = ParseXml(Encode(doc, c.enc), true);
    // The first two lines are the start and end of the xml declaration, delivered as a processing
    // instruction, so only the root's lines are compared.
    ASSERT_EQ(o.lines.size(), 4u);
    EXPECT_EQ(Lines(o.lines.begin() + 2, o.lines.end()), expected);
    EXPECT_EQ(o.errors, "");
  }
  // One byte per character, in a set with its own table.
  std::string cp1252 = "<?xml version='1.0' encoding='windows-1252'?><r>\x93q\x94\x81</r>";
  // With the windows-1252 set declared, each byte goes through that set's own table, and the
  // root's end line is compared whole.
  Outcome o = ParseXml(cp1252, true);
  EXPECT_EQ(o.lines.back(), "E1 r [\u201Cq\u201D\u0081]");
}

TEST(XmlReader, UTF16MarkWithoutDeclaredEncodingStaysUTF16)
{
  auto s = MakeStream(Encode(U"<?xml version='1.0'?><r>\u4E2D</r>", CHAR_ENCODING_UTF16BE, true));
  XmlRecorder r(s.get(), ENCODING_UTF32, false);
  // IdentifyStream returns false here, but it still leaves the encoding at UTF-16BE from the mark,
  // and Parse then decodes with it.
  EXPECT_FALSE(r.IdentifyStream());
  EXPECT_EQ(r.encoding, CHAR_ENCODING_UTF16BE);
  r.Parse();
  ASSERT_FALSE(r.lines.empty());
  EXPECT_EQ(r.lines.back(), "E1 r [\u4E2D]");
}

TEST(XmlReader, SignatureTestDecidesWhetherAnythingIsDelivered)
{
  const std::string doc = Encode(U"<r>\u00E9</r>", CHAR_ENCODING_UTF8);
  Outcome taken = ParseXml(doc, false);
  EXPECT_EQ(taken.lines, (Lines{"S2 r [\u00E9] {r,,,,,,,,,,,,,,,}", "E1 r [\u00E9]"}));
  // With checksig on, a document without a declaration fails the signature test: Parse delivers
  // nothing and reports F2.
  Outcome refused = ParseXml(doc, true);
  EXPECT_TRUE(refused.lines.empty());
  EXPECT_EQ(refused.errors, "F2");
  // The mark decodes to U+FEFF before the root and is never delivered.
  Outcome marked = ParseXml(Encode(U"<?xml version='1.0'?><r/>", CHAR_ENCODING_UTF8, true), true);
  EXPECT_EQ(marked.lines, (Lines{"S5 xml [version='1.0']", "E5 xml [version='1.0']",
                                 "S3 r [] {r,,,,,,,,,,,,,,,}", "E3 r []"}));
}

TEST(XmlReader, InvalidCodePointsAreReported)
{
  // A lone low surrogate in UTF-16, and a UTF-8 sequence of U+FFFE.
  auto s = MakeStream(std::string("\xFF\xFE<\0r\0>\0\x00\xDC<\0/\0r\0>\0", 18));
  XmlRecorder r(s.get(), ENCODING_UTF32, false);
  // The encoding is set by hand before Parse, so the bytes are read as UTF-16LE from the start.
  r.encoding = CHAR_ENCODING_UTF16LE;
  r.Parse();
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0].code, BlockCorrupt);
  EXPECT_EQ(r.errors[0].relatedData, "0000DC00");
  // The surrogate's two bytes sit at offsets 8 and 9, and the reported offset 10 is the position
  // just past them.
  EXPECT_EQ(r.errors[0].byteOffset, 10);
  Outcome bad = ParseXml("<r>\xEF\xBF\xBE</r>");
  // Unlike the surrogate, U+FFFE in UTF-8 is reported only as warning W9.
  EXPECT_EQ(bad.errors, "W9");
}

// A stray byte in UTF-8 text becomes U+FFFD with a warning and is never
// taken with the bytes after it, so the markup that follows stays markup.
TEST(XmlReader, MalformedUTF8BecomesReplacementCharacter)
{
  struct Case {
    const char *name;
    std::string doc;
    Lines ends;  // the end-tag blocks
    std::string errors;
  };
  const Case cases[] = {
      {"Latin-1 byte before an end tag", "<r><a>caf\xE9</a><b>keep</b></r>",
       {"E1 a [caf\xEF\xBF\xBD]", "E1 b [keep]", "E1 r [<a>caf\xEF\xBF\xBD</a><b>keep</b>]"}, "W9"},
      {"lead byte before a tag", "<r>\xC3<b/></r>", {"E3 b []", "E1 r [\xEF\xBF\xBD<b/>]"}, "W9"},
      {"sequence cut after its second byte", "<r>\xE2\x82<b/></r>", {"E3 b []", "E1 r [\xEF\xBF\xBD<b/>]"},
       "W9"},
      {"continuation byte alone", "<r>\x80x\xBF</r>", {"E1 r [\xEF\xBF\xBDx\xEF\xBF\xBD]"}, "W9 W9"},
      {"well-formed sequences", "<r>\xC3\xA9\xE2\x82\xAC</r>", {"E1 r [\xC3\xA9\xE2\x82\xAC]"}, ""},
  };
  // Only the E lines are compared, since each one holds the decoded text of its element. A cut
  // sequence followed by "<" gives one U+FFFD, and that "<" still opens the next tag.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = ParseXml(c.doc);
    Lines ends;
    for (const std::string &line : o.lines)
      if (line.starts_with("E"))
        ends.push_back(line);
    EXPECT_EQ(ends, c.ends);
    EXPECT_EQ(o.errors, c.errors);
  }
}

// A quoted attribute value may hold ">"; a quote that meets "<" or the end of
// the text was no value, and the tag ends at its first ">" as before.
TEST(XmlReader, QuotedValuesHoldGreaterThan)
{
  struct Case {
    const char *name;
    std::string doc;
    Lines lines;
    std::string errors;
  };
  const Case cases[] = {
      {"both quotes", "<e a=\"Q > R\" b= '1>2'/>", {"S3 e [] {e,a=Q > R,b=1>2,,,,,,,,,,,,,}", "E3 e []"}, ""},
      {"start tag with content", "<r x=\"a>b\">t</r>", {"S2 r [t] {r,x=a>b,,,,,,,,,,,,,,}", "E1 r [t]"}, ""},
      {"quote outside a value", "<r x='1' y>'z</r>", {}, "E8"},
      {"value broken by a tag", "<r><e a=\"x>t</e><f b=\"y\"/></r>", {}, "W11 E8"},
      {"value running to the end", "<r a=\"x>t</r>", {}, "W11 E8"},
  };
  // A value may hold ">" in either quote style, and the tag still closes at the right place. When
  // a quote finds no partner before "<" or the end, W11 comes before the E8 of the rejected tag,
  // and nothing is delivered.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = ParseXml(c.doc);
    EXPECT_EQ(o.lines, c.lines);
    EXPECT_EQ(o.errors, c.errors);
  }
}

TEST(XmlReader, OpenSectionsEndTheWalk)
{
  struct Case {
    const char *name;
    std::string doc;
    std::string errors;
  };
  const Case cases[] = {
      {"CDATA section left open", "<r><![CDATA[abc", "F3"},
      {"CDATA opener cut", "<r><![CDA", "F2"},
      {"other marked section", "<r><![INCLUDE[x]]></r>", "F2"},
      {"comment left open", "<r><!-- abc", "E2 E2"},
      {"start tag left open", "<r a='1'", "E2 E8 E8"},
      {"processing instruction left open", "<?pi x", "E2 E2"},
      {"UTF-8 sequence cut by the end", "<r>\xE4\xB8", "F3"},
  };
  // Every case ends the walk before any block is delivered, so only the codes differ. F codes come
  // from CDATA, marked sections and cut UTF-8 sequences; E codes come from open comments, tags and
  // processing instructions.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = ParseXml(c.doc);
    EXPECT_TRUE(o.lines.empty());
    EXPECT_EQ(o.errors, c.errors);
  }
}

TEST(XmlReader, LimitsSetTruncated)
{
  std::u32string many = U"<e";
  // This builds fifteen attributes, ab='1' through ap='5'. Each name is 'a' plus i and each value
  // is i mod 10, so i=10 gives ak='0'.
  for (int i = 1; i <= 15; ++i)
    many += U" a" + std::u32string(1, U'a' + i) + U"='" + std::u32string(1, U'0' + i % 10) + U"'";
  many += U"/>";
  Outcome o = ParseXml(Encode(many, CHAR_ENCODING_UTF8));
  ASSERT_EQ(o.lines.size(), 2u);
  // Only fourteen attributes appear, ending at ao='4', followed by an empty last field. ap='5' is
  // not shown, and truncated is set.
  EXPECT_EQ(o.lines[0],
            "S3 e [] {e,ab=1,ac=2,ad=3,ae=4,af=5,ag=6,ah=7,ai=8,aj=9,ak=0,al=1,am=2,an=3,ao=4,}");
  EXPECT_TRUE(o.truncated);
  EXPECT_FALSE(ParseXml("<e a='1'/>").truncated);

  // Markup beyond 2048 characters: the item is still read whole and keeps
  // its kind; the attribute view holds what fitted, the value cut short
  // without being taken for an unclosed one.
  std::string longvalue(3000, 'v');
  Outcome big = ParseXml("<r><e a='" + longvalue + "'/>x</r>");
  ASSERT_EQ(big.lines.size(), 4u);
  // Only the opening of the view is checked, showing that the long value starts in it. The root's
  // end line then proves the tag was read through to its close.
  EXPECT_EQ(big.lines[1].substr(0, 14), "S3 e [] {e,a=v");
  EXPECT_EQ(big.errors, "");
  EXPECT_EQ(big.lines[3], "E1 r [<e a='" + longvalue + "'/>x]");
  EXPECT_TRUE(big.truncated);

  std::string longname(70, 'n');
  Outcome named = ParseXml("<" + longname + "/>");
  ASSERT_EQ(named.lines.size(), 2u);
  // The 70-character name is cut to its first 64 characters in the delivered line, and truncated
  // is set.
  EXPECT_EQ(named.lines[1], "E3 " + longname.substr(0, 64) + " []");
  EXPECT_TRUE(named.truncated);
}

TEST(XmlReader, TooManyStartTagsEndTheWalk)
{
  std::string doc;
  // One start tag beyond the collection's capacity ends the walk with F8 before any block is
  // delivered, with the tag list holding exactly MaxCollectionSize entries.
  const int count = TTAGCollection::MaxCollectionSize + 1;
  doc.reserve(static_cast<std::size_t>(count) * 3);
  for (int i = 0; i < count; ++i)
    doc += "<a>";
  auto s = MakeStream(doc);
  XmlRecorder r(s.get(), ENCODING_ISO_8859_1, false);
  r.Parse();
  EXPECT_TRUE(r.lines.empty());
  EXPECT_EQ(r.ErrorList(), "F8");
  EXPECT_EQ(r.taglist.Count(), TTAGCollection::MaxCollectionSize);
}

TEST(XmlReader, ClientControlsTheWalk)
{
  // Interrupting ends the walk after the block.
  auto s = MakeStream("<r><a/><b/></r>");
  XmlRecorder r(s.get(), ENCODING_UTF32, false);
  // The walk stops after the second delivered block, the start of a, and Stream is left on the
  // reader's own OutStream instead of the input.
  r.interruptat = 1;
  r.Parse();
  EXPECT_EQ(r.lines, (Lines{"S2 r [<a/><b/>] {r,,,,,,,,,,,,,,,}", "S3 a [] {a,,,,,,,,,,,,,,,}"}));
  EXPECT_EQ(r.Stream, &r.OutStream);

  // A normal end gives the input stream back.
  auto s2 = MakeStream("<r/>");
  XmlRecorder r2(s2.get(), ENCODING_UTF32, false);
  r2.Parse();
  EXPECT_EQ(r2.Stream, s2.get());

  // Reading the content of an element without end tag is a range error.
  auto s3 = MakeStream("<r><a>x</r>");
  XmlRecorder r3(s3.get(), ENCODING_UTF32, false);
  // Reading a byte in the start callback of a, which has no end tag, fails with BlockRangeError,
  // and both start lines are still recorded.
  r3.onstart = [&](TBlockHeader &h) {
    if (h.idstr == "a")
      r3.StreamReadByte();
  };
  r3.Parse();
  EXPECT_EQ(r3.lines.size(), 2u);
  EXPECT_EQ(r3.ErrorCode, BlockRangeError);
}

TEST(XmlReader, Latin1Output)
{
  // With ISO-8859-1 output, é passes as one byte, and U+4E2D, which has no Latin-1 form, becomes
  // "-" with warning W8. This happens in content and attribute values alike.
  Outcome o = ParseXml(Encode(U"<r a='\u00E9'>\u00E9\u4E2D</r>", CHAR_ENCODING_UTF8), false,
                       ENCODING_ISO_8859_1);
  EXPECT_EQ(o.lines, (Lines{"S2 r [\xE9-] {r,a=\xE9,,,,,,,,,,,,,,}", "E1 r [\xE9-]"}));
  EXPECT_EQ(o.errors, "W8");
  Outcome wide = ParseXml(Encode(U"<r a='\u4E2D'/>", CHAR_ENCODING_UTF8), false, ENCODING_ISO_8859_1);
  EXPECT_EQ(wide.errors, "W8");
}

TEST(XmlReader, CharacterPrimitives)
{
  auto s = MakeStream(Encode(U"a\u00E9\U0001F600", CHAR_ENCODING_UTF8) +
                      Encode(U"\U0001F600", CHAR_ENCODING_UTF16BE));
  TXMLReader r(s.get(), ENCODING_UTF32, false);
  EXPECT_EQ(r.ReadChar(CHAR_ENCODING_UTF8), U'a');
  EXPECT_EQ(r.ReadChar(CHAR_ENCODING_UTF8), U'\u00E9');
  // BytesRead gives the size of the last character only: two bytes for é in UTF-8, and four for
  // the surrogate pair in UTF-16BE.
  EXPECT_EQ(r.BytesRead, 2);
  EXPECT_EQ(r.ReadChar(CHAR_ENCODING_UTF8), U'\U0001F600');
  // UnReadChar steps back over the whole four-byte character, so the next read returns it again.
  r.UnReadChar();
  EXPECT_EQ(r.ReadChar(CHAR_ENCODING_UTF8), U'\U0001F600');
  // The encoding is chosen per call, so one stream can hold UTF-8 text followed by UTF-16BE text.
  EXPECT_EQ(r.ReadChar(CHAR_ENCODING_UTF16BE), U'\U0001F600');
  EXPECT_EQ(r.BytesRead, 4);
  EXPECT_EQ(r.ErrorCode, ok);

  r.WriteOutChar(U'x');
  r.WriteOutChar(U'\u4E2D');
  // Characters written with WriteOutChar are read back after seeking the output stream to its
  // start.
  r.OutStream.Seek(0);
  EXPECT_EQ(r.ReadOutChar(), U'x');
  EXPECT_EQ(r.ReadOutChar(), U'\u4E2D');
  r.UnReadOutChar();
  EXPECT_EQ(r.ReadOutChar(), U'\u4E2D');
  EXPECT_EQ(r.ErrorCode, ok);
  // A read past the written output returns 0 and sets BlockInvalidFile, where the earlier reads
  // left ok.
  EXPECT_EQ(r.ReadOutChar(), 0u);
  EXPECT_EQ(r.ErrorCode, BlockInvalidFile);
}

}  // namespace
}  // namespace qiv
