/*
 * Converts text between UTF-8, UTF-16, 8-bit character sets and UCS-4, and edits the
 * fixed-capacity ucs4string with 1-based, Pascal-style index rules. Decoding goes through
 * DecodeUTF8, or a table found by FindCharset, into a ucs4string or a heap array. Encoding goes
 * through EncodeUTF8 or EncodeByte, with Escape standing in for characters the target lacks.
 * Conversions into ucs4string stop at its capacity and report UNICODE_ERR_LENGTH_EXCEED, while
 * heap strings grow to fit and use a null pointer for nil. Status-returning routines reset their
 * destination before writing, except that ConvertToUCS4 leaves it untouched when the set name is
 * unknown.
 */
#include "common/unicode.h"

#include <cstring>
#include <optional>

#include "common/unicodedata.h"
#include "common/utils.h"

namespace qiv {

namespace {

// Continuation bytes that a UTF-8 lead byte announces. Bytes 80 to BF are
// taken as single-byte sequences.
int TrailingBytes(std::uint8_t lead)
{
  if (lead < 0xC0)
    return 0;
  if (lead < 0xE0)
    return 1;
  if (lead < 0xF0)
    return 2;
  if (lead < 0xF8)
    return 3;
  // FC to FF all give five, so FE and FF start six-byte sequences rather than being refused.
  if (lead < 0xFC)
    return 4;
  return 5;
}

// Subtracted after accumulating a sequence of 1 to 6 bytes: removes the lead
// byte's marker bits and the continuation bytes' 0x80s.
constexpr std::uint32_t UTF8Offsets[6] = {0x00000000, 0x00003080, 0x000E2080,
                                          0x03C82080, 0xFA082080, 0x82082080};

// Decodes the sequence at s[i] and steps i past it. Continuation bytes are
// taken as they come; a sequence cut short by the end of the text gives
// U+FFFD and ends the text.
ucs4char DecodeUTF8(std::string_view s, std::size_t &i)
{
  std::size_t extra = TrailingBytes(static_cast<std::uint8_t>(s[i]));
  // s.size() - i counts the lead byte too, so the sequence fits only when extra is below it.
  // Example: "A\xC3" at i = 1 has extra 1 and one byte left, so it yields U+FFFD and i jumps to 2.
  if (extra >= s.size() - i) {
    i = s.size();
    return UNI_REPLACEMENT_CHAR;
  }
  std::uint32_t v = 0;
  // Each byte is added and the sum shifted six places, so the marker bits of every byte pile up
  // and are cancelled by UTF8Offsets[extra]. Example C3 A9: (0xC3 << 6) + 0xA9 = 0x3169, minus
  // 0x3080 gives 0xE9.
  for (std::size_t k = 0; k < extra; ++k)
    v = (v + static_cast<std::uint8_t>(s[i++])) << 6;
  v += static_cast<std::uint8_t>(s[i++]);
  v -= UTF8Offsets[extra];
  // Unchecked continuation bytes can make the subtraction wrap. For C0 00, 0x3000 - 0x3080 wraps
  // far above 0x7FFFFFFF and so becomes U+FFFD.
  return v > 0x7FFFFFFF ? UNI_REPLACEMENT_CHAR : static_cast<ucs4char>(v);
}

std::u32string DecodeUTF8Text(std::string_view s)
{
  std::u32string out;
  for (std::size_t i = 0; i < s.size();)
    out.push_back(DecodeUTF8(s, i));
  return out;
}

bool IsSurrogate(ucs4char c)
{
  return c >= UNI_SUR_HIGH_START && c <= UNI_SUR_LOW_END;
}

bool IsHighSurrogate(ucs4char c)
{
  return c >= UNI_SUR_HIGH_START && c <= UNI_SUR_HIGH_END;
}

bool IsLowSurrogate(ucs4char c)
{
  return c >= UNI_SUR_LOW_START && c <= UNI_SUR_LOW_END;
}

ucs4char JoinSurrogates(ucs4char high, ucs4char low)
{
  // Example D83D DE00: 0x3D * 1024 + 0x200 + 0x10000 = 0x1F600. Callers check first that high and
  // low lie in their ranges.
  return (high - UNI_SUR_HIGH_START) * 1024 + (low - UNI_SUR_LOW_START) + 0x10000;
}

// Appends the UTF-8 form of c; false for a code point UTF-8 cannot carry.
bool EncodeUTF8(ucs4char c, std::string &out)
{
  // Nothing is appended for a refused code point. Noncharacters such as U+FFFF are still encoded.
  if (c > UNI_MAX_UTF16 || IsSurrogate(c))
    return false;
  if (c < 0x80) {
    out += static_cast<char>(c);
    return true;
  }
  // extra is the count of continuation bytes, and the lead byte takes the remaining high bits.
  // Example U+20AC: extra is 2, the lead is 0xE0 | 0x2 = E2, then 0x82 and 0xAC follow.
  int extra = c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
  static constexpr std::uint8_t marker[4] = {0x00, 0xC0, 0xE0, 0xF0};
  out += static_cast<char>(marker[extra] | (c >> (6 * extra)));
  for (int k = extra - 1; k >= 0; --k)
    out += static_cast<char>(0x80 | ((c >> (6 * k)) & 0x3F));
  return true;
}

// UTF-8 text of s, skipping zero code points when asked; nullopt when a code
// point cannot be encoded.
std::optional<std::string> EncodeUTF8Text(std::u32string_view s, bool skipnulls)
{
  std::string out;
  out.reserve(s.size());
  for (ucs4char c : s) {
    if (c == 0 && skipnulls)
      continue;
    // One bad code point discards everything encoded so far, so the whole conversion is
    // all-or-nothing.
    if (!EncodeUTF8(c, out))
      return std::nullopt;
  }
  return out;
}

// The "\u" escape of a character that a target cannot hold.
std::string Escape(ucs4char c)
{
  return "\\u" + hexstr(c, 8);
}

// A character set: UTF-8 (table is null) or one of the 8-bit tables.
struct Charset {
  const charsettable *table;
};

std::optional<Charset> FindCharset(std::string_view name)
{
  // Only the upper-cased name is compared, so "utf-8" matches. "UTF8" without the hyphen is not
  // handled here.
  std::string upper = UpString(name);
  if (upper == "UTF-8")
    return Charset{nullptr};
  for (const TCharsetAlias &alias : aliaslist)
    if (alias.aliasname == upper)
      return Charset{alias.table};
  return std::nullopt;
}

// The first byte that the table maps to c. Unmapped slots never match, so the
// marker code point U+E000 has no byte of its own.
std::optional<std::uint8_t> EncodeByte(const charsettable &table, ucs4char c)
{
  // This is a linear scan, and when several bytes map to c the lowest wins. Entries are 16-bit, so
  // code points above U+FFFF never match.
  for (std::size_t b = 0; b < table.size(); ++b)
    if (table[b] != UNKNOWN_CODEPOINT && table[b] == c)
      return static_cast<std::uint8_t>(b);
  return std::nullopt;
}

bool IsAscii(std::string_view s)
{
  for (char ch : s)
    if (static_cast<std::uint8_t>(ch) > 127)
      return false;
  return true;
}

std::u32string Widen(std::string_view ascii)
{
  // Each char widens to its own value. Callers check IsAscii first, so no negative char is
  // widened.
  return std::u32string(ascii.begin(), ascii.end());
}

// Stores s into dst. s may point into dst at or after its first code point.
void Assign(ucs4string &dst, std::u32string_view s)
{
  // Copying forward keeps the stated overlap working: s[i] sits at element i + 1 of dst or later,
  // so it is read before it is overwritten. Anything past capacity is cut.
  std::size_t n = std::min(s.size(), ucs4string::capacity);
  for (std::size_t i = 0; i < n; ++i)
    dst.set(i + 1, s[i]);
  dst.setlength(n);
}

void Append(ucs4string &dst, std::u32string_view s)
{
  for (ucs4char c : s)
    if (!dst.append(c))
      return;
}

pucs4char NewUCS4(std::u32string_view s)
{
  // make_unique for arrays value-initialises, so the extra last element is the zero terminator.
  auto p = std::make_unique<ucs4char[]>(s.size() + 1);
  std::copy(s.begin(), s.end(), p.get());
  return p;
}

std::u32string_view UCS4View(const ucs4char *p)
{
  // A null pointer gives an empty view, so the heap routines treat nil like an empty string.
  return p ? std::u32string_view(p, ucs4strlen(p)) : std::u32string_view();
}

// A heap copy of s with a terminator.
HeapStr NewBytes(std::string_view s)
{
  auto p = std::make_unique<char[]>(s.size() + 1);
  std::copy(s.begin(), s.end(), p.get());
  return p;
}

// Decodes a UTF-8 heap string for the 8-bit output routines: nullopt when the
// text is too long for them.
std::optional<ucs4string> DecodeForBytes(const char *src)
{
  ucs4string text;
  // A null source is an empty text, not a failure.
  if (!src)
    return text;
  std::string_view s(src);
  for (std::size_t i = 0; i < s.size();) {
    // The check uses the whole source length, not the position, plus the lead's continuation
    // count. Example: 2045 'a' followed by C3 A9 is 2047 bytes, and at C3 the sum 2047 + 1 reaches
    // 2048, so the text is refused. With 2044 'a' the text passes. A kept text is under 2048
    // bytes, so it has fewer code points than capacity and the append below cannot fail.
    if (s.size() + TrailingBytes(static_cast<std::uint8_t>(s[i])) >= MAX_STRING_LENGTH)
      return std::nullopt;
    text.append(DecodeUTF8(s, i));
  }
  return text;
}

}  // namespace

// --- Conversions between fixed-capacity strings and texts ---

int ConvertToUCS4(std::string_view src, ucs4string &dest, std::string_view srctype)
{
  // Null bytes go first. An empty result returns OK before the lookup, so an unknown name with an
  // empty or all-null source still succeeds.
  std::string text = removenulls(src);
  if (text.empty()) {
    dest.setlength(0);
    return UNICODE_ERR_OK;
  }
  std::optional<Charset> charset = FindCharset(srctype);
  // dest is left untouched on an unknown name.
  if (!charset)
    return UNICODE_ERR_NOTFOUND;
  if (!charset->table)
    return ConvertUTF8ToUCS4(text, dest);
  dest.setlength(0);
  int result = UNICODE_ERR_OK;
  for (char ch : text) {
    // An unmapped byte is skipped and the loop goes on. A later overflow returns LENGTH_EXCEED
    // instead, with dest full.
    std::uint16_t c = (*charset->table)[static_cast<std::uint8_t>(ch)];
    if (c == UNKNOWN_CODEPOINT)
      result = UNICODE_ERR_INCOMPLETE_CONVERSION;
    else if (!dest.append(c))
      return UNICODE_ERR_LENGTH_EXCEED;
  }
  return result;
}

int ConvertFromUCS4(const ucs4string &src, std::string &dest, std::string_view desttype)
{
  // dest is cleared first, so it is empty even on an unknown name.
  dest.clear();
  std::optional<Charset> charset = FindCharset(desttype);
  if (!charset)
    return UNICODE_ERR_NOTFOUND;
  if (!charset->table)
    return convertUCS4toUTF8(src, dest);
  int result = UNICODE_ERR_OK;
  for (ucs4char c : src) {
    if (std::optional<std::uint8_t> b = EncodeByte(*charset->table, c)) {
      dest += static_cast<char>(*b);
    } else {
      // Each missing character costs ten bytes, so dest can be much longer than src.
      dest += Escape(c);
      result = UNICODE_ERR_INCOMPLETE_CONVERSION;
    }
  }
  return result;
}

int ConvertUTF8ToUCS4(std::string_view src, ucs4string &dest)
{
  dest.setlength(0);
  for (std::size_t i = 0; i < src.size();)
    if (!dest.append(DecodeUTF8(src, i)))
      return UNICODE_ERR_LENGTH_EXCEED;
  return UNICODE_ERR_OK;
}

int ConvertUTF16ToUCS4(std::u16string_view src, ucs4string &dest)
{
  dest.setlength(0);
  for (std::size_t i = 0; i < src.size(); ++i) {
    ucs4char c = src[i];
    // A pair is joined only when a high unit is directly followed by a low unit. A high unit at
    // the end or before a non-low unit, and any lone low unit, fall to the else branch.
    if (IsHighSurrogate(c) && i + 1 < src.size() && IsLowSurrogate(src[i + 1])) {
      c = JoinSurrogates(c, src[i + 1]);
      ++i;
    } else if (IsSurrogate(c)) {
      // Unlike overflow, which keeps what fit, an illegal unit empties dest even after code points
      // were stored.
      dest.setlength(0);
      return UNICODE_ERR_SOURCEILLEGAL;
    }
    if (!dest.append(c))
      return UNICODE_ERR_LENGTH_EXCEED;
  }
  return UNICODE_ERR_OK;
}

int convertUCS4toUTF8(const ucs4string &src, std::string &outstr)
{
  std::optional<std::string> text = EncodeUTF8Text(src.view(), false);
  // On failure outstr is empty, never a partial encoding.
  outstr = text.value_or(std::string());
  return text ? UNICODE_ERR_OK : UNICODE_ERR_SOURCEILLEGAL;
}

int convertUCS4toUTF8(ucs4char src, std::string &outstr)
{
  outstr.clear();
  return EncodeUTF8(src, outstr) ? UNICODE_ERR_OK : UNICODE_ERR_SOURCEILLEGAL;
}

std::u32string_view ucs4_trimview(std::u32string_view s)
{
  while (!s.empty() && ucs4_iswhitespace(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && ucs4_iswhitespace(s.back()))
    s.remove_suffix(1);
  return s;
}

utf8string ucs4_viewtoutf8(std::u32string_view src)
{
  // Zero code points are dropped, and an unencodable one gives an empty string, with no error
  // reported.
  return EncodeUTF8Text(src, true).value_or(std::string());
}

void ucs4_converttoutf8(const ucs4string &src, utf8string &dest)
{
  dest = ucs4_viewtoutf8(src.view());
}

void ucs4_converttoiso8859_1(const ucs4string &src, std::string &dest)
{
  dest.clear();
  for (ucs4char c : src)
    dest += c <= 0xFF ? std::string(1, static_cast<char>(c)) : Escape(c);
}

// --- UCS-4 string operations ---

std::size_t ucs4_length(const ucs4string &s)
{
  return s.length();
}

void ucs4_setlength(ucs4string &s, std::size_t l)
{
  s.setlength(l);
}

void ucs4_copy(ucs4string &out, const ucs4string &s, int index, int count)
{
  // An index outside 1..length or a count of zero or less gives an empty result. substr clamps
  // count, so "abcde" with 3, 10 gives "cde". out may be s itself, as Assign allows.
  if (count <= 0 || index < 1 || static_cast<std::size_t>(index) > s.length()) {
    out.setlength(0);
    return;
  }
  Assign(out, s.view().substr(index - 1, count));
}

void ucs4_delete(ucs4string &s, int index, int count)
{
  std::size_t len = s.length();
  if (index < 1 || static_cast<std::size_t>(index) > len || count < 1)
    return;
  // n is count clamped to the code points from index to the end. Example "abcde" with 2, 2: n = 2,
  // elements 2 and 3 take 'd' and 'e', and the length becomes 3, giving "ade".
  std::size_t n = std::min<std::size_t>(count, len - index + 1);
  for (std::size_t i = index; i + n <= len; ++i)
    s.set(i, s[i + n]);
  s.setlength(len - n);
}

void ucs4_concat(ucs4string &dst, const ucs4string &s1, const ucs4string &s2)
{
  // Writing s1 into dst would overwrite s2 when they are the same object, so s2 is copied and the
  // call is redone with the copy.
  if (&dst == &s2 && &dst != &s1) {
    const ucs4string tail = s2;
    ucs4_concat(dst, s1, tail);
    return;
  }
  // The length is read before any append. When dst is both s1 and s2, the loop therefore stops
  // after the original code points instead of chasing its own growth.
  std::size_t n2 = s2.length();
  if (&dst != &s1)
    Assign(dst, s1.view());
  // Appending only writes past the old length, so s2 stays intact even when it is dst.
  for (std::size_t i = 1; i <= n2 && dst.append(s2[i]); ++i) {
  }
}

void ucs4_concat(ucs4string &dst, const ucs4string &s1, ucs4char s2)
{
  // A full s1 returns without touching dst, unlike the string overload, which still copies s1 into
  // dst.
  if (s1.full())
    return;
  if (&dst != &s1)
    Assign(dst, s1.view());
  dst.append(s2);
}

void ucs4_concatascii(ucs4string &dst, const ucs4string &s1, std::string_view s2)
{
  // A non-ASCII s2 leaves dst unchanged, and s1 is not copied either.
  if (!IsAscii(s2))
    return;
  if (&dst != &s1)
    Assign(dst, s1.view());
  Append(dst, Widen(s2));
}

std::size_t ucs4_pos(const ucs4string &substr, const ucs4string &s)
{
  // An empty substring counts as not found (0), not as position 1.
  if (substr.length() == 0)
    return 0;
  std::size_t at = s.view().find(substr.view());
  return at == std::u32string_view::npos ? 0 : at + 1;
}

std::size_t ucs4_posascii(std::string_view substr, const ucs4string &s)
{
  if (substr.empty() || !IsAscii(substr))
    return 0;
  std::size_t at = s.view().find(Widen(substr));
  return at == std::u32string_view::npos ? 0 : at + 1;
}

bool ucs4_equal(const ucs4string &s1, const ucs4string &s2)
{
  return s1 == s2;
}

bool ucs4_equalascii(const ucs4string &s1, std::string_view s2)
{
  // A byte above 127 gives false even when s1 holds that value as a code point.
  return IsAscii(s2) && s1.view() == Widen(s2);
}

void ucs4_trim(ucs4string &s)
{
  // Assign accepts this view into s itself because the trimmed view starts at element 1 or later.
  Assign(s, ucs4_trimview(s.view()));
}

void ucs4_trimleft(ucs4string &s)
{
  std::u32string_view v = s.view();
  while (!v.empty() && ucs4_iswhitespace(v.front()))
    v.remove_prefix(1);
  Assign(s, v);
}

void ucs4_trimright(ucs4string &s)
{
  std::u32string_view v = s.view();
  while (!v.empty() && ucs4_iswhitespace(v.back()))
    v.remove_suffix(1);
  // Trimming the end only shortens the length; the code points stay in place.
  s.setlength(v.size());
}

void ucs4removenulls(ucs4string &s)
{
  std::size_t kept = 0;
  // The string is compacted in place. kept never passes i, so each write lands at or before the
  // element being read.
  for (std::size_t i = 1; i <= s.length(); ++i)
    if (s[i] != 0)
      s.set(++kept, s[i]);
  s.setlength(kept);
}

std::size_t utf16_length(const utf16string &s)
{
  return s.size();
}

void utf16_setlength(utf16string &s, std::size_t l)
{
  s.resize(l);
}

std::size_t utf8_length(const utf8string &s)
{
  return s.size();
}

void utf8_setlength(utf8string &s, std::size_t l)
{
  s.resize(l);
}

// --- Single characters ---

bool ucs4_isvalid(ucs4char c)
{
  // The low-16-bit test rejects FFFE and FFFF in every plane, such as 0x1FFFE. Other noncharacters
  // such as U+FDD0 pass.
  return c <= UNI_MAX_UTF16 && !IsSurrogate(c) && (c & 0xFFFF) < 0xFFFE;
}

int utf8_sizeencoding(std::uint8_t c)
{
  return TrailingBytes(c) + 1;
}

int utf16_sizeencoding(ucs2char c)
{
  return IsHighSurrogate(c) ? 4 : 2;
}

bool utf8_islegal(std::string_view s)
{
  for (std::size_t i = 0; i < s.size();) {
    // Lead bytes are not judged, so a stray continuation byte or an FF lead passes. Only the
    // announced continuation bytes are checked, for the range 80..BF and for fitting in the text.
    std::size_t extra = TrailingBytes(static_cast<std::uint8_t>(s[i++]));
    if (extra > s.size() - i)
      return false;
    for (; extra > 0; --extra, ++i) {
      std::uint8_t b = static_cast<std::uint8_t>(s[i]);
      if (b < 0x80 || b > 0xBF)
        return false;
    }
  }
  return true;
}

// --- Heap strings ---

std::size_t ucs4strlen(const ucs4char *p)
{
  return p ? std::char_traits<ucs4char>::length(p) : 0;
}

pucs4char ucs4strnew(const char *str, std::string_view srctype)
{
  if (!str)
    return nullptr;
  std::optional<Charset> charset = FindCharset(srctype);
  if (!charset)
    return nullptr;
  std::string_view text(str);
  // str ends at its first zero byte. ucs4strnewstr removes null bytes first so that they do not
  // cut the text.
  if (!charset->table)
    return NewUCS4(DecodeUTF8Text(text));
  std::u32string out;
  for (char ch : text) {
    std::uint16_t c = (*charset->table)[static_cast<std::uint8_t>(ch)];
    // Unlike ConvertToUCS4, this drops unmapped bytes with no status to report them.
    if (c != UNKNOWN_CODEPOINT)
      out.push_back(c);
  }
  return NewUCS4(out);
}

pucs4char ucs4strnewstr(std::string_view str, std::string_view srctype)
{
  return ucs4strnew(removenulls(str).c_str(), srctype);
}

pucs4char ucs4strnewucs2(const ucs2char *src)
{
  if (!src)
    return nullptr;
  std::u32string out;
  for (std::size_t i = 0; src[i] != 0; ++i) {
    ucs4char c = src[i];
    // Reading src[i + 1] stays inside the string: src[i] is non-zero, so the next unit is at worst
    // the terminator, which is no low surrogate.
    if (IsHighSurrogate(c) && IsLowSurrogate(src[i + 1]))
      c = JoinSurrogates(c, src[++i]);
    out.push_back(c);
  }
  return NewUCS4(out);
}

pucs4char ucs4strnewucs4(const ucs4char *p)
{
  return p ? NewUCS4(UCS4View(p)) : nullptr;
}

ucs4char *ucs4strpcopy(ucs4char *dest, const ucs4string &source)
{
  if (!dest)
    return nullptr;
  std::size_t n = 0;
  for (ucs4char c : source)
    if (c != 0)
      dest[n++] = c;
  dest[n] = 0;
  return dest;
}

pucs4char ucs4strtrim(const ucs4char *p)
{
  return p ? NewUCS4(ucs4_trimview(UCS4View(p))) : nullptr;
}

void ucs4strpastoUTF8(const ucs4char *p, std::string &dest)
{
  dest = EncodeUTF8Text(UCS4View(p), false).value_or(std::string());
}

void ucs4strpastoASCII(const ucs4char *p, std::string &dest)
{
  dest.clear();
  // Only the first MAX_STRING_LENGTH code points are written. Escapes can still make dest longer
  // than that in bytes.
  std::u32string_view s = UCS4View(p).substr(0, MAX_STRING_LENGTH);
  for (ucs4char c : s)
    dest += c <= 127 ? std::string(1, static_cast<char>(c)) : Escape(c);
}

void ucs4strdispose(pucs4char &p)
{
  p.reset();
}

putf8char utf8strnew(const ucs4char *src)
{
  if (!src)
    return nullptr;
  std::optional<std::string> text = EncodeUTF8Text(UCS4View(src), false);
  // A code point that UTF-8 cannot carry gives nil, while an empty text gives a non-null empty
  // string.
  return text ? NewBytes(*text) : nullptr;
}

putf8char utf8strnewutf8(const char *src)
{
  // Unlike utf8strnew, an empty source gives nil here.
  return src && *src ? NewBytes(src) : nullptr;
}

putf8char utf8strnewstr(const utf8string &str)
{
  return str.empty() ? nullptr : NewBytes(str);
}

utf8string utf8strpas(const char *src)
{
  return src ? utf8string(src) : utf8string();
}

std::size_t utf8strlen(const char *src)
{
  return src ? std::strlen(src) : 0;
}

void utf8strdispose(putf8char &src)
{
  src.reset();
}

void utf8strpastoISO8859_1(const char *src, std::string &dest)
{
  dest.clear();
  std::optional<ucs4string> text = DecodeForBytes(src);
  if (text)
    ucs4_converttoiso8859_1(*text, dest);
}

void utf8strpastoASCII(const char *src, std::string &dest)
{
  dest.clear();
  std::optional<ucs4string> text = DecodeForBytes(src);
  if (!text)
    return;
  ucs4string base;
  // base holds the text with accents removed. Each code point above 127 is replaced by the one at
  // the same position of base, which is escaped if it is still above 127.
  ucs4_removeaccents(base, *text);
  for (std::size_t i = 1; i <= text->length(); ++i) {
    ucs4char c = (*text)[i] <= 127 ? (*text)[i] : base[i];
    dest += c <= 127 ? std::string(1, static_cast<char>(c)) : Escape(c);
  }
}

pansichar asciistrnew(const char *src)
{
  return src && *src ? NewBytes(src) : nullptr;
}

std::string asciistrpas(const char *src)
{
  return src ? std::string(src) : std::string();
}

pansichar ansistrnewstr(std::string_view str)
{
  return str.empty() ? nullptr : NewBytes(str);
}

std::string ansistrpas(const char *src)
{
  return src ? std::string(src) : std::string();
}

void ansistrdispose(pansichar &src)
{
  src.reset();
}

pucs2char ucs2strnew(const ucs4char *src)
{
  if (!src)
    return nullptr;
  std::u32string_view s = UCS4View(src);
  auto p = std::make_unique<ucs2char[]>(s.size() + 1);
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Code points above U+FFFF are not split into surrogates. The whole result is refused and the
    // partial array is freed.
    if (s[i] > UNI_MAX_BMP)
      return nullptr;
    p[i] = static_cast<ucs2char>(s[i]);
  }
  return p;
}

ucs4char *ucs2strlcopyucs4(const ucs2char *src, ucs4char *dst, std::size_t maxlen)
{
  if (!src || !dst)
    return nullptr;
  std::size_t o = 0;
  for (std::size_t i = 0; i < maxlen && src[i] != 0; ++i) {
    ucs4char c = src[i];
    if (IsHighSurrogate(c)) {
      // A pair that the limit would split is left out whole; the unit after
      // the limit is never read, as the source may end there.
      if (i + 1 == maxlen)
        break;
      if (IsLowSurrogate(src[i + 1]))
        c = JoinSurrogates(c, src[++i]);
    }
    dst[o++] = c;
  }
  dst[o] = 0;
  return dst;
}

std::size_t ucs2strlen(const ucs2char *p)
{
  return p ? std::char_traits<ucs2char>::length(p) : 0;
}

void ucs2strdispose(pucs2char &p)
{
  p.reset();
}

}  // namespace qiv
