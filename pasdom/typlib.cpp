#include "pasdom/typlib.h"

#include <algorithm>
#include <optional>

#include "common/unicode.h"
#include "filestreams/blkutils.h"
#include "filestreams/xmlutils.h"

namespace qiv {

namespace {

bool IsLetter(char32_t c)
{
  if (c > 0xFF)
    return isletter(c);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || c >= 0xF8;
}

bool IsNameStart(char32_t c, bool colon)
{
  return IsLetter(c) || c == '_' || (colon && c == ':');
}

bool IsNameChar(char32_t c, bool colon)
{
  if (c > 0xFF)
    return IsValidNameChar(c);
  return IsNameStart(c, colon) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7;
}

char32_t CodePoint(char c) { return static_cast<unsigned char>(c); }
char32_t CodePoint(char32_t c) { return c; }

// s: the bytes of an 8-bit name, or the characters of a UTF-8 one.
template <typename View>
bool IsName(View s, bool colon)
{
  if (s.empty() || !IsNameStart(CodePoint(s[0]), colon))
    return false;
  for (auto c : s.substr(1))
    if (!IsNameChar(CodePoint(c), colon))
      return false;
  return true;
}

// The characters of a UTF-8 name that is not plain ASCII; nothing when it
// is not well-formed.
std::optional<std::u32string> Characters(std::string_view s)
{
  if (!utf8_islegal(s) || s.find('\0') != std::string_view::npos)
    return std::nullopt;
  pucs4char chars = ucs4strnewstr(s, "UTF-8");
  if (!chars)
    return std::nullopt;
  return std::u32string(chars.get());
}

bool IsASCII(std::string_view s)
{
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string Answer(bool valid, std::string_view s, int &code)
{
  code = valid ? CODE_OK : CODE_INVALID;
  return valid ? std::string(s) : std::string();
}

// The qualified-name check on the characters of s (held in text as given).
template <typename View>
std::string QName(std::string_view text, View s, int &code)
{
  std::size_t colon = s.find(':');
  if (colon == View::npos)
    return Answer(IsName(s, false), text, code);
  if (!IsName(s.substr(colon + 1), false))
    return Answer(false, text, code);
  // The colon is one byte in both forms, at the same place as in the text.
  std::size_t textcolon = text.find(':');
  if (colon == 0)
    return Answer(true, text.substr(textcolon + 1), code);
  return Answer(IsName(s.substr(0, colon), false), text, code);
}

}  // namespace

std::string NameFromString(std::string_view s, int &code)
{
  return Answer(IsName(s, true), s, code);
}

std::string NCNameFromString(std::string_view s, int &code)
{
  return Answer(IsName(s, false), s, code);
}

std::string QNameFromString(std::string_view s, int &code)
{
  return QName(s, s, code);
}

std::string NameFromUTF8(std::string_view s, int &code)
{
  if (IsASCII(s))
    return NameFromString(s, code);
  std::optional<std::u32string> chars = Characters(s);
  return Answer(chars && IsName(std::u32string_view(*chars), true), s, code);
}

std::string QNameFromUTF8(std::string_view s, int &code)
{
  if (IsASCII(s))
    return QNameFromString(s, code);
  std::optional<std::u32string> chars = Characters(s);
  if (!chars)
    return Answer(false, s, code);
  return QName(s, std::u32string_view(*chars), code);
}

}  // namespace qiv
