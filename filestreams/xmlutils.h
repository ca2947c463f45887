// XML character classes and name routines shared by the markup readers, the
// XML writer, the document tree and the XMP reader.
//
// The classes are those of XML 1.0 (Appendix B); every test works on whole
// code points.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/unicode.h"

namespace qiv {

// One inclusive range of code points.
struct tranges {
  uint16_t lo;
  uint16_t hi;
};

constexpr int MAX_BASE_CHAR = 202;
constexpr int MAX_IDEOGRAPHICS_CHAR = 3;
constexpr int MAX_COMBINING_CHAR = 95;
constexpr int MAX_DIGIT_CHAR = 15;
constexpr int MAX_EXTENDED_CHAR = 11;

// The productions BaseChar, Ideographic, CombiningChar, Digit and Extender,
// in the order of the recommendation.
extern const std::array<tranges, MAX_BASE_CHAR> BaseChar;
extern const std::array<tranges, MAX_IDEOGRAPHICS_CHAR> Ideographics;
extern const std::array<tranges, MAX_COMBINING_CHAR> CombiningChar;
extern const std::array<tranges, MAX_DIGIT_CHAR> DigitChar;
extern const std::array<tranges, MAX_EXTENDED_CHAR> ExtenderChar;

bool isletter(ucs4char c);
bool iscombiningchar(ucs4char c);
bool isdigit(ucs4char c);
bool isextender(ucs4char c);
// U+0009, U+000A, U+000D, U+0020.
inline bool iswhitespace(ucs4char c) { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D; }

// A letter, ':' or '_'.
bool IsValidNameStart(ucs4char c);
// A letter, digit, extender or combining character, or one of "-.:_".
bool IsValidNameChar(ucs4char c);
// Null-terminated; nullptr and the empty string are valid.
bool IsValidName(const ucs4char *p);
// The empty string is valid.
bool IsValidNameString(const ucs4string &s);
bool IsValidNameView(std::u32string_view s);

// A character of XML 1.0 text: tab, line feed, carriage return, and U+0020
// to U+10FFFF less the surrogates, U+FFFE and U+FFFF.
bool IsXMLChar(uint32_t c);

// Where UTF-8 text holds something that no XML 1.0 document may carry.
struct TXMLCharFault {
  std::size_t offset = 0;  // byte offset in the text
  uint32_t code = 0;       // the code point, or with utf8 false the byte
  bool utf8 = true;        // false: a byte that starts no UTF-8 sequence
};

// The first character of text (up to its first zero byte, where the XML
// writer ends a text) that XML cannot carry: a control character other than
// tab, line feed and carriage return, U+FFFE, U+FFFF, a surrogate (in the
// three bytes a UTF-8 encoder would make of it, as a broken UTF-16 text
// gives), or a byte that is not UTF-8 (also an overlong form or a sequence
// cut short). None when text can go into an XML document as it is.
std::optional<TXMLCharFault> FindCharXMLCannotCarry(std::string_view text);

// The fault in words: "U+000B", or "the byte 0xFF".
std::string XMLCharFaultName(const TXMLCharFault &fault);

// Remove leading / trailing iswhitespace characters.
void TrimLeft(ucs4string &s);
void TrimRight(ucs4string &s);

// The part of a qualified name before its first ':', empty when there is none.
std::string getprefix(std::string_view s);
// The part after the first ':', the whole name when there is none.
std::string getlocalname(std::string_view s);

// A new heap copy of p with the five predefined references ("&lt;", "&amp;",
// "&gt;", "&quot;", "&apos;") replaced in one left-to-right scan (a
// replacement is never scanned again); nullptr for nullptr, a new empty string
// for an empty one.
pucs4char getdataucs4(const ucs4char *p);

// out := raw with its references resolved in one left-to-right scan (a
// replacement is never scanned again): the five predefined entities and the
// character references "&#233;" and "&#xE9;". A character reference that
// names no XML character is dropped; an unknown entity or a lone "&" stays.
// NUL characters, which no XML text holds, are dropped.
void ResolveReferences(std::u32string_view raw, std::u32string &out);

}  // namespace qiv
