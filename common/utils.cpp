/*
 * Provides byte-string helpers: ASCII case mapping, trimming, quote handling, extension
 * replacement, zero-padded number text, byte swapping and 32-bit digit parsing. The parsers set an
 * int code to 0 on success or -1 on failure and return 0 when they fail. EscapeToPascal hands each
 * backslash to resolveEscape, which uses ValHexadecimal and ValOctal, and gathers the result in a
 * 255-character shortstring. Printf replaces one directive with a TPrintfValue that holds either a
 * 1-, 2- or 4-byte number or a string.
 */
#include "common/utils.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace qiv {

namespace {

// Only tab, LF, CR and space count, so the trims keep vertical tab and form feed.
bool isWhite(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

std::string mapBytes(std::string_view s, char from, char to, int shift)
{
  std::string r(s);
  for (char &c : r)
    if (c >= from && c <= to)
      c = char(c + shift);
  return r;
}

// Value of c as a digit of base (up to 16), or -1.
int digitValue(char c, int base)
{
  int d = -1;
  if (c >= '0' && c <= '9')
    d = c - '0';
  else if (c >= 'A' && c <= 'F')
    d = c - 'A' + 10;
  else if (c >= 'a' && c <= 'f')
    d = c - 'a' + 10;
  // A hex digit too big for base is refused as well, so '8' in base 8 gives -1.
  return d < base ? d : -1;
}

// Shared digit loop: accumulates in 64 bits and refuses anything above limit,
// stopping before the accumulator itself could overflow.
std::uint64_t parseDigits(std::string_view S, int base, std::uint64_t limit, int &code)
{
  code = 0;
  std::uint64_t value = 0;
  for (char c : S) {
    int d = digitValue(c, base);
    if (d < 0) {
      code = -1;
      return 0;
    }
    // value never exceeds limit, at most 2^32-1, before this step, so value*16+15 stays far inside
    // 64 bits.
    value = value * unsigned(base) + unsigned(d);
    if (value > limit) {
      code = -1;
      return 0;
    }
  }
  return value;
}

bool isOctal(char c) { return c >= '0' && c <= '7'; }

char lowByte(std::int32_t v) { return char(std::uint8_t(v & 0xFF)); }

// One escape after the backslash at s[i]; i is left on the escape's last character.
char resolveEscape(std::string_view s, std::size_t &i, int &code)
{
  char c = s[++i];
  switch (c) {
  case ' ': case '"': case '#': case '\'': case '<': case '?': case '\\':
    return c;
  case 'a': return 7;
  case 'b': return 8;
  case 'f': return 12;
  case 'n': return 10;
  case 'r': return 13;
  case 't': return 9;
  case 'v': return 11;
  case 'x': {
    // Takes one or two hex digits, whatever remains after the 'x'. For example, "\x41z" reads 41
    // and leaves i on the '1'.
    std::size_t n = std::min<std::size_t>(2, s.size() - i - 1);
    if (n == 0) {
      code = -1;
      return 0;
    }
    // Non-hex digits make ValHexadecimal set code to -1 and return 0, giving a zero byte.
    char byte = lowByte(ValHexadecimal(s.substr(i + 1, n), code));
    i += n;
    return byte;
  }
  default:
    break;
  }
  if (isOctal(c)) {
    std::size_t n = 1;
    // Reads up to three octal digits, counting c itself. "\101" yields 65, and "\777" (511) is cut
    // to 0xFF by lowByte.
    while (n < 3 && i + n < s.size() && isOctal(s[i + n]))
      ++n;
    char byte = lowByte(ValOctal(s.substr(i, n), code));
    i += n - 1;
    return byte;
  }
  // An unknown escape still returns its character, which EscapeToPascal appends.
  code = -1;
  return c;
}

}  // namespace

std::string UpString(std::string_view s) { return mapBytes(s, 'a', 'z', 'A' - 'a'); }
std::string LowString(std::string_view s) { return mapBytes(s, 'A', 'Z', 'a' - 'A'); }

std::string TrimLeft(std::string_view S)
{
  std::size_t b = 0;
  while (b < S.size() && isWhite(S[b]))
    ++b;
  return std::string(S.substr(b));
}

std::string TrimRight(std::string_view S)
{
  std::size_t e = S.size();
  while (e > 0 && isWhite(S[e - 1]))
    --e;
  return std::string(S.substr(0, e));
}

std::string Trim(std::string_view S) { return TrimLeft(TrimRight(S)); }

std::string CleanString(std::string_view s)
{
  std::string r;
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 32)
      r += c;
  // Bytes below 32, tab and LF among them, are dropped before trimming. Bytes 128 and up stay
  // because the comparison reads c as unsigned.
  return Trim(r);
}

