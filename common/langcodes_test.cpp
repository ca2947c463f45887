/*
 * Checks the language list, the code check, the tag splitter and the Windows number lookup against
 * fixed cases.
 */
#include "common/langcodes.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace qiv {
namespace {

TEST(Langcodes, ListHoldsTheLanguagesWithBothNames)
{
  struct Case {
    std::string_view name_fr, name_en, code, biblio_code;
  };
  const Case cases[] = {
      {"afar", "Afar", "aa", "aar"},
      {"aceh", "Achinese", "", "ace"},
      {"français", "French", "fr", "fre"},
      {"allemand", "German", "de", "ger"},
      {"zoulou", "Zulu", "zu", "zul"},
  };
  // The list is scanned whole, so the last row with the bibliographic code is the one checked.
  for (const Case &c : cases) {
    const TLangInfo *found = nullptr;
    for (const TLangInfo &row : LangInfo)
      if (row.biblio_code == c.biblio_code)
        found = &row;
    ASSERT_NE(found, nullptr) << c.biblio_code;
    EXPECT_EQ(found->name_fr, c.name_fr);
    EXPECT_EQ(found->name_en, c.name_en);
    EXPECT_EQ(found->code, c.code);
  }
}

TEST(Langcodes, IsValidLangCode)
{
  struct Case {
    std::string_view code;
    bool valid;
  };
  // Only two-letter and bibliographic codes pass, case kept: the terminology codes "fra" and
  // "deu", upper case, lengths 0 and 4, and codes outside the list all fail.
  const Case cases[] = {
      {"fre", true}, {"fr", true},   {"ger", true},  {"de", true},   {"zul", true},  {"ace", true},
      {"fra", false}, {"deu", false}, {"FR", false}, {"Fre", false}, {"", false},   {"f", false},
      {"fren", false}, {"fr ", false}, {"zz", false}, {"qaa", false}, {"qaa-qtz", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(isvalidlangcode(c.code), c.valid) << c.code;
}

TEST(Langcodes, LangtagSplit)
{
  struct Case {
    std::string_view tag;
    bool ok;
    std::string_view primary, sub;
  };
  // A three-letter tag without a dash fails even when the code is valid; rows with false still
  // show the outputs written; the last two rows sit on the 17-character limit.
  const Case cases[] = {
      {"en-US", true, "en", "US"},
      {"EN", true, "en", ""},
      {"x", true, "x", ""},
      {"I", true, "i", ""},
      {"x-klingon", true, "x", "klingon"},
      {"i-navajo", true, "i", "navajo"},
      {"FRE-ca", true, "fre", "ca"},
      {"de-CH-1901", true, "de", "CH-1901"},
      {"en-", true, "en", ""},
      {"eng", false, "", ""},
      {"fre", false, "", ""},
      {"", false, "", ""},
      {"zz", false, "zz", ""},
      {"en-U S", false, "en", "U S"},
      {"en-US\t", false, "en", "US\t"},
      {"en-\r\n", false, "en", "\r\n"},
      {"-en", false, "", "en"},
      {"zz-US", false, "zz", "US"},
      {"fra-FR", false, "fra", "FR"},
      {"x-abcdefghijklmno", true, "x", "abcdefghijklmno"},   // 17 characters
      {"x-abcdefghijklmnop", false, "", ""},                // 18 characters
  };
  for (const Case &c : cases) {
    // Outputs start non-empty to prove each call overwrites them, even on failure.
    std::string primary = "p", sub = "s";
    EXPECT_EQ(langtag_split(c.tag, primary, sub), c.ok) << c.tag;
    EXPECT_EQ(primary, c.primary) << c.tag;
    EXPECT_EQ(sub, c.sub) << c.tag;
  }
}

// The tag's own string is passed as the primary output; the result must still come from the
// original text.
TEST(Langcodes, LangtagSplitAcceptsItsInputAsAnOutput)
{
  std::string tag = "DE-at";
  std::string sub;
  EXPECT_TRUE(langtag_split(tag, tag, sub));
  EXPECT_EQ(tag, "de");
  EXPECT_EQ(sub, "at");
}

TEST(Langcodes, MicrosoftLanguageNumbers)
{
  struct Case {
    int number;
    std::string_view code;
  };
  // 23 and 41 have no code, 26 gives the first of its two rows, and numbers outside 0 to 255 match
  // nothing.
  const Case cases[] = {
      {9, "en"},  {12, "fr"}, {62, "ms"}, {26, "hr"}, {20, "nb"}, {101, "dv"},
      {0, ""},    {41, ""},   {127, ""},  {23, ""},   {300, ""},  {-1, ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(MicrosoftLangageCodeToISOCode(c.number), c.code) << c.number;
}

}  // namespace
}  // namespace qiv
