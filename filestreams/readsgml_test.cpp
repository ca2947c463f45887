/*
 * Tests the SGML reader through a recording subclass, covering several areas: how document types
 * and byte-order marks are identified, how markup is parsed into recorded lines and error lists,
 * and how a reader stops after a named tag. It also tests the decoded-text buffer that holds the
 * input as characters, and checks tag pairing against a brute-force scan. Each test turns bytes
 * into a stream with MakeStream, wraps the stream in a recorder, then compares the recorder's
 * lines, error list or callback records with expected values.
 */
#include "filestreams/readsgml.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "filestreams/markuptest.h"

namespace qiv {
namespace {

using markuptest::Encode;
using markuptest::MakeStream;
using Lines = std::vector<std::string>;

// The recorder over TSGMLReader with its inherited constructors. The tests pass a stream, an
// output form and whether to check the signature.
class SgmlRecorder : public markuptest::Recorder<TSGMLReader> {
public:
  using Recorder::Recorder;
};

TEST(SgmlReader, IdentifiesDocumentTypes)
{
  // One identification case: the bytes, the expected IdentifyStream result, the encoding the
  // reader must detect, and the expected error list.
  struct Case {
    const char *name;
    std::string bytes;
    bool identified;
    int32_t encoding;
    std::string errors;
  };
  // HTML without a declaration is identified but lists W9, while a start tag with attributes is
  // not identified. The binary case gives its length, 14, explicitly so the embedded zero byte
  // stays part of the string.
  const Case cases[] = {
      {"declaration", "<!DOCTYPE html><html>", true, CHAR_ENCODING_BYTE, ""},
      {"declaration in lower case", "<!doctype html>", true, CHAR_ENCODING_BYTE, ""},
      {"after white space", " \r\n\t<!DOCTYPE html>", true, CHAR_ENCODING_BYTE, ""},
      {"after a comment", "<!-- c -->\n<!DOCTYPE html>", true, CHAR_ENCODING_BYTE, ""},
      {"after text and a comment", "text <!-- c -->\n<!DOCTYPE html>", true, CHAR_ENCODING_BYTE, ""},
      {"binary bytes and a >", std::string("\x89\x00\xFF<!DOCTYPE\x01>", 14), false, CHAR_ENCODING_BYTE, ""},
      {"HTML without declaration", "<html><body>", true, CHAR_ENCODING_BYTE, "W9"},
      {"HTML with attributes", "<html lang=en><body>", false, CHAR_ENCODING_BYTE, ""},
      {"other text", "<?xml version='1.0'?><r/>", false, CHAR_ENCODING_BYTE, ""},
      {"UTF-8 mark", "\xEF\xBB\xBF<!DOCTYPE html>", true, CHAR_ENCODING_UTF8, ""},
      {"UTF-8 mark before HTML", "\xEF\xBB\xBF<html>", true, CHAR_ENCODING_UTF8, "W9"},
      {"UTF-16LE mark", Encode(U"<!DOCTYPE html>", CHAR_ENCODING_UTF16LE, true), true,
       CHAR_ENCODING_UTF16LE, ""},
      {"UTF-16BE mark", Encode(U"<!DOCTYPE html>", CHAR_ENCODING_UTF16BE, true), true,
       CHAR_ENCODING_UTF16BE, ""},
      {"UCS-4LE mark", Encode(U"<!DOCTYPE html>", CHAR_ENCODING_UTF32LE, true), true,
       CHAR_ENCODING_UTF32LE, ""},
      {"UCS-4BE mark", Encode(U"<!DOCTYPE html>", CHAR_ENCODING_UTF32BE, true), true,
       CHAR_ENCODING_UTF32BE, ""},
      {"cut before the end of the tag", "<!DOC", false, CHAR_ENCODING_BYTE, ""},
      {"fewer than five bytes", "<a>", false, CHAR_ENCODING_BYTE, ""},
      {"UTF-16 cut inside a character", Encode(U"<html>", CHAR_ENCODING_UTF16LE, true) + "x", true,
       CHAR_ENCODING_UTF16LE, "W9"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto s = MakeStream(c.bytes);
    // UTF-32 output with signature checking on, so the byte-order mark decides the detected
    // encoding.
    SgmlRecorder r(s.get(), ENCODING_UTF32, true);
    EXPECT_EQ(r.IdentifyStream(), c.identified);
    EXPECT_EQ(r.encoding, c.encoding);
    EXPECT_EQ(r.ErrorList(), c.errors);
    // Identification must leave the stream where it found it, here at 0.
    EXPECT_EQ(s->GetPos(), 0);
  }
}

// The lines a parse recorded and its error list.
struct Outcome {
  Lines lines;
  std::string errors;
};

// Parses with ISO 8859-1 output and no signature check. The Markup test shows what `answer`
// changes: with false, the end tag that has no open element is no longer recorded.
Outcome ParseSgml(const std::string &bytes, bool answer = true)
{
  auto s = MakeStream(bytes);
  SgmlRecorder r(s.get(), ENCODING_ISO_8859_1, false);
  r.answer = answer;
  r.Parse();
  return {r.lines, r.ErrorList()};
}

TEST(SgmlReader, ReadsHtml)
{
  Outcome o = ParseSgml(
      "<!DOCTYPE html>\r\n<html><head><title>T</title>"
      "<meta name=description content=\"a b\"></head><body><p>x<br>y</p></body></html>");
  // Empty elements such as meta and br get one line with [-1] and no end line. Attributes fill a
  // fixed row of comma-separated slots after the name, and the quoted value "a b" is recorded
  // without its quotes.
  EXPECT_EQ(o.lines,
            (Lines{"S6  [<!DOCTYPE html>]", "E6  [<!DOCTYPE html>]",
                   "S2 html [<head><title>T</title><meta name=description content=\"a b\"></head>"
                   "<body><p>x<br>y</p></body>] {html,,,,,,,,,,,,,,,}",
                   "S2 head [<title>T</title><meta name=description content=\"a b\">] "
                   "{head,,,,,,,,,,,,,,,}",
                   "S2 title [T] {title,,,,,,,,,,,,,,,}", "E1 title [T]",
                   "S2 meta [-1] {meta,name=description,content=a b,,,,,,,,,,,,,}",
                   "E1 head [<title>T</title><meta name=description content=\"a b\">]",
                   "S2 body [<p>x<br>y</p>] {body,,,,,,,,,,,,,,,}", "S2 p [x<br>y] {p,,,,,,,,,,,,,,,}",
                   "S2 br [-1] {br,,,,,,,,,,,,,,,}", "E1 p [x<br>y]", "E1 body [<p>x<br>y</p>]",
                   "E1 html [<head><title>T</title><meta name=description content=\"a b\"></head>"
                   "<body><p>x<br>y</p></body>]"}));
  EXPECT_EQ(o.errors, "");
}

TEST(SgmlReader, AReaderNeverSeesTheAttributesOfAnEarlierOne)
{
  // The second reader of the thread takes over the first one's entries.
  (void)ParseSgml("<a b=1 c=2 d=3 e=4 f=5 g=6>");
  // After a parse that filled six attribute slots, a later element with one attribute shows only
  // that one, with the other slots empty.
  EXPECT_EQ(ParseSgml("<x y=1>").lines, (Lines{"S2 x [-1] {x,y=1,,,,,,,,,,,,,,}"}));
  EXPECT_EQ(ParseSgml("<z>").lines, (Lines{"S2 z [-1] {z,,,,,,,,,,,,,,,}"}));
}

TEST(SgmlReader, Markup)
{
  struct Case {
    const char *name;
    std::string doc;
    Lines lines;
    std::string errors;
  };
  // Several cases pin down behaviour the code shows. Spaces around = split href, =, and "x" into
  // separate slots, with the quotes kept. A name starting with a digit is delivered with E5, and
  // the next tag is not. After an end tag with no open element, nothing further is recorded. In
  // the last case, r's start line appears without its end line, and two errors are listed.
  const Case cases[] = {
      {"declarations", "<!ENTITY x 'y'><!doctype html>",
       {"S7  [<!ENTITY x 'y'>]", "E7  [<!ENTITY x 'y'>]", "S6  [<!doctype html>]",
        "E6  [<!doctype html>]"},
       ""},
      {"comment ended by -- and white space", "<!-- a -- ><b/>",
       {"S4  [ a ]", "E4  [ a ]", "S3 b [] {b,,,,,,,,,,,,,,,}", "E3 b []"},
       ""},
      {"comments keep their line ends", "<!-- a\r\nb -->",
       {"S4  [ a\r\nb ]", "E4  [ a\r\nb ]"},
       ""},
      {"white space ends attribute texts", "<a href = \"x\" b='1'>",
       {"S2 a [-1] {a,href,=,\"x\",b=1,,,,,,,,,,,}"},
       ""},
      {"start tag names are not checked", "<1a/><2a>",
       {"S3 1a [] {1a,,,,,,,,,,,,,,,}", "E3 1a []"},
       "E5"},
      {"end tag without open element", "<p>x</q>y<r>",
       {"S2 p [-1] {p,,,,,,,,,,,,,,,}", "E1 q []"},
       "E2"},
      {"error before the first item", "<r>x</r><!Dx>",
       {"S2 r [x] {r,,,,,,,,,,,,,,,}"},
       "E2 E2"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = ParseSgml(c.doc);
    EXPECT_EQ(o.lines, c.lines);
    EXPECT_EQ(o.errors, c.errors);
  }
  // The same document with a refused answer: the stray end tag's line disappears.
  Outcome refused = ParseSgml("<p>x</q>y<r>", false);
  EXPECT_EQ(refused.lines, (Lines{"S2 p [-1] {p,,,,,,,,,,,,,,,}"}));
}

TEST(SgmlReader, DecodesEachEncodingMark)
{
  // One non-ASCII attribute value and one non-ASCII character of content, so each encoding must
  // decode multibyte sequences in both places.
  const std::u32string doc = U"<!DOCTYPE html><p title='\u00E9'>\u4E2D</p>";
  for (int32_t enc : {CHAR_ENCODING_UTF8, CHAR_ENCODING_UTF16LE, CHAR_ENCODING_UTF16BE,
                      CHAR_ENCODING_UTF32LE, CHAR_ENCODING_UTF32BE}) {
    SCOPED_TRACE(enc);
    auto s = MakeStream(Encode(doc, enc, true));
    SgmlRecorder r(s.get(), ENCODING_UTF32, true);
    r.Parse();
    EXPECT_EQ(r.lines, (Lines{"S6  [<!DOCTYPE html>]", "E6  [<!DOCTYPE html>]",
                              "S2 p [\u4E2D] {p,title=\u00E9,,,,,,,,,,,,,,}", "E1 p [\u4E2D]"}));
  }
}

// A client that needs a document only up to its BODY start tag.
class HeadRecorder : public SgmlRecorder {
public:
  // The stop tag is given in upper case. The test below ends its prefix with <Body>, so the match
  // must ignore case.
  HeadRecorder(TStream *s, int32_t form, bool checksig) : SgmlRecorder(s, form, checksig) { stopafter_ = "BODY"; }
};

// A reader that stops after a tag delivers what a reader of the whole
// document delivers when the document ends with that tag, whatever follows
// it, in every encoding, also when the head is decoded in several pieces.
TEST(SgmlReader, ReadsAsIfTheDocumentEndedAfterTheTagNamed)
{
  // Each repetition yields one meta line and two comment lines. 700 of them give 2100 lines, which
  // is why the full parse must exceed 2000.
  std::u32string head = U"<!DOCTYPE html>\r\n<html lang=de><head><title>T\u00E9\u4E2D</title>\r\n";
  // Longer than a piece of decoded input, with line ends, comments and tags
  // at every offset.
  for (int i = 0; i < 700; ++i)
    head += U"<meta name=k content='\u00FC\r'><!-- c\r\n -->\r";
  const std::u32string prefix = head + U"</head>\n<Body lang=fr>";
  // Tails that end cleanly, raise errors, leave a comment open, or leave an element open. None of
  // them may change what the stopped reader delivers.
  const std::u32string tails[] = {
      U"",
      U"<p>x</p><meta name=author content=late></body></html>",
      U"</q><!Dx><!-- never closed",
      U"<title>never closed",
  };
  for (int32_t enc : {CHAR_ENCODING_UTF8, CHAR_ENCODING_UTF16LE, CHAR_ENCODING_UTF32BE}) {
    auto whole = MakeStream(Encode(prefix, enc, true));
    SgmlRecorder full(whole.get(), ENCODING_UTF32, true);
    // The reference reader sees only the prefix, so its last line must be the Body start tag.
    ASSERT_TRUE(full.IdentifyStream());
    full.Parse();
    ASSERT_EQ(full.ErrorList(), "");
    ASSERT_GT(full.lines.size(), 2000u);
    EXPECT_EQ(full.lines.back(), "S2 Body [-1] {Body,lang=fr,,,,,,,,,,,,,,}");
    for (const std::u32string &tail : tails) {
      SCOPED_TRACE(testing::Message() << "encoding " << enc << ", tail " << markuptest::UTF8(tail));
      auto s = MakeStream(Encode(prefix + tail, enc, true));
      HeadRecorder r(s.get(), ENCODING_UTF32, true);
      ASSERT_TRUE(r.IdentifyStream());
      r.Parse();
      EXPECT_EQ(r.lines, full.lines);
      EXPECT_EQ(r.ErrorList(), "");
      // The decoded output must also be the same size, so nothing after the tag is decoded into
      // it.
      EXPECT_EQ(r.OutStream.StreamSize, full.OutStream.StreamSize);
    }
  }
}

// Without the tag it stops after, the reader reads the whole document, faults
// included.
TEST(SgmlReader, ReadsToTheEndWithoutTheTagNamed)
{
  // No BODY tag, a 0xFF byte and a stray </q>. The stopping reader must match the full reader line
  // for line and report the same E2.
  const std::string doc = "<!DOCTYPE html><html><head><title>T</title></head><p>\xFF</p></q></html>";
  auto a = MakeStream(doc);
  SgmlRecorder full(a.get(), ENCODING_ISO_8859_1, true);
  full.Parse();
  auto b = MakeStream(doc);
  HeadRecorder r(b.get(), ENCODING_ISO_8859_1, true);
  r.Parse();
  EXPECT_EQ(r.lines, full.lines);
  EXPECT_EQ(r.ErrorList(), full.ErrorList());
  EXPECT_EQ(r.ErrorList(), "E2");
}

}  // namespace
}  // namespace qiv

namespace qiv {
namespace {

// The text read back through the stream, as 4-byte characters.
std::u32string ReadAll(TDecodedText &t, int64_t from)
{
  // Allocates (bytes + 3) / 4 characters, so a partial trailing character still gets a zero-filled
  // slot. For example, StreamSize 12 read from 0 gives 3 characters.
  t.Seek(from);
  std::u32string s((static_cast<std::size_t>(t.StreamSize - from) + 3) / 4, U'\0');
  t.Read(s.data(), static_cast<std::size_t>(t.StreamSize - from));
  return s;
}

TEST(DecodedText, ReadsAsFourByteCharactersWhateverItHolds)
{
  // Form 4 stores each character in four bytes. Find and CharAt take and return byte offsets, and
  // Find returns StreamSize when the character is absent.
  TDecodedText t(4);
  t.Reserve(4);
  for (ucs4char c : std::u32string_view(U"a<\u00E9"))
    ASSERT_TRUE(t.Append(c));
  EXPECT_EQ(ReadAll(t, 0), U"a<\u00E9");
  // '<' is character 1, so byte offset 4. After two more appends, the search from 8 finds the
  // second '<', character 4, at byte 16.
  EXPECT_EQ(t.Find('<', 0), 4);
  ASSERT_TRUE(t.Append(0x4E2D));
  ASSERT_TRUE(t.Append('<'));
  EXPECT_EQ(t.Find('<', 8), 16);
  ASSERT_TRUE(t.Append(0x1F600));
  // Six characters of four bytes each give 24.
  EXPECT_EQ(t.StreamSize, 24);
  EXPECT_EQ(ReadAll(t, 0), U"a<\u00E9\u4E2D<\U0001F600");
  EXPECT_EQ(t.CharAt(12), 0x4E2Du);
  EXPECT_EQ(t.Find(0x1F600, 0), 20);
  EXPECT_EQ(t.Find('x', 0), 24);

  // A read that starts and ends inside characters.
  TDecodedText n(4);
  for (ucs4char c : std::u32string_view(U"ab\u00E9"))
    ASSERT_TRUE(n.Append(c));
  // Offset 2 is inside the first character. Seven bytes end inside the third, and they must equal
  // the native in-memory bytes of the same characters.
  n.Seek(2);
  uint8_t bytes[7];
  n.Read(bytes, sizeof bytes);
  ucs4char expect[3] = {U'a', U'b', 0xE9};
  EXPECT_EQ(std::memcmp(bytes, reinterpret_cast<uint8_t *>(expect) + 2, sizeof bytes), 0);
  EXPECT_EQ(n.Status, stOk);
  // Only 3 bytes remain after offset 9 of 12, so asking for 4 sets stReadError.
  n.Read(bytes, 4);
  EXPECT_EQ(n.Status, stReadError);

  // Writing bytes keeps what was there.
  TDecodedText w(4);
  ASSERT_TRUE(w.Append('x'));
  // Writing at offset 4, the current end, adds a second character and leaves the first one intact.
  w.Seek(4);
  ucs4char y = U'\u4E2D';
  w.Write(&y, sizeof y);
  EXPECT_EQ(ReadAll(w, 0), U"x\u4E2D");
}

TEST(DecodedText, OneByteFormKeepsTheLowByte)
{
  // Form 1 keeps one byte per character. 0x4E2D is stored as 0x2D, and positions are byte offsets,
  // so '<' is at 1.
  TDecodedText t(1);
  ASSERT_TRUE(t.Append(0x4E2D));
  ASSERT_TRUE(t.Append('<'));
  EXPECT_EQ(t.StreamSize, 2);
  EXPECT_EQ(t.CharAt(0), 0x2Du);
  EXPECT_EQ(t.Find('<', 0), 1);
}

}  // namespace
}  // namespace qiv

namespace qiv {
namespace {

// What a client sees of one tag block: kind, name, data start, data size.
using Seen = std::tuple<uint32_t, std::string, int64_t, int64_t>;

// The pairing of start and end tags by scanning the tag list, as a list of
// items searched from the end (pairing) and from the start (delivery), the
// way the reader would do it without its index per name.
std::vector<Seen> PairByScanning(const std::vector<std::pair<bool, std::string>> &tags)
{
  // One item per start tag, in document order. size stays -1 until an end tag pairs with it.
  struct Item {
    std::string name;
    int64_t start, size;
    bool delivered;
  };
  std::vector<Item> items;
  std::vector<std::pair<int64_t, int64_t>> at;  // p1, p2 of each tag
  int64_t pos = 0;
  for (const auto &[start, name] : tags) {
    // A start tag takes the name plus 2 characters for < and >, and an end tag the name plus 3.
    // Positions are multiplied by 4 because the reader under test outputs UTF-32.
    int64_t len = static_cast<int64_t>(name.size()) + (start ? 2 : 3);
    at.emplace_back(pos * 4, (pos + len) * 4);
    pos += len;
  }
  for (std::size_t i = 0; i < tags.size(); ++i) {
    const auto &[start, name] = tags[i];
    if (start) {
      // The data begins right after the start tag. For <a></a>, the start tag spans 0 to 12 and
      // the end tag 12 to 28, so the item starts at 12.
      items.push_back({name, at[i].second, -1, false});
      continue;
    }
    // An end tag closes the newest unpaired item of its name. Its size is the end tag's start
    // minus the data start, which gives 0 in the <a></a> example.
    for (auto it = items.rbegin(); it != items.rend(); ++it)
      if (it->name == name && it->size == -1) {
        it->size = at[i].first - it->start;
        break;
      }
  }
  std::vector<Seen> seen;
  std::vector<std::pair<std::string, int64_t>> open;  // delivered, not closed: name, size
  for (std::size_t i = 0; i < tags.size(); ++i) {
    const auto &[start, name] = tags[i];
    if (start) {
      int64_t size = 0;
      // Each start tag takes the earliest undelivered item of its name, which is its own item
      // because both lists follow document order.
      for (auto &item : items)
        if (item.name == name && !item.delivered) {
          item.delivered = true;
          size = item.size;
          break;
        }
      open.emplace_back(name, size);
      seen.emplace_back(SGML_MARKUP_START_TAG, name, at[i].second, size);
      continue;
    }
    for (auto it = open.rbegin(); it != open.rend(); ++it)
      if (it->first == name) {
        // The end tag reports the data start recovered as its own start minus the size, together
        // with the size. For <a></a> this gives 12 and 0.
        seen.emplace_back(SGML_MARKUP_END_TAG, name, at[i].first - it->second, it->second);
        // Converts the reverse iterator to the forward iterator of the same element before erasing
        // it.
        open.erase(std::next(it).base());
        break;
      }
  }
  return seen;
}

TEST(SgmlReader, IndexPairsTagsAsAScanWould)
{
  // A fixed seed, so every run checks the same 200 documents.
  std::mt19937 random(7);
  const std::string names[] = {"a", "bb", "c"};
  for (int round = 0; round < 200; ++round) {
    // Start and end tags in any order, every end tag with an open element
    // of its name.
    std::vector<std::pair<bool, std::string>> tags;
    std::map<std::string, int> opened;
    std::string doc;
    for (int k = 0; k < 30; ++k) {
      const std::string &name = names[random() % 3];
      // A start is forced when no element of that name is open, so every end tag has a partner.
      bool start = opened[name] == 0 || random() % 2;
      opened[name] += start ? 1 : -1;
      tags.emplace_back(start, name);
      doc += (start ? "<" : "</") + name + ">";
    }
    auto s = MakeStream(doc);
    // UTF-32 output so that reader positions are four times character positions, as the scan model
    // assumes.
    SgmlRecorder r(s.get(), ENCODING_UTF32, false);
    std::vector<Seen> seen;
    auto record = [&](TBlockHeader &h) {
      // PositionOfData is read during the callback, where it describes the block being delivered.
      seen.emplace_back(h.idint, h.idstr.str(), r.PositionOfData, h.datasize);
    };
    r.onstart = record;
    r.onend = record;
    r.Parse();
    ASSERT_EQ(seen, PairByScanning(tags)) << doc;
    EXPECT_EQ(r.ErrorCode, ok);
  }
}

}  // namespace
}  // namespace qiv
