/*
 * Tests the SGML driver end to end by writing byte strings to files and reading back the records
 * it fills. Identify runs the text family, and the tests expect member 1 to claim the page. Run
 * calls the driver's own entry points, and passing true makes it a quick read. Page wraps a head
 * fragment in an HTML 4.01 page, so most cases can vary just the head. The cases cover declared
 * kinds, byte order marks, declared character sets, META forms, languages, the stop at BODY, slot
 * and length limits, foreign files and hostile pages.
 */
#include <gtest/gtest.h>

#include <string>

#include "filelib/files/drvfixtures_test.h"
#include "filelib/files/drvtext.h"
#include "filelib/files/text.h"
#include "filelib/files/txtsgml.h"

namespace qiv {
namespace {

using namespace drvfixtures;

// The driver's entry points in the order the fixtures call them, so Run exercises sgml_readinfo
// directly.
const tfilehandlers SGML_DRIVER{sgml_init,    sgml_done,        sgml_open,    sgml_close,
                                sgml_getinfo, sgml_getmetadata, sgml_readinfo};
// The text family, used where the tests check that this driver is the member the family picks for
// a page.
const TFamily TEXT{text_open, text_readinfo, text_getinfo, text_getmetadata, text_close};

// The default declaration for Page; its public identifier contains "HTML", so it gives the plain
// HTML description.
constexpr std::string_view HTML401 =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">\n";
constexpr std::string_view HTML_TEXT = "Hypertext markup language document (HTML/SGML)";

// An HTML 4.01 page whose head holds `head`.
std::string Page(const std::string &head, std::string_view doctype = HTML401)
{
  // The body comes after the head, so any fragment placed in the head is read before the parse
  // stops at BODY.
  return std::string(doctype) + "<html>\n<head>\n" + head + "\n</head>\n<body><p>Hello</p></body>\n</html>\n";
}

// Shared driver fixture.
class SgmlTest : public DriverTest {};

TEST_F(SgmlTest, ReadsTheTitleAndTheMetaElementsOfAPage)
{
  // The HTML element carries "fr-CA", and the page holds more than one META for several names,
  // including one empty CONTENT and a GENERATOR that the driver ignores.
  const std::string page = std::string(HTML401) +
                           "<html lang=\"fr-CA\">\n<head>\n"
                           "<title>\n  Caf&eacute; &amp; Bar &#8364; </title>\n"
                           "<meta name=\"author\" content=\"Jane Doe\">\n"
                           "<META NAME=\"keywords\" CONTENT=\"a, b\">\n"
                           "<meta name=\"DC.Subject\" content=\"c\">\n"
                           "<meta name=\"DC.Title\" lang=\"de\" content=\"Kaffee\">\n"
                           "<meta name=\"DC.Title\" lang=\"en-GB\" content=\"Coffee\">\n"
                           "<meta name=\"DC.Title\" lang=\"it\" content=\"Caff&egrave;\">\n"
                           "<meta name=\"description\" content=\"About &lt;coffee&gt;\">\n"
                           "<meta name=\"DC.Description\" lang=\"es\" content=\"Sobre caf&eacute;\">\n"
                           "<meta name=\"created\" content=\"2005-03-15T12:30:45Z\">\n"
                           "<meta name=\"changed\" content=\"2006-01-02\">\n"
                           "<meta name=\"DC.Date\" content=\"2004-02-29\">\n"
                           "<meta name=\"DC.Publisher\" content=\"Pub\">\n"
                           "<meta name=\"DC.Contributor\" content=\"Con\">\n"
                           "<meta name=\"DC.Source\" content=\"Src\">\n"
                           "<meta name=\"DC.Relation\" content=\"Rel\">\n"
                           "<meta name=\"DC.Coverage\" content=\"Cov\">\n"
                           "<meta name=\"DC.Identifier\" content=\"ID-1\">\n"
                           "<meta name=\"contact\" content=\"mail@example.org\">\n"
                           "<meta name=\"DC.Type\" content=\"Text\">\n"
                           "<meta name=\"version\" content=\"1.2\">\n"
                           "<meta name=\"generator\" content=\"ignored\">\n"
                           "<meta name=\"author\" content=\"\">\n"
                           "</head>\n<body><p>Hello</p></body>\n</html>\n";
  const TRun run = Identify(TEXT, page);
  EXPECT_EQ(run.status, FILE_STATUS_OK);
  EXPECT_EQ(run.member, 1);
  EXPECT_EQ(run.fileinfo(FILE_FILEINFO_STRING_FFID_INDEX), "000000001-60-0015445");
  EXPECT_EQ(run.fileinfo(FILE_FILEINFO_STRING_MIME_INDEX), "text/html");
  EXPECT_EQ(run.fileinfo(FILE_FILEINFO_STRING_FILEEXT_INDEX), "htm,html");
  EXPECT_EQ(run.description(), HTML_TEXT);
  EXPECT_EQ(run.info.compression, 1);
  // Only the primary subtag of the HTML element's lang is kept.
  EXPECT_EQ(run.fileinfo(FILE_FILEINFO_STRING_LANGUAGES_INDEX), "fr");
  // The TITLE's references are resolved and its surrounding whitespace trimmed.
  EXPECT_EQ(run.field(FILE_METADATA_TITLE_INDEX), "Caf\u00E9 & Bar \u20AC");
  EXPECT_EQ(run.metadata.title_extra[0], "de=Kaffee");
  // The DC.Title in "en-GB" goes into a slot under its primary subtag.
  EXPECT_EQ(run.metadata.title_extra[1], "en=Coffee");
  EXPECT_EQ(run.metadata.title_extra[2], "");  // Italian is not among the languages kept
  EXPECT_EQ(run.field(FILE_METADATA_DESCRIPTION_INDEX), "About <coffee>");
  EXPECT_EQ(run.metadata.description_extra[0], "es=Sobre caf\u00E9");
  // KEYWORDS "a, b" and DC.SUBJECT "c" are joined in document order with ", ".
  EXPECT_EQ(run.field(FILE_METADATA_SUBJECT_INDEX), "a, b, c");
  // The later META author with an empty CONTENT does not erase "Jane Doe".
  EXPECT_EQ(run.field(FILE_METADATA_CREATOR_INDEX), "Jane Doe");
  EXPECT_EQ(run.fileinfo(FILE_FILEINFO_STRING_CTIME_INDEX), "2005-03-15T12:30:45Z");
  // The "changed" date is normalised by IsoDate, so the time of day is added.
  EXPECT_EQ(run.fileinfo(FILE_FILEINFO_STRING_MTIME_INDEX), "2006-01-02T00:00:00");
  // DC.Date fills the date field, so neither "changed" nor "created" replaces it.
  EXPECT_EQ(run.field(FILE_METADATA_DATE_INDEX), "2004-02-29");
  EXPECT_EQ(run.field(FILE_METADATA_PUBLISHER_INDEX), "Pub");
  EXPECT_EQ(run.field(FILE_METADATA_CONTRIBUTOR_INDEX), "Con");
  EXPECT_EQ(run.field(FILE_METADATA_SOURCE_INDEX), "Src");
  EXPECT_EQ(run.field(FILE_METADATA_RELATION_INDEX), "Rel");
  EXPECT_EQ(run.field(FILE_METADATA_COVERAGE_INDEX), "Cov");
  EXPECT_EQ(run.field(FILE_METADATA_IDENTIFIER_INDEX), "ID-1");
  EXPECT_EQ(run.field(FILE_METADATA_ORIGIN_INDEX), "mail@example.org");
  EXPECT_EQ(run.field(FILE_METADATA_GENRE_INDEX), "Text");
  EXPECT_EQ(run.field(FILE_METADATA_VERSION_INDEX), "1.2");
}

TEST_F(SgmlTest, TheDeclarationNamesTheKindOfDocument)
{
  struct Case {
    const char *what;
    std::string text;
    const char *description;
    const char *ffid;
    const char *mime;
    const char *extensions;
    int compression;
  };
  // The HTML 5 cases check that the declaration keyword is matched regardless of case. The
  // ISO-HTML case needs its check to come before the generic HTML one.
  const Case cases[] = {
      {"HTML 4.01", Page(""), "Hypertext markup language document (HTML/SGML)", "000000001-60-0015445", "text/html",
       "htm,html", 1},
      {"HTML 5 in capitals", Page("", "<!DOCTYPE html>\n"), "Hypertext markup language document (HTML/SGML)",
       "000000001-60-0015445", "text/html", "htm,html", 1},
      {"HTML 5 in lower case", Page("", "<!doctype html>\n"), "Hypertext markup language document (HTML/SGML)",
       "000000001-60-0015445", "text/html", "htm,html", 1},
      {"ISO-HTML", Page("", "<!DOCTYPE HTML PUBLIC \"ISO/IEC 15445:2000//DTD HTML//EN\">\n"),
       "Hypertext markup language document (ISO-HTML/SGML)", "000000001-60-0015445", "text/html", "htm,html", 1},
      {"DocBook", "<!DOCTYPE book PUBLIC \"-//OASIS//DTD DocBook V4.1//EN\">\n<book><title>B</title></book>\n",
       "Docbook document", "000000001-60-0008879", "text/sgml", "sgml,sgm", 1},
      {"other SGML", "<!DOCTYPE report PUBLIC \"-//ACME//DTD Report//EN\">\n<report><p>x</p></report>\n",
       "Standard general markup language document (SGML)", "000000001-60-0008879", "text/sgml", "sgml,sgm", 1},
      {"HTML element without a declaration", "<HTML><head><title>T</title></head></HTML>\n",
       "Hypertext markup language document (HTML/SGML) (MALFORMED)", "000000001-60-0015445", "text/html",
       "htm,html", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const TRun run = Run(SGML_DRIVER, c.text);
    EXPECT_EQ(run.status, FILE_STATUS_OK);
    EXPECT_EQ(run.description(), c.description);
    EXPECT_EQ(run.fileinfo(FILE_FILEINFO_STRING_FFID_INDEX), c.ffid);
    EXPECT_EQ(run.fileinfo(FILE_FILEINFO_STRING_MIME_INDEX), c.mime);
    EXPECT_EQ(run.fileinfo(FILE_FILEINFO_STRING_FILEEXT_INDEX), c.extensions);
    EXPECT_EQ(run.info.compression, c.compression);
  }
  // A DocBook document takes no HTML metadata.
  EXPECT_EQ(Run(SGML_DRIVER, cases[4].text).field(FILE_METADATA_TITLE_INDEX), "");
}

TEST_F(SgmlTest, AByteOrderMarkDoesNotHideThePage)
{
  const std::string title = "<title>Caf\xC3\xA9</title>";
  // Each page starts with a UTF-8 byte order mark, which sets the encoding before
  // UseDeclaredCharset runs. The last two pages are found by their first tag alone, bare and with
  // attributes.
  for (const std::string &page : {"\xEF\xBB\xBF" + Page(title, "<!DOCTYPE html>\n"),
                                  "\xEF\xBB\xBF" + Page(title, "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\">\n"),
                                  "\xEF\xBB\xBF<html><head>" + title + "</head></html>",
                                  "\xEF\xBB\xBF<html lang=\"fr\">\n<head>" + title + "</head></html>"}) {
    SCOPED_TRACE(page.substr(0, 24));
    const TRun run = Identify(TEXT, page);
    EXPECT_EQ(run.status, FILE_STATUS_OK);
    EXPECT_EQ(run.member, 1);
    EXPECT_TRUE(run.description().starts_with(HTML_TEXT));
    // The two bytes of é must decode to one character, showing the mark chose UTF-8.
    EXPECT_EQ(run.field(FILE_METADATA_TITLE_INDEX), "Caf\u00E9");
  }
}

TEST_F(SgmlTest, AnHTMLElementWithAttributesIdentifiesAPage)
{
  // A comment comes before the element, so the tag the override checks must be the first tag, not
  // the first bytes of the file.
  const TRun run = Identify(TEXT, "<!-- c -->\n<html lang=\"fr\">\n<head><title>T</title></head></html>");
  EXPECT_EQ(run.status, FILE_STATUS_OK);
  EXPECT_EQ(run.member, 1);
  // Accepted only through the override, which records the missing declaration as a fault.
  EXPECT_EQ(run.description(), std::string(HTML_TEXT) + std::string(MALFORMED));  // no declaration
  EXPECT_EQ(run.field(FILE_METADATA_TITLE_INDEX), "T");
  EXPECT_EQ(run.fileinfo(FILE_FILEINFO_STRING_LANGUAGES_INDEX), "fr");
}

TEST_F(SgmlTest, TheDeclaredCharacterSetDecodesThePage)
{
  struct Case {
    const char *what;
    std::string head;
    const char *title;
  };
  // The UTF-8 declaration after the title still counts because the whole 1024-byte prefix is
  // scanned before parsing. An unknown set leaves the page decoded byte by byte, like a page with
  // no declaration.
  const Case cases[] = {
      {"UTF-8", "<meta charset=\"utf-8\"><title>Caf\xC3\xA9</title>", "Caf\u00E9"},
      {"UTF-8 declared after the title", "<title>Caf\xC3\xA9</title><meta charset=UTF-8>", "Caf\u00E9"},
      {"windows-1252 in a content type",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\"><title>\x80 5</title>",
       "\u20AC 5"},
      {"no declaration: one character a byte", "<title>Caf\xE9</title>", "Caf\u00E9"},
      {"unknown set: one character a byte", "<meta charset=\"x-unknown\"><title>Caf\xE9</title>", "Caf\u00E9"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Run(SGML_DRIVER, Page(c.head)).field(FILE_METADATA_TITLE_INDEX), c.title);
  }
}

TEST_F(SgmlTest, MetaElementsInEveryForm)
{
  struct Case {
    const char *what;
    std::string head;
    int field;
    const char *value;
  };
  // These cases cover several things. Quotes and the XML-style close do not change the values, and
  // the later of two authors wins. "yesterday" fails the ISO check for DC.Date, and "soon" cannot
  // be parsed as a creation date. A modification date fills the empty date field, and a META
  // without a name is ignored.
  const Case cases[] = {
      {"closed like XML", "<meta name=\"author\" content=\"Closed\" />", FILE_METADATA_CREATOR_INDEX, "Closed"},
      {"unquoted values", "<meta name=author content=Bare>", FILE_METADATA_CREATOR_INDEX, "Bare"},
      {"single quotes", "<meta name='author' content='Single'>", FILE_METADATA_CREATOR_INDEX, "Single"},
      {"Dublin Core creator", "<meta name=\"DC.Creator\" content=\"Dc\">", FILE_METADATA_CREATOR_INDEX, "Dc"},
      {"later value wins", "<meta name=author content=A><meta name=author content=B>", FILE_METADATA_CREATOR_INDEX,
       "B"},
      {"date that is no ISO 8601 date", "<meta name=\"DC.Date\" content=\"yesterday\">", FILE_METADATA_DATE_INDEX,
       ""},
      {"date and time", "<meta name=\"DC.Date\" content=\"2005-03-15T12:30:45Z\">", FILE_METADATA_DATE_INDEX,
       "2005-03-15T12:30:45Z"},
      {"modification date fills the date", "<meta name=\"dateoflastmodification\" content=\"2006-01-02\">",
       FILE_METADATA_DATE_INDEX, "2006-01-02T00:00:00"},
      {"creation date that does not parse", "<meta name=\"created\" content=\"soon\">", FILE_METADATA_DATE_INDEX,
       ""},
      {"no name", "<meta content=\"x\">", FILE_METADATA_CREATOR_INDEX, ""},
      {"abstract", "<meta name=\"abstract\" content=\"Short\">", FILE_METADATA_DESCRIPTION_INDEX, "Short"},
      {"only title in another language", "<meta name=\"DC.Title\" lang=\"de\" content=\"Allein\">",
       FILE_METADATA_TITLE_INDEX, "Allein"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Run(SGML_DRIVER, Page(c.head)).field(c.field), c.value);
  }
}

TEST_F(SgmlTest, LanguagesOfThePage)
{
  // DC.Language is stored whole as text, unlike the lang attributes, which keep only their primary
  // subtag.
  EXPECT_EQ(Run(SGML_DRIVER, Page("<meta name=\"DC.Language\" content=\"de-AT\">"))
                .fileinfo(FILE_FILEINFO_STRING_LANGUAGES_INDEX),
            "de-AT");
  const std::string body = std::string(HTML401) + "<html lang=\"en\"><head></head><body lang=\"es-MX\"></body></html>";
  // The BODY tag is still read, so its "es" replaces the HTML element's "en".
  EXPECT_EQ(Run(SGML_DRIVER, body).fileinfo(FILE_FILEINFO_STRING_LANGUAGES_INDEX), "es");
}

// A page is read up to its BODY start tag: what its body holds, whether it
// looks like metadata or is damaged, changes nothing.
TEST_F(SgmlTest, ThePageIsReadUpToItsBody)
{
  // Shared head that sets a title and a creator before any body.
  const std::string head = std::string(HTML401) +
                           "<html><head><title>Head</title><meta name=\"author\" content=\"Head\"></head>\n";
  struct Case {
    const char *what;
    std::string bytes;
    const char *title;
    const char *creator;
    const char *language;
  };
  // The bytes after BODY would be faults if parsed, yet the description has no malformed mark
  // because they are never read. Without a BODY the parse runs to the end, so the later author
  // replaces the first.
  const Case cases[] = {
      {"META and TITLE in the body", head + "<body lang=\"es\"><meta name=\"author\" content=\"Body\">"
                                            "<title>Body</title></body></html>",
       "Head", "Head", "es"},
      {"faults in the body", head + "<BODY><p>\xFF</q><!Dx><!-- open", "Head", "Head", ""},
      {"no body: read to the end", head + "<meta name=\"author\" content=\"After\"></html>", "Head", "After", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const TRun run = Run(SGML_DRIVER, c.bytes);
    EXPECT_EQ(run.status, FILE_STATUS_OK);
    EXPECT_EQ(run.description(), HTML_TEXT);
    EXPECT_EQ(run.field(FILE_METADATA_TITLE_INDEX), c.title);
    EXPECT_EQ(run.field(FILE_METADATA_CREATOR_INDEX), c.creator);
    EXPECT_EQ(run.fileinfo(FILE_FILEINFO_STRING_LANGUAGES_INDEX), c.language);
  }
}

TEST_F(SgmlTest, AtMostSevenLanguageSlotsAreFilled)
{
  std::string head = "<title>Default</title>";
  // Nine English alternatives compete for seven slots next to a default TITLE.
  for (int i = 0; i < 9; ++i)
    head += "<meta name=\"DC.Title\" lang=\"en\" content=\"T" + std::to_string(i) + "\">";
  const TRun run = Run(SGML_DRIVER, Page(head));
  EXPECT_EQ(run.field(FILE_METADATA_TITLE_INDEX), "Default");
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(run.metadata.title_extra[static_cast<std::size_t>(i)], "en=T" + std::to_string(i));
}

TEST_F(SgmlTest, KeywordsBeyondTheCapAreCutNotFailed)
{
  std::string head;
  const std::string word(1000, 'k');
  // Eighty 1000-byte keywords, far beyond DRIVER_MAX_TEXT once they are joined.
  for (int i = 0; i < 80; ++i)
    head += "<meta name=\"keywords\" content=\"" + word + "\">";
  const TRun run = Identify(TEXT, Page(head));
  EXPECT_EQ(run.status, FILE_STATUS_OK);
  const std::string subject = run.field(FILE_METADATA_SUBJECT_INDEX);
  // The joined subject is cut to exactly the limit and the read still succeeds.
  EXPECT_EQ(subject.size(), DRIVER_MAX_TEXT);
  // The separator sits after the first keyword, so the first 1002 bytes are that keyword plus ",
  // ".
  EXPECT_EQ(subject.substr(0, 1002), word + ", ");
}

TEST_F(SgmlTest, ForeignFilesAreRefused)
{
  // Files refused: an empty file, text with no markup, an XML declaration, a PDF header, a first
  // tag that is not HTML, a lone comment, "<htmlx" (no whitespace after "<html"), and a byte order
  // mark before a non-HTML tag.
  for (const std::string &bytes : {std::string(), std::string("plain text\n"),
                                   std::string("<?xml version=\"1.0\"?><root/>"), std::string("%PDF-1.4\n"),
                                   std::string("<p>paragraph</p>"), std::string("<!-- only a comment -->"),
                                   std::string("<htmlx lang=\"fr\">"), std::string("\xEF\xBB\xBF<xml>")}) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(Run(SGML_DRIVER, bytes).status, FILE_STATUS_NOTTYPE);
  }
}

TEST_F(SgmlTest, QuickReadOnlyTestsTheSignature)
{
  // A quick read of a valid page returns OK while leaving the description and title empty.
  const TRun run = Run(SGML_DRIVER, Page("<title>T</title>"), true);
  EXPECT_EQ(run.status, FILE_STATUS_OK);
  EXPECT_EQ(run.description(), "");
  EXPECT_EQ(run.field(FILE_METADATA_TITLE_INDEX), "");
}

TEST_F(SgmlTest, AMissingFileCannotBeRead)
{
  const std::string path = Write(Page(""));
  tdhandle h = sgml_open(path, FILE_OPEN_FLAGS_READ);
  ASSERT_NE(h, nullptr);
  // The file is deleted after the handle is opened, so only the stream open inside sgml_readinfo
  // sees it missing.
  std::filesystem::remove(path);
  EXPECT_EQ(sgml_readinfo(h, false), FILE_STATUS_ACCESS_DENIED);
  // The handle still closes cleanly after the failed read.
  EXPECT_EQ(sgml_close(h), FILE_STATUS_OK);
}

TEST_F(SgmlTest, HostilePagesEndWithWhatTheyHold)
{
  struct Case {
    const char *what;
    std::string bytes;
    bool malformed;
    const char *title;
  };
  std::string many;
  // Nine thousand German titles, more than the title collection takes, so later alternatives are
  // dropped.
  for (int i = 0; i < 9000; ++i)
    many += "<meta name=\"DC.Title\" lang=\"de\" content=\"x\">";
  // A title that is never closed yields no title. In the third case the first title is kept and
  // "Dropped" arrives after the collection is full. A 5000-byte content leaves the creator empty,
  // and binary bytes after the declaration still give an OK result.
  const Case cases[] = {
      {"title never closed", Page("<title>Open"), false, ""},
      {"end tag without start", Page("</title><title>Late</title>"), true, ""},
      {"more alternatives than a collection holds", Page("<title>First</title>" + many + "<title>Dropped</title>"),
       false, "First"},
      {"attribute longer than a markup item", Page("<meta name=\"author\" content=\"" + std::string(5000, 'a') + "\">"),
       false, ""},
      {"run of markup openings", Page(std::string(20000, '<') + "title>T</title>"), true, ""},
      {"binary after the declaration", std::string(HTML401) + std::string("\0\xFF\xFE<\x80>\0", 7), false, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const TRun run = Run(SGML_DRIVER, c.bytes);
    EXPECT_EQ(run.status, FILE_STATUS_OK);
    EXPECT_TRUE(run.description().starts_with(HTML_TEXT));
    EXPECT_EQ(run.malformed(), c.malformed);
    EXPECT_EQ(run.field(FILE_METADATA_TITLE_INDEX), c.title);
    // Whatever the page holds, the creator never grows beyond 2048 bytes.
    EXPECT_LE(run.field(FILE_METADATA_CREATOR_INDEX).size(), 2048u);
  }
}

}  // namespace
}  // namespace qiv