std::string AddDoubleQuotes(std::string_view s)
{
  std::string r = Trim(s);
  // Only a space inside the trimmed text triggers quoting, so "  a b " comes back as a b in double
  // quotes, while an inner tab does not.
  if (r.find(' ') != std::string::npos)
    return '"' + r + '"';
  return r;
}

std::string RemoveDoubleQuotes(std::string_view s)
{
  // Each end loses at most one quote, independently, so a leading quote with no closing one is
  // removed too.
  if (!s.empty() && s.back() == '"')
    s.remove_suffix(1);
  if (!s.empty() && s.front() == '"')
    s.remove_prefix(1);
  return std::string(s);
}

std::string RemoveUpToNull(std::string_view s) { return std::string(s.substr(0, s.find('\0'))); }

std::string removenulls(std::string_view s)
{
  std::string r(s);
  std::erase(r, '\0');
  return r;
}

std::string ChangeFileExt(std::string_view FileName, std::string_view Extension)
{
  std::size_t sep = FileName.find_last_of("\\/:");
  std::size_t nameStart = sep == std::string_view::npos ? 0 : sep + 1;
  std::size_t dot = FileName.rfind('.');
  std::size_t keep = FileName.size();
  // The dot must come after the start of the last name. In "dir.d/file" the dot at 3 lies before
  // the name start 6, so the whole name is kept. A name like ".profile" gets the extension
  // appended.
  if (dot != std::string_view::npos && dot > nameStart)
    keep = dot;
  return std::string(FileName.substr(0, keep)) + std::string(Extension);
}

std::string hexstr(std::uint64_t val, int cnt)
{
  std::string r(std::max(cnt, 0), '0');
  // Digits fill from the right and stop after cnt places, so higher nibbles are dropped:
  // hexstr(0x1A3, 2) keeps only 0xA and 0x3. A cnt of zero or less gives an empty string.
  for (std::size_t i = r.size(); i > 0 && val != 0; --i, val >>= 4)
    r[i - 1] = HexTbl[val & 15];
  return r;
}

std::string fillwithzero(std::string_view s, int newlength)
{
  // Pads on the left up to newlength and never shortens s.
  std::size_t pad = newlength > 0 && std::size_t(newlength) > s.size() ? std::size_t(newlength) - s.size() : 0;
  return std::string(pad, '0') + std::string(s);
}

std::string decstr(std::int64_t val, int cnt) { return fillwithzero(std::to_string(val), cnt); }

std::string decstrunsigned(std::uint32_t l, int cnt) { return fillwithzero(std::to_string(l), cnt); }

PShortString stringdup(std::string_view s) { return std::make_unique<shortstring<255>>(s); }

void stringdispose(PShortString &p) { p.reset(); }

void SwapLong(std::uint32_t &l)
{
  l = (l >> 24) | ((l >> 8) & 0xFF00u) | ((l << 8) & 0xFF0000u) | (l << 24);
}

void SwapWord(std::uint16_t &w) { w = std::uint16_t((w >> 8) | (w << 8)); }

int CompareByte(const void *buf1, const void *buf2, std::size_t len)
{
  if (len == 0 || buf1 == buf2)
    return 0;
  int r = std::memcmp(buf1, buf2, len);
  return (r > 0) - (r < 0);
}

std::uint32_t ValUnsignedDecimal(std::string_view S, int &code)
{
  return std::uint32_t(parseDigits(S, 10, std::numeric_limits<std::uint32_t>::max(), code));
}

std::int32_t ValDecimal(std::string_view S, int &code)
{
  // The limit is INT32_MAX and '-' is not a digit, so text carrying a sign fails.
  return std::int32_t(parseDigits(S, 10, std::numeric_limits<std::int32_t>::max(), code));
}

std::int32_t ValOctal(std::string_view S, int &code)
{
  return std::int32_t(std::uint32_t(parseDigits(S, 8, std::numeric_limits<std::uint32_t>::max(), code)));
}

std::int32_t ValHexadecimal(std::string_view S, int &code)
{
  // The full 32 bits are accepted and reinterpreted, so "FFFFFFFF" gives -1.
  return std::int32_t(std::uint32_t(parseDigits(S, 16, std::numeric_limits<std::uint32_t>::max(), code)));
}

