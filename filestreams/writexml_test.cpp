/*
 * Checks the XML block writer from the outside, by comparing the bytes that reach a SinkStream
 * after each public call. The XMLWriter fixture builds a sink and a handle on it with the given
 * flags, wraps the begin, end and UTF-8 text calls, and releases the handle on destruction. Most
 * tests loop over a table of cases, each with a fresh writer and a SCOPED_TRACE naming it.
 * Together they cover escaping, refusal of text XML cannot carry, numbers as text, nesting errors,
 * pretty-printing, the declaration, stream failures and handles of the wrong kind.
 */
#include "filestreams/writexml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "filestreams/writedrv.h"
#include "filestreams/writejpg.h"
#include "filestreams/writer_testutil.h"

namespace qiv {
namespace {

using testing::SinkStream;

TWriterElementId Name(const char *name)
{
  // A designated initializer: only name is set, and the other members of the id are
  // value-initialized.
  return TWriterElementId{.name = name};
}

// Entries fill str_value in order from slot 0, so the list must hold no more entries than
// str_value has slots.
TAttributeinformation Attributes(std::initializer_list<const char *> entries)
{
  TAttributeinformation info;
  std::size_t i = 0;
  for (const char *entry : entries)
    info.str_value[i++] = entry;
  return info;
}

// An XML writer with the given flags on its own sink.
class XMLWriter {
public:
  // s is declared before h, so the sink is constructed first and &s points at a live stream when
  // the handle is made.
  explicit XMLWriter(uint32_t flags = 0) : h(XMLWriterInitStream(&s, flags)) {}
  // While an element is still open, each XMLWriterDone drops one element and keeps the handle, so
  // this loop runs until the handle is released. A test that has already released it skips the
  // loop.
  ~XMLWriter()
  {
    while (IsWriterHandle(h))
      XMLWriterDone(h);
  }

  int Begin(const char *name, const TAttributeinformation *attrib = nullptr)
  {
    // A kind must be passed, and the XML writer ignores it, so every begin uses BLOCK_CHUNK_TYPE.
    return XMLWriterBeginElement(h, BLOCK_CHUNK_TYPE, Name(name), attrib);
  }
  int End(const char *name) { return XMLWriterEndElement(h, Name(name)); }
  // The view's size is passed as the count, so an embedded zero byte still ends the text inside
  // the writer.
  int Text(std::string_view text) { return XMLWriteStringUTF8(h, text.data(), text.size()); }

