/*
 * Exercises the PAD store only through its public entry points. pad_search and CreatePadRecord
 * read PAD files, pad_open with pad_readinfo adds records to the process-wide list, and the
 * setters with pad_close write fields back. Each fixture builds documents in a temporary folder
 * with Write, then checks the metadata records or the written bytes. PadStore's TearDown calls
 * pad_done, so records loaded by one test are not found by the next. The parameterised PadField
 * cases pin single fields, and PadWrite opens write handles, sets fields, closes them and reads
 * the result again.
 */
#include "filelib/metadata/pad.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "testsupport/xmptest.h"
#include "pasdom/xmlnodereader.h"

namespace qiv {
namespace {

// A PAD document: sections holds the markup below the root element.
std::string Pad(const std::string &sections)
{
  // Puts the root element's name within the first few dozen bytes, well inside the TMP_BUFFER_SIZE
  // prefix that CreatePadRecord scans for "XML_DIZ_INFO".
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<XML_DIZ_INFO>\n" + sections + "\n</XML_DIZ_INFO>\n";
}

std::string ProgramInfo(const std::string &inner) { return "<Program_Info>" + inner + "</Program_Info>"; }

// Names setup.exe three ways: by Filename_Long, by Filename_Versioned (setup123.exe) and by the
// download URL, whose last segment gives setup-full.exe once the query is cut off. It also gives
// both an author and a contact name, so the author must win, and "&amp;" must be resolved in the
// publisher.
const std::string SETUP_PAD = Pad(
    "<Company_Info><Company_Name>Acme &amp; Co</Company_Name><Contact_Info>"
    "<Author_First_Name>First</Author_First_Name><Author_Last_Name>Last</Author_Last_Name>"
    "<Author_Email>first@example.org</Author_Email><Contact_First_Name>C</Contact_First_Name>"
    "</Contact_Info></Company_Info>" +
    ProgramInfo("<Program_Name>Setup Tool</Program_Name><Program_Version>1.2.3</Program_Version>"
                "<Program_Release_Month>03</Program_Release_Month><Program_Release_Day>01</Program_Release_Day>"
                "<Program_Release_Year>2005</Program_Release_Year><Program_Type>Freeware</Program_Type>"
                "<Program_Language>English,German,ChineseSimplified,ChineseTraditional</Program_Language>"
                "<Program_Category_Class>Utilities::System</Program_Category_Class>"
                "<File_Info><Filename_Long>setup.exe</Filename_Long>"
                "<Filename_Versioned>setup123.exe</Filename_Versioned></File_Info>") +
    "<Program_Descriptions>"
    "<English><Keywords>tool, setup</Keywords><Char_Desc_250>Short</Char_Desc_250>"
    "<Char_Desc_450>Long text</Char_Desc_450></English>"
    "<German><Keywords>Werkzeug</Keywords><Char_Desc_450>Langer Text \xC3\xBC</Char_Desc_450></German>"
    "<Japanese><Char_Desc_450>\xE6\x97\xA5\xE6\x9C\xAC</Char_Desc_450></Japanese>"
    "<ChineseTraditional><Char_Desc_250>\xE4\xB8\xAD</Char_Desc_250></ChineseTraditional>"
    "</Program_Descriptions>"
    "<Permissions><EULA>Use freely.</EULA></Permissions>"
    "<Web_Info><Application_URLs><Application_Info_URL>http://example.org/setup</Application_Info_URL>"
    "</Application_URLs><Download_URLs><Primary_Download_URL>http://example.org/dl/setup-full.exe?x=1"
    "</Primary_Download_URL></Download_URLs></Web_Info>");

class PadStore : public xmptest::TempFolder {
protected:
  // pad_done runs before the folder goes away; without it, a record added by LoadFolder would
  // still answer later searches even after its file is gone.
  void TearDown() override
  {
    pad_done();
    TempFolder::TearDown();
  }

  // pad_search resets both records first, so a failed search after a successful one leaves them
  // empty rather than stale.
  int Search(const std::string &name)
  {
    return pad_search(dir + name, false, metadata, fileinfo);
  }
  const std::string &Md(int idx) const { return metadata.data[idx]; }

