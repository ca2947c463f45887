#include "filelib/metadata/pad.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "filelib/metadata/xmptest.h"

namespace qiv {
namespace {

// A PAD document: sections holds the markup below the root element.
std::string Pad(const std::string &sections)
{
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<XML_DIZ_INFO>\n" + sections + "\n</XML_DIZ_INFO>\n";
}

std::string ProgramInfo(const std::string &inner) { return "<Program_Info>" + inner + "</Program_Info>"; }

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
  void TearDown() override
  {
    pad_done();
    TempFolder::TearDown();
  }

  int Search(const std::string &name)
  {
    return pad_search(dir + name, false, metadata, fileinfo);
  }
  const std::string &Md(int idx) const { return metadata.data[idx]; }

  // Reads every "*.xml" of folder through the store, as the editor does.
  void LoadFolder(const std::string &folder, const std::string &name)
  {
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
  EXPECT_EQ(Md(FILE_METADATA_LICENSETYPE_INDEX), "freeware");
  EXPECT_EQ(Md(FILE_METADATA_DATE_INDEX), "2005-03-01");
  EXPECT_EQ(fileinfo.data_string[FILE_FILEINFO_STRING_CTIME_INDEX], "2005-03-01");
  EXPECT_EQ(fileinfo.data_string[FILE_FILEINFO_STRING_LANGUAGES_INDEX], "en,de,zh");
  EXPECT_EQ(Md(FILE_METADATA_CREATOR_INDEX), "First Last <mailto:first@example.org>");
  EXPECT_EQ(Md(FILE_METADATA_GENRE_INDEX), "Utilities::System");
  EXPECT_EQ(Md(FILE_METADATA_EULA_INDEX), "Use freely.");
  EXPECT_EQ(Md(FILE_METADATA_ORIGIN_INDEX), "http://example.org/setup");
  EXPECT_EQ(Md(FILE_METADATA_SUBJECT_INDEX), "tool, setup, Werkzeug");
  EXPECT_EQ(Search("other.exe"), FILE_STATUS_NOTTYPE);
  EXPECT_TRUE(isemptymetadata(metadata));
}

TEST_F(PadStore, SeveralLanguages)
{
  Write("a.xml", SETUP_PAD);
  ASSERT_EQ(Search("setup.exe"), FILE_STATUS_OK);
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
  EXPECT_EQ(Search("SETUP.EXE"), FILE_STATUS_NOTTYPE);
}

struct PadCase {
  const char *name;
  std::string program;  // markup inside Program_Info, besides the file name
  std::string company;  // markup inside Company_Info
  int field;
  std::string expected;
};

class PadField : public xmptest::TempFolder, public testing::WithParamInterface<PadCase> {};

TEST_P(PadField, Reads)
{
  Write("p.xml", Pad("<Company_Info>" + GetParam().company + "</Company_Info>" +
                     ProgramInfo(GetParam().program + "<File_Info><Filename_Long>x.exe</Filename_Long></File_Info>")));
  tmetadata md;
  tfileinfo fi;
  ASSERT_EQ(pad_search(dir + "x.exe", false, md, fi), FILE_STATUS_OK);
  EXPECT_EQ(md.data[GetParam().field], GetParam().expected);
}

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
                FILE_METADATA_PUBLISHER_INDEX, ""}),
    [](const testing::TestParamInfo<PadCase> &info) { return std::string(info.param.name); });

TEST_F(PadStore, RootBeyondTheFirstKilobyteIsNotRead)
{
  Write("late.xml", "<!--" + std::string(1100, ' ') + "-->" + SETUP_PAD);
  EXPECT_EQ(Search("setup.exe"), FILE_STATUS_NOTTYPE);
  EXPECT_EQ(CreatePadRecord(dir + "late.xml"), nullptr);
  Write("other.xml", "<root>XML_DIZ_INFO</root>");
  EXPECT_EQ(CreatePadRecord(dir + "other.xml"), nullptr);
}

TEST_F(PadStore, AFolderNamedLikeAPadFileIsSkipped)
{
  ASSERT_EQ(::mkdir((dir + "dir.xml").c_str(), 0700), 0);
  Write("b.xml", SETUP_PAD);
  EXPECT_EQ(Search("setup.exe"), FILE_STATUS_OK);
}

TEST_F(PadStore, ReadinfoLoadsRecordsMatchedByFolderAndName)
{
  Write("a.xml", SETUP_PAD);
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
  EXPECT_EQ(pad_readinfo(fdh), FILE_STATUS_NOTTYPE);
  file_close(fdh);
  Write("plain.XML", "<a/>");
  fdh = pad_open(dir + "plain.XML", FILE_OPEN_FLAGS_READ);
  EXPECT_EQ(pad_readinfo(fdh), FILE_STATUS_OK);
  EXPECT_TRUE(isemptymetadata(fdh->metadata));
  file_close(fdh);
  EXPECT_EQ(pad_open(dir + "missing.xml", FILE_OPEN_FLAGS_READ), nullptr);
}

TEST(PadVocabulary, Languages)
{
  EXPECT_EQ(pad_getlanguage("English,German,ChineseSimplified,ChineseTraditional"), "en,de,zh");
  EXPECT_EQ(pad_getlanguage(" French , Klingon,Yiddish"), "fr,yi");
  EXPECT_EQ(pad_getlanguage(""), "");
  EXPECT_EQ(pad_getlanguage("english"), "");
}

TEST(PadVocabulary, Licences)
{
  EXPECT_EQ(pad_getlicense("Freeware"), FILE_LICENSE_FREEWARE);
  EXPECT_EQ(pad_getlicense("Data Only"), FILE_LICENSE_UNKNOWN);
  EXPECT_EQ(pad_getlicense("freeware"), FILE_LICENSE_UNKNOWN);
}

TEST(PadSetters, CapabilitiesDecide)
{
  tdhandle fdh = pad_open("/nonexistent/setup.exe", FILE_OPEN_FLAGS_WRITE);
  ASSERT_NE(fdh, nullptr);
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
  EXPECT_EQ(caps.write_metadata[FILE_METADATA_DESCRIPTION_INDEX], 450);
}

}  // namespace
}  // namespace qiv
