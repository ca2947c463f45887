// Reference resolution, document-type declarations and attribute texts over
// arbitrary bytes. The first byte picks how the rest becomes UCS-4 text: one
// code point per byte, or one per four bytes (any 32-bit value, so invalid and
// out-of-range code points reach the resolver too).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "filestreams/sgml.h"

using namespace qiv;

namespace {

void Check(bool ok)
{
  if (!ok)
    std::abort();
}

ucs4string ToUCS4(std::string_view bytes, bool wide)
{
  ucs4string s;
  std::size_t step = wide ? 4 : 1;
  for (std::size_t i = 0; i + step <= bytes.size(); i += step) {
    ucs4char c = 0;
    for (std::size_t k = 0; k < step; ++k)
      c |= static_cast<ucs4char>(static_cast<uint8_t>(bytes[i + k])) << (8 * k);
    if (!s.append(c))
      break;
  }
  return s;
}

void Entities(std::string_view bytes, bool wide)
{
  ucs4string in = ToUCS4(bytes, wide);
  ucs4string out;
  SGMLEntitiesToUCS4String(in, out);
  // References only shrink the text; without one the text is copied.
  Check(out.length() <= in.length());
  if (in.view().find(U'&') == std::u32string_view::npos)
    Check(out == in);

  ucs4string same = in;
  SGMLEntitiesToUCS4String(same, same);
  Check(same == out);
}

bool HasAny(std::string_view s, std::string_view chars)
{
  return s.find_first_of(chars) != std::string_view::npos;
}

void Declaration(std::string_view s)
{
  shortstring<255> top, availability, fpi;
  int status = SGMLGetDTDInfo(s, top, availability, fpi);
  Check(status == SGML_STATUS_OK || status == SGML_STATUS_MALFORMED || status == SGML_STATUS_NO_DTD);
  Check((status == SGML_STATUS_OK) == s.starts_with("<!DOCTYPE"));
  if (status == SGML_STATUS_NO_DTD)
    Check(top.empty() && availability.empty() && fpi.empty());
  // Words stop at white space, and nothing is read past the first ">".
  Check(!HasAny(top, " \t\r\n>") && !HasAny(availability, " \t\r\n>"));
  Check(!HasAny(fpi, "\">"));
  if (top.empty())
    Check(availability.empty() && fpi.empty());
}

void Attribute(std::string_view s)
{
  std::string name, value;
  SGMLGetAttributeValue(s, name, value);
  std::size_t eq = s.find('=');
  if (eq == std::string_view::npos) {
    Check(name.empty() && value.empty());
    return;
  }
  Check(name == s.substr(0, eq));
  Check(value.size() < s.size() - eq);
  std::string quoted = SGMLGetQuotedValue(s);
  Check(quoted.size() + 2 <= s.size() || quoted.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size == 0)
    return 0;
  std::string_view rest(reinterpret_cast<const char *>(data) + 1, size - 1);
  Entities(rest, (data[0] & 1) != 0);
  Declaration(rest);
  Attribute(rest);
  return 0;
}
