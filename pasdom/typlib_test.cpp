#include "pasdom/typlib.h"

#include <gtest/gtest.h>

#include "filestreams/blkutils.h"

namespace qiv {
namespace {

struct NameCase {
  const char *text;
  bool name;     // NameFromString accepts it
  bool ncname;   // NCNameFromString accepts it
  const char *qname;  // what QNameFromString answers; nullptr when it refuses
};

TEST(Typlib, NameChecks)
{
  const NameCase cases[] = {
      {"abc", true, true, "abc"},
      {"_a-b.c9\xB7", true, true, "_a-b.c9\xB7"},
      {"caf\xE9", true, true, "caf\xE9"},          // ISO-8859-1 letter
      {"\xC0\xD6\xD8\xF6\xF8\xFF", true, true, "\xC0\xD6\xD8\xF6\xF8\xFF"},
      {"a\xD7", false, false, nullptr},             // multiplication sign
      {"a\xF7", false, false, nullptr},             // division sign
      {"1abc", false, false, nullptr},
      {"-a", false, false, nullptr},
      {"", false, false, nullptr},
      {"a b", false, false, nullptr},
      {"p:loc", true, false, "p:loc"},
      {":loc", true, false, "loc"},                 // empty prefix: the local part alone
      {"a:b:c", true, false, nullptr},
      {"p:", true, false, nullptr},
      {"1p:loc", false, false, nullptr},
      {"p:1loc", true, false, nullptr},
      {":", true, false, nullptr},
  };
  for (const NameCase &c : cases) {
    SCOPED_TRACE(c.text);
    int code = 99;
    EXPECT_EQ(NameFromString(c.text, code), c.name ? c.text : "");
    EXPECT_EQ(code, c.name ? CODE_OK : CODE_INVALID);
    EXPECT_EQ(NCNameFromString(c.text, code), c.ncname ? c.text : "");
    EXPECT_EQ(code, c.ncname ? CODE_OK : CODE_INVALID);
    EXPECT_EQ(QNameFromString(c.text, code), c.qname ? c.qname : "");
    EXPECT_EQ(code, c.qname ? CODE_OK : CODE_INVALID);
  }
}

// UTF-8 names: the same rules up to U+00FF, the name characters of XML
// beyond it.
TEST(Typlib, UTF8NameChecks)
{
  struct Case {
    const char *text;
    bool name;
    const char *qname;
  };
  const Case cases[] = {
      {"abc", true, "abc"},
      {"caf\xC3\xA9", true, "caf\xC3\xA9"},
      {"\xC5\x81\xC3\xB3" "d\xC5\xBA", true, "\xC5\x81\xC3\xB3" "d\xC5\xBA"},   // beyond ISO-8859-1
      {"p:\xE6\x97\xA5\xE6\x9C\xAC", true, "p:\xE6\x97\xA5\xE6\x9C\xAC"},  // ideographs
      {":\xC3\xA9", true, "\xC3\xA9"},
      {"a\xC3\x97", false, nullptr},    // multiplication sign
      {"\xCC\x81" "a", false, nullptr},    // a combining mark cannot start
      {"a\xCC\x81", true, "a\xCC\x81"},  // but may follow
      {"caf\xE9", false, nullptr},       // ISO-8859-1, not UTF-8
      {"a\xC3", false, nullptr},         // cut sequence
      {"", false, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    int code = 99;
    EXPECT_EQ(NameFromUTF8(c.text, code), c.name ? c.text : "");
    EXPECT_EQ(code, c.name ? CODE_OK : CODE_INVALID);
    EXPECT_EQ(QNameFromUTF8(c.text, code), c.qname ? c.qname : "");
    EXPECT_EQ(code, c.qname ? CODE_OK : CODE_INVALID);
  }
}

}  // namespace
}  // namespace qiv
