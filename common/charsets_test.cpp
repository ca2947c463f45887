/*
 * Table-driven tests of the character-set lookup, the code-page mapping, and the MIME, URI and
 * HTTP-path splitters and checks. Each test walks an array of cases and compares every output with
 * the expected one, with the outputs first set to non-empty values so that a function which must
 * clear an output is caught when it leaves it alone. Two tests cross-check the shared tables
 * against the lookup, and three pass one string as both input and output.
 */
#include "common/charsets.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace qiv {
namespace {

// The cases cover ASCII case folding of names, known sets whose decoding class is -1, aliases from
// several slots of a record, and unknown input: a trailing space, a prefix, a longer name, a name
// past the end of the table, and non-ASCII bytes.
TEST(Charsets, GetCharEncodingByNameAndAlias)
{
  struct Case {
    std::string_view alias;
    int encoding;
    std::string_view name;
  };
  const Case cases[] = {
      // Registered names, any ASCII case.
      {"utf-8", CHAR_ENCODING_UTF8, "UTF-8"},
      {"UTF-16", CHAR_ENCODING_UTF16, "UTF-16"},
      {"utf-16le", CHAR_ENCODING_UTF16LE, "UTF-16LE"},
      {"Utf-16Be", CHAR_ENCODING_UTF16BE, "UTF-16BE"},
      {"utf-32", CHAR_ENCODING_UTF32, "UTF-32"},
      {"UTF-32BE", CHAR_ENCODING_UTF32BE, "UTF-32BE"},
      {"utf-32le", CHAR_ENCODING_UTF32LE, "UTF-32LE"},
      {"iso-8859-13", CHAR_ENCODING_BYTE, "ISO-8859-13"},
      {"ISO-8859-10", CHAR_ENCODING_BYTE, "ISO-8859-10"},
      {"ibm850", CHAR_ENCODING_BYTE, "IBM850"},
      // Known sets without a decoding class keep their name.
      {"Shift_JIS", CHAR_ENCODING_UNKNOWN, "SHIFT_JIS"},
      {"adobe-standard-encoding", CHAR_ENCODING_UNKNOWN, "ADOBE-STANDARD-ENCODING"},
      {"windows-31j", CHAR_ENCODING_UNKNOWN, "WINDOWS-31J"},
      {"ISO-8859-1-Windows-3.0-", CHAR_ENCODING_UNKNOWN, "ISO-8859-1-WINDOWS-3.0-"},
      // Aliases: first, middle and last slots of a record.
      {"latin1", CHAR_ENCODING_BYTE, "ISO-8859-1"},
      {"iso-ir-100", CHAR_ENCODING_BYTE, "ISO-8859-1"},
      {"ISO_8859-1:1987", CHAR_ENCODING_BYTE, "ISO-8859-1"},
      {"ansi_x3.4-1968", CHAR_ENCODING_BYTE, "US-ASCII"},
      {"ascii", CHAR_ENCODING_BYTE, "US-ASCII"},
      {"cspc850multiling", CHAR_ENCODING_BYTE, "IBM850"},
      {"Latin-9", CHAR_ENCODING_BYTE, "ISO-8859-15"},
      {"L10", CHAR_ENCODING_BYTE, "ISO-8859-16"},
      {"greek8", CHAR_ENCODING_BYTE, "ISO-8859-7"},
      {"none", CHAR_ENCODING_UTF8, "UTF-8"},
      // Registered aliases of the sets without a decoding class.
      {"csShiftJIS", CHAR_ENCODING_UNKNOWN, "SHIFT_JIS"},
      {"MS_Kanji", CHAR_ENCODING_UNKNOWN, "SHIFT_JIS"},
      {"cswindows1251", CHAR_ENCODING_UNKNOWN, "WINDOWS-1251"},
      {"csKOI8R", CHAR_ENCODING_UNKNOWN, "KOI8-R"},
      {"ebcdic-cp-us", CHAR_ENCODING_UNKNOWN, "IBM037"},
      {"ISO-8859-11", CHAR_ENCODING_UNKNOWN, "TIS-620"},
      {"mac", CHAR_ENCODING_UNKNOWN, "MACINTOSH"},
      // Unknown names.
      {"klingon", CHAR_ENCODING_UNKNOWN, ""},
      {"", CHAR_ENCODING_UNKNOWN, ""},
      {"ISO-8859-1 ", CHAR_ENCODING_UNKNOWN, ""},
      {"UTF", CHAR_ENCODING_UNKNOWN, ""},
      {"UTF-8X", CHAR_ENCODING_UNKNOWN, ""},
      {"ZZZ", CHAR_ENCODING_UNKNOWN, ""},
      {"\xC3\xA9", CHAR_ENCODING_UNKNOWN, ""},
  };
  for (const Case &c : cases) {
    // A non-empty start value proves that an unknown name empties _name rather than leaving it
    // unchanged.
    std::string name = "stale";
    EXPECT_EQ(GetCharEncoding(c.alias, name), c.encoding) << c.alias;
    EXPECT_EQ(name, c.name) << c.alias;
  }
}

// Only 'A' to 'Z' are folded, so '-', '_', '.' and digits stay as they are. Every one of the 242
// names must be found from its lower-case form and must give back its upper-case registered name
// and its own decoding class.
TEST(Charsets, EveryRegisteredNameIsFound)
{
  for (std::size_t i = 0; i < charencoding.size(); ++i) {
    std::string lower;
    for (char ch : charencoding[i].setname)
      lower += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
    std::string name;
    EXPECT_EQ(GetCharEncoding(lower, name), charencoding[i].encoding) << lower;
    EXPECT_EQ(name, charencoding[i].setname) << lower;
  }
}

// The alias view points into s, which is also the output, so the lookup must finish reading the
// alias before it writes the name.
TEST(Charsets, GetCharEncodingAcceptsItsOwnOutputAsInput)
{
  std::string s = "latin2";
  EXPECT_EQ(GetCharEncoding(s, s), CHAR_ENCODING_BYTE);
  EXPECT_EQ(s, "ISO-8859-2");
}

// "B" sorts before "a" because 0x42 < 0x61, so case is not folded. "\x80" sorts after "a", so
// bytes compare as unsigned values.
TEST(Charsets, CompareString)
{
  struct Case {
    std::string_view a, b;
    int result;
  };
  const Case cases[] = {
      {"", "", 0},       {"abc", "abc", 0}, {"a", "b", -1},    {"b", "a", 1},
      {"ab", "abc", -1}, {"abc", "ab", 1},  {"", "a", -1},     {"B", "a", -1},
      {"\x80", "a", 1},  {"a\x80", "a\x7F", 1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(CompareString(c.a, c.b), c.result) << c.a << " / " << c.b;
}

// The last six cases, including -1 and 70000, expect the empty string.
TEST(Charsets, MicrosoftCodePageToMIMECharset)
{
  struct Case {
    int cp;
    std::string_view name;
  };
  const Case cases[] = {
      {0, "ISO-8859-1"},     {37, "EBCDIC-US"},      {500, "IBM01148"},   {858, "IBM00858"},
      {866, "IBM866"},       {1147, "IBM01147"},     {1200, "UTF-16LE"},  {1252, "WINDOWS-1252"},
      {20127, "US-ASCII"},   {28591, "ISO-8859-1"},  {28599, "ISO-8859-9"}, {28605, "ISO-8859-15"},
      {38598, "ISO-8859-8"}, {65001, "UTF-8"},       {874, ""},           {1361, ""},
      {57011, ""},           {1, ""},                {70000, ""},         {-1, ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(MicrosoftCodePageToMIMECharset(c.cp), c.name) << c.cp;
}

// Rows whose alias is nullptr are skipped. Every other alias must come back unchanged as a
// registered name, so the code-page table has to spell its names exactly as the charset table
// does.
TEST(Charsets, EveryCodePageNameIsARegisteredSet)
{
  for (const TCodePageInfo &row : mscodepageinfo) {
    if (!row.alias)
      continue;
    std::string name;
    GetCharEncoding(row.alias, name);
    EXPECT_EQ(name, row.alias) << row.value;
  }
}

// A lone "/" passes because an empty type or subtype is accepted, and bytes above 0x7F pass as
// well. A second '/', whitespace, NUL (length 10 is given explicitly so the view keeps it), DEL
// and each MIME special fail.
TEST(Charsets, MimeContentType)
{
  struct Case {
    std::string_view type;
    bool valid;
  };
  const Case cases[] = {
      {"image/jpeg", true},
      {"application/vnd.ms-excel", true},
      {"text/x-c++", true},
      {"/", true},
      {"text/", true},
      {"/plain", true},
      {"text/caf\xC3\xA9", true},
      {"imagejpeg", false},
      {"", false},
      {"image/jpeg; q=1", false},
      {"text/a,b", false},
      {"text/plain/x", false},
      {"te xt/plain", false},
      {"text/plain\t", false},
      {std::string_view("text/pl\0in", 10), false},
      {"text/\x7F", false},
      {"multipart/mixed;boundary", false},
      {"a(b)/c", false},
      {"a/b@c", false},
      {"a/[b]", false},
      {"a\\b/c", false},
      {"\"a\"/b", false},
      {"a/b?", false},
      {"a<b>/c", false},
      {"a/b=c", false},
      {"a:b/c", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(mime_isvalidcontenttype(c.type), c.valid) << c.type;
}

// The empty scheme is valid. '_', space, non-ASCII bytes, ':' and '/' are each rejected.
TEST(Charsets, UriSchemeCheck)
{
  struct Case {
    std::string_view scheme;
    bool valid;
  };
  const Case cases[] = {
      {"", true},   {"http", true},  {"HTTP", true},  {"svn+ssh", true}, {"x-y.z9", true},
      {"a_b", false}, {"a b", false}, {"h\xC3\xA9", false}, {"a:b", false}, {"a/b", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(uri_isvalidscheme(c.scheme), c.valid) << c.scheme;
}

// The cases show the rules of the split. The scheme is lower-cased, but the authority keeps its
// case. Spaces around the path and the query are trimmed. The query is everything after the first
// '?'. An invalid scheme ("a_b") answers false but still fills the outputs. When there is no
// scheme, or the part before the first ':' is empty, all four outputs are emptied.
TEST(Charsets, UriSplit)
{
  struct Case {
    std::string_view url;
    bool result;
    std::string_view scheme, authority, path, query;
  };
  const Case cases[] = {
      {"Abc://srv:80/a/b.xml?x=1", true, "abc", "srv:80", "/a/b.xml", "x=1"},
      {"urn:isbn:123", true, "urn", "", "isbn:123", ""},
      {"a_b://x", false, "a_b", "x", "", ""},
      {"http://host", true, "http", "host", "", ""},
      {"http://host?q= 1 ", true, "http", "host", "", "q= 1"},
      {"http://host/?", true, "http", "host", "/", ""},
      {"file:///etc/hosts", true, "file", "", "/etc/hosts", ""},
      {"file:/etc/ hosts ?a?b", true, "file", "", "/etc/ hosts", "a?b"},
      {"HTTPS://Example.org/A", true, "https", "Example.org", "/A", ""},
      {"news: comp.lang ", true, "news", "", "comp.lang", ""},
      // An opaque part with a query keeps both.
      {"mailto:a@b.org?subject=Hi", true, "mailto", "", "a@b.org", "subject=Hi"},
      {"x:", true, "x", "", "", ""},
      // No scheme.
      {"no scheme here", false, "", "", "", ""},
      {":abc", false, "", "", "", ""},
      {":a:b", false, "", "", "", ""},
      {"", false, "", "", "", ""},
  };
  for (const Case &c : cases) {
    // These start values prove that every output is overwritten, including the outputs that end
    // empty.
    std::string scheme = "s", authority = "a", path = "p", query = "q";
    EXPECT_EQ(uri_split(c.url, scheme, authority, path, query), c.result) << c.url;
    EXPECT_EQ(scheme, c.scheme) << c.url;
    EXPECT_EQ(authority, c.authority) << c.url;
    EXPECT_EQ(path, c.path) << c.url;
    EXPECT_EQ(query, c.query) << c.url;
  }
}

// s is the url and also the path output. The scheme, authority and query must still come from the
// original text.
TEST(Charsets, UriSplitAcceptsItsInputAsAnOutput)
{
  std::string s = "http://h/p?q";
  std::string scheme, authority, query;
  EXPECT_TRUE(uri_split(s, scheme, authority, s, query));
  EXPECT_EQ(s, "/p");
  EXPECT_EQ(query, "q");
}

// A path ending in '/' keeps the whole path as dir and leaves the name empty. A single segment
// ("/b.xml" or "b.xml") gives an empty dir, while "/" stays "/". Surrounding spaces and CR LF are
// trimmed before the split.
TEST(Charsets, HttpPathSplit)
{
  struct Case {
    std::string_view path;
    std::string_view dir, name;
  };
  const Case cases[] = {
      {"/a/b.xml", "/a", "b.xml"},
      {"/a/", "/a/", ""},
      {" /a/b/c.zip\r\n", "/a/b", "c.zip"},
      {"/b.xml", "", "b.xml"},
      {"/", "/", ""},
      {"", "", ""},
      {"b.xml", "", "b.xml"},
  };
  for (const Case &c : cases) {
    std::string dir = "d", name = "n";
    EXPECT_TRUE(http_pathsplit(c.path, dir, name));
    EXPECT_EQ(dir, c.dir) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
  }
  // Splitting in place: dir is also the input, yet the name is still taken from the original
  // "/x/y".
  std::string same = "/x/y";
  std::string name;
  http_pathsplit(same, same, name);
  EXPECT_EQ(same, "/x");
  EXPECT_EQ(name, "y");
}

}  // namespace
}  // namespace qiv
