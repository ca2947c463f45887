// Unicode string forms and the conversions between them.
//
// Text inside the library is UTF-8 (std::string); readers decode into UCS-4
// and writers encode from it. ucs4string is a value of fixed capacity (2048
// code points) used by the markup readers; heap strings are null-terminated
// arrays owned through unique_ptr, where a null pointer is the empty value.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/strings.h"
#include "common/system.h"

namespace qiv {

using ucs4char = char32_t;
using ucs2char = char16_t;

constexpr std::size_t MAX_STRING_LENGTH = 2048;
constexpr std::size_t MAX_UCS4_CHARS = 8191;
constexpr std::size_t MAX_UCS2_CHARS = 16382;

constexpr ucs4char UNI_REPLACEMENT_CHAR = 0xFFFD;
constexpr ucs4char UNI_MAX_BMP = 0xFFFF;
constexpr ucs4char UNI_MAX_UTF16 = 0x10FFFF;
constexpr ucs4char UNI_SUR_HIGH_START = 0xD800;
constexpr ucs4char UNI_SUR_HIGH_END = 0xDBFF;
constexpr ucs4char UNI_SUR_LOW_START = 0xDC00;
constexpr ucs4char UNI_SUR_LOW_END = 0xDFFF;

constexpr int UNICODE_ERR_OK = 0;
constexpr int UNICODE_ERR_SOURCEILLEGAL = -1;
constexpr int UNICODE_ERR_LENGTH_EXCEED = -2;
constexpr int UNICODE_ERR_INCOMPLETE_CONVERSION = -3;
constexpr int UNICODE_ERR_NOTFOUND = -4;

// Up to MAX_STRING_LENGTH code points. Element 0 is the length, elements 1 to
// length the code points; elements past the length keep what was last stored.
class ucs4string {
public:
  static constexpr std::size_t capacity = MAX_STRING_LENGTH;

  ucs4string() = default;
  // The first `capacity` code points of s.
  explicit ucs4string(std::u32string_view s)
  {
    setlength(s.size());
    std::copy_n(s.begin(), length(), data_.begin() + 1);
  }

  std::size_t length() const { return data_[0]; }
  // Length := min(l, capacity).
  void setlength(std::size_t l) { data_[0] = static_cast<ucs4char>(std::min(l, capacity)); }
  bool full() const { return length() == capacity; }
  // Appends c; false (and nothing stored) when the string is full.
  bool append(ucs4char c)
  {
    if (full())
      return false;
    data_[length() + 1] = c;
    ++data_[0];
    return true;
  }

  // Element i, 0 <= i <= capacity (element 0 is the length).
  ucs4char operator[](std::size_t i) const
  {
    Assert(i <= capacity, __FILE__, __LINE__);
    return data_[i];
  }
  // Stores code point i, 1 <= i <= capacity, without changing the length.
  void set(std::size_t i, ucs4char c)
  {
    Assert(i >= 1 && i <= capacity, __FILE__, __LINE__);
    data_[i] = c;
  }

  const ucs4char *begin() const { return data_.data() + 1; }
  const ucs4char *end() const { return begin() + length(); }
  std::u32string_view view() const { return {begin(), length()}; }

