/*
 * Table-driven tests for the XML helpers: character classes, the search for text that XML cannot
 * carry, white space, name checks, trimming, splitting qualified names and replacing predefined
 * references. Each table row is checked in a loop under a SCOPED_TRACE, so a failure names its
 * row. The tests share no state and can run in any order.
 */
#include "filestreams/xmlutils.h"

#include <gtest/gtest.h>

#include <string>

namespace qiv {
namespace {

TEST(XmlUtils, CharacterClasses)
{
  struct Case {
    ucs4char c;
    bool letter, digit, combining, extender;
  };
  // The rows at 0x10000 and 0x1004E check that the class tests look at the whole code point.
  // 0x1004E cut to 16 bits would be 0x004E, the letter 'N'.
  const Case cases[] = {
      {U'a', true, false, false, false},      {U'Z', true, false, false, false},
      {U'0', false, true, false, false},      {U'_', false, false, false, false},
      {0x00D7, false, false, false, false},   // multiplication sign between two letter ranges
      {0x00F8, true, false, false, false},    {0x0120, true, false, false, false},
      {0x0132, false, false, false, false},   // IJ ligature, left out of BaseChar
      {0x0386, true, false, false, false},    {0x0387, false, false, false, true},
      {0x0300, false, false, true, false},    {0x0345, false, false, true, false},
      {0x0660, false, true, false, false},    {0x0F29, false, true, false, false},
      {0x00B7, false, false, false, true},    {0x30FE, false, false, false, true},
      {0x3007, true, false, false, false},    {0x4E00, true, false, false, false},
      {0x9FA5, true, false, false, false},    {0x9FA6, false, false, false, false},
      {0xAC00, true, false, false, false},    {0xD7A3, true, false, false, false},
      {0x309A, false, false, true, false},    {0x10000, false, false, false, false},
      {0x1004E, false, false, false, false},  // a letter's code plus 0x10000 is no letter
  };
  for (const auto &c : cases) {
    // The trace prints the code point in hex, so a failing row can be told apart from its
    // neighbours.
    SCOPED_TRACE(testing::Message() << std::hex << static_cast<uint32_t>(c.c));
    EXPECT_EQ(isletter(c.c), c.letter);
    EXPECT_EQ(isdigit(c.c), c.digit);
    EXPECT_EQ(iscombiningchar(c.c), c.combining);
    EXPECT_EQ(isextender(c.c), c.extender);
  }
}

// The first thing of UTF-8 text that no XML document may hold, where it
// starts and how a message names it.
TEST(XmlUtils, CharXMLCannotCarry)
{
  struct Case {
    std::string text;
    std::size_t offset;  // npos: XML carries the whole text
    const char *name;
  };
  // A row with offset none expects no fault, and its name is never compared.
  constexpr std::size_t none = std::string::npos;
  // Offsets are byte offsets, not character counts. In the NEL row, C2 85 takes bytes 0 and 1 and
  // 7F takes byte 2, so U+FFFE starts at 3.
  const Case cases[] = {
      {"plain \t\n\r text, caf\xC3\xA9, \xF0\x9F\x98\x80, \xEF\xBF\xBD, ]]>", none, ""},
      {"\xEE\x80\x80\xF4\x8F\xBF\xBD", none, ""},  // U+E000 and U+10FFFD
      {std::string("ok\0\v", 4), none, ""},           // the text ends at its zero byte
      {"a\vb", 1, "U+000B"},
      {"\x01", 0, "U+0001"},
      {"ab\x1F", 2, "U+001F"},
      {"\xC2\x85\x7F\xEF\xBF\xBE", 3, "U+FFFE"},  // NEL and DEL are characters
      {"\xEF\xBF\xBF", 0, "U+FFFF"},
      {"x\xED\xA0\x80", 1, "U+D800"},
      {"\xED\xBF\xBF", 0, "U+DFFF"},
      {"caf\xE9", 3, "the byte 0xE9"},
      {"\xC3", 0, "the byte 0xC3"},                // cut short
      {"\xC1\x81", 0, "the byte 0xC1"},            // overlong "A"
      {"\xE0\x80\xAF", 0, "the byte 0xE0"},        // overlong "/"
      {"\xF4\x90\x80\x80", 0, "the byte 0xF4"},    // past U+10FFFF
      {"\x80", 0, "the byte 0x80"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<TXMLCharFault> fault = FindCharXMLCannotCarry(c.text);
    // An ASSERT ends the whole test, so later rows go unchecked after a mismatch. The fault is
    // read only when it is present.
    ASSERT_EQ(fault.has_value(), c.offset != none);
    if (fault) {
      EXPECT_EQ(fault->offset, c.offset);
      EXPECT_EQ(XMLCharFaultName(*fault), c.name);
    }
  }
}

TEST(XmlUtils, WhiteSpace)
{
  for (ucs4char c : {0x09, 0x0A, 0x0D, 0x20})
    EXPECT_TRUE(iswhitespace(c));
  // 0x0120 has 0x20 as its low byte, so this row shows the test compares the whole value. U+00A0
  // and U+0085 are outside XML's white space.
  for (ucs4char c : {0x0B, 0x0C, 0xA0, 0x85, 0x2028, 0x0120})
    EXPECT_FALSE(iswhitespace(c));
}

TEST(XmlUtils, Names)
{
  struct Case {
    std::u32string s;
    bool valid;
  };
  // U+0660 is a digit, so it may follow the first character of a name but may not start one. A
  // combining mark such as U+0300 behaves the same way.
  const Case cases[] = {
      {U"", true},          {U"a", true},        {U"_x", true},      {U":x", true},
      {U"x:y-z.1_", true},  {U"\u0120x", true},  {U"e\u0300", true}, {U"a\u00B7b", true},
      {U"1a", false},       {U"-a", false},      {U".a", false},     {U"a b", false},
      {U"a>", false},       {U"\u0300e", false}, {U"a\u00D7", false}, {U"\u0660", false},
  };
  for (const auto &c : cases) {
    // The label narrows each char32_t to a char, so it only identifies the row.
    SCOPED_TRACE(std::string(c.s.begin(), c.s.end()));
    EXPECT_EQ(IsValidName(c.s.c_str()), c.valid);
    EXPECT_EQ(IsValidNameString(ucs4string(c.s)), c.valid);
  }
  EXPECT_TRUE(IsValidName(nullptr));
}

TEST(XmlUtils, Trim)
{
  // TrimRight stops at once, because the last character, U+0120, is not white space.
  ucs4string s(U" \t\r\n a b \n\u0120");
  TrimRight(s);
  EXPECT_EQ(s.view(), U" \t\r\n a b \n\u0120");
  s = ucs4string(U"\u00A0 x \r\n");
  TrimRight(s);
  EXPECT_EQ(s.view(), U"\u00A0 x");
  s = ucs4string(U" \t\r\n x ");
  TrimLeft(s);
  EXPECT_EQ(s.view(), U"x ");
  s = ucs4string(U"  ");
  TrimLeft(s);
  EXPECT_EQ(s.length(), 0u);
}

TEST(XmlUtils, PrefixAndLocalName)
{
  EXPECT_EQ(getprefix("dc:title"), "dc");
  EXPECT_EQ(getlocalname("dc:title"), "title");
  EXPECT_EQ(getprefix("title"), "");
  EXPECT_EQ(getlocalname("title"), "title");
  // Only the first colon splits, so "a:b:c" gives the prefix "a" and the local name "b:c".
  EXPECT_EQ(getprefix("a:b:c"), "a");
  EXPECT_EQ(getlocalname("a:b:c"), "b:c");
  EXPECT_EQ(getprefix(":x"), "");
  EXPECT_EQ(getlocalname("x:"), "");
}

TEST(XmlUtils, PredefinedReferences)
{
  struct Case {
    std::u32string in, out;
  };
  // In "&&lt;" the first '&' starts no known reference, so it stays and the scan goes on at the
  // next "&lt;".
  const Case cases[] = {
      {U"", U""},
      {U"a&lt;b&gt;c", U"a<b>c"},
      {U"&quot;&apos;&amp;", U"\"'&"},
      {U"&amp;lt;", U"&lt;"},  // a replacement is not scanned again
      {U"&amp;amp;", U"&amp;"},
      {U"&nbsp;&#60;&", U"&nbsp;&#60;&"},
      {U"&lt", U"&lt"},
      {U"&&lt;", U"&<"},
  };
  for (const auto &c : cases) {
    auto r = getdataucs4(c.in.c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::u32string(r.get()), c.out);
  }
  // Null input gives null rather than an empty string.
  EXPECT_EQ(getdataucs4(nullptr), nullptr);
}

}  // namespace
}  // namespace qiv
