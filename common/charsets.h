// Character-set names, Windows code pages, and the checks and splitters of
// MIME content types, URIs and HTTP paths.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qiv {

constexpr int CHARSET_RECORDS = 242;
constexpr int CHARSET_LENGTH_NAME = 24;
constexpr int CHARSET_MAX_ALIASES = 10;
constexpr int CHARSET_LENGTH_ALIAS = 16;

// Decoding classes of the character sets.
constexpr int CHAR_ENCODING_UNKNOWN = -1;
constexpr int CHAR_ENCODING_UTF8 = 0;
constexpr int CHAR_ENCODING_UTF32BE = 1;
constexpr int CHAR_ENCODING_UTF32LE = 2;
constexpr int CHAR_ENCODING_UTF16LE = 3;
constexpr int CHAR_ENCODING_UTF16BE = 4;
constexpr int CHAR_ENCODING_BYTE = 5;  // an 8-bit set
constexpr int CHAR_ENCODING_UTF16 = 6;
constexpr int CHAR_ENCODING_UTF32 = 7;

// A registered character set with its aliases, all upper case. Unused alias
// slots are empty and follow the filled ones.
struct TCharSet {
  std::string_view setname;
  std::uint16_t value;
  std::array<std::string_view, CHARSET_MAX_ALIASES> aliases;
};

struct TCharEncoding {
  std::string_view setname;
  std::int16_t encoding;
};

// Both tables hold the same names in the same order, sorted in byte order.
extern const std::array<TCharSet, CHARSET_RECORDS> &charsets;
extern const std::array<TCharEncoding, CHARSET_RECORDS> &charencoding;

// A Windows code page and its MIME character-set name (nullptr for none).
struct TCodePageInfo {
  std::uint16_t value;
  const char *alias;
};

constexpr int MAX_CODEPAGES = 151;
extern const std::array<TCodePageInfo, MAX_CODEPAGES> &mscodepageinfo;

// -1, 0 or 1: byte-wise comparison over the shorter length, then the shorter first.
int CompareString(std::string_view s1, std::string_view s2);

// The decoding class of a character-set name or alias (ASCII case ignored).
// _name receives the registered name, or stays empty when the name is
// unknown; a known set without a decoding class answers -1 with _name set.
int GetCharEncoding(std::string_view alias, std::string &_name);

// The MIME character-set name of a Windows code page; empty when it has none.
std::string MicrosoftCodePageToMIMECharset(int cp);

// True when s holds a '/' and neither the type before it nor the subtype after
// it contains a MIME special character.
bool mime_isvalidcontenttype(std::string_view s);

// True when s holds only letters, digits, '+', '-' and '.'; the empty string passes.
bool uri_isvalidscheme(std::string_view s);

// Splits a URI into its lower-cased scheme, authority, path and query; true
// when a scheme is present and valid.
bool uri_split(std::string_view url, std::string &scheme, std::string &authority, std::string &path,
               std::string &query);

// Splits an HTTP path into its folder and its last segment. Always true.
bool http_pathsplit(std::string_view path, std::string &dir, std::string &name);

}  // namespace qiv
