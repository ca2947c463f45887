/*
 * Tests the report text helpers and then the three writers, each writer test in a fresh temporary
 * folder, comparing the written files byte for byte. Writers are built in inner scopes so that
 * done and the destructor have run before the file is read back. The failure tests check the
 * contract of export.h: the first error category stays, the old report is left as it was, and no
 * temporary is left in the folder.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>

#include "common/dates.h"
#include "platform/com.h"
#include "testsupport/fixture_folder.h"
#include "qiv/common/export.h"
#include "testsupport/filesizelimit.h"

namespace qiv {
namespace {

using fixture::FolderNames;
using fixture::ReadTextFile;

// Lines joined with CR LF ends.
std::string Lines(std::initializer_list<std::string> lines)
{
  // Every line, the last included, gets CR LF, as the writers end their lines; an empty list gives
  // an empty string.
  std::string out;
  for (const std::string &l : lines)
    out += l + "\r\n";
  return out;
}

// Only the name, FFID and comment strings are set; every other field keeps its default, so entries
// carry no CRC unless a test sets one.
tfileinfo Info(const std::string &name, const std::string &ffid = "", const std::string &comment = "")
{
  tfileinfo fi;
  fi.data_string[FILE_FILEINFO_STRING_FILENAME_INDEX] = name;
  fi.data_string[FILE_FILEINFO_STRING_FFID_INDEX] = ffid;
  fi.data_string[FILE_FILEINFO_STRING_COMMENT_INDEX] = comment;
  return fi;
}

// Sets only the title, origin and creator fields, which the HTML rows and the CSV columns used
// here read.
tmetadata Meta(const std::string &title, const std::string &origin = "", const std::string &creator = "")
{
  tmetadata md;
  md.data[FILE_METADATA_TITLE_INDEX] = title;
  md.data[FILE_METADATA_ORIGIN_INDEX] = origin;
  md.data[FILE_METADATA_CREATOR_INDEX] = creator;
  return md;
}

// The cut happens at MaxLen characters and above, leaving MaxLen - 1. So "abcd" with 4 gives
// "abc". Three two-byte characters with 3 give two characters (four bytes), and 30 'n' with 24
// give 23.
TEST(ReportTexts, StringTrimCountsCharacters)
{
  struct Case {
    std::string in;
    std::size_t max;
    bool space;
    std::string out;
  } cases[] = {
      {"abcdef", 4, false, "abc"},
      {"abc", 4, false, "abc"},
      {"abcd", 4, false, "abc"},  // MaxLen characters are cut too
      {"ab", 5, true, "ab  "},
      {"abcd", 5, true, "abcd"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 3, false, "\xC3\xA9\xC3\xA9"},  // two characters, four bytes
      {"a\xE2\x82\xAC", 3, true, "a\xE2\x82\xAC"},
      {"\x80\x80\x80", 3, false, "\x80\x80"},  // stray bytes count one each
      {std::string(30, 'n'), 24, false, std::string(23, 'n')},
  };
  for (const Case &c : cases)
    EXPECT_EQ(StringTrim(c.in, c.max, c.space), c.out) << c.in;
}

// UrlEncodePath also encodes '#', '?' and '%', while UrlEncodeLink keeps '?', '=', '&' and the
// valid escape "%41". It encodes only the '%' of "%zz" and the blanks and quotes. IsWebLink looks
// only at the prefix, so "http" elsewhere in a string is no link.
TEST(ReportTexts, Escaping)
{
  EXPECT_EQ(HtmlEscape("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&#39;");
  EXPECT_EQ(UrlEncodePath("/x/a b#?%\"<.txt"), "/x/a%20b%23%3F%25%22%3C.txt");
  EXPECT_EQ(UrlEncodePath("caf\xC3\xA9"), "caf%C3%A9");
  EXPECT_EQ(UrlEncodeLink("http://e.org/a b?x=\"1\"&y=%41%zz"), "http://e.org/a%20b?x=%221%22&y=%41%25zz");
  EXPECT_EQ(CsvQuote("say \"hi\", ok"), "\"say \"\"hi\"\", ok\"");
  for (auto [s, web] : {std::pair{"http://x", true}, {"HTTPS://x", true}, {"javascript:alert('http')", false},
                        {"ftp://http", false}, {"http:/x", false}, {"", false}})
    EXPECT_EQ(IsWebLink(s), web) << s;
}

class ReportTest : public ::testing::Test {
protected:
  // root ends in '/' like the writers' rootpath, and date is built the way the head and foot print
  // it.
  void SetUp() override
  {
    dir = fixture::MakeTempDir();
    ASSERT_FALSE(dir.empty());
    root = dir + "/";
    date = DateToStr(Today());
  }
  void TearDown() override { fixture::RemoveTree(dir); }
  std::string dir, root, date;
};

// The head a writer produces for language "en" when no style sheet was found: width and align
// attributes instead of CSS classes.
std::string PlainHead(const std::string &date)
{
  return Lines({"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">", "<html>", "<head>",
                "<meta content=\"text/html; charset=UTF-8\" http-equiv=\"content-type\">",
                "<title>Resource listing</title>", "<meta content=\"Qivara\" name=\"author\">",
                "<meta content=\"" + date + "\" name=\"created\">", "</head>", "<body lang=\"en\">",
                "<p><br><br>", "</p>", "<h1 align=\"center\">Resource listing</h1>", "<p><br></p>",
                "<table width=\"98%\" border=1 cellpadding=4 cellspacing=0  summary=\"This is the file listing "
                "created by the qivlens tool\">",
                "\t<col width=\"15%\">", "\t<col width=\"10%\">", "\t<col width=\"75%\">", "", "\t\t<thead>",
                "\t\t<tr>", "\t\t<th><p>Resource name</p></th>", "\t\t<th><p>Type</p></th>",
                "\t\t<th><p>Title</p></th>", "\t\t</tr>", "\t\t</thead>", "\t\t<tbody>"});
}

// The foot that done writes after the last row.
std::string PlainFoot(const std::string &date)
{
  return Lines({"\t\t</tbody>", "</table>", "<p><br></p>",
                "<p align=\"center\"><small>Generated on " + date + " by Qivlens (part of Qivara).</small></p>",
                "</body>", "</html>"});
}

// Mirrors the plain row layout: name cell in <tt>, then type and title cells.
std::string Row(const std::string &link, const std::string &type, const std::string &title)
{
  return Lines({"\t\t<tr>", "\t\t\t<td><p><tt>" + link + "</tt></p></td>", "\t\t\t<td><p>" + type + "</p></td>",
                "\t\t\t<td><p>" + title + "</p></td>", "\t\t</tr>"});
}

// An empty language still yields a valid SFV head. The CSV header is "File" followed by one name
// per index, in the given order: two metadata columns, then four file-information columns.
TEST_F(ReportTest, EmptyReports)
{
  {
    TSimpleHTMLWriter html("en", dir, "", false);
    html.done();
    EXPECT_EQ(html.error, cat_noerror);
  }
  EXPECT_EQ(ReadTextFile(root + "listing.htm"), PlainHead(date) + PlainFoot(date));
  {
    TSFVFileWriter sfv("", dir, false);
    sfv.done();
    EXPECT_EQ(sfv.error, cat_noerror);
  }
  EXPECT_EQ(ReadTextFile(root + "check.sfv"), Lines({"; SFV File created by Qivlens of Qivara", "; Created on " + date}));
  {
    TCSVFileWriter csv(root + "r.csv", "en", dir, false, {13, 1}, {6, 2, 1, 9});
    csv.done();
    EXPECT_EQ(csv.error, cat_noerror);
  }
  EXPECT_EQ(ReadTextFile(root + "r.csv"), "\"File\",\"dc:title\",\"dc:creator\",\"File comment\",\"MIME Type\","
                                     "\"File format identifier (FFID)\",\"File extensions\"\r\n");
  // Only the three reports remain: each temporary was renamed over its target.
  EXPECT_EQ(FolderNames(dir), (std::vector<std::string>{"check.sfv", "listing.htm", "r.csv"}));
}

TEST_F(ReportTest, HtmlRows)
{
  // A folder holding its own listing.htm gets a row linking into that listing, with no title
  // attribute.
  ASSERT_EQ(::mkdir((root + "withlisting").c_str(), 0755), 0);
  fixture::WriteTextFile(root + "withlisting/listing.htm", "x");
  {
    // A style sheet that does not exist leaves CSSTemplateFilename empty, and the head stays the
    // plain one.
    TSimpleHTMLWriter html("en", dir, root + "missing.css", false);
    EXPECT_TRUE(html.CSSTemplateFilename.empty());
    tfileinfo plain = Info("notes.txt", "000000001-60-0015930");
    // Names are padded with blanks after </a> to 27 characters, counted before escaping: 9 + 18
    // here, 15 + 12 and 8 + 19 below. A title of 100 characters is cut to 74, and its https origin
    // turns it into a link, with the blank encoded.
    tmetadata titled = Meta(std::string(100, 't'), "https://example.org/a b");
    html.addfile(dir, &plain, &titled);
    // A title holding a quote, a comma, a '<' and a two-byte character where the cut falls.
    tfileinfo tricky = Info("a \"q\",<b>&c.txt");
    // The title has 4 + 70 + 2 = 76 characters. The cut to 74 drops the two-byte character and the
    // 'z' whole rather than splitting the sequence, and it counts characters before escaping, so
    // the entity references do not shorten it.
    tmetadata tricky_md = Meta("\"<,>" + std::string(70, 'x') + "\xC3\xA9z");
    // A folder given with its trailing '/' yields the same row as one without it.
    html.addfile(dir + "/", &tricky, &tricky_md);
    tfileinfo nested = Info("deep.bin");
    tmetadata evil = Meta("T", "javascript:alert('http')");
    // An entry below the root shows its relative path in href and title but only its name as text.
    // The javascript origin is not a web link, so the title stays plain text.
    html.addfile(root + "sub/inner", &nested, &evil);
    tfileinfo self = Info("listing.htm");
    // The listing itself is skipped, since it is absent from the expected rows, even with nil
    // metadata.
    html.addfile(dir, &self, nullptr);
    tfileinfo folder = Info("withlisting"), other = Info("plain dir");
    tmetadata none;
    html.adddirectory(dir, &folder, &none);
    html.adddirectory(dir, &other, &none);
    // A nil fileinfo and an empty name are both skipped by SkipEntry, so neither adds a row.
    html.addfile(dir, nullptr, &none);
    tfileinfo noname = Info("");
    html.addfile(dir, &noname, &none);
    html.done();
    ASSERT_EQ(html.error, cat_noerror);
  }
  std::string expected =
      PlainHead(date) +
      Row("<A href =\"notes.txt\" title=\"notes.txt\">notes.txt</a>" + std::string(18, ' '), "text",
          "<a href =\"https://example.org/a%20b\">" + std::string(74, 't') + "</a>" + std::string(1, ' ')) +
      Row("<A href =\"a%20%22q%22%2C%3Cb%3E%26c.txt\" title=\"a &quot;q&quot;,&lt;b&gt;&amp;c.txt\">"
          "a &quot;q&quot;,&lt;b&gt;&amp;c.txt</a>" + std::string(12, ' '),
          "", "&quot;&lt;,&gt;" + std::string(70, 'x')) +
      Row("<A href =\"sub/inner/deep.bin\" title=\"sub/inner/deep.bin\">deep.bin</a>" + std::string(19, ' '), "", "T") +
      Row("<a href =\"withlisting/listing.htm\">withlisting</a>" + std::string(16, ' '), "directory", "<br>") +
      Row("<a href =\"plain%20dir\" title=\"plain dir\">plain dir</a>" + std::string(18, ' '), "directory", "<br>") +
      PlainFoot(date);
  EXPECT_EQ(ReadTextFile(root + "listing.htm"), expected);
}

// Well-formed UTF-8 alone comes back whole from UTF-16.
bool IsUtf8(const std::string &text) { return platform::Utf8FromWide(platform::WideFromUtf8(text)) == text; }

// Names are bytes: the listing says it is UTF-8 and is, whatever the names
// and titles hold. What is no UTF-8 shows as U+FFFD, and each link keeps
// the name's very bytes; a line break stays in the name, as a reference.
TEST_F(ReportTest, HtmlIsUtf8WhateverTheNamesAndKeepsThemWhole)
{
  // U+FFFD in UTF-8, the text that stands for each byte that starts no well-formed sequence.
  const std::string replaced = "\xEF\xBF\xBD";
  // Bytes of other character sets, one cut short, a surrogate's encoding.
  const std::string title = "caf\xE9 \xC3 \xED\xA0\x80!";
  // The style sheet's stray byte is replaced too, because its text is copied into the listing.
  fixture::WriteTextFile(root + "style.css", "/* \xA9 2024 */\n");
  {
    TSimpleHTMLWriter html("en", dir, root + "style.css", false);
    tfileinfo bad = Info("bad\xFF\xFEname.jpg"), broken = Info("two\nlines\r.txt"), folder = Info("dir\xFF");
    tmetadata md = Meta(title);
    html.addfile(dir, &bad, &md);
    html.addfile(dir, &broken, nullptr);
    html.adddirectory(dir, &folder, nullptr);
    html.done();
    ASSERT_EQ(html.error, cat_noerror);
  }
  const std::string text = ReadTextFile(root + "listing.htm");
  EXPECT_TRUE(IsUtf8(text));
  // The shown name is 13 characters (each bad byte counts one), padded with 14 blanks to 27; the
  // href keeps the raw bytes as %FF%FE.
  const std::string shown = "bad" + replaced + replaced + "name.jpg";
  EXPECT_NE(text.find("<A href =\"bad%FF%FEname.jpg\" title=\"" + shown + "\">" + shown + "</a>" +
                      std::string(14, ' ') + "</tt>"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("<p class=\"title\">caf" + replaced + " " + replaced + " " + replaced + replaced + replaced +
                      "!</p>"),
            std::string::npos)
      << text;
  // Line breaks stay in the name: percent-encoded in the link, character references in title and
  // text.
  EXPECT_NE(text.find("<A href =\"two%0Alines%0D.txt\" title=\"two&#10;lines&#13;.txt\">two&#10;lines&#13;.txt</a>"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("<a href =\"dir%FF\" title=\"dir" + replaced + "\">dir" + replaced + "</a>"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("/* " + replaced + " 2024 */\r\n"), std::string::npos) << text;
}

// "fr-FR" is kept only as "fr", since lang holds two characters. The style sheet's lines are
// rewritten with CR LF ends inside an HTML comment, and CSS classes replace the plain attributes.
TEST_F(ReportTest, HtmlWithStyleSheetAndAbsolutePaths)
{
  fixture::WriteTextFile(root + "style.css", "body { color: black; }\r\ntd { }\n");
  {
    TSimpleHTMLWriter html("fr-FR", dir, root + "style.css", true);
    tfileinfo file = Info(std::string(30, 'n') + ".txt");
    tmetadata md = Meta("Title");
    html.addfile(dir, &file, &md);
    tfileinfo folder = Info("sub");
    html.adddirectory(dir, &folder, &md);
    html.done();
    ASSERT_EQ(html.error, cat_noerror);
  }
  std::string text = ReadTextFile(root + "listing.htm");
  EXPECT_NE(text.find(Lines({"<style type=\"text/css\">", "<!--", "body { color: black; }", "td { }", " -->",
                             "</style>", "</head>", "<body lang=\"fr\">"})),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("<h1 CLASS=\"heading\">Resource listing</h1>\r\n"), std::string::npos);
  EXPECT_NE(text.find("\t<col class=\"column_name\">\r\n"), std::string::npos);
  EXPECT_NE(text.find(Lines({"\t\t\t<td><p class=\"name\"><tt><A href =\"file://" + UrlEncodePath(root) +
                             std::string(30, 'n') + ".txt\">" + std::string(23, 'n') + "</a>" +
                             std::string(4, ' ') + "</tt></p></td>",
                             "\t\t\t<td><p class=\"type\"></p></td>", "\t\t\t<td><p class=\"title\">Title</p></td>"})),
            std::string::npos)
      << text;
  // The directory title shows the root unencoded, while the href encodes it.
  EXPECT_NE(text.find("<a href =\"file://" + UrlEncodePath(root + "sub") + "\" title=\"file://" + root + "sub\">"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("<p class=\"footer\">Generated on " + date + " by Qivlens (part of Qivara).</p>\r\n"),
            std::string::npos);
}

TEST_F(ReportTest, SfvList)
{
  {
    TSFVFileWriter sfv("en", dir, false);
    // The name with a line break would otherwise start a forged comment line; the expected list
    // shows it is not written.
    tfileinfo a = Info("a.bin"), b = Info("b.bin"), self = Info("check.sfv"), bad = Info("x\n; forged");
    a.crc_info = {true, 0xABCDEF};
    // One assignment gives both entries a CRC, so only their names decide whether they are
    // skipped.
    self.crc_info = bad.crc_info = {true, 1};
    sfv.addfile(dir, &a, nullptr);
    sfv.addfile(dir, &b, nullptr);  // no CRC
    sfv.addfile(dir, &self, nullptr);
    sfv.addfile(dir, &bad, nullptr);
    // The same record is reused for a second entry in a subfolder: its CRC prints as eight
    // upper-case hexadecimal digits, zero-padded like 00ABCDEF.
    a.crc_info.crc = 0xFFFFFFFF;
    sfv.addfile(root + "sub", &a, nullptr);
    // adddirectory writes nothing to an SFV list.
    sfv.adddirectory(dir, &a, nullptr);
    sfv.done();
    ASSERT_EQ(sfv.error, cat_noerror);
  }
  EXPECT_EQ(ReadTextFile(root + "check.sfv"), Lines({"; SFV File created by Qivlens of Qivara", "; Created on " + date,
                                                "a.bin 00ABCDEF", "sub/a.bin FFFFFFFF"}));
}

TEST_F(ReportTest, CsvQuotesEveryFieldAndDoublesQuotes)
{
  const std::string out = root + "report.csv";
  {
    // The list ends at the first 0 or at an index no field has, so 13, 1 count 2 and 6, 2 count 2.
    TCSVFileWriter csv(out, "en", dir, false, {13, 1, 0, 5}, {6, 2, 99});
    EXPECT_EQ(csv.metadataelementcount, 2);
    EXPECT_EQ(csv.fileinfoelementcount, 2);  // an index no field has ends the list
    tfileinfo a = Info("a,b.txt", "", "Plain text");
    a.data_string[FILE_FILEINFO_STRING_MIME_INDEX] = "text/plain";
    tmetadata md = Meta("He said \"hi\", twice", "", "");
    // Empty fields are written as nothing between commas; non-empty ones are quoted with inner
    // quotes doubled.
    csv.addfile(dir, &a, &md);
    tfileinfo self = Info("report.csv");
    csv.addfile(dir, &self, &md);  // the report itself
    tfileinfo multi = Info("m.txt");
    tmetadata lines = Meta("line1\nline2", "", "\xC3\xA9");
    // A line break stays inside its quoted field, and the path is relative to the root.
    csv.addfile(root + "sub", &multi, &lines);
    csv.done();
    ASSERT_EQ(csv.error, cat_noerror);
  }
  EXPECT_EQ(ReadTextFile(out), Lines({"\"File\",\"dc:title\",\"dc:creator\",\"File comment\",\"MIME Type\"",
                                 "\"a,b.txt\",\"He said \"\"hi\"\", twice\",,\"Plain text\",\"text/plain\"",
                                 "\"sub/m.txt\",\"line1\nline2\",\"\xC3\xA9\",,"}));
}

TEST_F(ReportTest, AbsolutePathsKeepTheRoot)
{
  {
    // No columns at all gives only the "File" column, and nil metadata still writes the row.
    TCSVFileWriter csv(root + "r.csv", "en", dir, true, {}, {});
    tfileinfo a = Info("a");
    csv.addfile(dir, &a, nullptr);
    csv.done();
  }
  EXPECT_EQ(ReadTextFile(root + "r.csv"), Lines({"\"File\"", "\"" + root + "a\""}));
}

TEST_F(ReportTest, AReadOnlyReportIsLeftAlone)
{
  fixture::WriteTextFile(root + "check.sfv", "old");
  ASSERT_EQ(::chmod((root + "check.sfv").c_str(), 0444), 0);
  // The read-only target is refused at construction, before any entry is added.
  TSFVFileWriter sfv("en", dir, false);
  tfileinfo a = Info("a");
  a.crc_info = {true, 1};
  sfv.addfile(dir, &a, nullptr);
  EXPECT_EQ(sfv.error, cat_readonly);  // known before anything is written
  sfv.done();
  EXPECT_EQ(sfv.error, cat_readonly);
  EXPECT_EQ(ReadTextFile(root + "check.sfv"), "old");
  // Nothing else is created: no temporary exists for a refused report.
  EXPECT_EQ(FolderNames(dir), std::vector<std::string>{"check.sfv"});
}

TEST_F(ReportTest, AReportThatCannotBeCreatedSaysSo)
{
  // A folder that does not exist fails creation; the later addfile and done do not replace that
  // category.
  TCSVFileWriter csv(root + "missing/r.csv", "en", dir, false, {13}, {});
  EXPECT_EQ(csv.error, cat_io_check_create);
  tfileinfo a = Info("a");
  csv.addfile(dir, &a, nullptr);
  csv.done();
  EXPECT_EQ(csv.error, cat_io_check_create);  // the first failure stays
  EXPECT_TRUE(FolderNames(dir).empty());
  // An empty file name is refused in the same way.
  TCSVFileWriter unnamed("", "en", dir, false, {13}, {});
  unnamed.done();
  EXPECT_EQ(unnamed.error, cat_io_check_create);
  EXPECT_TRUE(FolderNames(dir).empty());
}

TEST_F(ReportTest, ASymlinkInThePlaceOfTheReportIsNeitherFollowedNorReplaced)
{
  fixture::WriteTextFile(root + "precious", "keep");
  ASSERT_EQ(::symlink("precious", (root + "listing.htm").c_str()), 0);
  // The symbolic link is refused rather than written through; lstat below checks that the link
  // itself still stands.
  TSimpleHTMLWriter html("en", dir, "", false);
  EXPECT_EQ(html.error, cat_io_check_create);
  tfileinfo a = Info("a");
  html.addfile(dir, &a, nullptr);
  html.done();
  EXPECT_EQ(html.error, cat_io_check_create);
  EXPECT_EQ(ReadTextFile(root + "precious"), "keep");
  struct stat st;
  ASSERT_EQ(::lstat((root + "listing.htm").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(FolderNames(dir), (std::vector<std::string>{"listing.htm", "precious"}));
}

using fixture::FileSizeLimit;

TEST_F(ReportTest, AFailedWriteKeepsTheOldReportAndNoTemporary)
{
  fixture::WriteTextFile(root + "r.csv", "old report");
  tcheckerror error;
  {
    // The rows exceed the FileSizeLimit of 4096 bytes set for this scope, so a write fails. The
    // error is copied out before the limit is lifted.
    FileSizeLimit limit(4096);
    TCSVFileWriter csv(root + "r.csv", "en", dir, false, {13}, {});
    ASSERT_EQ(csv.error, cat_noerror);
    tfileinfo a = Info("a");
    tmetadata md = Meta(std::string(1000, 't'));
    for (int i = 0; i < 200; ++i)
      csv.addfile(dir, &a, &md);
    csv.done();
    error = csv.error;
  }
  EXPECT_EQ(error, cat_io_check_write);
  EXPECT_EQ(ReadTextFile(root + "r.csv"), "old report");
  EXPECT_EQ(FolderNames(dir), std::vector<std::string>{"r.csv"});
}

TEST_F(ReportTest, AFailureAtTheEndIsReportedAfterTheClose)
{
  fixture::WriteTextFile(root + "listing.htm", "old listing");
  tcheckerror error;
  {
    // The head is still in the buffer at construction, so the failure shows only when done flushes
    // and closes, and any category is accepted.
    FileSizeLimit limit(100);
    TSimpleHTMLWriter html("en", dir, "", false);
    ASSERT_EQ(html.error, cat_noerror);  // the head is still in the buffer
    html.done();
    error = html.error;
  }
  EXPECT_NE(error, cat_noerror);
  EXPECT_EQ(ReadTextFile(root + "listing.htm"), "old listing");
  EXPECT_EQ(FolderNames(dir), std::vector<std::string>{"listing.htm"});
}

}  // namespace
}  // namespace qiv
