/*
 * Checks the SGML helpers: splitting a document type declaration, splitting attributes and quoted
 * values, and resolving named and numeric references through SGMLMappings. Outputs start as "old",
 * so any result left uncleared would show.
 */
#include "filestreams/sgml.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace qiv;

std::u32string Resolve(std::u32string_view in)
{
  ucs4string out;
  SGMLEntitiesToUCS4String(ucs4string(in), out);
  return std::u32string(out.view());
}

TEST(SgmlDtd, DeclarationForms)
{
  struct Case {
    std::string in;
    int status;
    std::string top, availability, fpi;
  };
  // A declaration spelled in another case is upper-cased whole and reported as malformed, so its
  // words come back in capitals. Text that does not start with the keyword, even after one blank,
  // is no declaration. Only the text up to the first ">" is read, and an unquoted or unclosed
  // identifier gives an empty fpi.
  const Case cases[] = {
      {"<!DOCTYPE html>", SGML_STATUS_OK, "html", "", ""},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">",
       SGML_STATUS_OK, "html", "PUBLIC", "-//W3C//DTD HTML 4.01//EN"},
      {"<!doctype html>", SGML_STATUS_MALFORMED, "HTML", "", ""},
      {"<!DocType html public \"-//w3c//dtd html 4.01//en\">", SGML_STATUS_MALFORMED, "HTML", "PUBLIC",
       "-//W3C//DTD HTML 4.01//EN"},
      // A system identifier in the place of the public one.
      {"<!DOCTYPE note SYSTEM \"note.dtd\">", SGML_STATUS_OK, "note", "SYSTEM", "note.dtd"},
      // Line breaks separate words like blanks and tabs.
      {"<!DOCTYPE\thtml\r\n  PUBLIC\n\"-//IETF//DTD HTML//EN\">", SGML_STATUS_OK, "html", "PUBLIC",
       "-//IETF//DTD HTML//EN"},
      {"<!DOCTYPE html PUBLIC \"unclosed>", SGML_STATUS_OK, "html", "PUBLIC", ""},
      {"<!DOCTYPE html PUBLIC unquoted>", SGML_STATUS_OK, "html", "PUBLIC", ""},
      {"<!DOCTYPE html PUBLIC>", SGML_STATUS_OK, "html", "PUBLIC", ""},
      // Only the text up to the first ">" is read.
      {"<!DOCTYPE a> <!DOCTYPE b PUBLIC \"x\">", SGML_STATUS_OK, "a", "", ""},
      {"<!DOCTYPE html", SGML_STATUS_OK, "", "", ""},
      {"<!DOCTYPE>", SGML_STATUS_OK, "", "", ""},
      {"<!DOCTYPE   >", SGML_STATUS_OK, "", "", ""},
      {"<!DOCTYPE", SGML_STATUS_OK, "", "", ""},
      {"", SGML_STATUS_NO_DTD, "", "", ""},
      {"<html>", SGML_STATUS_NO_DTD, "", "", ""},
      {" <!DOCTYPE html>", SGML_STATUS_NO_DTD, "", "", ""},
      {"<!ELEMENT html>", SGML_STATUS_NO_DTD, "", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    shortstring<255> top = "old", availability = "old", fpi = "old";
    EXPECT_EQ(SGMLGetDTDInfo(c.in, top, availability, fpi), c.status);
    EXPECT_EQ(top.str(), c.top);
    EXPECT_EQ(availability.str(), c.availability);
    EXPECT_EQ(fpi.str(), c.fpi);
  }
}

TEST(SgmlDtd, LongWordsAreCutAt255)
{
  // The outputs hold at most 255 characters, so the 300-character root and the 400-character
  // identifier are cut, while "PUBLIC" stays whole.
  std::string root(300, 'r');
  shortstring<255> top, availability, fpi;
  EXPECT_EQ(SGMLGetDTDInfo("<!DOCTYPE " + root + " PUBLIC \"" + std::string(400, 'f') + "\">", top, availability,
                           fpi),
            SGML_STATUS_OK);
  EXPECT_EQ(top.str(), root.substr(0, 255));
  EXPECT_EQ(availability.str(), "PUBLIC");
  EXPECT_EQ(fpi.str(), std::string(255, 'f'));
}

