// General string routines: case mapping, trimming and quoting, number texts,
// digit parsers, backslash escapes, the one-directive formatter of the
// signature database, and byte-order swaps.
//
// Ordinary strings are byte strings (std::string); no routine here looks at a
// locale or at characters beyond ASCII.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/shortstring.h"

namespace qiv {

// The 16 upper-case hexadecimal digits.
inline constexpr std::string_view HexTbl = "0123456789ABCDEF";

// ASCII a-z made A-Z (UpString) or A-Z made a-z (LowString); other bytes unchanged.
std::string UpString(std::string_view s);
std::string LowString(std::string_view s);

// Remove tab, line feed, carriage return and space (nothing else) from both
// ends, the start or the end.
std::string Trim(std::string_view S);
std::string TrimLeft(std::string_view S);
std::string TrimRight(std::string_view S);

// Drops every byte below 32, then trims.
std::string CleanString(std::string_view s);

// Trims, then wraps the result in double quotes when it contains a space.
std::string AddDoubleQuotes(std::string_view s);

// Removes one double quote at the end, then one at the start, where present.
std::string RemoveDoubleQuotes(std::string_view s);

// The part of s before its first 0 byte (all of s when there is none).
std::string RemoveUpToNull(std::string_view s);

// s without any 0 byte.
std::string removenulls(std::string_view s);

// The name up to (not including) its last '.' after the last '\', '/' or ':',
// then Extension (which carries its own dot). A dot that starts the base name
// belongs to the name (".bashrc" has no extension); a name without an
// extension is kept whole.
std::string ChangeFileExt(std::string_view FileName, std::string_view Extension);

// The low cnt hexadecimal digits of val, upper case, most significant first,
// zero-padded ("" for cnt <= 0).
std::string hexstr(std::uint64_t val, int cnt);

// Prefixes '0' until the length reaches newlength.
std::string fillwithzero(std::string_view s, int newlength);

// Signed decimal text of val, then fillwithzero to cnt (-5 with width 4 is "00-5").
std::string decstr(std::int64_t val, int cnt);

// Unsigned decimal text of l, zero-padded to cnt.
std::string decstrunsigned(std::uint32_t l, int cnt);

// A heap length-prefixed string; null stands for nil.
using PShortString = std::unique_ptr<shortstring<255>>;

// New heap copy of s (first 255 bytes kept); an empty s gives a copy of the
// empty string, not nil.
PShortString stringdup(std::string_view s);

// Frees the heap copy and leaves p nil; a nil p is allowed.
void stringdispose(PShortString &p);

// Reverse the byte order of a 32-bit or 16-bit value in place.
void SwapLong(std::uint32_t &l);
void SwapWord(std::uint16_t &w);

// -1, 0 or 1 by the first differing byte (unsigned) within len bytes; 0 for
// len 0 or the same buffer.
int CompareByte(const void *buf1, const void *buf2, std::size_t len);

// Digit parsers. Each sets code to 0 and reads every character of S as a digit
// of its base: decimal '0'-'9', octal '0'-'7', hexadecimal '0'-'9', 'A'-'F',
// 'a'-'f'. Any other character (a sign, a blank, a prefix such as "0x") gives 0
// with code -1. The empty string gives 0 with code 0.
//
// A number too large for the result also gives 0 with code -1. The limit is
// the result's range for the decimal parsers (4294967295 for
// ValUnsignedDecimal, 2147483647 for ValDecimal); octal and hexadecimal texts
// describe bits, so they take any 32-bit pattern ("FFFFFFFF" is -1) and fail
// beyond 32 bits. Leading zeros never overflow.
std::uint32_t ValUnsignedDecimal(std::string_view S, int &code);
std::int32_t ValDecimal(std::string_view S, int &code);
std::int32_t ValOctal(std::string_view S, int &code);
std::int32_t ValHexadecimal(std::string_view S, int &code);

// The text with backslash escapes resolved; the output keeps its first 255
// characters. code is 0, or -1 after an unrecognised escape or a numeric
// escape whose digits were not valid (the last numeric escape decides unless a
// later unrecognised escape set -1). A backslash at the very end is copied; a
// "\x" at the very end, with no digit left, gives byte 0 with code -1.
shortstring<255> EscapeToPascal(std::string_view s, int &code);

// The value that Printf formats: an integer of width 1, 2 or 4 bytes, or a
// length-prefixed string.
class TPrintfValue {
public:
  // The low Size bytes of value, Size being 1 (unsigned byte), 2 (unsigned
  // 16-bit) or 4 (signed 32-bit). Any other Size gives a value without bytes:
  // 0 under "%d", the empty text under "%s".
  static TPrintfValue Number(std::uint32_t value, int Size);
  static TPrintfValue String(std::string_view s);

  bool IsString() const { return isString_; }
  int Size() const { return size_; }  // 1, 2, 4, or 0 for a string or a value without bytes
  std::int64_t Integer() const;       // "%d" reading; 0 for a string

  // The value as text, cut at its first 0 byte. A number gives its bytes in
  // memory order (least significant first) up to its width, so "%s" of a
  // number never reads past the number.
  std::string Text() const;

private:
  bool isString_ = false;
  int size_ = 0;
  std::uint32_t bits_ = 0;
  shortstring<255> text_;
};

// Formats value into pattern s at the first directive of the first kind found,
// kinds being tried in the order "%d", "%s", "%.", "%bh", "%bl":
// - "%d": the value in decimal;
// - "%s": the value as text;
// - "%.Ns" (N one digit) or "%.NNs" (two characters read as a decimal count):
//   the first N characters of the text; a count that is not a number gives the
//   empty text; a "%." that fits neither form makes the whole result empty;
// - "%bh", "%bl": the high or low four bits of a one-byte value in decimal
//   (0 for any other value).
// A pattern without a directive is returned unchanged.
std::string Printf(std::string_view s, const TPrintfValue &value);

}  // namespace qiv