  SinkStream s;
  TWriterHandle *h;
};

TEST(XMLWriterTest, AttributesInTheStartTag)
{
  XMLWriter w;
  const TAttributeinformation attrib = Attributes({"x=1", "y=a b"});
  ASSERT_EQ(w.Begin("a", &attrib), WRITER_STATUS_OK);
  // The start tag is written at Begin, before any content, so the sink can be checked between
  // calls.
  EXPECT_EQ(w.s.str(), "<a x=\"1\" y=\"a b\">");
  ASSERT_EQ(w.End("a"), WRITER_STATUS_OK);
  EXPECT_EQ(w.s.str(), "<a x=\"1\" y=\"a b\"></a>");
  EXPECT_EQ(XMLWriterDone(w.h), WRITER_STATUS_OK);
}

TEST(XMLWriterTest, AttributeValuesAreEscaped)
{
  struct Case {
    const char *entry;
    const char *written;
  } const cases[] = {
      {"q=say \"hi\"", " q=\"say &quot;hi&quot;\""},
      {"t=a<b&c>d'e", " t=\"a&lt;b&amp;c&gt;d'e\""},
      {"u=x=y", " u=\"x=y\""},
      {"e=", " e=\"\""},
      {"lone", " \"lone\""},
      {"caf\xC3\xA9=\xC3\xA9t\xC3\xA9", " caf\xC3\xA9=\"\xC3\xA9t\xC3\xA9\""},
  };
  // Each case gets its own writer, so the sink holds one start tag. The cases show that '"' is
  // escaped only inside values, that an "=" after the first stays in the value, that an entry
  // without "=" becomes a bare quoted value, and that non-ASCII names pass through.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.entry);
    XMLWriter w;
    const TAttributeinformation attrib = Attributes({c.entry});
    ASSERT_EQ(w.Begin("a", &attrib), WRITER_STATUS_OK);
    EXPECT_EQ(w.s.str(), std::string("<a") + c.written + ">");
    ASSERT_EQ(w.End("a"), WRITER_STATUS_OK);
  }
}

TEST(XMLWriterTest, AttributesEndAtTheFirstEmptyEntry)
{
  XMLWriter w;
  TAttributeinformation attrib = Attributes({"x=1", "", "z=3"});
  ASSERT_EQ(w.Begin("a", &attrib), WRITER_STATUS_OK);
  // Slot 1 is empty, so the "z=3" in slot 2 is never read.
  EXPECT_EQ(w.s.str(), "<a x=\"1\">");

  XMLWriter all;
  // With every slot filled there is no empty entry to stop at, and the tail k14, k15 shows that
  // all sixteen slots were written.
  for (std::size_t i = 0; i < attrib.str_value.size(); ++i)
    attrib.str_value[i] = "k" + std::to_string(i) + "=v";
  ASSERT_EQ(all.Begin("b", &attrib), WRITER_STATUS_OK);
  EXPECT_TRUE(all.s.str().ends_with(" k14=\"v\" k15=\"v\">")) << all.s.str();
}

TEST(XMLWriterTest, TextEscapesAmpersandLessThanAndGreaterThan)
{
  XMLWriter w;
  ASSERT_EQ(w.Begin("a"), WRITER_STATUS_OK);
  ASSERT_EQ(w.Text("a<b&c"), WRITER_STATUS_OK);
  ASSERT_EQ(w.Text("> \"q\" 'r' ]]>"), WRITER_STATUS_OK);
  // The view is nine bytes long with a zero at index 3. Only "cut" is written, and the vertical
  // tab after the zero is never examined, so the call succeeds.
  ASSERT_EQ(w.Text(std::string_view("cut\0here\v", 9)), WRITER_STATUS_OK);
  ASSERT_EQ(w.End("a"), WRITER_STATUS_OK);
  // Quotes and apostrophes stay as they are in text; of "]]>" only the ">" changes.
  EXPECT_EQ(w.s.str(), "<a>a&lt;b&amp;c&gt; \"q\" 'r' ]]&gt;cut</a>");
}

// Text or an attribute value holding what XML cannot carry is refused,
// whichever call writes it, and nothing of it is written; tab, line feed and
// carriage return are characters like any other.
TEST(XMLWriterTest, WhatXMLCannotCarryIsRefused)
{
  struct Case {
    const char *what;
    std::string text;
    int status;
  } const cases[] = {
      {"tab, line feed, carriage return", "a\tb\nc\rd", WRITER_STATUS_OK},
      {"vertical tab", "a\vb", erIllegalChar},
      {"U+0001", "\x01", erIllegalChar},
      {"form feed", "x\f", erIllegalChar},
      {"U+FFFE", "\xEF\xBF\xBE", erIllegalChar},
      {"U+FFFF", "\xEF\xBF\xBF", erIllegalChar},
      {"surrogate", "a\xED\xA0\x80", erIllegalChar},
      {"stray byte", "\xFF", erIllegalChar},
      {"cut short", "caf\xC3", erIllegalChar},
  };
  // Each case goes through three routes: UTF-8 text, a begin with the attributes given whole, and
  // a begin with a "v=..." entry. All three must agree on status and output.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    XMLWriter text;
    EXPECT_EQ(text.Text(c.text), c.status);
    EXPECT_EQ(text.s.str(), c.status == WRITER_STATUS_OK ? c.text : "");

    XMLWriter attribute;
    const TXMLAttribute attributes[] = {{"v", c.text}};
    EXPECT_EQ(XMLWriterBeginElementAttributes(attribute.h, TWriterElementId{"a"}, attributes), c.status);
    // The refused begin still pushed "a", so End balances it with OK and writes nothing.
    EXPECT_EQ(attribute.End("a"), WRITER_STATUS_OK);
    EXPECT_EQ(attribute.s.str(), c.status == WRITER_STATUS_OK ? "<a v=\"" + c.text + "\"></a>" : "");

    XMLWriter entry;
    TAttributeinformation info;
    info.str_value[0] = "v=" + c.text;
    EXPECT_EQ(XMLWriterBeginElement(entry.h, BLOCK_CHUNK_TYPE, TWriterElementId{"a"}, &info), c.status);
    EXPECT_EQ(entry.End("a"), WRITER_STATUS_OK);
    // Comparing with the whole-attribute route's output shows that the entry route builds the same
    // bytes, or none.
    EXPECT_EQ(entry.s.str(), attribute.s.str());
  }
  // The wide and ASCII forms apply the same check after conversion. A vertical tab, U+FFFE and
  // U+0001 each leave the sink empty.
  XMLWriter wide;
  const std::u32string vt = U"a\u000Bb";
  EXPECT_EQ(XMLWriteStringUCS4(wide.h, vt.data(), vt.size()), erIllegalChar);
  const std::u16string nonchar = u"\uFFFE";
  EXPECT_EQ(XMLWriteStringUCS2(wide.h, nonchar.data(), nonchar.size()), erIllegalChar);
  EXPECT_EQ(XMLWriteStringASCII(wide.h, "a\x01", 2), erIllegalChar);
  EXPECT_EQ(wide.s.str(), "");
}

