// Decoders of UTF-8, UTF-16 and the 8-bit character sets, fixed-capacity and
// heap forms. The first byte picks a character set and a length limit; the
// rest is the text. Every result must stay within its capacity, and valid
// UCS-4 text must survive a trip through UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/unicode.h"
#include "common/unicodedata.h"

using namespace qiv;

namespace {

void Check(bool ok)
{
  if (!ok)
    std::abort();
}

void FixedForms(std::string_view text, std::string_view charset)
{
  ucs4string s;
  int code = ConvertUTF8ToUCS4(text, s);
  Check(code == UNICODE_ERR_OK || code == UNICODE_ERR_LENGTH_EXCEED);
  Check(s.length() <= MAX_STRING_LENGTH);
  utf8_islegal(text);

  code = ConvertToUCS4(text, s, charset);
  Check(code <= UNICODE_ERR_OK && code >= UNICODE_ERR_INCOMPLETE_CONVERSION);
  std::string out;
  code = ConvertFromUCS4(s, out, charset);
  Check(code == UNICODE_ERR_OK || code == UNICODE_ERR_SOURCEILLEGAL || code == UNICODE_ERR_INCOMPLETE_CONVERSION);
  ucs4_converttoiso8859_1(s, out);
  ucs4_trim(s);
}

void Utf16Forms(std::string_view text, std::size_t maxlen)
{
  std::u16string units;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    units.push_back(static_cast<ucs2char>(static_cast<std::uint8_t>(text[i]) |
                                          static_cast<std::uint8_t>(text[i + 1]) << 8));
  ucs4string s;
  int code = ConvertUTF16ToUCS4(units, s);
  Check(code == UNICODE_ERR_OK || code == UNICODE_ERR_SOURCEILLEGAL || code == UNICODE_ERR_LENGTH_EXCEED);
  if (code == UNICODE_ERR_OK) {
    // Joined pairs and plain units are all encodable; UTF-8 gives them back.
    std::string bytes;
    Check(convertUCS4toUTF8(s, bytes) == UNICODE_ERR_OK);
    Check(utf8_islegal(bytes));
    ucs4string back;
    Check(ConvertUTF8ToUCS4(bytes, back) == UNICODE_ERR_OK && back == s);
  }

  // Heap copies: an exact-size buffer, so reading past the terminator is caught.
  std::vector<ucs2char> heap(units.begin(), units.end());
  heap.push_back(0);
  pucs4char wide = ucs4strnewucs2(heap.data());
  Check(ucs4strlen(wide.get()) <= units.size());
  std::vector<ucs4char> dst(maxlen + 1);
  ucs2strlcopyucs4(heap.data(), dst.data(), maxlen);
}

void HeapForms(std::string_view text, std::string_view charset)
{
  std::string z(text);
  pucs4char p = ucs4strnew(z.c_str(), charset);
  pucs4char q = ucs4strnewstr(text, charset);
  pucs4char trimmed = ucs4strtrim(q.get());
  putf8char u = utf8strnew(trimmed.get());
  std::string out;
  ucs4strpastoUTF8(p.get(), out);
  ucs4strpastoASCII(p.get(), out);
  utf8strpastoISO8859_1(z.c_str(), out);
  utf8strpastoASCII(z.c_str(), out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size == 0)
    return 0;
  std::uint8_t selector = data[0];
  std::string_view text(reinterpret_cast<const char *>(data) + 1, size - 1);
  std::string_view charset = selector % (MAX_ALIAS + 1) == MAX_ALIAS
                                 ? std::string_view("UTF-8")
                                 : aliaslist[selector % (MAX_ALIAS + 1)].aliasname;
  FixedForms(text, charset);
  Utf16Forms(text, selector);
  HeapForms(text, charset);
  return 0;
}
