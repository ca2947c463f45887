/*
 * Checks the routines of common/utils.h against expected outputs, one test per family of routines,
 * with no state shared between tests, so they may run in any order. Most tests loop over a local
 * Case array and name the failing row's input through SCOPED_TRACE or a streamed message. Literals
 * with the s suffix keep embedded 0 bytes, which a plain literal would cut off when it becomes a
 * string_view.
 */
#include "common/utils.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace qiv;
using namespace std::string_literals;

TEST(Utils, CaseMappingIsAsciiOnly)
{
  // The bytes 0xE9 and 0xC9 lie beyond ASCII and must pass unchanged, so any mapping that looks
  // past a-z and A-Z fails here.
  EXPECT_EQ(UpString("abz AZ09\xe9"), "ABZ AZ09\xe9");
  EXPECT_EQ(LowString("ABZ az09\xc9"), "abz az09\xc9");
}

TEST(Utils, TrimmingAndCleaning)
{
  struct Case {
    std::string in, trim, left, right, clean;
  };
  // Each row gives the input, then the expected Trim, TrimLeft, TrimRight and CleanString results.
  // In the form feed row the form feed survives trimming, since only tab, line feed, carriage
  // return and space are trimmed, but CleanString drops it as a byte below 32.
  const Case cases[] = {
      {" \t\r\n", "", "", "", ""},
      {"", "", "", "", ""},
      {"\fa b\f", "\fa b\f", "\fa b\f", "\fa b\f", "a b"},  // form feed is not white space
      {"\t a b \n", "a b", "a b \n", "\t a b", "a b"},
      {" x\x01y\x1f ", "x\x01y\x1f", "x\x01y\x1f ", " x\x01y\x1f", "xy"},
      {"\x80\xff ", "\x80\xff", "\x80\xff ", "\x80\xff", "\x80\xff"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Trim(c.in), c.trim);
    EXPECT_EQ(TrimLeft(c.in), c.left);
    EXPECT_EQ(TrimRight(c.in), c.right);
    EXPECT_EQ(CleanString(c.in), c.clean);
  }
}