TEST(XMLWriterTest, OctetsAreWrittenUnchanged)
{
  XMLWriter w;
  const std::string pi = "<?pi a&b?>";
  ASSERT_EQ(XMLWriteOctetString(w.h, pi.data(), pi.size()), WRITER_STATUS_OK);
  EXPECT_EQ(w.s.str(), pi);
}

TEST(XMLWriterTest, AsciiTextIsEscapedAndChecked)
{
  XMLWriter w;
  EXPECT_EQ(XMLWriteStringASCII(w.h, "a<b", 3), WRITER_STATUS_OK);
  // 0xE9 is refused by the ASCII form even though it is one byte, so "a&lt;b" from the first call
  // stays the whole output.
  EXPECT_EQ(XMLWriteStringASCII(w.h, "caf\xE9", 4), erIllegalChar);
  EXPECT_EQ(w.s.str(), "a&lt;b");
}

TEST(XMLWriterTest, WideTextBecomesEscapedUTF8)
{
  XMLWriter w;
  const std::u32string ucs4 = U"\u00E9<\U0001F600";
  EXPECT_EQ(XMLWriteStringUCS4(w.h, ucs4.data(), ucs4.size()), WRITER_STATUS_OK);
  const std::u32string zero = U"a\0b";
  // The count of 3 includes the zero, yet only "a" is written: the zero ends the text before "b".
  EXPECT_EQ(XMLWriteStringUCS4(w.h, zero.data(), 3), WRITER_STATUS_OK);
  const std::u16string ucs2 = u"&\u00E9\U0001F600";
  // The UTF-16 pair for U+1F600 becomes one four-byte UTF-8 sequence, the same bytes the UCS-4
  // call wrote.
  EXPECT_EQ(XMLWriteStringUCS2(w.h, ucs2.data(), ucs2.size()), WRITER_STATUS_OK);
  // Only count units are read: the buffers need no terminator.
  const std::vector<ucs2char> unterminated{'x', 'y'};
  EXPECT_EQ(XMLWriteStringUCS2(w.h, unterminated.data(), 1), WRITER_STATUS_OK);
  EXPECT_EQ(w.s.str(), "\xC3\xA9&lt;\xF0\x9F\x98\x80" "a" "&amp;\xC3\xA9\xF0\x9F\x98\x80" "x");

  const std::u16string lone = u"a\xD800";
  // A lone high surrogate is no character, so the call gives erAllocFailed rather than
  // erIllegalChar, and the "a" before it is not written.
  EXPECT_EQ(XMLWriteStringUCS2(w.h, lone.data(), lone.size()), erAllocFailed);
  // A high surrogate in the last unit counted is not paired with what follows.
  const std::vector<ucs2char> cut{0xD83D, 0xDE00};
  EXPECT_EQ(XMLWriteStringUCS2(w.h, cut.data(), 1), erAllocFailed);
  const std::u32string beyond = {U'a', static_cast<ucs4char>(0x110000)};
  EXPECT_EQ(XMLWriteStringUCS4(w.h, beyond.data(), beyond.size()), erAllocFailed);
  // None of the three failures added anything, so the sink is as it was before them.
  EXPECT_EQ(w.s.str(), "\xC3\xA9&lt;\xF0\x9F\x98\x80" "a" "&amp;\xC3\xA9\xF0\x9F\x98\x80" "x");
}

