// Text values that drivers take from files: decoded from the file's own
// character set into UTF-8 and capped, whatever the file claims about their
// length, so that one field can never hold more than DRIVER_MAX_TEXT bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/unicode.h"
#include "common/unicodedata.h"

namespace qiv {

// Most UTF-8 bytes a driver keeps of one text value read from a file.
inline constexpr std::size_t DRIVER_MAX_TEXT = 65536;

// A UTF-8 value built one code point at a time. A code point that would take
// the text past its cap is refused whole, so the text always ends on a
// character boundary; once one was refused the value is full and takes no
// more.
class TTextValue {
public:
  explicit TTextValue(std::size_t cap = DRIVER_MAX_TEXT) : cap_(cap) {}

  // Appends c; a zero is dropped, a surrogate or a value beyond Unicode
  // becomes U+FFFD. False once the value is full.
  bool Append(ucs4char c);
  bool Full() const { return full_; }
  const std::string &Text() const { return text_; }

private:
  std::size_t cap_;
  bool full_ = false;
  std::string text_;
};

// The value of the hexadecimal digit c (either case), -1 for any other byte.
int HexDigitValue(int c);

// The table of a registered 8-bit character set ("windows-1252", "cp850",
// ISO-8859-1, ...; case ignored), or nil when there is none.
const charsettable *FindCharsetTable(std::string_view name);

// Appends the code point of byte b in table to value; a byte the set does not
// map is dropped.
void AppendCharsetByte(TTextValue &value, const charsettable &table, unsigned char b);

// bytes in the 8-bit set table as UTF-8, capped at DRIVER_MAX_TEXT.
std::string CharsetToUTF8(std::string_view bytes, const charsettable &table);

// Big-endian UTF-16 code units as UTF-8, capped at DRIVER_MAX_TEXT. Pairs of
// surrogates are joined; a lone surrogate becomes U+FFFD; an odd last byte is
// dropped.
std::string UTF16BEToUTF8(std::string_view bytes);

// UTF-8 text from a file made sound and capped at DRIVER_MAX_TEXT: a byte
// that does not start a complete, shortest-form sequence of a Unicode scalar
// value becomes U+FFFD.
std::string CheckedUTF8(std::string_view bytes);

}  // namespace qiv