TEST(SgmlAttributes, SplitAndQuotes)
{
  struct Case {
    std::string in, name, value;
  };
  // The name keeps everything before "=", trailing blanks included. The value is trimmed, and it
  // is unquoted only when it opens with a quote. Without "=" both come back empty.
  const Case cases[] = {
      {"content = 'a b'", "content ", "a b"},
      {"checked", "", ""},
      {"href=\"x.html\"", "href", "x.html"},
      {"a=\"x'y\"", "a", "x'y"},
      {"a= plain value \t", "a", "plain value"},
      {"a=b=c", "a", "b=c"},
      {"=v", "", "v"},
      {"a=", "a", ""},
      {"a=\"unclosed", "a", ""},
      {"a=x\"y\"", "a", "x\"y\""},  // a quote later in the value is kept
      {"", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    std::string name = "old", value = "old";
    SGMLGetAttributeValue(c.in, name, value);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(value, c.value);
  }
}

TEST(SgmlAttributes, OutputMayBeTheInput)
{
  std::string name = "lang=\"fr\"", value;
  // name is both the input and an output. Both results are built aside before assignment, so the
  // whole input is still read.
  SGMLGetAttributeValue(name, name, value);
  EXPECT_EQ(name, "lang");
  EXPECT_EQ(value, "fr");
}

TEST(SgmlAttributes, QuotedValue)
{
  struct Case {
    std::string in, out;
  };
  // The first quote of either kind opens the value, and only a quote of the same kind closes it.
  const Case cases[] = {
      {"'a b'", "a b"}, {"x=\"1\" y='2'", "1"}, {"'it\"s'", "it\"s"}, {"\"\"", ""},
      {"'open", ""},    {"none", ""},         {"", ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(SGMLGetQuotedValue(c.in), c.out) << c.in;
}

TEST(SgmlEntities, References)
{
  struct Case {
    std::u32string in, out;
  };
  // An unknown name or an invalid number drops the whole reference. An unfinished reference at the
  // end of the input, such as "&copy", is dropped as well.
  const Case cases[] = {
      {U"AT&amp;T &lt;x&gt; &#233;&#xE9; &nosuch; &copy", U"AT&T <x> \u00E9\u00E9  "},
      {U"&quot;&nbsp;&apos;", U"\"\u00A0\u02BC"},
      {U"\u0126&amp;\u0126", U"\u0126&\u0126"},  // U+0126 does not open a reference
      {U"a;b", U"a;b"},
      {U"&;x", U"x"},
      {U"&AMP;&Amp;&amp;", U"&"},  // names are case-sensitive
      {U"&#X41;&#x41;&#65;&#0065;", U"AAAA"},
      {U"&#x1F600;", U"\U0001F600"},
      {U"&a&amp;x", U"x"},  // a second "&" keeps collecting the open reference
      // Numeric references that are invalid or out of range are dropped.
      {U"[&#x110000;]", U"[]"},
      {U"[&#;]", U"[]"},
      {U"[&#x;]", U"[]"},
      {U"[&#xZZ;]", U"[]"},
      {U"[&#-1;]", U"[]"},
      {U"[&#0;]", U"[]"},
      {U"[&#xD800;]", U"[]"},
      {U"[&#xFFFFFFFF;]", U"[]"},
      {U"[&#99999999999;]", U"[]"},
      {U"[&#x\u0661;]", U"[]"},  // ARABIC-INDIC DIGIT ONE is no digit here
      {U"[&\u0161amp;]", U"[]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.in.begin(), c.in.end()));
    EXPECT_EQ(Resolve(c.in), c.out);
  }
}

TEST(SgmlEntities, TableRows)
{
  struct Case {
    std::u32string name;
    ucs4char cp;
  };
  const Case cases[] = {
      {U"amp", U'&'},       {U"lt", U'<'},         {U"gt", U'>'},         {U"apos", U'\u02BC'},
      {U"loz", U'\u25CA'},  {U"b.Gamma", U'\u0393'}, {U"b.alpha", U'\u03B1'}, {U"inodot", U'\u0131'},
      {U"half", U'\u00BD'}, {U"frac12", U'\u00BD'}, {U"Aacgr", U'\u0386'}, {U"zwnj", U'\u200C'},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Resolve(U"&" + c.name + U";"), std::u32string(1, c.cp)) << std::string(c.name.begin(), c.name.end());

  EXPECT_EQ(SGMLMappings.front().EntityName, "Aacgr");
  EXPECT_EQ(SGMLMappings.back().EntityName, "zwnj");
  // Every row lies in this range, so no name can resolve to U+0000 or to a code point below 0x21.
  for (const TSGMLInfo &row : SGMLMappings) {
    EXPECT_GE(row.CodePoint, 0x21) << row.EntityName;
    EXPECT_LE(row.CodePoint, 0xFB04) << row.EntityName;
  }
}

TEST(SgmlEntities, FirstOfTwinRowsWins)
{
  int loz = 0;
  // "loz" appears twice in the table. rowsByName uses stable_sort, so lookup finds the first row,
  // U+25CA.
  for (const TSGMLInfo &row : SGMLMappings) {
    if (row.EntityName == "loz") {
      EXPECT_EQ(row.CodePoint, ++loz == 1 ? 0x25CA : 0x2727);
    }
  }
  EXPECT_EQ(loz, 2);
  EXPECT_EQ(Resolve(U"&loz;"), U"\u25CA");
}

TEST(SgmlEntities, FullInputAndAliasing)
{
  std::u32string longText(ucs4string::capacity, U'x');
  // An input of exactly the ucs4string capacity passes through unchanged.
  EXPECT_EQ(Resolve(longText), longText);

  ucs4string s(U"&lt;tag&gt;&#x");
  // Input and output are the same string. The result is built in a separate buffer, and the
  // trailing unfinished "&#x" is dropped.
  SGMLEntitiesToUCS4String(s, s);
  EXPECT_EQ(std::u32string(s.view()), U"<tag>");
}

}  // namespace
