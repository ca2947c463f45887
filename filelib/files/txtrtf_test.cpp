/*
 * Runs the RTF driver end to end. Rtf builds a small document around a header and an information
 * group. Run feeds bytes through RTF_DRIVER, Identify feeds them through the TEXT family, and each
 * test reads back the status, the format record and the metadata fields. The cases cover header
 * code pages, escapes in field text, which information group and value win, date groups, the
 * signature, the quick read, per-handle code pages, long fields and malformed documents.
 */
#include <gtest/gtest.h>

#include <string>

#include "filelib/files/drvfixtures_test.h"
#include "filelib/files/drvtext.h"
#include "filelib/files/text.h"
#include "filelib/files/txtrtf.h"

namespace qiv {
namespace {

using namespace drvfixtures;
using txtrtf::RTFToDateString;

const tfilehandlers RTF_DRIVER{rtf_init,    rtf_done,        rtf_open,    rtf_close,
                               rtf_getinfo, rtf_getmetadata, rtf_readinfo};
const TFamily TEXT{text_open, text_readinfo, text_getinfo, text_getmetadata, text_close};

// A document with `header` after "{\rtf1", a font table, `info` as its
// information group's contents and a line of text.
std::string Rtf(const std::string &header, const std::string &info)
{
  // The header follows "\rtf1" with no blank, so it must start with a control word or a line end,
  // or be empty; the "{" of the font table ends ReadHeader.
  return "{\\rtf1" + header + "\\deff0{\\fonttbl{\\f0\\froman Times;}}\n{\\info" + info +
         "}\n\\pard\\plain Hello\\par\n}\n";
}

class RtfTest : public DriverTest {
protected:
  std::string Title(const std::string &header, const std::string &title)
  {
    // The space after "\title" is the control word's delimiter, which ReadWord swallows, so it
    // never reaches the title.
    return Run(RTF_DRIVER, Rtf(header, "{\\title " + title + "}")).field(FILE_METADATA_TITLE_INDEX);
  }
};

TEST_F(RtfTest, ReadsTheInformationGroup)
{
  const std::string rtf = Rtf("\\ansi\\ansicpg1252",
                              "{\\title Caf\\'e9 \\u8364? Euro}{\\author Jane {\\b Doe}}{\\keywords a, b}"
                              "{\\doccomm Line\\par\ntwo}{\\version3}{\\*\\company Ignored}{\\operator Ignored}\n"
                              "{\\creatim\\yr2005\\mo3\\dy15\\hr12\\min30\\sec45}"
                              "{\\revtim\\yr2006\\mo1\\dy2\\hr3\\min4\\sec5}");
  const TRun run = Identify(TEXT, rtf);
  EXPECT_EQ(run.status, FILE_STATUS_OK);
  EXPECT_EQ(run.member, 2);  // pdf, sgml, rtf
  EXPECT_EQ(run.fileinfo(FILE_FILEINFO_STRING_FFID_INDEX), "000001001-60-0000RTF");
  EXPECT_EQ(run.fileinfo(FILE_FILEINFO_STRING_MIME_INDEX), "text/rtf");
  EXPECT_EQ(run.fileinfo(FILE_FILEINFO_STRING_FILEEXT_INDEX), "rtf");
  EXPECT_EQ(run.description(), "Rich Text Format document");
  EXPECT_EQ(run.field(FILE_METADATA_TITLE_INDEX), "Caf\u00E9 \u20AC Euro");
  EXPECT_EQ(run.field(FILE_METADATA_CREATOR_INDEX), "Jane Doe");
  EXPECT_EQ(run.field(FILE_METADATA_SUBJECT_INDEX), "a, b");
  // "\par" adds nothing; the "\n" after it is not swallowed as a delimiter and is dropped as a
  // line end.
  EXPECT_EQ(run.field(FILE_METADATA_DESCRIPTION_INDEX), "Linetwo");
  EXPECT_EQ(run.field(FILE_METADATA_VERSION_INDEX), "3");
  EXPECT_EQ(run.fileinfo(FILE_FILEINFO_STRING_CTIME_INDEX), "2005-03-15T12:30:45");
  EXPECT_EQ(run.fileinfo(FILE_FILEINFO_STRING_MTIME_INDEX), "2006-01-02T03:04:05");
  EXPECT_EQ(run.field(FILE_METADATA_DATE_INDEX), "2006-01-02T03:04:05");
}

TEST_F(RtfTest, TheHeaderChoosesTheCodePage)
{
  struct Case {
    const char *header;
    const char *title;
    const char *expected;
  };
  // "\ansicpg" wins over "\ansi" or "\pc" in either order, because ReadHeader applies it after its
  // loop. 1251 maps to an empty code page, so escaped bytes are dropped: "a\'e9b" gives "ab".
  // Unknown words and line ends keep the header going. Raw bytes of 0x80 and above use the same
  // table as escaped ones.
  const Case cases[] = {
      {"\\ansi", "\\'e9\\'80", "\u00E9\u20AC"},
      {"\\mac", "\\'8e", "\u00E9"},
      {"\\pc", "\\'d5", "\u2552"},
      {"\\pca", "\\'d5", "\u0131"},
      {"\\ansi\\ansicpg850", "\\'d5", "\u0131"},
      {"\\ansicpg437\\ansi", "\\'d5", "\u2552"},
      {"\\ansi\\ansicpg1252", "\\'d5", "\u00D5"},
      {"\\ansi\\ansicpg1251", "a\\'e9b", "ab"},
      {"\\adeflang1025\\ansi\\ansicpg850\\uc1", "\\'d5", "\u0131"},
      {"\n\\ansi\n\\ansicpg850", "\\'d5", "\u0131"},
      {"", "\\'e9", "\u00E9"},
      {"\\pca", "raw \xD5 byte", "raw \u0131 byte"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(Title(c.header, c.title), c.expected);
  }
}

TEST_F(RtfTest, EscapesInFieldText)
{
  struct Case {
    const char *what;
    const char *title;
    const char *expected;
  };
  const Case cases[] = {
      {"escaped characters", "a\\\\b\\{c\\}d", "a\\b{c}d"},
      {"special spaces and hyphens", "a\\~b\\-c\\_d", "a\u00A0bc\u2011d"},
      {"control words stand for nothing", "\\b bold\\b0  plain\\tab x", "bold plainx"},
      {"tabs and line ends are dropped", "a\tb\r\nc", "abc"},
      {"unicode escape skips its fallback", "\\u233?\\u8364\\'80x", "\u00E9\u20ACx"},
      {"negative unicode escapes", "\\u-10179?\\u-8704?", "\U0001F600"},
      {"lone surrogate", "\\u-10179?x", "\uFFFDx"},
      {"two fallback characters", "\\uc2\\u8364 xxy", "\u20ACy"},
      {"no fallback characters", "\\uc0\\u8364 y", "\u20ACy"},
      {"fallback ends with the group", "{\\u8364}x", "\u20ACx"},
      {"escape without digits", "a\\'zb", "azb"},
      {"ignorable destination", "a{\\*\\bkmkstart x}b", "ab"},
      {"nested groups", "a{\\i b{\\b c}}d", "abcd"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Title("\\ansi", c.title), c.expected);
  }
}

TEST_F(RtfTest, OnlyCompleteInformationGroupsCount)
{
  const std::string head = "{\\rtf1\\ansi{\\info{\\title T}";
  EXPECT_EQ(Run(RTF_DRIVER, head + "}}").field(FILE_METADATA_TITLE_INDEX), "T");
  // The document ends inside the author group, so ReadInfoGroup discards even the finished title;
  // FillRecords still sets the format.
  const TRun cut = Run(RTF_DRIVER, head + "{\\author A");
  EXPECT_EQ(cut.status, FILE_STATUS_OK);
  EXPECT_EQ(cut.description(), "Rich Text Format document");
  EXPECT_EQ(cut.field(FILE_METADATA_TITLE_INDEX), "");
  // FindInfoGroup sees the backslash before "{", so "\{\info" is an escaped brace and not a group.
  EXPECT_EQ(Run(RTF_DRIVER, "{\\rtf1\\ansi \\{\\info{\\title Text}}").field(FILE_METADATA_TITLE_INDEX), "");
  // A letter after "\info" makes another word. In the next case the empty "{\title}" stores
  // nothing, emplace keeps "A" over "B", and the second group is never read.
  EXPECT_EQ(Run(RTF_DRIVER, "{\\rtf1\\ansi{\\infox{\\title Text}}}").field(FILE_METADATA_TITLE_INDEX), "");
  // The first of two groups counts, and the first of two titles.
  EXPECT_EQ(Run(RTF_DRIVER, "{\\rtf1{\\info{\\title}{\\title A}{\\title B}}{\\info{\\title C}}}")
                .field(FILE_METADATA_TITLE_INDEX),
            "A");
}

TEST(RtfDates, RTFToDateString)
{
  struct Case {
    const char *words;
    const char *date;
  };
  // "\yr20051" gives 2005 because the year takes at most four digits. A bad month or hour empties
  // the result, while a missing time part drops only the time.
  const Case cases[] = {
      {"\\yr2005\\mo3\\dy15\\hr12\\min30\\sec45", "2005-03-15T12:30:45"},
      {"\\yr2005\\mo3\\dy15\\hr12\\min30", "2005-03-15"},
      {"\\yr2005\\mo12\\dy1", "2005-12-01"},
      {"\\yr2005\\mo3", ""},
      {"\\yr2005\\mo13\\dy1", ""},
      {"\\yr2005\\mo0\\dy1", ""},
      {"\\yr2005\\mo1\\dy1\\hr25\\min0\\sec0", ""},
      {"\\yr20051\\mo1\\dy1", "2005-01-01"},
      {"", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(RTFToDateString(c.words), c.date);
  }
}

TEST_F(RtfTest, ARevisionTimeWithoutSecondsIsADate)
{
  const TRun run = Run(RTF_DRIVER, Rtf("\\ansi", "{\\revtim\\yr2005\\mo3\\dy15\\hr12\\min30}"));
  EXPECT_EQ(run.fileinfo(FILE_FILEINFO_STRING_MTIME_INDEX), "2005-03-15");
  EXPECT_EQ(run.field(FILE_METADATA_DATE_INDEX), "2005-03-15");
  // With only a creation time the general date falls back to it; 2004 is a leap year.
  const TRun created = Run(RTF_DRIVER, Rtf("\\ansi", "{\\creatim\\yr2004\\mo2\\dy29}"));
  EXPECT_EQ(created.fileinfo(FILE_FILEINFO_STRING_MTIME_INDEX), "");
  EXPECT_EQ(created.field(FILE_METADATA_DATE_INDEX), "2004-02-29");
}

TEST_F(RtfTest, TheSignatureDecides)
{
  struct Case {
    const char *what;
    std::string bytes;
    int status;
  };
  // "\rtf12" carries parameter 12 and "\rtfx1" is the word "rtfx", so neither matches. "{" alone
  // gives an End token. Each case runs both as a full read and as a quick read.
  const Case cases[] = {
      {"plain", "{\\rtf1\\ansi x}", FILE_STATUS_OK},
      {"blanks before and inside", " \r\n{ \\rtf1\\ansi x}", FILE_STATUS_OK},
      {"no character set", "{\\rtf1 x}", FILE_STATUS_OK},
      {"other version", "{\\rtf2\\ansi x}", FILE_STATUS_NOTTYPE},
      {"version with more digits", "{\\rtf12\\ansi x}", FILE_STATUS_NOTTYPE},
      {"no version", "{\\rtf\\ansi x}", FILE_STATUS_NOTTYPE},
      {"no brace", "\\rtf1\\ansi x", FILE_STATUS_NOTTYPE},
      {"other word", "{\\rtfx1}", FILE_STATUS_NOTTYPE},
      {"empty", "", FILE_STATUS_NOTTYPE},
      {"brace only", "{", FILE_STATUS_NOTTYPE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Run(RTF_DRIVER, c.bytes).status, c.status);
    EXPECT_EQ(Run(RTF_DRIVER, c.bytes, true).status, c.status);
  }
}

TEST_F(RtfTest, QuickReadOnlyTestsTheSignature)
{
  // The quick read returns before FillRecords, so neither the description nor the title is set.
  const TRun run = Run(RTF_DRIVER, Rtf("\\ansi", "{\\title T}"), true);
  EXPECT_EQ(run.status, FILE_STATUS_OK);
  EXPECT_EQ(run.description(), "");
  EXPECT_EQ(run.field(FILE_METADATA_TITLE_INDEX), "");
}

TEST_F(RtfTest, EachHandleKeepsItsOwnCodePage)
{
  // The handles are read one after another, and each TRtfHandleData still takes its own header's
  // code page; the 1251 file gets an empty one, which leaves its title empty.
  const std::string mac = Write(Rtf("\\mac", "{\\title \\'8e}"), "mac.rtf");
  const std::string none = Write(Rtf("\\ansi\\ansicpg1251", "{\\title \\'8e}"), "none.rtf");
  const std::string plain = Write(Rtf("", "{\\title \\'e9}"), "plain.rtf");
  tdhandle a = rtf_open(mac, FILE_OPEN_FLAGS_READ);
  tdhandle b = rtf_open(none, FILE_OPEN_FLAGS_READ);
  tdhandle c = rtf_open(plain, FILE_OPEN_FLAGS_READ);
  ASSERT_TRUE(a && b && c);
  auto codepage = [](tdhandle h) { return dynamic_cast<txtrtf::TRtfHandleData &>(*h->data).CodePage; };
  EXPECT_EQ(codepage(a), "windows-1252");
  EXPECT_EQ(rtf_readinfo(a, false), FILE_STATUS_OK);
  EXPECT_EQ(rtf_readinfo(b, false), FILE_STATUS_OK);
  EXPECT_EQ(rtf_readinfo(c, false), FILE_STATUS_OK);
  EXPECT_EQ(codepage(a), "macintosh");
  EXPECT_EQ(codepage(b), "");
  EXPECT_EQ(codepage(c), "windows-1252");
  EXPECT_EQ(a->metadata.data[FILE_METADATA_TITLE_INDEX], "\u00E9");
  EXPECT_EQ(b->metadata.data[FILE_METADATA_TITLE_INDEX], "");
  EXPECT_EQ(c->metadata.data[FILE_METADATA_TITLE_INDEX], "\u00E9");
  for (tdhandle h : {a, b, c})
    EXPECT_EQ(rtf_close(h), FILE_STATUS_OK);
}

TEST_F(RtfTest, LongFieldsAreCutAtACharacterBoundary)
{
  std::string title = "a";
  for (int i = 0; i < 40000; ++i)
    title += "\\'e9";
  // The author after the overlong title is still read, so the long title does not stop the
  // reading.
  const TRun run = Run(RTF_DRIVER, Rtf("\\ansi", "{\\title " + title + "}{\\author After}"));
  EXPECT_EQ(run.field(FILE_METADATA_TITLE_INDEX).size(), DRIVER_MAX_TEXT - 1);
  EXPECT_EQ(run.field(FILE_METADATA_CREATOR_INDEX), "After");
}

TEST_F(RtfTest, HostileDocumentsEndWithTheirSignatureOnly)
{
  struct Case {
    const char *what;
    std::string bytes;
  };
  const std::string head = "{\\rtf1\\ansi";
  // Deep nesting and an endless ignorable destination end before the group closes. Extra "}" leave
  // a complete first group with no title. The \bin length, capped at MAX_PARAMETER, seeks past the
  // end. "\bin-5" seeks nowhere. Long words and parameters are capped.
  const Case cases[] = {
      {"deeply nested groups", head + "{\\info{\\title " + std::string(200000, '{') + "x"},
      {"groups closed too often", head + "{\\info{\\author A}}" + std::string(1000, '}') + "{\\info{\\title T}}"},
      {"binary data running past the end", head + "{\\info{\\title \\bin999999999999 T}}"},
      {"negative binary length", head + "\\bin-5 {\\info{\\title T}"},
      {"endless control word", head + "{\\info{\\title \\" + std::string(100000, 'a') + "}"},
      {"endless parameter", head + "{\\info{\\title \\u" + std::string(100000, '9') + "}"},
      {"endless ignorable destination", head + "{\\info{\\*\\x " + std::string(100000, 'z')},
      {"backslash at the end", head + "{\\info{\\title \\"},
      {"escape cut short", head + "{\\info{\\title \\'e"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const TRun run = Run(RTF_DRIVER, c.bytes);
    EXPECT_EQ(run.status, FILE_STATUS_OK);
    EXPECT_EQ(run.description(), "Rich Text Format document");
    EXPECT_EQ(run.field(FILE_METADATA_TITLE_INDEX), "");
  }
}

}  // namespace
}  // namespace qiv