  friend bool operator==(const ucs4string &a, const ucs4string &b) { return a.view() == b.view(); }

private:
  std::array<ucs4char, capacity + 1> data_{};
};

// UTF-16 and UCS-2 strings; UTF-8 strings hold bytes.
using utf16string = std::u16string;
using ucs2string = std::u16string;
using utf8string = std::string;

// Owned null-terminated heap strings; a null pointer is the empty value ("nil").
using pucs4char = std::unique_ptr<ucs4char[]>;
using pucs2char = std::unique_ptr<ucs2char[]>;
using putf8char = HeapStr;  // UTF-8 bytes
using pansichar = HeapStr;  // ASCII or ANSI bytes

// --- Conversions between fixed-capacity strings and texts ---

// Decodes src (null bytes removed) in character set srctype ("UTF-8" or a name of aliaslist).
int ConvertToUCS4(std::string_view src, ucs4string &dest, std::string_view srctype);
// Encodes src in character set desttype; characters the set lacks become "\u" escapes.
int ConvertFromUCS4(const ucs4string &src, std::string &dest, std::string_view desttype);
// A sequence that the end of the text cuts short decodes as U+FFFD.
int ConvertUTF8ToUCS4(std::string_view src, ucs4string &dest);
// Surrogate pairs are joined; a lone surrogate gives -1 and an empty dest.
int ConvertUTF16ToUCS4(std::u16string_view src, ucs4string &dest);
// Encodes as UTF-8; on -1 outstr is empty.
int convertUCS4toUTF8(const ucs4string &src, std::string &outstr);
int convertUCS4toUTF8(ucs4char src, std::string &outstr);
void ucs4_converttoutf8(const ucs4string &src, utf8string &dest);
// The same for code points held anywhere, without copying them first.
utf8string ucs4_viewtoutf8(std::u32string_view src);
// s without the white space (ucs4_iswhitespace) at either end.
std::u32string_view ucs4_trimview(std::u32string_view s);
void ucs4_converttoiso8859_1(const ucs4string &src, std::string &dest);

// --- UCS-4 string operations (1-based indexes) ---

std::size_t ucs4_length(const ucs4string &s);
void ucs4_setlength(ucs4string &s, std::size_t l);
void ucs4_copy(ucs4string &out, const ucs4string &s, int index, int count);
void ucs4_delete(ucs4string &s, int index, int count);
void ucs4_concat(ucs4string &dst, const ucs4string &s1, const ucs4string &s2);
void ucs4_concat(ucs4string &dst, const ucs4string &s1, ucs4char s2);
void ucs4_concatascii(ucs4string &dst, const ucs4string &s1, std::string_view s2);
std::size_t ucs4_pos(const ucs4string &substr, const ucs4string &s);
std::size_t ucs4_posascii(std::string_view substr, const ucs4string &s);
bool ucs4_equal(const ucs4string &s1, const ucs4string &s2);
bool ucs4_equalascii(const ucs4string &s1, std::string_view s2);
void ucs4_trim(ucs4string &s);
void ucs4_trimleft(ucs4string &s);
void ucs4_trimright(ucs4string &s);
void ucs4removenulls(ucs4string &s);
std::size_t utf16_length(const utf16string &s);
void utf16_setlength(utf16string &s, std::size_t l);
std::size_t utf8_length(const utf8string &s);
void utf8_setlength(utf8string &s, std::size_t l);

// --- Single characters ---

bool ucs4_isvalid(ucs4char c);
// Bytes of the UTF-8 sequence that lead byte c starts (1 to 6).
int utf8_sizeencoding(std::uint8_t c);
// Bytes of the UTF-16 sequence that unit c starts (2 or 4).
int utf16_sizeencoding(ucs2char c);
bool utf8_islegal(std::string_view s);

// --- Heap strings (null pointers are nil) ---

std::size_t ucs4strlen(const ucs4char *p);
pucs4char ucs4strnew(const char *str, std::string_view srctype);
pucs4char ucs4strnewstr(std::string_view str, std::string_view srctype);
// Surrogate pairs are joined; a lone surrogate is kept as its own code point.
pucs4char ucs4strnewucs2(const ucs2char *src);
pucs4char ucs4strnewucs4(const ucs4char *p);
// dest must hold source's length + 1 code points.
ucs4char *ucs4strpcopy(ucs4char *dest, const ucs4string &source);
pucs4char ucs4strtrim(const ucs4char *p);
void ucs4strpastoUTF8(const ucs4char *p, std::string &dest);
void ucs4strpastoASCII(const ucs4char *p, std::string &dest);
void ucs4strdispose(pucs4char &p);

putf8char utf8strnew(const ucs4char *src);
putf8char utf8strnewutf8(const char *src);
putf8char utf8strnewstr(const utf8string &str);
utf8string utf8strpas(const char *src);
std::size_t utf8strlen(const char *src);
void utf8strdispose(putf8char &src);
void utf8strpastoISO8859_1(const char *src, std::string &dest);
void utf8strpastoASCII(const char *src, std::string &dest);

pansichar asciistrnew(const char *src);
std::string asciistrpas(const char *src);
pansichar ansistrnewstr(std::string_view str);
std::string ansistrpas(const char *src);
void ansistrdispose(pansichar &src);

pucs2char ucs2strnew(const ucs4char *src);
// As ucs4strnewucs2 over at most maxlen units, into dst (maxlen + 1 code
// points); a pair that maxlen would split is left out.
ucs4char *ucs2strlcopyucs4(const ucs2char *src, ucs4char *dst, std::size_t maxlen);
std::size_t ucs2strlen(const ucs2char *p);
void ucs2strdispose(pucs2char &p);

}  // namespace qiv