TEST(XMLWriterTest, NumbersAsText)
{
  struct Case {
    std::function<int(TWriterHandle *)> write;
    const char *text;
  } const cases[] = {
      {[](TWriterHandle *h) { return XMLWriteUnsignedShort(h, 65535); }, "65535"},
      {[](TWriterHandle *h) { return XMLWriteUnsignedInt(h, 4294967295u); }, "4294967295"},
      {[](TWriterHandle *h) { return XMLWriteUnsignedByte(h, 255); }, "255"},
      {[](TWriterHandle *h) { return XMLWriteShort(h, -32768); }, "-32768"},
      {[](TWriterHandle *h) { return XMLWriteInt(h, std::numeric_limits<int32_t>::min()); }, "-2147483648"},
      {[](TWriterHandle *h) { return XMLWriteByte(h, -128); }, "-128"},
      {[](TWriterHandle *h) { return XMLWriteBoolean(h, false); }, "false"},
      {[](TWriterHandle *h) { return XMLWriteBoolean(h, true); }, "true"},
      {[](TWriterHandle *h) { return XMLWriteFloat(h, 1.5f); }, "1.50000000000000E+0000"},
      {[](TWriterHandle *h) { return XMLWriteDouble(h, -0.1); }, "-1.00000000000000E-0001"},
      {[](TWriterHandle *h) { return XMLWriteDouble(h, 0.0); }, "0.00000000000000E+0000"},
      {[](TWriterHandle *h) { return XMLWriteDouble(h, 6.02214076e23); }, "6.02214076000000E+0023"},
      {[](TWriterHandle *h) { return XMLWriteDouble(h, 1e300); }, "1.00000000000000E+0300"},
      {[](TWriterHandle *h) { return XMLWriteDouble(h, std::nan("")); }, "Nan"},
      {[](TWriterHandle *h) { return XMLWriteDouble(h, -HUGE_VAL); }, "-Inf"},
  };
  // Each number goes to a fresh writer, so the sink holds only its text; no element has to enclose
  // it.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    XMLWriter w;
    EXPECT_EQ(c.write(w.h), WRITER_STATUS_OK);
    EXPECT_EQ(w.s.str(), c.text);
  }
  // The answer is false even without a handle.
  EXPECT_FALSE(XMLDataIsBigEndian(nullptr));
}