  // Reads every "*.xml" of folder through the store, as the editor does.
  void LoadFolder(const std::string &folder, const std::string &name)
  {
    // ASSERT_NE in a void helper returns only from the helper; the calling test carries on.
    tdhandle fdh = pad_open(folder + name, FILE_OPEN_FLAGS_READ);
    ASSERT_NE(fdh, nullptr);
    EXPECT_EQ(pad_readinfo(fdh), FILE_STATUS_OK);
    EXPECT_EQ(file_close(fdh), FILE_STATUS_OK);
  }

  tmetadata metadata;
  tfileinfo fileinfo;
};

TEST_F(PadStore, SearchFindsThePadFileThatNamesTheFile)
{
  Write("a.xml", SETUP_PAD);
  Write("setup.exe", "MZ");
  ASSERT_EQ(Search("setup.exe"), FILE_STATUS_OK);
  EXPECT_EQ(Md(FILE_METADATA_TITLE_INDEX), "Setup Tool");
  EXPECT_EQ(Md(FILE_METADATA_PUBLISHER_INDEX), "Acme & Co");
  EXPECT_EQ(Md(FILE_METADATA_VERSION_INDEX), "1.2.3");
  // The licence type is stored in lower case ("Freeware" gives "freeware"), and the three release
  // parts give both the date and the creation time.
  EXPECT_EQ(Md(FILE_METADATA_LICENSETYPE_INDEX), "freeware");
  EXPECT_EQ(Md(FILE_METADATA_DATE_INDEX), "2005-03-01");
  EXPECT_EQ(fileinfo.data_string[FILE_FILEINFO_STRING_CTIME_INDEX], "2005-03-01");
  EXPECT_EQ(fileinfo.data_string[FILE_FILEINFO_STRING_LANGUAGES_INDEX], "en,de,zh");
  EXPECT_EQ(Md(FILE_METADATA_CREATOR_INDEX), "First Last <mailto:first@example.org>");
  EXPECT_EQ(Md(FILE_METADATA_GENRE_INDEX), "Utilities::System");
  EXPECT_EQ(Md(FILE_METADATA_EULA_INDEX), "Use freely.");
  EXPECT_EQ(Md(FILE_METADATA_ORIGIN_INDEX), "http://example.org/setup");
  // Keywords of every language are joined in document order: English "tool, setup" then German
  // "Werkzeug".
  EXPECT_EQ(Md(FILE_METADATA_SUBJECT_INDEX), "tool, setup, Werkzeug");
  // pad_search answers FILE_STATUS_NOTTYPE (-5) when no PAD file names the file, and the reset
  // leaves the metadata empty.
  EXPECT_EQ(Search("other.exe"), FILE_STATUS_NOTTYPE);
  EXPECT_TRUE(isemptymetadata(metadata));
}

TEST_F(PadStore, SeveralLanguages)
{
  Write("a.xml", SETUP_PAD);
  ASSERT_EQ(Search("setup.exe"), FILE_STATUS_OK);
  // English fills the main field, and other languages go to the extra slots as "code=text" in
  // document order. German then Japanese fill slots 0 and 1, and slot 2 stays empty.
  EXPECT_EQ(Md(FILE_METADATA_DESCRIPTION_INDEX), "Long text");
  EXPECT_EQ(metadata.description_extra[0], "de=Langer Text \xC3\xBC");
  EXPECT_EQ(metadata.description_extra[1], "ja=\xE6\x97\xA5\xE6\x9C\xAC");
  EXPECT_EQ(metadata.description_extra[2], "");
  EXPECT_EQ(Md(FILE_METADATA_SHORTDESCRIPTION_INDEX), "Short");
  EXPECT_EQ(metadata.shortdescription_extra[0], "zh=\xE4\xB8\xAD");
}

TEST_F(PadStore, EveryFileNameOfThePadFileCounts)
{
  Write("a.xml", SETUP_PAD);
  EXPECT_EQ(Search("setup123.exe"), FILE_STATUS_OK);
  EXPECT_EQ(Search("setup-full.exe"), FILE_STATUS_OK);
  // File names match case-sensitively, so "SETUP.EXE" is not found.
  EXPECT_EQ(Search("SETUP.EXE"), FILE_STATUS_NOTTYPE);
}

struct PadCase {
  const char *name;
  std::string program;  // markup inside Program_Info, besides the file name
  std::string company;  // markup inside Company_Info
  // An index into tmetadata::data, e.g. FILE_METADATA_TITLE_INDEX.
  int field;
  std::string expected;
};

// The case's name, for test listings.
void PrintTo(const PadCase &c, std::ostream *os) { *os << c.name; }

class PadField : public xmptest::TempFolder, public testing::WithParamInterface<PadCase> {};

TEST_P(PadField, Reads)
{
  // The Filename_Long x.exe is what lets the search for x.exe find p.xml; the case's markup goes
  // around it.
  Write("p.xml", Pad("<Company_Info>" + GetParam().company + "</Company_Info>" +
                     ProgramInfo(GetParam().program + "<File_Info><Filename_Long>x.exe</Filename_Long></File_Info>")));
  tmetadata md;
  tfileinfo fi;
  ASSERT_EQ(pad_search(dir + "x.exe", false, md, fi), FILE_STATUS_OK);
  EXPECT_EQ(md.data[GetParam().field], GetParam().expected);
}

// These cases pin the following behaviour. A one-digit month ("3") fails the strict date form, so
// no date is given. Author names placed directly in Company_Info are ignored. An empty first name
// keeps its joining blank, giving " L". &#13; and &#xD; give "\r", and &#233; gives the UTF-8
// bytes C3 A9. References to code point 0, to a surrogate (D800), to anything above 10FFFF and
// malformed ones are dropped. Unknown entities, a lone "&" and an overlong decimal reference stay
// as written.
INSTANTIATE_TEST_SUITE_P(
    Cases, PadField,
    testing::Values(
        PadCase{"UnknownProgramType", "<Program_Type>Gratis</Program_Type>", "", FILE_METADATA_LICENSETYPE_INDEX,
                "unknown"},
        PadCase{"Shareware", "<Program_Type>Shareware</Program_Type>", "", FILE_METADATA_LICENSETYPE_INDEX,
                "shareware"},
        PadCase{"OneDigitMonthGivesNoDate",
                "<Program_Release_Year>2005</Program_Release_Year><Program_Release_Month>3</Program_Release_Month>"
                "<Program_Release_Day>01</Program_Release_Day>",
                "", FILE_METADATA_DATE_INDEX, ""},
        PadCase{"IncompleteDateGivesNone", "<Program_Release_Year>2005</Program_Release_Year>", "",
                FILE_METADATA_DATE_INDEX, ""},
        PadCase{"ContactWhenNoAuthor", "",
                "<Contact_Info><Contact_First_Name>C</Contact_First_Name><Contact_Last_Name>D</Contact_Last_Name>"
                "</Contact_Info>",
                FILE_METADATA_CREATOR_INDEX, "C D"},
        PadCase{"AuthorOnlyInsideContactInfo", "", "<Author_First_Name>A</Author_First_Name>",
                FILE_METADATA_CREATOR_INDEX, ""},
        PadCase{"EmptyPartsKeepTheirBlank", "", "<Contact_Info><Author_Last_Name>L</Author_Last_Name></Contact_Info>",
                FILE_METADATA_CREATOR_INDEX, " L"},
        PadCase{"NameOutsideItsSectionIgnored", "<Company_Name>Wrong</Company_Name>", "",
                FILE_METADATA_PUBLISHER_INDEX, ""},
        PadCase{"CharacterReferencesResolved", "<Program_Name>a&#13;b&#xD;&#10;&#233;&#xe9;</Program_Name>", "",
                FILE_METADATA_TITLE_INDEX, "a\rb\r\n\xC3\xA9\xC3\xA9"},
        PadCase{"EscapedReferenceStaysText", "<Program_Name>&amp;#13; &amp;amp;</Program_Name>", "",
                FILE_METADATA_TITLE_INDEX, "&#13; &amp;"},
        // As the document tree reads them when the editor rewrites the file.
        PadCase{"ReferencesToNoCharacterDropped", "<Program_Name>a&#0;b&#xD800;c&#x110000;d&#xZZ;e</Program_Name>",
                "", FILE_METADATA_TITLE_INDEX, "abcde"},
        PadCase{"UnknownEntityAndLoneAmpersandStay",
                "<Program_Name>&copy; & &#1234567890123456789012;</Program_Name>", "", FILE_METADATA_TITLE_INDEX,
                "&copy; & &#1234567890123456789012;"}),
    [](const testing::TestParamInfo<PadCase> &info) { return std::string(info.param.name); });

TEST_F(PadStore, RootBeyondTheFirstKilobyteIsNotRead)
{
  // The 1100-character comment pushes the root element past the first 1024 bytes, so an otherwise
  // valid PAD file is not read; other.xml holds the root name only as text, which is not enough.
  Write("late.xml", "<!--" + std::string(1100, ' ') + "-->" + SETUP_PAD);
  EXPECT_EQ(Search("setup.exe"), FILE_STATUS_NOTTYPE);
  EXPECT_EQ(CreatePadRecord(dir + "late.xml"), nullptr);
  Write("other.xml", "<root>XML_DIZ_INFO</root>");
  EXPECT_EQ(CreatePadRecord(dir + "other.xml"), nullptr);
}

TEST_F(PadStore, AFolderNamedLikeAPadFileIsSkipped)
{
  // A folder whose name matches "*.xml" must be passed over so that the search still reaches
  // b.xml.
  ASSERT_EQ(::mkdir((dir + "dir.xml").c_str(), 0700), 0);
  Write("b.xml", SETUP_PAD);
  EXPECT_EQ(Search("setup.exe"), FILE_STATUS_OK);
}

TEST_F(PadStore, ReadinfoLoadsRecordsMatchedByFolderAndName)
{
  Write("a.xml", SETUP_PAD);
  // A record read through pad_readinfo is matched by folder and name. It outlives its file, does
  // not apply to the same name in a subfolder, and is gone after pad_done.
  LoadFolder(dir, "a.xml");
  // The record is found without the file, until the records are freed.
  std::remove((dir + "a.xml").c_str());
  EXPECT_EQ(Search("setup.exe"), FILE_STATUS_OK);
  // Another folder's setup.exe is not described by this PAD file.
  ASSERT_EQ(::mkdir((dir + "sub").c_str(), 0700), 0);
  EXPECT_EQ(Search("sub/setup.exe"), FILE_STATUS_NOTTYPE);
  pad_done();
  EXPECT_EQ(Search("setup.exe"), FILE_STATUS_NOTTYPE);
}

TEST_F(PadStore, APadFileReadTwiceIsFoundWithItsFirstContent)
{
  Write("a.xml", SETUP_PAD);
  LoadFolder(dir, "a.xml");
  std::string second = SETUP_PAD;
  // 10 is the length of "Setup Tool"; because the first record read for a.xml is the one found,
  // the second read's title "Second" never shows.
  second.replace(second.find("Setup Tool"), 10, "Second");
  Write("a.xml", second);
  LoadFolder(dir, "a.xml");
  ASSERT_EQ(Search("setup.exe"), FILE_STATUS_OK);
  EXPECT_EQ(Md(FILE_METADATA_TITLE_INDEX), "Setup Tool");
}

TEST_F(PadStore, ReadinfoStatuses)
{
  Write("a.xml", SETUP_PAD);
  Write("setup.exe", "MZ");
  LoadFolder(dir, "a.xml");
  tdhandle fdh = pad_open(dir + "setup.exe", FILE_OPEN_FLAGS_READ);
  // A handle for a file without the ".xml" extension gives FILE_STATUS_NOTTYPE.
  EXPECT_EQ(pad_readinfo(fdh), FILE_STATUS_NOTTYPE);
  file_close(fdh);
  Write("plain.XML", "<a/>");
  fdh = pad_open(dir + "plain.XML", FILE_OPEN_FLAGS_READ);
  // "plain.XML" counts as ".xml" despite the upper-case extension; it is not a PAD file, so
  // readinfo succeeds and its metadata stays empty.
  EXPECT_EQ(pad_readinfo(fdh), FILE_STATUS_OK);
  EXPECT_TRUE(isemptymetadata(fdh->metadata));
  file_close(fdh);
  // A missing file already fails at pad_open, which returns nil.
  EXPECT_EQ(pad_open(dir + "missing.xml", FILE_OPEN_FLAGS_READ), nullptr);
}

TEST_F(PadStore, PadFilesComingAndGoingAreSeenAtOnce)
{
  std::string second = SETUP_PAD;
  second.replace(second.find("Setup Tool"), 10, "Second");
  // Nothing is loaded through pad_readinfo here, so every answer comes from scanning the folder.
  // Each search must see files added and removed since the last one.
  EXPECT_EQ(Search("setup.exe"), FILE_STATUS_NOTTYPE);
  Write("b.xml", second);
  ASSERT_EQ(Search("setup.exe"), FILE_STATUS_OK);
  EXPECT_EQ(Md(FILE_METADATA_TITLE_INDEX), "Second");
  Write("a.xml", SETUP_PAD);  // comes first in the listing
  ASSERT_EQ(Search("setup.exe"), FILE_STATUS_OK);
  EXPECT_EQ(Md(FILE_METADATA_TITLE_INDEX), "Setup Tool");
  ASSERT_EQ(std::remove((dir + "a.xml").c_str()), 0);
  ASSERT_EQ(Search("setup.exe"), FILE_STATUS_OK);
  EXPECT_EQ(Md(FILE_METADATA_TITLE_INDEX), "Second");
  ASSERT_EQ(std::remove((dir + "b.xml").c_str()), 0);
  EXPECT_EQ(Search("setup.exe"), FILE_STATUS_NOTTYPE);
}

TEST_F(PadStore, APadFileRewrittenInPlaceIsReadAgain)
{
  // The kept record of a.xml must be refreshed when the file changes in place: first the title,
  // then the named file, then the content turning into a non-PAD document.
  Write("a.xml", SETUP_PAD);
  ASSERT_EQ(Search("setup.exe"), FILE_STATUS_OK);
  std::string renamed = SETUP_PAD;
  renamed.replace(renamed.find("Setup Tool"), 10, "Setup Tool 2");
  Write("a.xml", renamed);
  ASSERT_EQ(Search("setup.exe"), FILE_STATUS_OK);
  EXPECT_EQ(Md(FILE_METADATA_TITLE_INDEX), "Setup Tool 2");
  // 24 is the length of "<Filename_Long>setup.exe" (15 + 9), so only the file name changes.
  renamed.replace(renamed.find("<Filename_Long>setup.exe"), 24, "<Filename_Long>other.exe");
  Write("a.xml", renamed);
  EXPECT_EQ(Search("setup.exe"), FILE_STATUS_NOTTYPE);
  EXPECT_EQ(Search("other.exe"), FILE_STATUS_OK);
  Write("a.xml", "<not_a_pad/>");
  EXPECT_EQ(Search("other.exe"), FILE_STATUS_NOTTYPE);
}

TEST_F(PadStore, ConcurrentSearchesWhileFilesAppear)
{
  Write("a.xml", SETUP_PAD);
  // Four threads each run 60 searches, cycling through the three names by (t + i) % 3, while the
  // main thread adds 30 files. wrong counts any status or title that differs from the expected
  // answer for that name and must end at zero.
  Write("b.xml", Pad(ProgramInfo("<Program_Name>B</Program_Name>"
                                 "<File_Info><Filename_Long>b.exe</Filename_Long></File_Info>")));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      const char *names[] = {"setup.exe", "b.exe", "none.exe"};
      for (int i = 0; i < 60; ++i) {
        tmetadata md;
        tfileinfo fi;
        int n = (t + i) % 3;
        int status = pad_search(dir + names[n], false, md, fi);
        const char *title = n == 0 ? "Setup Tool" : n == 1 ? "B" : "";
        if (status != (n == 2 ? FILE_STATUS_NOTTYPE : FILE_STATUS_OK) || md.data[FILE_METADATA_TITLE_INDEX] != title)
          ++wrong;
      }
    });
  for (int i = 0; i < 30; ++i)
    Write("n" + std::to_string(i) + ".xml", i % 2 ? "<x/>" : SETUP_PAD);  // after a.xml: never the answer
  for (std::thread &thread : threads)
    thread.join();
  EXPECT_EQ(wrong, 0);
}

