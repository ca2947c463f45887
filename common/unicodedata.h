// Character properties and the 8-bit character sets the library converts.
//
// The case and base-character tables hold the Unicode 5.0 character data; they
// are generated (tools/gen_unicodedata.py, tools/gen_codepages.py) and only
// looked up here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/unicode.h"

namespace qiv {

// Simple upper-case mapping of one code point.
struct TCaseMapping {
  ucs4char lower;
  ucs4char upper;
};

// A code point and the first code point of its decomposition.
struct TCanonicalMapping {
  ucs4char CodePoint;
  ucs4char BaseChar;
};

// An inclusive range of white-space code points.
struct TWhiteSpaceRange {
  std::uint16_t from;
  std::uint16_t to;
};

constexpr std::size_t MAX_CASETABLE = 931;
// The pairs whose lower code point lies in the Basic Multilingual Plane come first.
constexpr std::size_t MAX_UCS2_CASETABLE = 891;
constexpr std::size_t MAX_CANONICAL_MAPPINGS = 3985;

// Sorted by lower.
extern const std::array<TCaseMapping, MAX_CASETABLE> CaseTable;
// Sorted by CodePoint.
extern const std::array<TCanonicalMapping, MAX_CANONICAL_MAPPINGS> CanonicalMappings;
// Ascending, disjoint.
extern const std::array<TWhiteSpaceRange, 12> WhiteSpace;

// Marks a byte that has no mapping in an 8-bit character set.
constexpr std::uint16_t UNKNOWN_CODEPOINT = 0xE000;

// Code point of each byte of an 8-bit character set.
using charsettable = std::array<std::uint16_t, 256>;

extern const charsettable ISO8859_1_Table;
extern const charsettable ISO8859_2_Table;
extern const charsettable ISO8859_5_Table;
extern const charsettable ISO8859_16_Table;
extern const charsettable Windows1252_Table;
extern const charsettable CP437_Table;
extern const charsettable CP850_Table;
extern const charsettable MacRoman_Table;
extern const charsettable ASCII_Table;
extern const charsettable AtariST_Table;

// A name of an 8-bit character set, in upper case, and its table.
struct TCharsetAlias {
  std::string_view aliasname;
  const charsettable *table;
};

constexpr std::size_t MAX_ALIAS = 26;
extern const std::array<TCharsetAlias, MAX_ALIAS> aliaslist;

// Simple upper case of c, or c itself when it has none.
ucs4char ucs4_upcase(ucs4char c);
// The same for a 16-bit unit, over the Basic Multilingual Plane pairs.
ucs2char ucs2_upcase(ucs2char c);
// dest := src with each code point that has a base character replaced by it (one level deep).
void ucs4_removeaccents(ucs4string &dest, const ucs4string &src);
bool ucs4_iswhitespace(ucs4char c);

}  // namespace qiv