TEST(XMLWriterTest, EndMustMatchTheOpenElement)
{
  XMLWriter w;
  EXPECT_EQ(w.End("a"), erBlockInvalidNesting);
  ASSERT_EQ(w.Begin("a"), WRITER_STATUS_OK);
  ASSERT_EQ(w.Begin("b"), WRITER_STATUS_OK);
  // Names are compared exactly, so "B" does not match "b". The writer still pops "b" without
  // writing an end tag, which is why "</b>" is missing from the output.
  EXPECT_EQ(w.End("B"), erBlockUndefined);  // "b" is dropped all the same
  ASSERT_EQ(w.End("a"), WRITER_STATUS_OK);
  EXPECT_EQ(XMLWriterDone(w.h), WRITER_STATUS_OK);
  EXPECT_EQ(w.s.str(), "<a><b></a>");
}

TEST(XMLWriterTest, DoneWithAnElementOpen)
{
  XMLWriter w;
  ASSERT_EQ(w.Begin("a"), WRITER_STATUS_OK);
  // The first Done drops "a" and fails, the second releases the handle, and the third finds no
  // handle.
  EXPECT_EQ(XMLWriterDone(w.h), erBlockInvalidNesting);
  EXPECT_TRUE(IsWriterHandle(w.h));
  EXPECT_EQ(XMLWriterDone(w.h), WRITER_STATUS_OK);
  EXPECT_FALSE(IsWriterHandle(w.h));
  EXPECT_EQ(XMLWriterDone(w.h), erInvalidHandle);
}

TEST(XMLWriterTest, RefusedNamesWriteNothing)
{
  struct Case {
    const char *name;
    int status;
  } const cases[] = {
      {"1abc", erBlockInvalidId},
      {"a b", erBlockInvalidId},
      {"a<b", erBlockInvalidId},
      {"", erBlockInvalidId},
      {"caf\xC3", erAllocFailed},      // cut short
      {"\xC1\x81", erAllocFailed},     // overlong "A"
      {"a\x80", erAllocFailed},        // stray continuation byte
      {"\xED\xA0\x80", erAllocFailed}, // surrogate
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Pretty-printing is on, yet a refused element writes no line feed or indent either.
    XMLWriter w(XML_PARAM_PRETTYPRINT);
    EXPECT_EQ(w.Begin(c.name), c.status);
    // The refused element is still open; ending it writes nothing either.
    EXPECT_EQ(XMLWriterDone(w.h), erBlockInvalidNesting);
    EXPECT_EQ(w.Begin(c.name), c.status);
    EXPECT_EQ(w.End(c.name), WRITER_STATUS_OK);
    EXPECT_EQ(XMLWriterDone(w.h), WRITER_STATUS_OK);
    EXPECT_EQ(w.s.str(), "");
  }
}

TEST(XMLWriterTest, NilNameIsNotOpened)
{
  XMLWriter w;
  // Unlike a refused non-empty name, a nil name leaves nothing open: Done succeeds at once.
  EXPECT_EQ(XMLWriterBeginElement(w.h, BLOCK_CHUNK_TYPE, TWriterElementId{}, nullptr), erBlockInvalidId);
  EXPECT_EQ(XMLWriterDone(w.h), WRITER_STATUS_OK);
}

TEST(XMLWriterTest, NonAsciiNamesAreWrittenOnce)
{
  XMLWriter w;
  const char *name = "\xC3\xA9t\xC3\xA9";  // "été"
  ASSERT_EQ(w.Begin(name), WRITER_STATUS_OK);
  ASSERT_EQ(w.Text("\xE2\x82\xAC"), WRITER_STATUS_OK);
  ASSERT_EQ(w.End(name), WRITER_STATUS_OK);
  EXPECT_EQ(w.s.str(), "<\xC3\xA9t\xC3\xA9>\xE2\x82\xAC</\xC3\xA9t\xC3\xA9>");
}