TEST(Utils, Quoting)
{
  EXPECT_EQ(AddDoubleQuotes(" a b "), "\"a b\"");
  EXPECT_EQ(AddDoubleQuotes("ab"), "ab");
  // Trim runs before the space check, so " ab\t" loses its blanks and needs no quotes.
  EXPECT_EQ(AddDoubleQuotes(" ab\t"), "ab");

  struct Case {
    std::string in, out;
  };
  // For three quotes the end quote goes first, then the start quote, leaving the middle one.
  const Case cases[] = {
      {"\"a b\"", "a b"}, {"\"ab", "ab"}, {"ab\"", "ab"}, {"\"", ""}, {"\"\"", ""},
      {"", ""},           {"ab", "ab"},   {"\"\"\"", "\""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(RemoveDoubleQuotes(c.in), c.out) << c.in;
}

TEST(Utils, NullBytes)
{
  EXPECT_EQ(RemoveUpToNull("ab\0cd"s), "ab");
  EXPECT_EQ(RemoveUpToNull("abc"), "abc");
  EXPECT_EQ(RemoveUpToNull("\0a"s), "");
  EXPECT_EQ(removenulls("\0a\0\0b\0"s), "ab");
}

TEST(Utils, ChangeFileExt)
{
  struct Case {
    std::string name, ext, out;
  };
  // Dots in folder names are ignored because the extension is only looked for after the last '\',
  // '/' or ':'. An empty extension just strips the old one, and an empty name gets the extension
  // alone.
  const Case cases[] = {
      {"dir.x\\name", ".ini", "dir.x\\name.ini"},
      {"dir.x/name", ".ini", "dir.x/name.ini"},
      {"c:name", ".ini", "c:name.ini"},
      {"a.b.c", ".d", "a.b.d"},
      {"/p.q/a.txt", ".xmp", "/p.q/a.xmp"},
      {"a.txt", "", "a"},
      {"/home/u/.bashrc", ".xmp", "/home/u/.bashrc.xmp"},  // a leading dot belongs to the name
      {".x.txt", ".xmp", ".x.xmp"},
      {"", ".ini", ".ini"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ChangeFileExt(c.name, c.ext), c.out) << c.name;
}

TEST(Utils, NumberTexts)
{
  EXPECT_EQ(hexstr(255, 4), "00FF");
  EXPECT_EQ(hexstr(0x1234, 2), "34");
  EXPECT_EQ(hexstr(0xABCDEF, 6), "ABCDEF");
  // The width 10 exceeds the eight digits of the value, so two zeros lead.
  EXPECT_EQ(hexstr(0xFFFFFFFFu, 10), "00FFFFFFFF");
  EXPECT_EQ(hexstr(5, 0), "");
  EXPECT_EQ(HexTbl, "0123456789ABCDEF");

  EXPECT_EQ(fillwithzero("12", 4), "0012");
  EXPECT_EQ(fillwithzero("12345", 2), "12345");
  EXPECT_EQ(decstr(7, 3), "007");
  // The minus sign is part of the text that fillwithzero pads, so the zeros go before it.
  EXPECT_EQ(decstr(-5, 4), "00-5");
  EXPECT_EQ(decstr(123456, 2), "123456");
  EXPECT_EQ(decstrunsigned(4000000000u, 3), "4000000000");
  EXPECT_EQ(decstrunsigned(42, 5), "00042");
}

TEST(Utils, HeapShortStrings)
{
  PShortString p = stringdup("");
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->empty());
  // Assigning a new copy frees the old one through unique_ptr; the 300 bytes are cut to 255.
  p = stringdup(std::string(300, 'x'));
  EXPECT_EQ(p->size(), 255u);
  stringdispose(p);
  EXPECT_EQ(p, nullptr);
  // A second dispose of a nil pointer must leave it nil without failing.
  stringdispose(p);
  EXPECT_EQ(p, nullptr);
}

TEST(Utils, SwapsAndCompareByte)
{
  std::uint32_t l = 0x12345678;
  SwapLong(l);
  EXPECT_EQ(l, 0x78563412u);
  std::uint16_t w = 0xABCD;
  SwapWord(w);
  EXPECT_EQ(w, 0xCDABu);

  const unsigned char a[] = {1, 2, 3, 0x80};
  const unsigned char b[] = {1, 2, 4, 0x01};
  EXPECT_EQ(CompareByte(a, b, 2), 0);
  EXPECT_EQ(CompareByte(a, b, 3), -1);
  EXPECT_EQ(CompareByte(b, a, 3), 1);
  // 0x80 against 0x01 gives 1 only under an unsigned comparison, since 0x80 is negative as a
  // signed char.
  EXPECT_EQ(CompareByte(a + 3, b + 3, 1), 1);  // unsigned
  EXPECT_EQ(CompareByte(a, b, 0), 0);
  EXPECT_EQ(CompareByte(a, a, 4), 0);
}

TEST(Utils, DigitParsers)
{
  enum Parser { UDec, Dec, Oct, Hex };
  struct Case {
    Parser parser;
    std::string text;
    std::int64_t value;
    int code;
  };
  // value is 64-bit so that both 4294967295 and -1 fit. "37777777777" and "FFFFFFFF" are 32 set
  // bits, read as -1, while one more bit overflows.
  const Case cases[] = {
      {Dec, "", 0, 0},
      {Dec, "123", 123, 0},
      {Dec, "12a", 0, -1},
      {Dec, "-1", 0, -1},
      {Dec, " 1", 0, -1},
      {Dec, "2147483647", 2147483647, 0},
      {Dec, "2147483648", 0, -1},
      {Dec, "000000000000000000000000042", 42, 0},
      {UDec, "4294967295", 4294967295, 0},
      {UDec, "4294967296", 0, -1},
      {UDec, "99999999999999999999999999", 0, -1},
      {UDec, "+1", 0, -1},
      {Oct, "17", 15, 0},
      {Oct, "8", 0, -1},
      {Oct, "37777777777", -1, 0},
      {Oct, "40000000000", 0, -1},
      {Hex, "fF", 255, 0},
      {Hex, "0x10", 0, -1},
      {Hex, "7FFFFFFF", 2147483647, 0},
      {Hex, "FFFFFFFF", -1, 0},
      {Hex, "100000000", 0, -1},
      {Hex, "g", 0, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text + " parser " + std::to_string(c.parser));
    // code starts at 99 so that each case proves the parser writes it, 0 included.
    int code = 99;
    std::int64_t v = 0;
    switch (c.parser) {
    case UDec: v = ValUnsignedDecimal(c.text, code); break;
    case Dec: v = ValDecimal(c.text, code); break;
    case Oct: v = ValOctal(c.text, code); break;
    case Hex: v = ValHexadecimal(c.text, code); break;
    }
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(code, c.code);
  }
}

TEST(Utils, EscapeToPascal)
{
  struct Case {
    std::string in, out;
    int code;
  };
  // "\\1234" takes three octal digits, 0123 = 83 = 'S', then copies '4'. "\\477" is 0477 = 319,
  // whose low 8 bits are 319 - 256 = 63 = 0x3F. "\\x4g" consumes two characters after the x,
  // whatever they are, so the invalid 'g' gives 0 with code -1.
  const Case cases[] = {
      {"\\101\\x41\\q", "AAq", -1},
      {"plain", "plain", 0},
      {"\\ \\\"\\#\\'\\<\\?\\\\", " \"#'<?\\", 0},
      {"\\a\\b\\f\\n\\r\\t\\v", "\x07\x08\x0c\x0a\x0d\x09\x0b", 0},
      {"\\0", "\0"s, 0},
      {"\\1234", "S4", 0},          // at most three octal digits
      {"\\18", "\x01" "8", 0},      // only octal digits continue the escape
      {"\\477", "\x3f", 0},         // low 8 bits of 0477
      {"\\8", "8", -1},             // 8 is no octal digit
      {"\\x4", "\x04", 0},          // one character when only one remains
      {"\\x4g", "\0"s, -1},         // taken whatever they are
      {"\\x\\n", "\0"s, -1},
      {"\\x", "\0"s, -1},           // nothing after the x
      {"ab\\", "ab\\", 0},          // a backslash at the very end is copied
      {"\\q\\x41", "qA", 0},        // the last numeric escape decides
      {"\\x41\\q", "Aq", -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    int code = 99;
    EXPECT_EQ(EscapeToPascal(c.in, code).str(), c.out);
    EXPECT_EQ(code, c.code);
  }

  // The output keeps its first 255 characters; later escapes still set code.
  int code = 0;
  // The 254 'a' bytes plus the tab fill all 255 places, so the 'A' of \x41 is dropped, yet the
  // later \q still sets code -1.
  shortstring<255> r = EscapeToPascal(std::string(254, 'a') + "\\t\\x41\\q", code);
  EXPECT_EQ(r.str(), std::string(254, 'a') + "\t");
  EXPECT_EQ(code, -1);
}

TEST(Utils, PrintfValueText)
{
  // Bytes are read least significant first: 0x41, 0x42, 0x43 give "ABC", and the 0 high byte ends
  // the text. For 0x4100 the first byte is already 0, so the text is empty.
  EXPECT_EQ(TPrintfValue::Number(0x00434241, 4).Text(), "ABC");
  EXPECT_EQ(TPrintfValue::Number(0x4241, 2).Text(), "AB");
  EXPECT_EQ(TPrintfValue::Number(0x41424344, 1).Text(), "D");
  EXPECT_EQ(TPrintfValue::Number(0x4100, 2).Text(), "");
  // A size of 3 is not 1, 2 or 4, so the value has no bytes and its text is empty.
  EXPECT_EQ(TPrintfValue::Number(0x41, 3).Text(), "");
  EXPECT_EQ(TPrintfValue::String("ab\0cd"s).Text(), "ab");
  EXPECT_EQ(TPrintfValue::String(std::string(300, 'z')).Text().size(), 255u);
}

TEST(Utils, Printf)
{
  const TPrintfValue byte35 = TPrintfValue::Number(0x35, 1);
  const TPrintfValue word300 = TPrintfValue::Number(300, 2);
  const TPrintfValue text = TPrintfValue::String("hello\0junk"s);
  struct Case {
    std::string pattern;
    TPrintfValue value;
    std::string out;
  };
  // 0x1FF at size 1 keeps only the low byte, 255. byte35 splits into a high nibble of 3 and a low
  // nibble of 5. "%.12s" asks for 12 characters of the five in "hello" and gets all five, while
  // "%.02s" reads "02" as 2.
  const Case cases[] = {
      {"size %d bytes", word300, "size 300 bytes"},
      {"%d and %d", TPrintfValue::Number(5, 1), "5 and %d"},
      {"r%bh.%bl", byte35, "r3.%bl"},
      {"r%bl", byte35, "r5"},
      {"%bh", word300, "0"},
      {"%d", TPrintfValue::Number(0x1FF, 1), "255"},
      {"%d", TPrintfValue::Number(0xFFFFFFFF, 4), "-1"},
      {"%d", TPrintfValue::Number(0xFFFF, 2), "65535"},
      {"%d", TPrintfValue::Number(7, 3), "0"},
      {"%d", text, "0"},
      {"%s %d", text, "%s 0"},  // "%d" is looked for first
      {"[%s]", text, "[hello]"},
      {"[%s]", TPrintfValue::Number(0x4241, 4), "[AB]"},
      {"[%.3s]", text, "[hel]"},
      {"[%.0s]", text, "[]"},
      {"[%.xs]", text, "[]"},
      {"[%.12s]", text, "[hello]"},
      {"[%.02s]", text, "[he]"},
      {"[%.-1s]", text, "[]"},
      {"[%.1", text, ""},  // fits neither form
      {"x%.", text, ""},
      {"[%.2s] %bh", text, "[he] %bh"},
      {"100%", text, "100%"},
      {"", text, ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Printf(c.pattern, c.value), c.out) << c.pattern;
}

}  // namespace
