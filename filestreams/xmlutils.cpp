/*
 * Classifies code points for XML names by searching constant tables of code-point ranges, checks
 * UTF-8 text for anything XML cannot carry, and turns references back into characters. The range
 * tables, all but Ideographics, are proven ascending at compile time and searched by binary
 * search; Ideographics is scanned linearly. getdataucs4 and ResolveReferences both match the
 * five-entry entity table. ResolveReferences also decodes numeric references through
 * CharacterReference and looks for the closing ";" only within a bounded distance. The rest are
 * small string helpers: trimming whitespace and splitting a qualified name at its first colon.
 */
#include "filestreams/xmlutils.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

namespace qiv {

// Pairs of lowest and highest code point, each inclusive; InSortedRanges relies on their order,
// which the static_assert below enforces.
constexpr std::array<tranges, MAX_BASE_CHAR> BaseChar = {{
    {0x0041, 0x005A}, {0x0061, 0x007A}, {0x00C0, 0x00D6}, {0x00D8, 0x00F6}, {0x00F8, 0x00FF},
    {0x0100, 0x0131}, {0x0134, 0x013E}, {0x0141, 0x0148}, {0x014A, 0x017E}, {0x0180, 0x01C3},
    {0x01CD, 0x01F0}, {0x01F4, 0x01F5}, {0x01FA, 0x0217}, {0x0250, 0x02A8}, {0x02BB, 0x02C1},
    {0x0386, 0x0386}, {0x0388, 0x038A}, {0x038C, 0x038C}, {0x038E, 0x03A1}, {0x03A3, 0x03CE},
    {0x03D0, 0x03D6}, {0x03DA, 0x03DA}, {0x03DC, 0x03DC}, {0x03DE, 0x03DE}, {0x03E0, 0x03E0},
    {0x03E2, 0x03F3}, {0x0401, 0x040C}, {0x040E, 0x044F}, {0x0451, 0x045C}, {0x045E, 0x0481},
    {0x0490, 0x04C4}, {0x04C7, 0x04C8}, {0x04CB, 0x04CC}, {0x04D0, 0x04EB}, {0x04EE, 0x04F5},
    {0x04F8, 0x04F9}, {0x0531, 0x0556}, {0x0559, 0x0559}, {0x0561, 0x0586}, {0x05D0, 0x05EA},
    {0x05F0, 0x05F2}, {0x0621, 0x063A}, {0x0641, 0x064A}, {0x0671, 0x06B7}, {0x06BA, 0x06BE},
    {0x06C0, 0x06CE}, {0x06D0, 0x06D3}, {0x06D5, 0x06D5}, {0x06E5, 0x06E6}, {0x0905, 0x0939},
    {0x093D, 0x093D}, {0x0958, 0x0961}, {0x0985, 0x098C}, {0x098F, 0x0990}, {0x0993, 0x09A8},
    {0x09AA, 0x09B0}, {0x09B2, 0x09B2}, {0x09B6, 0x09B9}, {0x09DC, 0x09DD}, {0x09DF, 0x09E1},
    {0x09F0, 0x09F1}, {0x0A05, 0x0A0A}, {0x0A0F, 0x0A10}, {0x0A13, 0x0A28}, {0x0A2A, 0x0A30},
    {0x0A32, 0x0A33}, {0x0A35, 0x0A36}, {0x0A38, 0x0A39}, {0x0A59, 0x0A5C}, {0x0A5E, 0x0A5E},
    {0x0A72, 0x0A74}, {0x0A85, 0x0A8B}, {0x0A8D, 0x0A8D}, {0x0A8F, 0x0A91}, {0x0A93, 0x0AA8},
    {0x0AAA, 0x0AB0}, {0x0AB2, 0x0AB3}, {0x0AB5, 0x0AB9}, {0x0ABD, 0x0ABD}, {0x0AE0, 0x0AE0},
    {0x0B05, 0x0B0C}, {0x0B0F, 0x0B10}, {0x0B13, 0x0B28}, {0x0B2A, 0x0B30}, {0x0B32, 0x0B33},
    {0x0B36, 0x0B39}, {0x0B3D, 0x0B3D}, {0x0B5C, 0x0B5D}, {0x0B5F, 0x0B61}, {0x0B85, 0x0B8A},
    {0x0B8E, 0x0B90}, {0x0B92, 0x0B95}, {0x0B99, 0x0B9A}, {0x0B9C, 0x0B9C}, {0x0B9E, 0x0B9F},
    {0x0BA3, 0x0BA4}, {0x0BA8, 0x0BAA}, {0x0BAE, 0x0BB5}, {0x0BB7, 0x0BB9}, {0x0C05, 0x0C0C},
    {0x0C0E, 0x0C10}, {0x0C12, 0x0C28}, {0x0C2A, 0x0C33}, {0x0C35, 0x0C39}, {0x0C60, 0x0C61},
    {0x0C85, 0x0C8C}, {0x0C8E, 0x0C90}, {0x0C92, 0x0CA8}, {0x0CAA, 0x0CB3}, {0x0CB5, 0x0CB9},
    {0x0CDE, 0x0CDE}, {0x0CE0, 0x0CE1}, {0x0D05, 0x0D0C}, {0x0D0E, 0x0D10}, {0x0D12, 0x0D28},
    {0x0D2A, 0x0D39}, {0x0D60, 0x0D61}, {0x0E01, 0x0E2E}, {0x0E30, 0x0E30}, {0x0E32, 0x0E33},
    {0x0E40, 0x0E45}, {0x0E81, 0x0E82}, {0x0E84, 0x0E84}, {0x0E87, 0x0E88}, {0x0E8A, 0x0E8A},
    {0x0E8D, 0x0E8D}, {0x0E94, 0x0E97}, {0x0E99, 0x0E9F}, {0x0EA1, 0x0EA3}, {0x0EA5, 0x0EA5},
    {0x0EA7, 0x0EA7}, {0x0EAA, 0x0EAB}, {0x0EAD, 0x0EAE}, {0x0EB0, 0x0EB0}, {0x0EB2, 0x0EB3},
    {0x0EBD, 0x0EBD}, {0x0EC0, 0x0EC4}, {0x0F40, 0x0F47}, {0x0F49, 0x0F69}, {0x10A0, 0x10C5},
    {0x10D0, 0x10F6}, {0x1100, 0x1100}, {0x1102, 0x1103}, {0x1105, 0x1107}, {0x1109, 0x1109},
    {0x110B, 0x110C}, {0x110E, 0x1112}, {0x113C, 0x113C}, {0x113E, 0x113E}, {0x1140, 0x1140},
    {0x114C, 0x114C}, {0x114E, 0x114E}, {0x1150, 0x1150}, {0x1154, 0x1155}, {0x1159, 0x1159},
    {0x115F, 0x1161}, {0x1163, 0x1163}, {0x1165, 0x1165}, {0x1167, 0x1167}, {0x1169, 0x1169},
    {0x116D, 0x116E}, {0x1172, 0x1173}, {0x1175, 0x1175}, {0x119E, 0x119E}, {0x11A8, 0x11A8},
    {0x11AB, 0x11AB}, {0x11AE, 0x11AF}, {0x11B7, 0x11B8}, {0x11BA, 0x11BA}, {0x11BC, 0x11C2},
    {0x11EB, 0x11EB}, {0x11F0, 0x11F0}, {0x11F9, 0x11F9}, {0x1E00, 0x1E9B}, {0x1EA0, 0x1EF9},
    {0x1F00, 0x1F15}, {0x1F18, 0x1F1D}, {0x1F20, 0x1F45}, {0x1F48, 0x1F4D}, {0x1F50, 0x1F57},
    {0x1F59, 0x1F59}, {0x1F5B, 0x1F5B}, {0x1F5D, 0x1F5D}, {0x1F5F, 0x1F7D}, {0x1F80, 0x1FB4},
    {0x1FB6, 0x1FBC}, {0x1FBE, 0x1FBE}, {0x1FC2, 0x1FC4}, {0x1FC6, 0x1FCC}, {0x1FD0, 0x1FD3},
    {0x1FD6, 0x1FDB}, {0x1FE0, 0x1FEC}, {0x1FF2, 0x1FF4}, {0x1FF6, 0x1FFC}, {0x2126, 0x2126},
    {0x212A, 0x212B}, {0x212E, 0x212E}, {0x2180, 0x2182}, {0x3041, 0x3094}, {0x30A1, 0x30FA},
    {0x3105, 0x312C}, {0xAC00, 0xD7A3}
}};

// Not in ascending order, so this table is searched by IsIdeographic's linear scan and left out of
// the static_assert.
constexpr std::array<tranges, MAX_IDEOGRAPHICS_CHAR> Ideographics = {{
    {0x4E00, 0x9FA5}, {0x3007, 0x3007}, {0x3021, 0x3029}
}};

constexpr std::array<tranges, MAX_COMBINING_CHAR> CombiningChar = {{
    {0x0300, 0x0345}, {0x0360, 0x0361}, {0x0483, 0x0486}, {0x0591, 0x05A1}, {0x05A3, 0x05B9},
    {0x05BB, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2}, {0x05C4, 0x05C4}, {0x064B, 0x0652},
    {0x0670, 0x0670}, {0x06D6, 0x06DC}, {0x06DD, 0x06DF}, {0x06E0, 0x06E4}, {0x06E7, 0x06E8},
    {0x06EA, 0x06ED}, {0x0901, 0x0903}, {0x093C, 0x093C}, {0x093E, 0x094C}, {0x094D, 0x094D},
    {0x0951, 0x0954}, {0x0962, 0x0963}, {0x0981, 0x0983}, {0x09BC, 0x09BC}, {0x09BE, 0x09BE},
    {0x09BF, 0x09BF}, {0x09C0, 0x09C4}, {0x09C7, 0x09C8}, {0x09CB, 0x09CD}, {0x09D7, 0x09D7},
    {0x09E2, 0x09E3}, {0x0A02, 0x0A02}, {0x0A3C, 0x0A3C}, {0x0A3E, 0x0A3E}, {0x0A3F, 0x0A3F},
    {0x0A40, 0x0A42}, {0x0A47, 0x0A48}, {0x0A4B, 0x0A4D}, {0x0A70, 0x0A71}, {0x0A81, 0x0A83},
    {0x0ABC, 0x0ABC}, {0x0ABE, 0x0AC5}, {0x0AC7, 0x0AC9}, {0x0ACB, 0x0ACD}, {0x0B01, 0x0B03},
    {0x0B3C, 0x0B3C}, {0x0B3E, 0x0B43}, {0x0B47, 0x0B48}, {0x0B4B, 0x0B4D}, {0x0B56, 0x0B57},
    {0x0B82, 0x0B83}, {0x0BBE, 0x0BC2}, {0x0BC6, 0x0BC8}, {0x0BCA, 0x0BCD}, {0x0BD7, 0x0BD7},
    {0x0C01, 0x0C03}, {0x0C3E, 0x0C44}, {0x0C46, 0x0C48}, {0x0C4A, 0x0C4D}, {0x0C55, 0x0C56},
    {0x0C82, 0x0C83}, {0x0CBE, 0x0CC4}, {0x0CC6, 0x0CC8}, {0x0CCA, 0x0CCD}, {0x0CD5, 0x0CD6},
    {0x0D02, 0x0D03}, {0x0D3E, 0x0D43}, {0x0D46, 0x0D48}, {0x0D4A, 0x0D4D}, {0x0D57, 0x0D57},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x0EB1, 0x0EB1}, {0x0EB4, 0x0EB9},
    {0x0EBB, 0x0EBC}, {0x0EC8, 0x0ECD}, {0x0F18, 0x0F19}, {0x0F35, 0x0F35}, {0x0F37, 0x0F37},
    {0x0F39, 0x0F39}, {0x0F3E, 0x0F3E}, {0x0F3F, 0x0F3F}, {0x0F71, 0x0F84}, {0x0F86, 0x0F8B},
    {0x0F90, 0x0F95}, {0x0F97, 0x0F97}, {0x0F99, 0x0FAD}, {0x0FB1, 0x0FB7}, {0x0FB9, 0x0FB9},
    {0x20D0, 0x20DC}, {0x20E1, 0x20E1}, {0x302A, 0x302F}, {0x3099, 0x3099}, {0x309A, 0x309A}
}};