TEST(XMLWriterTest, PrettyPrinting)
{
  XMLWriter w(XML_PARAM_PRETTYPRINT);
  const TAttributeinformation attrib = Attributes({"id=1"});
  ASSERT_EQ(w.Begin("a", &attrib), WRITER_STATUS_OK);
  ASSERT_EQ(w.Begin("b"), WRITER_STATUS_OK);
  ASSERT_EQ(w.Text("x"), WRITER_STATUS_OK);
  ASSERT_EQ(w.End("b"), WRITER_STATUS_OK);
  ASSERT_EQ(w.Begin("c"), WRITER_STATUS_OK);
  ASSERT_EQ(w.End("c"), WRITER_STATUS_OK);
  ASSERT_EQ(w.End("a"), WRITER_STATUS_OK);
  EXPECT_EQ(XMLWriterDone(w.h), WRITER_STATUS_OK);
  // Each start tag comes after a line feed and one space per depth (one for a, two for b and c).
  // An element with text closes on the same line. The empty c gets its indent between its tags,
  // and a closing tag at depth one goes on its own line.
  EXPECT_EQ(w.s.str(), "\n <a id=\"1\">\n  <b>x</b>\n\n  <c>  </c>\n </a>\n");
}

TEST(XMLWriterTest, Declaration)
{
  XMLWriter plain(XML_PARAM_SIGNATURE);
  ASSERT_EQ(plain.Begin("a"), WRITER_STATUS_OK);
  ASSERT_EQ(plain.End("a"), WRITER_STATUS_OK);
  EXPECT_EQ(plain.s.str(), "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<a></a>");

  XMLWriter pretty(XML_PARAM_SIGNATURE | XML_PARAM_PRETTYPRINT);
  ASSERT_EQ(pretty.Begin("a"), WRITER_STATUS_OK);
  ASSERT_EQ(pretty.End("a"), WRITER_STATUS_OK);
  // The declaration with its CR LF comes first, then the extra line feed written at init, then the
  // line feed that Begin writes before " <a>".
  EXPECT_EQ(pretty.s.str(), "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n\n\n <a> </a>\n");
}

TEST(XMLWriterTest, StreamFailures)
{
  SinkStream tiny;
  // The declaration is longer than ten bytes, so its write fails and init returns nil.
  tiny.budget = 10;
  EXPECT_EQ(XMLWriterInitStream(&tiny, XML_PARAM_SIGNATURE), nullptr);
  EXPECT_EQ(XMLWriterInitStream(nullptr, 0), nullptr);

  XMLWriter w;
  w.s.budget = 4;
  // The three bytes of "<a>" fit a budget of four, but the nine bytes of text do not, and End
  // fails after that as well.
  EXPECT_EQ(w.Begin("a"), WRITER_STATUS_OK);
  EXPECT_EQ(w.Text("long text"), erBlockIOError);
  EXPECT_EQ(w.End("a"), erBlockIOError);
}

TEST(XMLWriterTest, ForeignOrReleasedHandleIsRefused)
{
  SinkStream s;
  TWriterHandle *jpeg = JPEGWriterInitStream(&s, 0);
  // Every XML call checks the handle's type first and refuses a JPEG handle, which must still be
  // released by JPEGWriterDone.
  EXPECT_EQ(XMLWriterBeginElement(jpeg, BLOCK_CHUNK_TYPE, Name("a"), nullptr), erInvalidHandle);
  EXPECT_EQ(XMLWriteStringUTF8(jpeg, "a", 1), erInvalidHandle);
  EXPECT_EQ(XMLWriterDone(jpeg), erInvalidHandle);
  EXPECT_EQ(JPEGWriterDone(jpeg), WRITER_STATUS_OK);

  XMLWriter w;
  ASSERT_EQ(XMLWriterDone(w.h), WRITER_STATUS_OK);
  // After Done the pointer no longer names a handle, so each call answers erInvalidHandle and
  // writes nothing.
  EXPECT_EQ(w.Begin("a"), erInvalidHandle);
  EXPECT_EQ(w.Text("a"), erInvalidHandle);
  EXPECT_EQ(XMLWriteInt(w.h, 1), erInvalidHandle);
  EXPECT_EQ(w.s.str(), "");
  EXPECT_EQ(s.str(), "");
}

}  // namespace
}  // namespace qiv
