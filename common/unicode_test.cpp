/*
 * Google Test cases for the conversions and string routines, mostly table-driven: each case gives
 * an input and the expected output and status. The destination usually starts as "previous", so
 * every test also shows whether a routine clears, replaces or keeps it. U4 turns std::u32string
 * values into ucs4string, and Str turns heap arrays back into std::u32string for comparison.
 * Several tables also serve as worked examples of the decoder's arithmetic, the 2048 capacity and
 * the nil rules of heap strings.
 */
#include "common/unicode.h"

#include <gtest/gtest.h>

#include <string>

#include "common/unicodedata.h"

namespace qiv {
namespace {

using namespace std::string_literals;

// Builds a ucs4string, cutting s at capacity.
ucs4string U4(const std::u32string &s)
{
  return ucs4string(s);
}

// A null pointer compares as the empty string; otherwise the text runs to the first zero.
std::u32string Str(const ucs4char *p)
{
  return p ? std::u32string(p) : std::u32string();
}

TEST(UCS4String, HoldsAtMostCapacityWithLengthInElementZero)
{
  // 3000 code points are cut to 2048, and element 0 holds that length.
  ucs4string s(std::u32string(3000, U'x'));
  EXPECT_EQ(s.length(), 2048u);
  EXPECT_EQ(s[0], 2048u);
  EXPECT_FALSE(s.append(U'y'));
  // setlength clamps 5000 to the capacity.
  ucs4_setlength(s, 5000);
  EXPECT_EQ(ucs4_length(s), 2048u);
  ucs4_setlength(s, 2);
  EXPECT_EQ(s.view(), U"xx");
  // Elements past the length keep what was stored, as a reader filling a buffer expects.
  s.set(3, U'z');
  ucs4_setlength(s, 3);
  EXPECT_EQ(s.view(), U"xxz");
}

// --- Decoders ---

TEST(ConvertUTF8ToUCS4, DecodesAsAccumulatedWithUnsignedWrap)
{
  struct Case {
    std::string in;
    std::u32string out;
  } cases[] = {
      {"", U""},
      {"Az", U"Az"},
      {"\xC3\xA9", U"\u00E9"},
      {"\xE2\x82\xAC", U"\u20AC"},
      {"\xF0\x9F\x98\x80", U"\U0001F600"},
      // Stray continuation bytes stand for themselves.
      {"\x80", U"\u0080"},
      {"\xBF", U"\u00BF"},
      // Continuation bytes are taken as they come; results that wrap below zero are U+FFFD.
      {"\xC0\x00"s, U"\uFFFD"},
      {"\xE0\x41\x41", U"\uFFFD"},
      {"\xE2\x41\x41", U"\u1001"},
      {"\xC0\x80", U"\0"s},
      // Sequences beyond UTF-16 and surrogates pass through.
      {"\xF4\x90\x80\x80", {0x110000}},
      {"\xED\xA0\x80", {0xD800}},
      {"\xF8\x88\x80\x80\x80", {0x200000}},
      {"\xFC\x84\x80\x80\x80\x80", {0x4000000}},
      {"\xFD\xBF\xBF\xBF\xBF\xBF", {0x7FFFFFFF}},
      {"\xFE\x80\x80\x80\x80\x80", U"\uFFFD"},
      // A sequence cut by the end of the text becomes U+FFFD.
      {"A\xC3", U"A\uFFFD"},
      {"\xE2\x82", U"\uFFFD"},
      {"ab\xFC\x84\x80", U"ab\uFFFD"},
  };
  // The expected values follow the decoder's sums. For E2 41 41, ((0xE2 << 6) + 0x41) << 6 =
  // 0xE3040, and adding 0x41 then subtracting 0xE2080 gives 0x1001. For C0 80, 0x3000 + 0x80 -
  // 0x3080 = 0, a single zero code point. No case overflows capacity, so each returns OK.
  for (const Case &c : cases) {
    // Starting from "previous" shows that the decoder empties dest before writing.
    ucs4string dest(U"previous");
    EXPECT_EQ(ConvertUTF8ToUCS4(c.in, dest), UNICODE_ERR_OK) << c.in;
    EXPECT_EQ(dest.view(), c.out) << c.in;
  }
}

TEST(ConvertUTF8ToUCS4, StopsAtCapacity)
{
  ucs4string dest;
  // Exactly 2048 one-byte characters fit with status OK.
  EXPECT_EQ(ConvertUTF8ToUCS4(std::string(2048, 'a'), dest), UNICODE_ERR_OK);
  EXPECT_EQ(dest.length(), 2048u);
  // The first é fills slot 2048 and the second finds the string full. The result is LENGTH_EXCEED,
  // with the length kept at 2048 and 0xE9 last.
  EXPECT_EQ(ConvertUTF8ToUCS4(std::string(2047, 'a') + "\xC3\xA9\xC3\xA9", dest), UNICODE_ERR_LENGTH_EXCEED);
  EXPECT_EQ(dest.length(), 2048u);
  EXPECT_EQ(dest[2048], 0xE9u);
}

TEST(ConvertUTF16ToUCS4, JoinsPairsAndRefusesLoneSurrogates)
{
  struct Case {
    std::u16string in;
    std::u32string out;
    int code;
  } cases[] = {
      {u"", U"", UNICODE_ERR_OK},
      {u"\xD83D\xDE00", U"\U0001F600", UNICODE_ERR_OK},
      {{0xDBFF, 0xDFFF}, {0x10FFFF}, UNICODE_ERR_OK},
      {u"A\xD83D\xDE00z\xFEFF", U"A\U0001F600z\uFEFF", UNICODE_ERR_OK},
      {{0xDE00}, U"", UNICODE_ERR_SOURCEILLEGAL},
      {{0xD83D, 0x0041}, U"", UNICODE_ERR_SOURCEILLEGAL},
      {{0x0041, 0xD83D}, U"", UNICODE_ERR_SOURCEILLEGAL},
      {{0xDE00, 0xD83D}, U"", UNICODE_ERR_SOURCEILLEGAL},
  };
  // The last four cases are a lone low unit, a high unit before 'A', a high unit at the end and a
  // low unit before a high one. Each gives -1 and empties dest rather than keeping "previous".
  for (const Case &c : cases) {
    ucs4string dest(U"previous");
    EXPECT_EQ(ConvertUTF16ToUCS4(c.in, dest), c.code) << &c - cases;
    EXPECT_EQ(dest.view(), c.out) << &c - cases;
  }
}

TEST(ConvertUTF16ToUCS4, StopsAtCapacityCountingPairsOnce)
{
  ucs4string dest;
  // 2049 units make 2048 code points because the pair is joined before the append, so it fits
  // exactly.
  EXPECT_EQ(ConvertUTF16ToUCS4(std::u16string(2047, u'a') + u"\xD83D\xDE00", dest), UNICODE_ERR_OK);
  EXPECT_EQ(dest.length(), 2048u);
  EXPECT_EQ(dest[2048], 0x1F600u);
  // 2049 single units overflow, and dest keeps the 2048 that fit.
  EXPECT_EQ(ConvertUTF16ToUCS4(std::u16string(2049, u'a'), dest), UNICODE_ERR_LENGTH_EXCEED);
  EXPECT_EQ(dest.length(), 2048u);
}

// --- Character-set conversions ---

TEST(ConvertToUCS4, EveryFamilyAndError)
{
  struct Case {
    std::string src, charset;
    std::u32string out;
    int code;
  } cases[] = {
      {"", "NO-SUCH-SET", U"", UNICODE_ERR_OK},
      {"\0"s, "NO-SUCH-SET", U"", UNICODE_ERR_OK},
      {"caf\xC3\xA9", "utf-8", U"caf\u00E9", UNICODE_ERR_OK},
      {"a\0\xC3\xA9"s, "UTF-8", U"a\u00E9", UNICODE_ERR_OK},
      {"\xE9\xFF", "iso-8859-1", U"\u00E9\u00FF", UNICODE_ERR_OK},
      {"\xE9", "Latin1", U"\u00E9", UNICODE_ERR_OK},
      {"\xA1\xFF", "ISO-8859-2", U"\u0104\u02D9", UNICODE_ERR_OK},
      {"\xB0\xF0", "iso_8859-5", U"\u0410\u2116", UNICODE_ERR_OK},
      {"\xA4", "LATIN10", U"\u20AC", UNICODE_ERR_OK},
      {"\x80\x81\x9F", "Windows-1252", U"\u20AC\u0178", UNICODE_ERR_INCOMPLETE_CONVERSION},
      {"\x80\xB0", "IBM437", U"\u00C7\u2591", UNICODE_ERR_OK},
      {"\x9B\xD5", "cp850", U"\u00F8\u0131", UNICODE_ERR_OK},
      {"\xDB\xF0", "MacRoman", U"\u20AC\uF8FF", UNICODE_ERR_OK},
      {"A\x80" "B", "US-ASCII", U"AB", UNICODE_ERR_INCOMPLETE_CONVERSION},
      {"a\0b"s, "ISO646-US", U"ab", UNICODE_ERR_OK},
      {"A\x9E\xC0", "atari", U"A\u03B2\u0133", UNICODE_ERR_OK},
  };
  // The first two cases use an unknown name yet succeed, because an empty or all-null source
  // returns before the lookup. The Windows-1252 and US-ASCII cases hold unmapped bytes, which are
  // skipped while the status becomes -3.
  for (const Case &c : cases) {
    ucs4string dest(U"previous");
    EXPECT_EQ(ConvertToUCS4(c.src, dest, c.charset), c.code) << c.charset;
    EXPECT_EQ(dest.view(), c.out) << c.charset;
  }
}

TEST(ConvertToUCS4, UnknownNameLeavesDestAndLongSourceStops)
{
  ucs4string dest(U"kept");
  // An unknown name returns -4 and leaves dest as it was. "UTF8" without the hyphen is not
  // recognised.
  EXPECT_EQ(ConvertToUCS4("a", dest, "NO-SUCH-SET"), UNICODE_ERR_NOTFOUND);
  EXPECT_EQ(ConvertToUCS4("a", dest, "UTF8"), UNICODE_ERR_NOTFOUND);
  EXPECT_EQ(dest.view(), U"kept");

  // A table decode of 2049 bytes stops at capacity with -2.
  EXPECT_EQ(ConvertToUCS4(std::string(2049, 'x'), dest, "CP437"), UNICODE_ERR_LENGTH_EXCEED);
  EXPECT_EQ(dest.length(), 2048u);
}

TEST(ConvertFromUCS4, EveryFamilyEscapesAndErrors)
{
  struct Case {
    std::u32string src;
    std::string charset, out;
    int code;
  } cases[] = {
      {U"\u263A", "ISO-8859-1", "\\u0000263A", UNICODE_ERR_INCOMPLETE_CONVERSION},
      {U"\u00E9\u00FF", "iso_8859-1", "\xE9\xFF", UNICODE_ERR_OK},
      {U"caf\u00E9", "utf-8", "caf\xC3\xA9", UNICODE_ERR_OK},
      {U"A\uFFFF", "UTF-8", "A\xEF\xBF\xBF", UNICODE_ERR_OK},
      {{0x41, 0xD800}, "UTF-8", "", UNICODE_ERR_SOURCEILLEGAL},
      {U"\u0104", "LATIN2", "\xA1", UNICODE_ERR_OK},
      {U"\u0410", "ISO-8859-5", "\xB0", UNICODE_ERR_OK},
      {U"\u20AC", "ISO-8859-16", "\xA4", UNICODE_ERR_OK},
      {U"\u20AC\u0178", "WINDOWS-1252", "\x80\x9F", UNICODE_ERR_OK},
      {U"\u2591", "CP437", "\xB0", UNICODE_ERR_OK},
      {U"\u0131", "IBM850", "\xD5", UNICODE_ERR_OK},
      {U"\uF8FF\u20AC", "MACINTOSH", "\xF0\xDB", UNICODE_ERR_OK},
      {U"\u03B2\u00DF", "ATARI", "\x9E\xE1", UNICODE_ERR_OK},
      {U"a\u20ACb", "ASCII", "a\\u000020ACb", UNICODE_ERR_INCOMPLETE_CONVERSION},
      // The unmapped-byte marker is never taken for a byte of its own.
      {U"\uE000", "WINDOWS-1252", "\\u0000E000", UNICODE_ERR_INCOMPLETE_CONVERSION},
      {U"\uE000", "ASCII", "\\u0000E000", UNICODE_ERR_INCOMPLETE_CONVERSION},
      // Code points above U+FFFF never match a 16-bit table entry.
      {U"\U00010041", "ASCII", "\\u00010041", UNICODE_ERR_INCOMPLETE_CONVERSION},
      {U"x", "NO-SUCH-SET", "", UNICODE_ERR_NOTFOUND},
  };
  // Escapes always carry eight hex digits. A surrogate bound for UTF-8 empties dest, while a table
  // target keeps every mapped byte and escapes the rest. An unknown name leaves dest empty because
  // it is cleared first.
  for (const Case &c : cases) {
    std::string dest = "previous";
    EXPECT_EQ(ConvertFromUCS4(U4(c.src), dest, c.charset), c.code) << c.charset;
    EXPECT_EQ(dest, c.out) << c.charset;
  }
}

TEST(ConvertFromUCS4, EveryTableRoundTripsItsMappedBytes)
{
  for (const char *name : {"ISO-8859-1", "ISO-8859-2", "ISO-8859-5", "ISO-8859-16", "WINDOWS-1252", "CP437",
                           "CP850", "MACROMAN", "ASCII", "ATARI"}) {
    std::string bytes;
    // Byte 0 is left out because ConvertToUCS4 removes null bytes before decoding.
    for (int b = 1; b < 256; ++b)
      bytes += static_cast<char>(b);
    ucs4string text;
    int code = ConvertToUCS4(bytes, text, name);
    std::string back;
    EXPECT_EQ(ConvertFromUCS4(text, back, name), UNICODE_ERR_OK) << name;
    std::string mapped;
    // mapped collects the bytes that decode on their own, which are the bytes the table maps.
    for (char b : bytes) {
      ucs4string one;
      if (ConvertToUCS4(std::string(1, b), one, name) == UNICODE_ERR_OK)
        mapped += b;
    }
    // Encoding picks the first byte holding a code point. This check therefore also requires that
    // no two mapped bytes of a table share a code point.
    EXPECT_EQ(back, mapped) << name;
    // The full decode reports -3 exactly when some byte from 1 to 255 is unmapped.
    EXPECT_EQ(code, mapped.size() == bytes.size() ? UNICODE_ERR_OK : UNICODE_ERR_INCOMPLETE_CONVERSION) << name;
  }
}

TEST(ConvertUCS4toUTF8, EncodesEachLengthAndRefusesBadCodePoints)
{
  struct Case {
    ucs4char c;
    std::string out;
    int code;
  } cases[] = {
      {0x41, "A", UNICODE_ERR_OK},
      {0x7F, "\x7F", UNICODE_ERR_OK},
      {0x80, "\xC2\x80", UNICODE_ERR_OK},
      {0x7FF, "\xDF\xBF", UNICODE_ERR_OK},
      {0x800, "\xE0\xA0\x80", UNICODE_ERR_OK},
      {0xFFFF, "\xEF\xBF\xBF", UNICODE_ERR_OK},
      {0x10000, "\xF0\x90\x80\x80", UNICODE_ERR_OK},
      {0x10FFFF, "\xF4\x8F\xBF\xBF", UNICODE_ERR_OK},
      {0x110000, "", UNICODE_ERR_SOURCEILLEGAL},
      {0xD800, "", UNICODE_ERR_SOURCEILLEGAL},
      {0xDFFF, "", UNICODE_ERR_SOURCEILLEGAL},
  };
  // The cases sit at each boundary between UTF-8 lengths (7F/80, 7FF/800, FFFF/10000), just past
  // U+10FFFF and at both ends of the surrogate block. Each refused code point leaves out empty.
  for (const Case &c : cases) {
    std::string out = "previous";
    EXPECT_EQ(convertUCS4toUTF8(c.c, out), c.code) << std::hex << static_cast<unsigned>(c.c);
    EXPECT_EQ(out, c.out);
  }
  std::string out = "previous";
  EXPECT_EQ(convertUCS4toUTF8(U4(U"ab\u20AC"), out), UNICODE_ERR_OK);
  EXPECT_EQ(out, "ab\xE2\x82\xAC");
  // A surrogate anywhere empties out, discarding the 'A' encoded before it.
  EXPECT_EQ(convertUCS4toUTF8(U4({0x41, 0xDC00}), out), UNICODE_ERR_SOURCEILLEGAL);
  EXPECT_EQ(out, "");
}

TEST(ConvertUCS4toUTF8, RoundTripsThroughTheDecoder)
{
  // Every code point below 0x1000 is tried, then every 61st up to U+10FFFF, with the surrogate
  // block skipped. Each encoding must pass utf8_islegal and decode back to the same single code
  // point.
  for (ucs4char c = 1; c <= UNI_MAX_UTF16; c += c < 0x1000 ? 1 : 61) {
    if (c >= UNI_SUR_HIGH_START && c <= UNI_SUR_LOW_END)
      continue;
    std::string bytes;
    ASSERT_EQ(convertUCS4toUTF8(c, bytes), UNICODE_ERR_OK);
    ASSERT_TRUE(utf8_islegal(bytes));
    ucs4string back;
    ASSERT_EQ(ConvertUTF8ToUCS4(bytes, back), UNICODE_ERR_OK);
    ASSERT_EQ(back.view(), std::u32string(1, c)) << std::hex << static_cast<unsigned>(c);
  }
}

TEST(UCS4Output, Utf8WithoutNullsAndIso8859_1Escapes)
{
  std::string out = "previous";
  // The zero code point is dropped from the UTF-8 output.
  ucs4_converttoutf8(U4({0x61, 0, 0xE9}), out);
  EXPECT_EQ(out, "a\xC3\xA9");
  // A surrogate gives an empty string, with no error code.
  ucs4_converttoutf8(U4({0x61, 0xD800}), out);
  EXPECT_EQ(out, "");
  // U+263A is above U+FF, so it becomes an escape between the two kept characters.
  ucs4_converttoiso8859_1(U4(U"\u00E9\u263A!"), out);
  EXPECT_EQ(out, "\xE9\\u0000263A!");
}

// --- UCS-4 string operations ---

TEST(UCS4Ops, Copy)
{
  struct Case {
    int index, count;
    std::u32string out;
  } cases[] = {
      {3, 10, U"cde"}, {1, 5, U"abcde"}, {5, 1, U"e"}, {2, 2, U"bc"}, {1, 0, U""},
      {6, 1, U""},     {2, -1, U""},     {0, 2, U""},  {-3, 2, U""},
  };
  // The cases follow the Pascal Copy rules. A count past the end is clamped ("cde"). A count of
  // zero or less, an index of 0, a negative index or one past the length all give an empty result.
  for (const Case &c : cases) {
    ucs4string out(U"previous");
    ucs4_copy(out, U4(U"abcde"), c.index, c.count);
    EXPECT_EQ(out.view(), c.out) << c.index << "," << c.count;
  }
  ucs4string s(U"abcde");
  // Copying into its own source works because Assign reads ahead of where it writes.
  ucs4_copy(s, s, 2, 3);
  EXPECT_EQ(s.view(), U"bcd");
}

TEST(UCS4Ops, Delete)
{
  struct Case {
    int index, count;
    std::u32string out;
  } cases[] = {
      {2, 2, U"ade"}, {4, 10, U"abc"}, {1, 5, U""}, {5, 1, U"abcd"},
      {0, 1, U"abcde"}, {6, 1, U"abcde"}, {1, 0, U"abcde"}, {1, -2, U"abcde"},
  };
  // Example {2, 2}: 'd' and 'e' move down two places, giving "ade". An index outside 1..5 or a
  // count below 1 leaves "abcde".
  for (const Case &c : cases) {
    ucs4string s(U"abcde");
    ucs4_delete(s, c.index, c.count);
    EXPECT_EQ(s.view(), c.out) << c.index << "," << c.count;
  }
}

TEST(UCS4Ops, ConcatCutsAtCapacity)
{
  ucs4string dst;
  // For 2047 + 5 code points only 'v' fits, landing in slot 2048.
  ucs4_concat(dst, U4(std::u32string(2047, U'a')), U4(U"vwxyz"));
  EXPECT_EQ(dst.length(), 2048u);
  EXPECT_EQ(dst[2048], U'v');

  ucs4_concat(dst, U4(U"ab"), U4(U"cd"));
  EXPECT_EQ(dst.view(), U"abcd");

  // Self-concatenation, in either argument.
  ucs4string s(U"xy");
  // With dst as both sources, the length read before appending limits the copy to the original two
  // code points.
  ucs4_concat(s, s, s);
  EXPECT_EQ(s.view(), U"xyxy");
  ucs4string t(U"12");
  // With dst as s2 only, s2 is copied before s1 overwrites dst.
  ucs4_concat(t, U4(U"0"), t);
  EXPECT_EQ(t.view(), U"012");

  ucs4_concat(s, s, U'!');
  EXPECT_EQ(s.view(), U"xyxy!");

  // A single code point added to a full string leaves the destination alone.
  ucs4string full(std::u32string(2048, U'f'));
  ucs4string other(U"other");
  // The single code point overload leaves dst alone when s1 is full.
  ucs4_concat(other, full, U'!');
  EXPECT_EQ(other.view(), U"other");
  // The string overload still copies the full s1 into dst and appends nothing.
  ucs4_concat(other, full, U4(U"!"));
  EXPECT_EQ(other, full);
}

TEST(UCS4Ops, AsciiVariantsRefuseHighBytes)
{
  ucs4string dst(U"kept");
  // A high byte in the ASCII argument makes the whole concatenation a no-op.
  ucs4_concatascii(dst, U4(U"ab"), "c\xE9");
  EXPECT_EQ(dst.view(), U"kept");
  ucs4_concatascii(dst, U4(U"ab"), "cd");
  EXPECT_EQ(dst.view(), U"abcd");

  struct Case {
    std::string ascii;
    std::size_t pos;
    bool equal;
  } cases[] = {
      {"abcd", 1, true}, {"cd", 3, false}, {"", 0, false}, {"x", 0, false},
      {"abcde", 0, false}, {"ab\xE9", 0, false},
  };
  // Against "abcd", "cd" is found at 3 and the empty string and "abcde" give 0. A high byte both
  // refuses the search and compares unequal.
  for (const Case &c : cases) {
    EXPECT_EQ(ucs4_posascii(c.ascii, dst), c.pos) << c.ascii;
    EXPECT_EQ(ucs4_equalascii(dst, c.ascii), c.equal) << c.ascii;
  }
  ucs4string high(U"ab\u00E9");
  // A high byte compares unequal even when the code point equals the byte's value.
  EXPECT_FALSE(ucs4_equalascii(high, "ab\xE9"));
}

TEST(UCS4Ops, PosAndEqual)
{
  struct Case {
    std::u32string sub, s;
    std::size_t pos;
  } cases[] = {
      {U"cd", U"abcdcd", 3}, {U"a", U"abc", 1}, {U"", U"abc", 0}, {U"x", U"abc", 0},
      {U"abcd", U"abc", 0},  {U"\U0001F600", U"a\U0001F600", 2},
  };
  // Positions count code points, so the emoji after 'a' is at 2.
  for (const Case &c : cases)
    EXPECT_EQ(ucs4_pos(U4(c.sub), U4(c.s)), c.pos);
  EXPECT_TRUE(ucs4_equal(U4(U"ab"), U4(U"ab")));
  EXPECT_FALSE(ucs4_equal(U4(U"ab"), U4(U"abc")));
  EXPECT_FALSE(ucs4_equal(U4(U"ab"), U4(U"aB")));
}

TEST(UCS4Ops, TrimUsesUnicodeWhiteSpace)
{
  struct Case {
    std::u32string in, both, left, right;
  } cases[] = {
      {U"\t\u3000 a b\u2029\u180E", U"a b", U"a b\u2029\u180E", U"\t\u3000 a b"},
      {U"\u200Bx\u200B", U"\u200Bx\u200B", U"\u200Bx\u200B", U"\u200Bx\u200B"},
      {U" \u00A0\r\n", U"", U"", U""},
      {U"", U"", U"", U""},
  };
  // For ucs4_iswhitespace, the table expects U+3000, U+2029, U+180E, no-break space, CR and LF to
  // count as white space, and U+200B not to.
  for (const Case &c : cases) {
    ucs4string both(c.in), left(c.in), right(c.in);
    ucs4_trim(both);
    ucs4_trimleft(left);
    ucs4_trimright(right);
    EXPECT_EQ(both.view(), c.both);
    EXPECT_EQ(left.view(), c.left);
    EXPECT_EQ(right.view(), c.right);
  }
}

TEST(UCS4Ops, RemoveNullsAndOtherLengths)
{
  ucs4string s(U"\0a\0\0b\0"s);
  // Leading, inner and trailing zeros all go.
  ucs4removenulls(s);
  EXPECT_EQ(s.view(), U"ab");

  utf16string u = u"abc";
  // utf16string is std::u16string, so its length is not bound by the ucs4string capacity.
  utf16_setlength(u, 5000);
  EXPECT_EQ(utf16_length(u), 5000u);
  utf8string b = "abc";
  utf8_setlength(b, 1);
  EXPECT_EQ(utf8_length(b), 1u);
}

// --- Single characters ---

TEST(SingleChars, IsValid)
{
  struct Case {
    ucs4char c;
    bool valid;
  } cases[] = {
      {0x0000, true},   {0x0041, true},   {0xFDD0, true},    {0xE000, true},   {0x10FFFD, true},
      {0xFFFE, false},  {0xFFFF, false},  {0x1FFFE, false},  {0x10FFFF, false}, {0xD800, false},
      {0xDFFF, false},  {0x110000, false}, {0xFFFFFFFF, false},
  };
  // FFFE and FFFF are refused in every plane (0x1FFFE, 0x10FFFF), while U+0000, U+FDD0 and U+E000
  // are accepted.
  for (const Case &c : cases)
    EXPECT_EQ(ucs4_isvalid(c.c), c.valid) << std::hex << static_cast<unsigned>(c.c);
}

TEST(SingleChars, SizeEncoding)
{
  struct Case {
    int lead, size;
  } cases[] = {
      {0x00, 1}, {0x7F, 1}, {0x80, 1}, {0xBF, 1}, {0xC0, 2}, {0xDF, 2}, {0xE0, 3},
      {0xEF, 3}, {0xF0, 4}, {0xF7, 4}, {0xF8, 5}, {0xFB, 5}, {0xFC, 6}, {0xFF, 6},
  };
  // Bytes 80 to BF count as one-byte sequences, and FC to FF all count as six.
  for (const Case &c : cases)
    EXPECT_EQ(utf8_sizeencoding(static_cast<std::uint8_t>(c.lead)), c.size) << c.lead;
  EXPECT_EQ(utf16_sizeencoding(0xD800), 4);
  EXPECT_EQ(utf16_sizeencoding(0xDBFF), 4);
  // A low surrogate counts as a two-byte unit.
  EXPECT_EQ(utf16_sizeencoding(0xDC00), 2);
  EXPECT_EQ(utf16_sizeencoding(u'A'), 2);
}

TEST(SingleChars, IsLegal)
{
  struct Case {
    std::string s;
    bool legal;
  } cases[] = {
      {"", true},
      {"abc", true},
      {"caf\xC3\xA9", true},
      {"\x80", true},  // lead bytes are not judged
      {"\xFF\x80\x80\x80\x80\x80", true},
      {"\xC3", false},
      {"\xC3\x41", false},
      {"\xC3\xC3", false},
      {"\xE2\x82", false},
      {"\xC3\xA9\xC3", false},
  };
  // Only continuation bytes are judged, so a lone 80, and FF followed by five continuation bytes,
  // both pass. A sequence cut short, or a non-continuation byte after a lead, fails.
  for (const Case &c : cases)
    EXPECT_EQ(utf8_islegal(c.s), c.legal) << &c - cases;
}

// --- Heap strings ---

TEST(HeapUCS4, NewFromCharsets)
{
  // Nil input and unknown set names give nil, but an empty source gives a non-null empty array.
  EXPECT_EQ(ucs4strnew(nullptr, "UTF-8"), nullptr);
  EXPECT_EQ(ucs4strnew("abc", "NO-SUCH-SET"), nullptr);
  pucs4char empty = ucs4strnew("", "UTF-8");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(ucs4strlen(empty.get()), 0u);

  struct Case {
    const char *str, *charset;
    std::u32string out;
  } cases[] = {
      {"caf\xC3\xA9", "utf-8", U"caf\u00E9"},
      {"x\xF0\x9F", "UTF-8", U"x\uFFFD"},
      {"A\x80" "B", "ASCII", U"AB"},
      {"\xE9", "latin1", U"\u00E9"},
      {"\x9E", "ATARI", U"\u03B2"},
  };
  // A UTF-8 sequence cut by the end becomes U+FFFD, and a byte ASCII does not map is dropped
  // silently.
  for (const Case &c : cases)
    EXPECT_EQ(Str(ucs4strnew(c.str, c.charset).get()), c.out) << c.charset;
  // ucs4strnewstr drops the null byte, which would otherwise end the C string after "a".
  EXPECT_EQ(Str(ucs4strnewstr("a\0b"s, "ASCII").get()), U"ab");
}

TEST(HeapUCS4, FromUCS2JoinsSurrogatePairs)
{
  EXPECT_EQ(ucs4strnewucs2(nullptr), nullptr);
  // The text holds a pair, a lone low unit, 'B' and a lone high unit before the terminator. The
  // whole-string conversion keeps lone units as they are.
  const ucs2char text[] = {0x41, 0xD83D, 0xDE00, 0xDE00, 0x42, 0xD83D, 0};
  EXPECT_EQ(Str(ucs4strnewucs2(text).get()), (std::u32string{0x41, 0x1F600, 0xDE00, 0x42, 0xD83D}));

  struct Case {
    std::size_t maxlen;
    std::u32string out;
  } cases[] = {
      {0, U""}, {1, U"A"}, {2, U"A"}, {3, {0x41, 0x1F600}}, {5, {0x41, 0x1F600, 0xDE00, 0x42}},
      {100, {0x41, 0x1F600, 0xDE00, 0x42, 0xD83D}},
  };
  // Example maxlen 2: unit 1 is a high surrogate at the limit, so the pair is left out and only
  // "A" remains; maxlen 3 takes the whole pair. dst starts filled with 1s, so a missing terminator
  // would show.
  for (const Case &c : cases) {
    ucs4char dst[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(ucs2strlcopyucs4(text, dst, c.maxlen), dst);
    EXPECT_EQ(Str(dst), c.out) << c.maxlen;
  }
  // A source of exactly maxlen units ending in a high surrogate: the unit
  // after the limit is not there and must not be read.
  auto cut = std::make_unique<ucs2char[]>(2);
  cut[0] = 0x41;
  cut[1] = 0xD83D;
  ucs4char out[3] = {1, 1, 1};
  ucs2strlcopyucs4(cut.get(), out, 2);
  EXPECT_EQ(Str(out), U"A");
  ucs4char dst[4];
  // A nil source or destination gives nil.
  EXPECT_EQ(ucs2strlcopyucs4(nullptr, dst, 3), nullptr);
  EXPECT_EQ(ucs2strlcopyucs4(text, nullptr, 3), nullptr);
}

TEST(HeapUCS4, CopiesTrimAndOutput)
{
  const ucs4char text[] = {U' ', U'a', 0xE9, U'\t', 0};
  EXPECT_EQ(ucs4strnewucs4(nullptr), nullptr);
  EXPECT_EQ(Str(ucs4strnewucs4(text).get()), U" a\u00E9\t");
  EXPECT_EQ(ucs4strtrim(nullptr), nullptr);
  // ucs4strtrim drops the space and the tab at both ends.
  EXPECT_EQ(Str(ucs4strtrim(text).get()), U"a\u00E9");

  ucs4char buffer[8];
  // Zero code points are skipped, so the buffer holds "ab" and a terminator.
  EXPECT_EQ(ucs4strpcopy(buffer, U4(U"\0a\0b"s)), buffer);
  EXPECT_EQ(Str(buffer), U"ab");
  EXPECT_EQ(ucs4strpcopy(nullptr, U4(U"a")), nullptr);

  std::string out = "previous";
  ucs4strpastoUTF8(text, out);
  EXPECT_EQ(out, " a\xC3\xA9\t");
  const ucs4char bad[] = {0x41, 0xD800, 0};
  // A surrogate makes the UTF-8 output empty, as nil does.
  ucs4strpastoUTF8(bad, out);
  EXPECT_EQ(out, "");
  ucs4strpastoUTF8(nullptr, out);
  EXPECT_EQ(out, "");

  ucs4strpastoASCII(text, out);
  // é is above 127 and becomes an escape, while the space and tab pass.
  EXPECT_EQ(out, " a\\u000000E9\t");
  std::u32string longtext(3000, U'z');
  ucs4strpastoASCII(longtext.c_str(), out);
  // Only the first 2048 of the 3000 code points are written.
  EXPECT_EQ(out.size(), 2048u);

  pucs4char p = ucs4strnewucs4(text);
  ucs4strdispose(p);
  EXPECT_EQ(p, nullptr);
  // A second dispose of a pointer that is already nil does nothing.
  ucs4strdispose(p);
}

TEST(HeapUTF8, NewAndNil)
{
  const ucs4char terminator[] = {0};
  // A text of only the terminator gives a non-null empty string. utf8strnewstr and utf8strnewutf8
  // below give nil for empty input.
  putf8char empty = utf8strnew(terminator);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(utf8strlen(empty.get()), 0u);
  EXPECT_EQ(utf8strnew(nullptr), nullptr);
  const ucs4char bad[] = {0x41, 0x110000, 0};
  // A code point beyond U+10FFFF gives nil.
  EXPECT_EQ(utf8strnew(bad), nullptr);
  const ucs4char smile[] = {0x263A, 0};
  EXPECT_EQ(utf8strpas(utf8strnew(smile).get()), "\xE2\x98\xBA");

  EXPECT_EQ(utf8strnewstr(""), nullptr);
  EXPECT_EQ(utf8strpas(utf8strnewstr("x").get()), "x");
  EXPECT_EQ(utf8strnewutf8(""), nullptr);
  EXPECT_EQ(utf8strnewutf8(nullptr), nullptr);
  EXPECT_EQ(utf8strpas(utf8strnewutf8("yz").get()), "yz");
  EXPECT_EQ(utf8strpas(nullptr), "");
  EXPECT_EQ(utf8strlen(nullptr), 0u);
  putf8char p = utf8strnewstr("abc");
  EXPECT_EQ(utf8strlen(p.get()), 3u);
  utf8strdispose(p);
  EXPECT_EQ(p, nullptr);
}

TEST(HeapUTF8, ToIso8859_1AndAscii)
{
  struct Case {
    std::string src, iso, ascii;
  } cases[] = {
      {"", "", ""},
      {"caf\xC3\xA9 \xE2\x98\xBA", "caf\xE9 \\u0000263A", "cafe \\u0000263A"},
      {"\xEF\xBC\xA1", "\\u0000FF21", "A"},       // full-width A has base A
      {"\xC2\xBD", "\xBD", "\\u000000BD"},        // a fraction has no base
      {"\xE1\xB8\x88", "\\u00001E08", "\\u000000C7"},  // one level: C with cedilla
      {"\xE0\x41\x41", "\\u0000FFFD", "\\u0000FFFD"},
      {"x\xE2\x82", "x\\u0000FFFD", "x\\u0000FFFD"},
      {std::string(2047, 'a'), std::string(2047, 'a'), std::string(2047, 'a')},
      {std::string(2044, 'a') + "\xC3\xA9", std::string(2044, 'a') + "\xE9", std::string(2044, 'a') + "e"},
      // The source length plus a lead byte's continuation count reaching 2048 gives nothing.
      {std::string(2045, 'a') + "\xC3\xA9", "", ""},
      {std::string(2048, 'a'), "", ""},
  };
  // Each case runs both converters. Full-width A reaches ASCII through its accent-free base, while
  // ½ has no base and is escaped. Ill-formed input decodes to U+FFFD first, so both converters
  // escape it.
  for (const Case &c : cases) {
    std::string iso = "previous", ascii = "previous";
    utf8strpastoISO8859_1(c.src.c_str(), iso);
    utf8strpastoASCII(c.src.c_str(), ascii);
    EXPECT_EQ(iso, c.iso) << &c - cases;
    EXPECT_EQ(ascii, c.ascii) << &c - cases;
  }
  std::string out = "previous";
  utf8strpastoISO8859_1(nullptr, out);
  // Nil input gives empty output.
  EXPECT_EQ(out, "");
}

TEST(HeapBytesAndUCS2, NilForEmpty)
{
  EXPECT_EQ(asciistrnew(nullptr), nullptr);
  // An empty C string gives nil, just as nil does.
  EXPECT_EQ(asciistrnew(""), nullptr);
  EXPECT_EQ(asciistrpas(asciistrnew("ab").get()), "ab");
  EXPECT_EQ(asciistrpas(nullptr), "");
  EXPECT_EQ(ansistrnewstr(""), nullptr);
  // ANSI bytes are stored as given, without conversion.
  pansichar a = ansistrnewstr("\xE9t\xE9");
  EXPECT_EQ(ansistrpas(a.get()), "\xE9t\xE9");
  ansistrdispose(a);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(ansistrpas(nullptr), "");

  EXPECT_EQ(ucs2strnew(nullptr), nullptr);
  const ucs4char wide[] = {0x41, 0x10000, 0};
  // A code point above U+FFFF makes ucs2strnew return nil rather than a surrogate pair.
  EXPECT_EQ(ucs2strnew(wide), nullptr);
  const ucs4char bmp[] = {0x41, 0xFFFD, 0};
  pucs2char p = ucs2strnew(bmp);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::u16string(p.get()), u"A\uFFFD");
  EXPECT_EQ(ucs2strlen(p.get()), 2u);
  EXPECT_EQ(ucs2strlen(nullptr), 0u);
  ucs2strdispose(p);
  EXPECT_EQ(p, nullptr);
}

}  // namespace
}  // namespace qiv