shortstring<255> EscapeToPascal(std::string_view s, int &code)
{
  code = 0;
  shortstring<255> out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    // A backslash as the last character has nothing after it and is kept literally.
    if (c == '\\' && i + 1 < s.size())
      c = resolveEscape(s, i, code);
    out += c;  // past 255 characters the shortstring drops it
  }
  return out;
}

// --- Printf ---

TPrintfValue TPrintfValue::Number(std::uint32_t value, int Size)
{
  TPrintfValue v;
  if (Size == 1 || Size == 2 || Size == 4) {
    v.size_ = Size;
    // Size 4 skips the mask because shifting 1u by 32 is undefined. With Size 2, 0x12345 becomes
    // 0x2345. Any other size leaves v default-constructed.
    v.bits_ = Size == 4 ? value : value & ((1u << (8 * Size)) - 1);
  }
  return v;
}

TPrintfValue TPrintfValue::String(std::string_view s)
{
  TPrintfValue v;
  v.isString_ = true;
  v.text_.assign(s);
  return v;
}

std::int64_t TPrintfValue::Integer() const
{
  // Sign-extends 4-byte values, so 0xFFFFFFFF gives -1.
  if (size_ == 4)
    return std::int32_t(bits_);
  return bits_;  // unsigned byte or 16-bit value; 0 for a string or a value without bytes
}

std::string TPrintfValue::Text() const
{
  std::string r;
  if (isString_) {
    r = text_.str();
  } else {
    // Bytes are emitted low first. For example, 0x00004241 at size 4 gives 0x41, 0x42, 0, 0, which
    // RemoveUpToNull cuts to two characters.
    for (int i = 0; i < size_; ++i)
      r += char((bits_ >> (8 * i)) & 0xFF);
  }
  return RemoveUpToNull(r);
}

namespace {

// Replacement and directive length of a "%." directive at pos, or nothing when
// neither the one- nor the two-character count form fits.
bool precisionDirective(std::string_view s, std::size_t pos, const TPrintfValue &value, std::string &repl,
                        std::size_t &len)
{
  auto countedText = [&](std::string_view count) {
    int code;
    std::int32_t n = ValDecimal(count, code);
    // A count that is not decimal gives an empty replacement, but the directive is still consumed.
    return code == 0 ? value.Text().substr(0, std::size_t(n)) : std::string();
  };
  std::size_t at = pos + 2;  // first count character
  // The one-digit form "%.5s" (4 characters) is tried before the two-digit "%.12s" (5). "%.5s"
  // over "hello world" gives "hello".
  if (at + 1 < s.size() && s[at + 1] == 's') {
    repl = countedText(s.substr(at, 1));
    len = 4;
    return true;
  }
  if (at + 2 < s.size() && s[at + 2] == 's') {
    repl = countedText(s.substr(at, 2));
    len = 5;
    return true;
  }
  return false;
}

int nibble(const TPrintfValue &value, bool high)
{
  // Only one-byte numbers have nibbles; 0xA7 gives 10 as the high nibble and 7 as the low.
  if (value.IsString() || value.Size() != 1)
    return 0;
  return high ? int(value.Integer() >> 4) : int(value.Integer() & 15);
}

}  // namespace

std::string Printf(std::string_view s, const TPrintfValue &value)
{
  std::size_t pos;
  std::size_t len = 2;
  std::string repl;
  // Only the first occurrence of the first directive kind in this order is replaced. In "%s=%d"
  // the %d is replaced and the %s stays.
  if ((pos = s.find("%d")) != std::string_view::npos) {
    repl = std::to_string(value.Integer());
  } else if ((pos = s.find("%s")) != std::string_view::npos) {
    repl = value.Text();
  } else if ((pos = s.find("%.")) != std::string_view::npos) {
    // A "%." matching neither count form makes the whole result empty.
    if (!precisionDirective(s, pos, value, repl, len))
      return std::string();
  } else if ((pos = s.find("%bh")) != std::string_view::npos) {
    repl = std::to_string(nibble(value, true));
    len = 3;
  } else if ((pos = s.find("%bl")) != std::string_view::npos) {
    repl = std::to_string(nibble(value, false));
    len = 3;
  } else {
    // With no directive, s is returned unchanged.
    return std::string(s);
  }
  return std::string(s.substr(0, pos)) + repl + std::string(s.substr(pos + len));
}

}  // namespace qiv
