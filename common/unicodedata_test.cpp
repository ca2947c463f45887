/*
 * Checks the generated Unicode tables for strict order and boundary entries. It tests the lookup
 * functions against chosen code points, including values outside any table. It also checks the
 * 8-bit character sets and the alias list by sampled entries, counts of unmapped bytes and name
 * rules. Each table-driven test loops over a local Case array and prints the failing input in hex.
 */
#include "common/unicodedata.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace qiv {
namespace {

TEST(CaseTable, SortedWithBmpPairsFirst)
{
  EXPECT_EQ(CaseTable.front().lower, 0x0061u);
  EXPECT_EQ(CaseTable.front().upper, 0x0041u);
  EXPECT_EQ(CaseTable.back().lower, 0x1044Fu);
  EXPECT_EQ(CaseTable.back().upper, 0x10427u);
  // The lower_bound searches in the lookups depend on this strictly ascending order.
  for (std::size_t i = 1; i < CaseTable.size(); ++i)
    ASSERT_LT(CaseTable[i - 1].lower, CaseTable[i].lower) << i;
  // These two checks pin the boundary ucs2_upcase relies on: the last pair with a 16-bit lower
  // sits just before index MAX_UCS2_CASETABLE.
  EXPECT_LE(CaseTable[MAX_UCS2_CASETABLE - 1].lower, 0xFFFFu);
  EXPECT_GT(CaseTable[MAX_UCS2_CASETABLE].lower, 0xFFFFu);
}

TEST(CanonicalMappings, SortedFromA8To2FA1D)
{
  EXPECT_EQ(CanonicalMappings.front().CodePoint, 0x00A8u);
  EXPECT_EQ(CanonicalMappings.front().BaseChar, 0x0020u);
  EXPECT_EQ(CanonicalMappings.back().CodePoint, 0x2FA1Du);
  // Strict order also proves there are no duplicate code points for the binary search to choose
  // between.
  for (std::size_t i = 1; i < CanonicalMappings.size(); ++i)
    ASSERT_LT(CanonicalMappings[i - 1].CodePoint, CanonicalMappings[i].CodePoint) << i;
}

TEST(Upcase, SimpleMappingsOfVersion5)
{
  struct Case {
    ucs4char in, out;
  } cases[] = {
      {U'a', U'A'},        {U'A', U'A'},           {0x00FF, 0x0178},   {0x0131, 0x0049},
      {0x00DF, 0x00DF},    {0x10428, 0x10400},     {0x1044F, 0x10427}, {0x0250, 0x0250},
      {0x1F80, 0x1F88},    {0x00B5, 0x039C},       {0xFF41, 0xFF21},   {0x0000, 0x0000},
      {0x10FFFF, 0x10FFFF}, {0xFFFFFFFF, 0xFFFFFFFF},
  };
  // Characters without a pair come back unchanged, including 0x00DF, 0x0250, 0x10FFFF and
  // 0xFFFFFFFF, which lies above every table entry.
  for (const Case &c : cases)
    EXPECT_EQ(ucs4_upcase(c.in), c.out) << std::hex << static_cast<unsigned>(c.in);
}

TEST(Upcase, Ucs2UsesBmpPairs)
{
  struct Case {
    ucs2char in, out;
  } cases[] = {{u'z', u'Z'}, {0x00FF, 0x0178}, {0xFF5A, 0xFF3A}, {0xD801, 0xD801}, {0xFFFF, 0xFFFF}};
  // 0xD801 has no pair among the first MAX_UCS2_CASETABLE entries, so like 0xFFFF it is returned
  // as is.
  for (const Case &c : cases)
    EXPECT_EQ(ucs2_upcase(c.in), c.out) << std::hex << static_cast<unsigned>(c.in);
}

TEST(RemoveAccents, OneLevelKeepsLength)
{
  const std::u32string in = {0x00E9, 0x00BD, 0x00C0, 0x00A8, 0x00B5, 0x0132, 0x1E08,
                             0xFF21, U'a',   0x00B2, 0xAC00, 0x2FA1D, 0x10000};
  // 0x1E08 becomes 0x00C7 rather than a plain letter because only one lookup is done, while
  // 0x00BD, 0x00B2, 0xAC00 and 0x10000 stay as they are.
  const std::u32string want = {U'e',   0x00BD, U'A',   U' ',   0x03BC, U'I',    0x00C7,
                               U'A',   U'a',   0x00B2, 0xAC00, 0x2A600, 0x10000};
  // dest starts longer than src, so the expected result also shows that the old contents are cut
  // to the length of src.
  ucs4string src(in), dest(U"old text that is longer");
  ucs4_removeaccents(dest, src);
  EXPECT_EQ(dest.view(), want);

  // In place.
  ucs4_removeaccents(src, src);
  // Running with src as both arguments must give the same result as writing to a separate dest.
  EXPECT_EQ(src.view(), want);
}

TEST(WhiteSpace, RangeEdges)
{
  struct Case {
    ucs4char c;
    bool space;
  } cases[] = {
      {0x0000, false}, {0x007F, false}, {0x0008, false}, {0x0009, true},  {0x000D, true},  {0x000E, false}, {0x0020, true},
      {0x0021, false}, {0x0085, true},  {0x00A0, true},  {0x1680, true},  {0x180E, true},
      {0x1FFF, false}, {0x2000, true},  {0x200A, true},  {0x200B, false}, {0x2028, true},
      {0x2029, true},  {0x202F, true},  {0x205F, true},  {0x3000, true},  {0x3001, false},
      {0xFEFF, false}, {0x10020, false}, {0x12000, false},
  };
  // Cases sit on both sides of range edges, such as 0x0008 and 0x0009 or 0x200A and 0x200B. They
  // also include values above 0xFFFF, which no 16-bit range can hold.
  for (const Case &c : cases)
    EXPECT_EQ(ucs4_iswhitespace(c.c), c.space) << std::hex << static_cast<unsigned>(c.c);
}

TEST(Charsets, TableEntries)
{
  struct Case {
    const charsettable &table;
    int byte;
    std::uint16_t cp;
  } cases[] = {
      {ISO8859_1_Table, 0xE9, 0x00E9},      {ISO8859_2_Table, 0xA1, 0x0104},
      {ISO8859_5_Table, 0xB0, 0x0410},      {ISO8859_5_Table, 0xF0, 0x2116},
      {ISO8859_16_Table, 0xA4, 0x20AC},     {Windows1252_Table, 0x80, 0x20AC},
      {Windows1252_Table, 0x81, UNKNOWN_CODEPOINT}, {Windows1252_Table, 0x8D, UNKNOWN_CODEPOINT},
      {Windows1252_Table, 0x8F, UNKNOWN_CODEPOINT}, {Windows1252_Table, 0x90, UNKNOWN_CODEPOINT},
      {Windows1252_Table, 0x9D, UNKNOWN_CODEPOINT}, {Windows1252_Table, 0x9F, 0x0178},
      {CP437_Table, 0x80, 0x00C7},          {CP437_Table, 0xB0, 0x2591},
      {CP850_Table, 0x9B, 0x00F8},          {CP850_Table, 0xD5, 0x0131},
      {MacRoman_Table, 0x80, 0x00C4},       {MacRoman_Table, 0xDB, 0x20AC},
      {MacRoman_Table, 0xF0, 0xF8FF},       {ASCII_Table, 0x7F, 0x007F},
      {ASCII_Table, 0x80, UNKNOWN_CODEPOINT}, {ASCII_Table, 0xFF, UNKNOWN_CODEPOINT},
      {AtariST_Table, 0x41, 0x0041},        {AtariST_Table, 0x80, 0x00C7},
      {AtariST_Table, 0x9E, 0x03B2},        {AtariST_Table, 0xC0, 0x0133},
      {AtariST_Table, 0xE1, 0x00DF},        {AtariST_Table, 0xFF, 0x00AF},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.table[c.byte], c.cp) << std::hex << c.byte;
  // ISO-8859-1 maps every byte to the code point of the same value.
  for (int b = 0; b < 256; ++b)
    EXPECT_EQ(ISO8859_1_Table[b], b);
}

TEST(Charsets, OnlyAsciiAndWindows1252HaveUnmappedBytes)
{
  struct Case {
    const charsettable &table;
    int unmapped;
  } cases[] = {
      {ISO8859_1_Table, 0}, {ISO8859_2_Table, 0}, {ISO8859_5_Table, 0}, {ISO8859_16_Table, 0},
      {Windows1252_Table, 5}, {CP437_Table, 0}, {CP850_Table, 0}, {MacRoman_Table, 0},
      {ASCII_Table, 128}, {AtariST_Table, 0},
  };
  // Windows-1252 leaves exactly the five bytes listed in TableEntries unmapped, ASCII leaves its
  // whole upper half unmapped, and every other set maps all 256 bytes.
  for (const Case &c : cases) {
    int n = 0;
    for (std::uint16_t cp : c.table)
      n += cp == UNKNOWN_CODEPOINT;
    // &c - cases is the index of the failing case in the array.
    EXPECT_EQ(n, c.unmapped) << &c - cases;
  }
}

TEST(Charsets, AliasNames)
{
  std::set<std::string_view> seen;
  for (const TCharsetAlias &a : aliaslist) {
    // Every name must be at most 35 characters long, contain no lower-case letter and appear only
    // once; insert reports false in second on a repeat.
    EXPECT_LE(a.aliasname.size(), 35u);
    EXPECT_EQ(a.aliasname.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string_view::npos) << a.aliasname;
    EXPECT_TRUE(seen.insert(a.aliasname).second) << a.aliasname;
  }
  struct Case {
    std::size_t row;
    std::string_view name;
    const charsettable *table;
  } cases[] = {
      {0, "ASCII", &ASCII_Table},         {4, "ATARI", &AtariST_Table},
      {7, "CP819", &ISO8859_1_Table},     {12, "ISO646-US", &ASCII_Table},
      {19, "ISO_8859-16", &ISO8859_16_Table}, {22, "LATIN10", &ISO8859_16_Table},
      {23, "MACINTOSH", &MacRoman_Table}, {25, "US-ASCII", &ASCII_Table},
  };
  // Sampled rows pin both the position of a name in aliaslist and the table it points at.
  for (const Case &c : cases) {
    EXPECT_EQ(aliaslist[c.row].aliasname, c.name);
    EXPECT_EQ(aliaslist[c.row].table, c.table) << c.name;
  }
}

}  // namespace
}  // namespace qiv
