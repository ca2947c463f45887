// Language codes: the ISO 639-2 language list, the Windows primary language
// numbers, and the check and splitter of language tags.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qiv {

// One language of the ISO 639-2 list. Codes are lower case; code is empty for
// languages without a two-letter code.
struct TLangInfo {
  std::string_view name_fr;      // French name, at most 64 characters
  std::string_view name_en;      // English name, at most 64 characters
  std::string_view code;         // ISO 639-1 two-letter code
  std::string_view biblio_code;  // ISO 639-2 bibliographic three-letter code
};

constexpr int MAX_ENTRIES = 487;
extern const std::array<TLangInfo, MAX_ENTRIES> LangInfo;

// Windows primary language number and its two-letter code (possibly empty).
struct TMSLanguageCode {
  std::uint8_t code;
  std::string_view id;
};

constexpr int MAX_MSLANGCODES = 77;
extern const std::array<TMSLanguageCode, MAX_MSLANGCODES> mslanguagecodes;

constexpr int LANGTAG_MAX_LENGTH = 17;
constexpr std::string_view PRIMARY_TAG_PRIVATE = "x";
constexpr std::string_view PRIMARY_TAG_RESERVED = "i";

// The two-letter code of the first row for langcode; empty when there is none.
std::string MicrosoftLangageCodeToISOCode(int langcode);

// True when s (1 to 3 characters) is exactly, case included, the two-letter or
// the bibliographic code of a listed language.
bool isvalidlangcode(std::string_view s);

// Splits a language tag at its first '-' into the lower-cased primary tag and
// the subtags (case kept), and tells whether the tag is acceptable.
bool langtag_split(std::string_view s, std::string &primary, std::string &sub);

}  // namespace qiv