constexpr std::array<tranges, MAX_DIGIT_CHAR> DigitChar = {{
    {0x0030, 0x0039}, {0x0660, 0x0669}, {0x06F0, 0x06F9}, {0x0966, 0x096F}, {0x09E6, 0x09EF},
    {0x0A66, 0x0A6F}, {0x0AE6, 0x0AEF}, {0x0B66, 0x0B6F}, {0x0BE7, 0x0BEF}, {0x0C66, 0x0C6F},
    {0x0CE6, 0x0CEF}, {0x0D66, 0x0D6F}, {0x0E50, 0x0E59}, {0x0ED0, 0x0ED9}, {0x0F20, 0x0F29}
}};

constexpr std::array<tranges, MAX_EXTENDED_CHAR> ExtenderChar = {{
    {0x00B7, 0x00B7}, {0x02D0, 0x02D0}, {0x02D1, 0x02D1}, {0x0387, 0x0387}, {0x0640, 0x0640},
    {0x0E46, 0x0E46}, {0x0EC6, 0x0EC6}, {0x3005, 0x3005}, {0x3031, 0x3035}, {0x309D, 0x309E},
    {0x30FC, 0x30FE}
}};

namespace {

// Each range ends below the start of the next one.
constexpr bool Ascending(const auto &table)
{
  return std::adjacent_find(table.begin(), table.end(), [](const tranges &a, const tranges &b) {
           // ">=" also refuses ranges that share an endpoint. Touching ranges such as
           // {0x02D0,0x02D0} and {0x02D1,0x02D1} pass, since 0x2D0 < 0x2D1.
           return a.hi >= b.lo;
         }) == table.end();
}
// lower_bound below gives wrong answers on an unsorted table, so an edit that breaks the order
// fails the build instead.
static_assert(Ascending(BaseChar) && Ascending(CombiningChar) && Ascending(DigitChar) &&
              Ascending(ExtenderChar));

// Binary search over ranges in ascending order (all tables but Ideographics).
template <std::size_t N>
bool InSortedRanges(const std::array<tranges, N> &table, ucs4char c)
{
  // Every range in these tables lies below 0x10000, so larger values are answered without a
  // search.
  if (c > 0xFFFF)
    return false;
  // The first range whose upper bound is not below c.
  auto it = std::lower_bound(table.begin(), table.end(), c,
                             [](const tranges &r, ucs4char v) { return r.hi < v; });
  // The range found may still start above c. For c = 0xD7 in BaseChar, the first range with hi >=
  // 0xD7 is {0xD8,0xF6}, whose lo is above c, so the answer is false.
  return it != table.end() && it->lo <= c;
}

bool IsIdeographic(ucs4char c)
{
  return std::any_of(Ideographics.begin(), Ideographics.end(),
                     [c](const tranges &r) { return r.lo <= c && c <= r.hi; });
}

bool IsAsciiLetter(ucs4char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

struct TEntity {
  std::u32string_view ref;  // without the leading '&'
  ucs4char ch;
};
// The five predefined references (xml_entity_table_str / xml_entity_table_char).
constexpr std::array<TEntity, 5> xml_entity_table = {{
    {U"lt;", U'<'}, {U"amp;", U'&'}, {U"gt;", U'>'}, {U"quot;", U'"'}, {U"apos;", U'\''}}};

}  // namespace

// A letter is either in BaseChar or ideographic; the two tables are checked one after the other.
bool isletter(ucs4char c) { return InSortedRanges(BaseChar, c) || IsIdeographic(c); }

// Values up to 255 are answered false without a search.
bool iscombiningchar(ucs4char c) { return c > 255 && InSortedRanges(CombiningChar, c); }

bool isdigit(ucs4char c) { return InSortedRanges(DigitChar, c); }

bool isextender(ucs4char c) { return InSortedRanges(ExtenderChar, c); }

bool IsValidNameStart(ucs4char c)
{
  // ASCII is decided directly: a name may start with a letter, ':' or '_', but not a digit, '-' or
  // '.'.
  if (c < 0x80)
    return IsAsciiLetter(c) || c == ':' || c == '_';
  return isletter(c);
}

bool IsValidNameChar(ucs4char c)
{
  if (c < 0x80)
    return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':' ||
           c == '_';
  // Beyond ASCII, a name character is a letter, digit, extender or combining character, each from
  // its own table.
  return isletter(c) || isdigit(c) || isextender(c) || iscombiningchar(c);
}

bool IsValidNameView(std::u32string_view s)
{
  // An empty view counts as a valid name, and so does a nil pointer in IsValidName below.
  if (s.empty())
    return true;
  return IsValidNameStart(s.front()) && std::all_of(s.begin() + 1, s.end(), IsValidNameChar);
}

bool IsValidName(const ucs4char *p)
{
  if (p == nullptr)
    return true;
  return IsValidNameView(std::u32string_view(p));
}

bool IsValidNameString(const ucs4string &s) { return IsValidNameView(s.view()); }

void TrimLeft(ucs4string &s)
{
  auto v = s.view();
  // Leading whitespace is found by iswhitespace, and the string is rebuilt from the first other
  // character; text that is all whitespace becomes empty.
  auto first = std::find_if_not(v.begin(), v.end(), iswhitespace);
  s = ucs4string(std::u32string_view(first, v.end()));
}

void TrimRight(ucs4string &s)
{
  auto v = s.view();
  while (!v.empty() && iswhitespace(v.back()))
    v.remove_suffix(1);
  // Trailing whitespace is dropped by shortening the length, without copying the kept characters.
  s.setlength(v.size());
}

std::string getprefix(std::string_view s)
{
  // Only the first colon splits: "a:b:c" gives prefix "a" and local name "b:c". Without a colon
  // the prefix is empty and the local name is the whole string.
  auto colon = s.find(':');
  return colon == std::string_view::npos ? std::string() : std::string(s.substr(0, colon));
}

std::string getlocalname(std::string_view s)
{
  auto colon = s.find(':');
  return std::string(colon == std::string_view::npos ? s : s.substr(colon + 1));
}

pucs4char getdataucs4(const ucs4char *p)
{
  // A nil input gives a nil result rather than an empty string.
  if (p == nullptr)
    return nullptr;
  std::u32string_view in(p);
  // Replacing only shortens the text, so its length bounds the result.
  pucs4char out(new ucs4char[in.size() + 1]);
  std::size_t n = 0;
  std::size_t i = 0;
  while (i < in.size()) {
    ucs4char c = in[i++];
    if (c == '&') {
      auto rest = in.substr(i);
      // The text after "&" is matched against each reference body including its ";". An "&" with
      // no match, or a numeric reference, is copied as it stands.
      auto e = std::find_if(xml_entity_table.begin(), xml_entity_table.end(),
                            [rest](const TEntity &t) { return rest.starts_with(t.ref); });
      if (e != xml_entity_table.end()) {
        c = e->ch;
        // i already points past "&", so adding the body length skips "amp;" as well. "&amp;"
        // becomes one '&' and takes five input characters.
        i += e->ref.size();
      }
    }
    out[n++] = c;
  }
  out[n] = 0;
  return out;
}

namespace {

// Longest reference body looked at between "&" and ";" ("#x0010FFFF" and the
// like fit); an "&" without ";" that near is no reference.
constexpr std::size_t MAX_REFERENCE = 16;

int DigitValue(ucs4char c)
{
  if (c >= '0' && c <= '9')
    return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f')
    return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F')
    return static_cast<int>(c - 'A' + 10);
  return -1;
}

// The character that a reference body "#233" or "#xE9" names; nothing when
// it is malformed or names no XML character.
std::optional<ucs4char> CharacterReference(std::u32string_view body)
{
  // The caller guarantees body starts with '#', which is dropped here; only a lowercase 'x'
  // selects hexadecimal.
  body.remove_prefix(1);
  uint32_t base = 10;
  if (!body.empty() && body[0] == 'x') {
    base = 16;
    body.remove_prefix(1);
  }
  if (body.empty())
    return std::nullopt;
  uint32_t value = 0;
  for (ucs4char c : body) {
    int digit = DigitValue(c);
    // A digit beyond the base, such as 'A' in "#1A", makes the whole reference malformed.
    if (digit < 0 || static_cast<uint32_t>(digit) >= base)
      return std::nullopt;
    value = value * base + static_cast<uint32_t>(digit);
    // The running value is checked after every digit, so an overlong digit string stops as soon as
    // it passes UNI_MAX_UTF16.
    if (value > UNI_MAX_UTF16)
      return std::nullopt;
  }
  // A reference must name a character that XML can carry: "#x0" and "#xFFFE" give nothing.
  if (!IsXMLChar(value))
    return std::nullopt;
  return value;
}

}  // namespace

bool IsXMLChar(uint32_t c)
{
  // Allowed are tab, line feed, carriage return and everything from 0x20 up, except the surrogates
  // D800 to DFFF, FFFE and FFFF.
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

namespace {

// The code point of the UTF-8 sequence at the start of s and its length in
// bytes; a surrogate is decoded as any other three-byte form. Length 0 when
// s starts with no such sequence (a stray or overlong form, a value past
// U+10FFFF, a sequence cut short).
std::pair<uint32_t, std::size_t> DecodeUTF8(std::string_view s)
{
  // s must not be empty; FindCharXMLCannotCarry calls this only while i < text.size().
  const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80)
    return {lead, 1};
  // A lead of 0x80 to 0xBF is a continuation byte and gets length 0. Leads above 0xF4 are refused
  // outright.
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || s.size() < length)
    return {0, 0};
  // The mask keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four. For
  // C3 A9: 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9.
  uint32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80)
      return {0, 0};
    code = (code << 6) | (byte(i) & 0x3F);
  }
  constexpr uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // Overlong forms decode to a value below the smallest the length allows: C1 81 gives 0x41, below
  // 0x80, so it is refused.
  if (code < smallest[length] || code > 0x10FFFF)
    return {0, 0};
  return {code, length};
}

}  // namespace

