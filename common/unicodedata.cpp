/*
 * Looks up Unicode character properties and defines 8-bit character set data. The upper-case,
 * base-character and white-space lookups each binary-search a table sorted by its key with
 * std::lower_bound. When nothing matches, the upper-case and base-character lookups return the
 * input unchanged. The Atari ST table is built at compile time from its upper half. aliaslist maps
 * upper-case set names onto the shared tables, with several names pointing to the same table.
 */
#include "common/unicodedata.h"

#include <algorithm>

namespace qiv {

// White_Space property of Unicode 5.0.
const std::array<TWhiteSpaceRange, 12> WhiteSpace = {{
    {0x0009, 0x000D},
    {0x0020, 0x0020},
    {0x0085, 0x0085},
    {0x00A0, 0x00A0},
    {0x1680, 0x1680},
    {0x180E, 0x180E},
    {0x2000, 0x200A},
    {0x2028, 0x2028},
    {0x2029, 0x2029},
    {0x202F, 0x202F},
    {0x205F, 0x205F},
    {0x3000, 0x3000},
}};

namespace {

// Atari ST character set: ASCII below 0x80, then one row per high hex digit.
constexpr charsettable MakeAtariST()
{
  // Code points for bytes 0x80 to 0xFF, indexed by byte minus 0x80, so byte 0x9E reads
  // upper[0x1E].
  constexpr std::uint16_t upper[128] = {
      0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
      0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x03B2, 0x0192,
      0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
      0x00E3, 0x00F5, 0x00D8, 0x00F8, 0x0153, 0x0152, 0x00C0, 0x00C3, 0x00D5, 0x00A8, 0x00B4, 0x2020, 0x00B6, 0x00A9, 0x00AE, 0x2122,
      0x0133, 0x0132, 0x05D0, 0x05D1, 0x05D2, 0x05D3, 0x05D4, 0x05D5, 0x05D6, 0x05D7, 0x05D8, 0x05D9, 0x05DB, 0x05DC, 0x05DE, 0x05E0,
      0x05E1, 0x05E2, 0x05E4, 0x05E6, 0x05E7, 0x05E8, 0x05E9, 0x05EA, 0x05DF, 0x05DA, 0x05DD, 0x05E3, 0x05E5, 0x00A7, 0x2227, 0x221E,
      0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x222E, 0x03C6, 0x03B5, 0x2229,
      0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x22B3, 0x00AF,
  };
  charsettable table{};
  // Bytes below 0x80 map to themselves, so only the upper half needs data.
  for (std::size_t i = 0; i < 128; ++i) {
    table[i] = static_cast<std::uint16_t>(i);
    table[128 + i] = upper[i];
  }
  return table;
}

}  // namespace

// constinit forces the table to be filled during constant initialization, so code in other
// translation units that runs during dynamic initialization never sees it empty.
constinit const charsettable AtariST_Table = MakeAtariST();

// Every name is upper case and appears once, so a match against this list needs an upper-case
// name; the test checks both rules.
const std::array<TCharsetAlias, MAX_ALIAS> aliaslist = {{
    {"ASCII", &ASCII_Table},
    {"ISO-8859-1", &ISO8859_1_Table},
    {"CP850", &CP850_Table},
    {"WINDOWS-1252", &Windows1252_Table},
    {"ATARI", &AtariST_Table},
    {"CP367", &ASCII_Table},
    {"CP437", &CP437_Table},
    {"CP819", &ISO8859_1_Table},
    {"IBM367", &ASCII_Table},
    {"IBM437", &CP437_Table},
    {"IBM819", &ISO8859_1_Table},
    {"IBM850", &CP850_Table},
    {"ISO646-US", &ASCII_Table},
    {"ISO_8859-1", &ISO8859_1_Table},
    {"ISO-8859-2", &ISO8859_2_Table},
    {"ISO_8859-2", &ISO8859_2_Table},
    {"ISO-8859-5", &ISO8859_5_Table},
    {"ISO_8859-5", &ISO8859_5_Table},
    {"ISO-8859-16", &ISO8859_16_Table},
    {"ISO_8859-16", &ISO8859_16_Table},
    {"LATIN1", &ISO8859_1_Table},
    {"LATIN2", &ISO8859_2_Table},
    {"LATIN10", &ISO8859_16_Table},
    {"MACINTOSH", &MacRoman_Table},
    {"MACROMAN", &MacRoman_Table},
    {"US-ASCII", &ASCII_Table},
}};

namespace {

ucs4char UpcaseIn(const TCaseMapping *first, const TCaseMapping *last, ucs4char c)
{
  // Finds the first pair whose lower is not below c, which needs the range sorted by lower. The it
  // != last test covers a c above every key. With 'a' (0x61) it lands on the first pair and yields
  // 0x41.
  auto it = std::lower_bound(first, last, c, [](const TCaseMapping &m, ucs4char v) { return m.lower < v; });
  return it != last && it->lower == c ? it->upper : c;
}

ucs4char BaseCharOf(ucs4char c)
{
  auto first = CanonicalMappings.begin(), last = CanonicalMappings.end();
  // Only one lookup is done, so 0x1E08 yields 0x00C7 and that result is not looked up again.
  auto it = std::lower_bound(first, last, c, [](const TCanonicalMapping &m, ucs4char v) { return m.CodePoint < v; });
  return it != last && it->CodePoint == c ? it->BaseChar : c;
}

}  // namespace

ucs4char ucs4_upcase(ucs4char c)
{
  // Searches all MAX_CASETABLE pairs, so supplementary-plane letters such as 0x10428 map as well.
  return UpcaseIn(CaseTable.data(), CaseTable.data() + MAX_CASETABLE, c);
}

ucs2char ucs2_upcase(ucs2char c)
{
  // Searching only the first MAX_UCS2_CASETABLE pairs keeps the result within 16 bits, since the
  // test shows every later pair has a lower code point above 0xFFFF.
  return static_cast<ucs2char>(UpcaseIn(CaseTable.data(), CaseTable.data() + MAX_UCS2_CASETABLE, c));
}

void ucs4_removeaccents(ucs4string &dest, const ucs4string &src)
{
  std::size_t n = src.length();
  // Each position is read from src before the same position of dest is written, so one string can
  // be passed as both arguments, as the test does.
  dest.setlength(n);
  // Indices run from 1 through n, as ucs4string is indexed here.
  for (std::size_t i = 1; i <= n; ++i)
    dest.set(i, BaseCharOf(src[i]));
}

bool ucs4_iswhitespace(ucs4char c)
{
  // Markup readers ask for nearly every character, nearly all of them ASCII.
  if (c < 0x80)
    return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  // Finds the first range ending at or after c, and c is white space only if that range also
  // starts at or before it. For example, 0x2005 falls in 0x2000..0x200A. 0x200B reaches
  // 0x2028..0x2028 and fails. Anything above 0xFFFF finds no range.
  auto it = std::lower_bound(WhiteSpace.begin(), WhiteSpace.end(), c,
                             [](const TWhiteSpaceRange &r, ucs4char v) { return r.to < v; });
  return it != WhiteSpace.end() && it->from <= c;
}

}  // namespace qiv
