#include "pasdom/typlib.h"

#include "filestreams/blkutils.h"

namespace qiv {

namespace {

bool IsLetter(unsigned char c)
{
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || c >= 0xF8;
}

bool IsNameStart(unsigned char c, bool colon)
{
  return IsLetter(c) || c == '_' || (colon && c == ':');
}

bool IsNameChar(unsigned char c, bool colon)
{
  return IsNameStart(c, colon) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7;
}

bool IsName(std::string_view s, bool colon)
{
  if (s.empty() || !IsNameStart(static_cast<unsigned char>(s[0]), colon))
    return false;
  for (char c : s.substr(1))
    if (!IsNameChar(static_cast<unsigned char>(c), colon))
      return false;
  return true;
}

std::string Answer(bool valid, std::string_view s, int &code)
{
  code = valid ? CODE_OK : CODE_INVALID;
  return valid ? std::string(s) : std::string();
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
  std::size_t colon = s.find(':');
  if (colon == std::string_view::npos)
    return NCNameFromString(s, code);
  std::string_view prefix = s.substr(0, colon);
  std::string_view local = s.substr(colon + 1);
  if (!IsName(local, false))
    return Answer(false, s, code);
  if (prefix.empty())
    return Answer(true, local, code);
  return Answer(IsName(prefix, false), s, code);
}

}  // namespace qiv