TEST(PadVocabulary, Languages)
{
  // ChineseSimplified and ChineseTraditional both map to "zh", which is written once.
  EXPECT_EQ(pad_getlanguage("English,German,ChineseSimplified,ChineseTraditional"), "en,de,zh");
  // Blanks around names are trimmed, Klingon is skipped as unknown, and Yiddish gives "yi".
  EXPECT_EQ(pad_getlanguage(" French , Klingon,Yiddish"), "fr,yi");
  EXPECT_EQ(pad_getlanguage(""), "");
  // Language names match case-sensitively, so "english" gives nothing.
  EXPECT_EQ(pad_getlanguage("english"), "");
}

TEST(PadVocabulary, Licences)
{
  // Program types also match case-sensitively: "freeware" and "Data Only" both give
  // FILE_LICENSE_UNKNOWN.
  EXPECT_EQ(pad_getlicense("Freeware"), FILE_LICENSE_FREEWARE);
  EXPECT_EQ(pad_getlicense("Data Only"), FILE_LICENSE_UNKNOWN);
  EXPECT_EQ(pad_getlicense("freeware"), FILE_LICENSE_UNKNOWN);
}

TEST(PadSetters, CapabilitiesDecide)
{
  tdhandle fdh = pad_open("/nonexistent/setup.exe", FILE_OPEN_FLAGS_WRITE);
  ASSERT_NE(fdh, nullptr);
  // The setters check the write capabilities: the title holds at most 40 characters, the creator
  // cannot be written, a version with " beta" is refused, and usage terms hold up to 20000
  // characters.
  EXPECT_EQ(pad_settitle(fdh, std::nullopt, std::string(41, 't')), FILE_STATUS_TOOLONG);
  EXPECT_EQ(pad_settitle(fdh, std::nullopt, std::string(40, 't')), FILE_STATUS_OK);
  EXPECT_EQ(pad_setcreator(fdh, std::string("me")), FILE_STATUS_UNSUPPORTED);
  EXPECT_EQ(pad_setversion(fdh, std::string("1.0 beta")), FILE_STATUS_INVALIDPARAM);
  EXPECT_EQ(pad_setusageterms(fdh, std::nullopt, std::string(20000, 'u')), FILE_STATUS_OK);
  EXPECT_EQ(pad_setusageterms(fdh, std::nullopt, std::string(20001, 'u')), FILE_STATUS_TOOLONG);
  EXPECT_EQ(file_close(fdh), FILE_STATUS_OK);
  tcapabilities caps;
  pad_getcapabilities("", caps);
  EXPECT_EQ(caps.read_metadata[FILE_METADATA_TITLE_INDEX], FILE_CAPABILITIES_UNSUPPORTED);
  EXPECT_EQ(caps.write_metadata[FILE_METADATA_CREATOR_INDEX], FILE_CAPABILITIES_UNSUPPORTED);
  // The description's limit of 450 matches the Char_Desc_450 element that holds it.
  EXPECT_EQ(caps.write_metadata[FILE_METADATA_DESCRIPTION_INDEX], 450);
}

}  // namespace
}  // namespace qiv

