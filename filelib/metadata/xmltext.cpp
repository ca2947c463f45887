/*
 * Turns XML element texts, held as UCS-4, into UTF-8. ReadElementText reads an element's leading
 * text, resolves its references, optionally trims it and converts it with UCS4ToUTF8;
 * ResolveReferencesUTF8 resolves references in text that is already UTF-8.
 */
#include "filelib/metadata/xmltext.h"

#include "common/unicode.h"
#include "filestreams/xmlutils.h"

namespace qiv {

std::string UCS4ToUTF8(std::u32string_view s)
{
  std::string out;
  std::string one;
  for (char32_t c : s) {
    // A code point that cannot be converted is written as U+FFFD, so the rest of the text is kept.
    if (convertUCS4toUTF8(c, one) != UNICODE_ERR_OK)
      convertUCS4toUTF8(UNI_REPLACEMENT_CHAR, one);
    out += one;
  }
  return out;
}

std::string ReadElementText(TXMLReader &reader, std::u32string &buffer, std::size_t maxlen, bool trim,
                            TReferences refs)
{
  if (refs == TReferences::Characters) {
    // One scan over the text as written, so that "&amp;#13;" stays "&#13;".
    reader.ReadBlockText(buffer, maxlen);
    std::u32string resolved;
    ResolveReferences(buffer, resolved);
    buffer.swap(resolved);
  } else if (!reader.ReadBlockData(buffer, maxlen)) {
    // A text longer than maxlen comes back cut and unresolved.
    pucs4char resolved = getdataucs4(buffer.c_str());
    // A null result from getdataucs4 leaves the buffer empty.
    buffer = resolved ? resolved.get() : U"";
  }
  // The view's ends move during trimming, so nothing is copied before the UTF-8 conversion.
  std::u32string_view text = buffer;
  if (trim) {
    while (!text.empty() && iswhitespace(text.front()))
      text.remove_prefix(1);
    while (!text.empty() && iswhitespace(text.back()))
      text.remove_suffix(1);
  }
  return UCS4ToUTF8(text);
}

std::string ResolveReferencesUTF8(std::string_view text)
{
  // Text that cannot be converted yields null, which is resolved as empty text.
  pucs4char chars = ucs4strnewstr(text, "UTF-8");
  std::u32string resolved;
  ResolveReferences(chars ? std::u32string_view(chars.get()) : std::u32string_view(), resolved);
  return UCS4ToUTF8(resolved);
}

}  // namespace qiv