std::optional<TXMLCharFault> FindCharXMLCannotCarry(std::string_view text)
{
  // Only the text before the first zero byte is checked, matching the writer, which stops there
  // too.
  text = text.substr(0, text.find('\0'));
  for (std::size_t i = 0; i < text.size();) {
    const auto [code, length] = DecodeUTF8(text.substr(i));
    if (length == 0)
      return TXMLCharFault{i, static_cast<uint8_t>(text[i]), false};
    // A surrogate decoded from ED A0 80 reaches this point as 0xD800 and is refused here, not by
    // the decoder.
    if (!IsXMLChar(code))
      return TXMLCharFault{i, code, true};
    i += length;
  }
  return std::nullopt;
}

std::string XMLCharFaultName(const TXMLCharFault &fault)
{
  char text[16];
  if (fault.utf8)
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(fault.code));
  else
    std::snprintf(text, sizeof text, "the byte 0x%02X", static_cast<unsigned>(fault.code));
  return text;
}

void ResolveReferences(std::u32string_view raw, std::u32string &out)
{
  out.clear();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const ucs4char c = raw[i];
    // Zero characters in raw are dropped from the output.
    if (c == 0)
      continue;
    if (c == '&') {
      // ";" is looked for only in the next MAX_REFERENCE characters, so an "&" far from any ";" is
      // copied literally.
      std::size_t semi = raw.substr(i + 1, MAX_REFERENCE).find(';');
      if (semi != std::u32string_view::npos) {
        std::u32string_view body = raw.substr(i + 1, semi);
        auto entity = std::find_if(xml_entity_table.begin(), xml_entity_table.end(), [&](const TEntity &e) {
          // ref includes its ";" and body does not, hence the +1: body "amp" has size 3 and
          // matches "amp;" of size 4.
          return e.ref.size() == body.size() + 1 && e.ref.starts_with(body);
        });
        if (entity != xml_entity_table.end()) {
          out += entity->ch;
          i += semi + 1;
          continue;
        }
        // A numeric reference is consumed through its ";" whether or not it decodes, so a
        // malformed one vanishes from the output. Other unknown names fall through and their "&"
        // is copied.
        if (!body.empty() && body[0] == '#') {
          if (std::optional<ucs4char> ref = CharacterReference(body))
            out += *ref;
          i += semi + 1;
          continue;
        }
      }
    }
    out += c;
  }
}

}  // namespace qiv