namespace qiv {
namespace {

// Inherits PadStore's TearDown, so records loaded with LoadFolder are freed after each write test.
class PadWrite : public PadStore {
protected:
  // Writes the fields that fill sets through a write handle for name.
  int WriteFor(const std::string &name, const std::function<void(tdhandle)> &fill,
               int mode = FILE_OPEN_FLAGS_WRITE)
  {
    tdhandle fdh = pad_open(dir + name, mode);
    fill(fdh);
    // pad_close both writes and releases the handle, so file_close must not follow it.
    return pad_close(fdh);
  }
  // Reads the written PAD file directly, so the check does not depend on the search or the kept
  // records.
  std::unique_ptr<TPADRecord> Record(const std::string &padfile) { return CreatePadRecord(dir + padfile); }
};

TEST_F(PadWrite, ANewPadFileForTheDescribedFile)
{
  Write("tool.exe", "MZ");
  // With no PAD file naming tool.exe, the store creates "tool.exe.xml" beside it. The "<" and "&"
  // in the description must be escaped on writing and come back unchanged on reading.
  ASSERT_EQ(WriteFor("tool.exe",
                     [](tdhandle fdh) {
                       pad_settitle(fdh, std::nullopt, std::string("Tool \xC3\xA9"));
                       pad_setversion(fdh, std::string("2.0"));
                       pad_setdescription(fdh, std::nullopt, std::string("Does <things> & more"));
                       pad_setdate(fdh, std::string("2005-03-01"));
                     }),
            FILE_STATUS_OK);
  std::string bytes = Bytes("tool.exe.xml");
  EXPECT_NE(bytes.find("<MASTER_PAD_VERSION>2.01</MASTER_PAD_VERSION>"), std::string::npos);
  EXPECT_NE(bytes.find("<Filename_Long>tool.exe</Filename_Long>"), std::string::npos);
  std::unique_ptr<TPADRecord> record = Record("tool.exe.xml");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->metadata.data[FILE_METADATA_TITLE_INDEX], "Tool \xC3\xA9");
  EXPECT_EQ(record->metadata.data[FILE_METADATA_VERSION_INDEX], "2.0");
  EXPECT_EQ(record->metadata.data[FILE_METADATA_DESCRIPTION_INDEX], "Does <things> & more");
  EXPECT_EQ(record->metadata.data[FILE_METADATA_DATE_INDEX], "2005-03-01");
  EXPECT_EQ(record->filenamelong, "tool.exe");
}

TEST_F(PadWrite, PartialDates)
{
  // A year and month write only those elements, and a year alone writes only the year; no day
  // element appears in either case.
  for (const auto &[date, expected] :
       {std::pair<std::string, std::string>{"2005-03", "<Program_Release_Month>03</Program_Release_Month>"
                                                       "<Program_Release_Year>2005</Program_Release_Year>"},
        {"2005", "<Program_Release_Year>2005</Program_Release_Year>"}}) {
    ASSERT_EQ(WriteFor("d.exe", [&](tdhandle fdh) { pad_setdate(fdh, date); }), FILE_STATUS_OK);
    std::string bytes = Bytes("d.exe.xml");
    // Whitespace is stripped before comparing, so the layout the writer chooses does not matter.
    std::string compact;
    for (char c : bytes)
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
        compact += c;
    EXPECT_NE(compact.find(expected + "</Program_Info>"), std::string::npos) << compact;
    EXPECT_EQ(compact.find("Program_Release_Day"), std::string::npos);
    // Removing the file makes the second date write a new PAD file instead of updating the first.
    std::remove((dir + "d.exe.xml").c_str());
  }
}

TEST_F(PadWrite, UnmappedElementsStayAndAMissingSectionIsAppended)
{
  std::string original = Pad(
      "<Company_Info><Company_Name>Old</Company_Name><Contact_Info><Author_First_Name>Ann</Author_First_Name>"
      "</Contact_Info></Company_Info>" +
      ProgramInfo("<Program_Name>Setup Tool</Program_Name><File_Info><Filename_Long>setup.exe</Filename_Long>"
                  "<File_Size_Bytes>1234</File_Size_Bytes></File_Info>") +
      "<Program_Descriptions><German><Char_Desc_450>Text</Char_Desc_450></German></Program_Descriptions>"
      "<Web_Info><Download_URLs><Primary_Download_URL>http://example.org/setup.exe</Primary_Download_URL>"
      "</Download_URLs></Web_Info>");
  Write("a.xml", original);
  LoadFolder(dir, "a.xml");
  // a.xml names setup.exe, so it is updated in place and no "setup.exe.xml" appears.
  // FILE_OPEN_FLAGS_WRITE_BACKUP keeps the old bytes as "a.xml.ba1".
  ASSERT_EQ(WriteFor("setup.exe",
                     [](tdhandle fdh) {
                       pad_setpublisher(fdh, std::string("New & Co"));
                       pad_setusageterms(fdh, std::nullopt, std::string("Free to use."));
                     },
                     FILE_OPEN_FLAGS_WRITE_BACKUP),
            FILE_STATUS_OK);
  EXPECT_FALSE(Exists("setup.exe.xml"));
  EXPECT_EQ(Bytes("a.xml.ba1"), original);
  std::string bytes = Bytes("a.xml");
  // Elements the store does not map must survive the rewrite.
  for (const char *kept : {"<Author_First_Name>Ann</Author_First_Name>", "<File_Size_Bytes>1234</File_Size_Bytes>",
                           "<Char_Desc_450>Text</Char_Desc_450>", "http://example.org/setup.exe",
                           "<Program_Name>Setup Tool</Program_Name>"})
    EXPECT_NE(bytes.find(kept), std::string::npos) << kept;
  EXPECT_NE(bytes.find("<Company_Name>New &amp; Co</Company_Name>"), std::string::npos);
  std::size_t permissions = bytes.find("<Permissions>");
  ASSERT_NE(permissions, std::string::npos);
  // A section the file lacks (Permissions) is appended after the last one present.
  EXPECT_GT(permissions, bytes.find("</Web_Info>"));
  EXPECT_NE(bytes.find("<EULA>Free to use.</EULA>", permissions), std::string::npos);
}

TEST_F(PadWrite, AnotherFoldersPadFileIsNotWritten)
{
  Write("a.xml", SETUP_PAD);
  LoadFolder(dir, "a.xml");
  ASSERT_EQ(::mkdir((dir + "sub").c_str(), 0700), 0);
  ASSERT_EQ(WriteFor("sub/setup.exe", [](tdhandle fdh) { pad_settitle(fdh, std::nullopt, std::string("Sub")); }),
            FILE_STATUS_OK);
  // The loaded record belongs to the parent folder, so the write for sub/setup.exe creates its own
  // PAD file and leaves a.xml byte for byte as it was.
  EXPECT_EQ(Bytes("a.xml"), SETUP_PAD);
  EXPECT_TRUE(Exists("sub/setup.exe.xml"));
}

TEST_F(PadWrite, APadFileNotReadWholeIsNotRewritten)
{
  // One element's text exceeds XML_MAX_CHARS, so the file cannot be read whole; the write is
  // denied and the file keeps its bytes.
  const std::string original = Pad("<Program_Info><Program_Name>P</Program_Name><Notes>" +
                                   std::string(XML_MAX_CHARS + 1, 'n') + "</Notes></Program_Info>");
  Write("x.exe.xml", original);
  EXPECT_EQ(WriteFor("x.exe", [](tdhandle fdh) { pad_settitle(fdh, std::nullopt, std::string("New")); }),
            FILE_STATUS_UPDATE_DENIED);
  EXPECT_EQ(Bytes("x.exe.xml"), original);
  // More attributes than the reader's entries hold are read, and kept.
  std::string attrs;
  // Twenty attributes on one element must be kept exactly as written.
  for (int i = 0; i < 20; ++i)
    attrs += " a" + std::to_string(i) + "=\"v\"";
  Write("z.exe.xml", Pad("<Program_Info" + attrs + "><Program_Name>P</Program_Name></Program_Info>"));
  EXPECT_EQ(WriteFor("z.exe", [](tdhandle fdh) { pad_settitle(fdh, std::nullopt, std::string("New")); }),
            FILE_STATUS_OK);
  EXPECT_NE(Bytes("z.exe.xml").find("<Program_Info" + attrs + ">"), std::string::npos);
  // A file named like the PAD file but not one is refused rather than overwritten.
  Write("y.exe.xml", "<other>not a PAD file</other>");
  EXPECT_EQ(WriteFor("y.exe", [](tdhandle fdh) { pad_settitle(fdh, std::nullopt, std::string("New")); }),
            FILE_STATUS_UPDATE_DENIED);
  EXPECT_EQ(Bytes("y.exe.xml"), "<other>not a PAD file</other>");
}

TEST_F(PadWrite, AnEmptyRecordWritesNothing)
{
  // A handle on which no setter ran creates no file and still closes with FILE_STATUS_OK.
  EXPECT_EQ(WriteFor("x.exe", [](tdhandle) {}), FILE_STATUS_OK);
  EXPECT_FALSE(Exists("x.exe.xml"));
}

}  // namespace
}  // namespace qiv
