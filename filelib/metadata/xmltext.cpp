#include "filelib/metadata/xmltext.h"

#include "common/unicode.h"
#include "filestreams/xmlutils.h"

namespace qiv {

std::string UCS4ToUTF8(std::u32string_view s)
{
  std::string out;
  std::string one;
  for (char32_t c : s) {
    if (convertUCS4toUTF8(c, one) != UNICODE_ERR_OK)
      convertUCS4toUTF8(UNI_REPLACEMENT_CHAR, one);
    out += one;
  }
  return out;
}

std::string ReadElementText(TXMLReader &reader, std::u32string &buffer, std::size_t maxlen, bool trim)
{
  // A text longer than maxlen comes back cut and unresolved.
  if (!reader.ReadBlockData(buffer, maxlen)) {
    pucs4char resolved = getdataucs4(buffer.c_str());
    buffer = resolved ? resolved.get() : U"";
  }
  std::u32string_view text = buffer;
  if (trim) {
    while (!text.empty() && iswhitespace(text.front()))
      text.remove_prefix(1);
    while (!text.empty() && iswhitespace(text.back()))
      text.remove_suffix(1);
  }
  return UCS4ToUTF8(text);
}

}  // namespace qiv
