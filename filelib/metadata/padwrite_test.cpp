// The PAD store's write side as the editor drives it: setters on a write
// handle, then the close that writes the PAD file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "filelib/metadata/pad.h"
#include "testsupport/xmptest.h"

namespace qiv {
namespace {

// Counts every occurrence of what in text, restarting the search one character past each match, so
// overlapping matches are counted too. The tests use it to find duplicated declarations and
// elements.
std::size_t Count(const std::string &text, const std::string &what)
{
  std::size_t n = 0;
  for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
    ++n;
  return n;
}

// A PAD file shaped as PAD authoring tools write them: every section, a
// language the editor does not map, author data and download URLs.
const std::string REAL_PAD =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
    "<XML_DIZ_INFO>\r\n"
    "\t<MASTER_PAD_VERSION_INFO>\r\n"
    "\t\t<MASTER_PAD_VERSION>3.01</MASTER_PAD_VERSION>\r\n"
    "\t\t<MASTER_PAD_EDITOR>PADGen 3.1.1.47 http://www.padgen.org</MASTER_PAD_EDITOR>\r\n"
    "\t\t<MASTER_PAD_INFO>Portable Application Description, or PAD for short.</MASTER_PAD_INFO>\r\n"
    "\t</MASTER_PAD_VERSION_INFO>\r\n"
    "\t<Company_Info>\r\n"
    "\t\t<Company_Name>Example Soft</Company_Name>\r\n"
    "\t\t<Address_1>1 Main Street</Address_1>\r\n"
    "\t\t<Contact_Info>\r\n"
    "\t\t\t<Author_First_Name>Jane</Author_First_Name>\r\n"
    "\t\t\t<Author_Last_Name>Doe</Author_Last_Name>\r\n"
    "\t\t\t<Author_Email>jane@example.org</Author_Email>\r\n"
    "\t\t</Contact_Info>\r\n"
    "\t</Company_Info>\r\n"
    "\t<Program_Info>\r\n"
    "\t\t<Program_Name>Zipper</Program_Name>\r\n"
    "\t\t<Program_Version>4.2</Program_Version>\r\n"
    "\t\t<Program_Release_Month>11</Program_Release_Month>\r\n"
    "\t\t<Program_Release_Day>05</Program_Release_Day>\r\n"
    "\t\t<Program_Release_Year>2004</Program_Release_Year>\r\n"
    "\t\t<Program_Cost_Dollars>20</Program_Cost_Dollars>\r\n"
    "\t\t<Program_Type>Shareware</Program_Type>\r\n"
    "\t\t<Program_Language>English,French</Program_Language>\r\n"
    "\t\t<Program_OS_Support>Win2000,WinXP</Program_OS_Support>\r\n"
    "\t\t<Program_Category_Class>Utilities::File &amp; Disk Management</Program_Category_Class>\r\n"
    "\t\t<File_Info>\r\n"
    "\t\t\t<File_Size_Bytes>1048576</File_Size_Bytes>\r\n"
    "\t\t\t<Filename_Versioned>zipper42.exe</Filename_Versioned>\r\n"
    "\t\t\t<Filename_Long>zipper.exe</Filename_Long>\r\n"
    "\t\t</File_Info>\r\n"
    "\t</Program_Info>\r\n"
    "\t<Program_Descriptions>\r\n"
    "\t\t<English>\r\n"
    "\t\t\t<Keywords>zip, archive</Keywords>\r\n"
    "\t\t\t<Char_Desc_45>Zips files</Char_Desc_45>\r\n"
    "\t\t\t<Char_Desc_250>Zips files fast.</Char_Desc_250>\r\n"
    "\t\t\t<Char_Desc_450>Zips files fast, and unzips them too.</Char_Desc_450>\r\n"
    "\t\t</English>\r\n"
    "\t\t<French>\r\n"
    "\t\t\t<Char_Desc_450>Compresse des fichiers.</Char_Desc_450>\r\n"
    "\t\t</French>\r\n"
    "\t</Program_Descriptions>\r\n"
    "\t<Web_Info>\r\n"
    "\t\t<Application_URLs>\r\n"
    "\t\t\t<Application_Info_URL>http://example.org/zipper</Application_Info_URL>\r\n"
    "\t\t</Application_URLs>\r\n"
    "\t\t<Download_URLs>\r\n"
    "\t\t\t<Primary_Download_URL>http://example.org/dl/zipper-setup.exe</Primary_Download_URL>\r\n"
    "\t\t</Download_URLs>\r\n"
    "\t</Web_Info>\r\n"
    "\t<Permissions>\r\n"
    "\t\t<Distribution_Permissions>Free to distribute.</Distribution_Permissions>\r\n"
    "\t\t<EULA>Try it for 30 days.</EULA>\r\n"
    "\t</Permissions>\r\n"
    "</XML_DIZ_INFO>\r\n";

// A temporary folder in which each test writes PAD files and the files they describe, then drives
// the store through read handles (LoadPad) and write handles (Save).
class PadEditorWrite : public xmptest::TempFolder {
protected:
  void TearDown() override
  {
    // Runs pad_done before the folder goes away; the loops below call it again between cases and
    // rely on it so that a PAD file loaded by one case does not steer where a later case saves.
    pad_done();
    TempFolder::TearDown();
  }

  // Reads the PAD files of the folder through the store, as the editor's
  // PAD page does before it looks for the described file.
  void LoadPad(const std::string &name)
  {
    // The path is the PAD file itself, opened for reading; in the tests that follow, a later Save
    // of the described file writes into this PAD file and not into a new name + ".xml".
    tdhandle fdh = pad_open(dir + name, FILE_OPEN_FLAGS_READ);
    ASSERT_NE(fdh, nullptr);
    EXPECT_EQ(pad_readinfo(fdh), FILE_STATUS_OK);
    EXPECT_EQ(pad_close(fdh), FILE_STATUS_OK);
  }

  // Opens a write handle on the described file, lets fill call the setters, and returns what
  // pad_close gives, since the PAD file is written at close. A handle that cannot be opened gives
  // an error status, so the caller's assert fails instead of using null.
  int Save(const std::string &name, const std::function<void(tdhandle)> &fill)
  {
    tdhandle fdh = pad_open(dir + name, FILE_OPEN_FLAGS_WRITE);
    if (!fdh)
      return FILE_STATUS_INTERNAL_ERROR;
    fill(fdh);
    return pad_close(fdh);
  }

  // The record read back from a PAD file.
  tmetadata ReadBack(const std::string &padfile)
  {
    // Parses the PAD file afresh, apart from the store's handles. A file that gives no record
    // yields empty metadata, so every field check fails on an empty string instead of
    // dereferencing null.
    std::unique_ptr<TPADRecord> record = CreatePadRecord(dir + padfile);
    return record ? record->metadata : tmetadata{};
  }
};

TEST_F(PadEditorWrite, EveryFieldTheEditorWritesReadsBack)
{
  // The described file exists and no PAD file names it, so the save creates "tool.exe.xml", the
  // described name with ".xml" added, which is what ReadBack reads below.
  Write("tool.exe", "MZ");
  ASSERT_EQ(Save("tool.exe",
                 [](tdhandle fdh) {
                   EXPECT_EQ(pad_settitle(fdh, std::nullopt, std::string("Tool")), FILE_STATUS_OK);
                   EXPECT_EQ(pad_setsubject(fdh, std::string("a, b")), FILE_STATUS_OK);
                   EXPECT_EQ(pad_setdate(fdh, std::string("2006-07-08")), FILE_STATUS_OK);
                   // The "&" here and the "<" in the next value must come back literally, so the
                   // writer has to escape markup characters in values.
                   EXPECT_EQ(pad_setpublisher(fdh, std::string("Me & You")), FILE_STATUS_OK);
                   EXPECT_EQ(pad_setdescription(fdh, std::nullopt, std::string("Long <text>")), FILE_STATUS_OK);
                   EXPECT_EQ(pad_setversion(fdh, std::string("1.5")), FILE_STATUS_OK);
                   EXPECT_EQ(pad_setorigin(fdh, std::string("http://example.org/tool")), FILE_STATUS_OK);
                   EXPECT_EQ(pad_setshortdescription(fdh, std::nullopt, std::string("Short")), FILE_STATUS_OK);
                   EXPECT_EQ(pad_setusageterms(fdh, std::nullopt, std::string("Free.")), FILE_STATUS_OK);
                 }),
            FILE_STATUS_OK);
  // Each setter's value comes back in its own metadata slot; a setter that wrote into the wrong
  // element would show here as one empty and one changed field.
  tmetadata m = ReadBack("tool.exe.xml");
  EXPECT_EQ(m.data[FILE_METADATA_TITLE_INDEX], "Tool");
  EXPECT_EQ(m.data[FILE_METADATA_SUBJECT_INDEX], "a, b");
  EXPECT_EQ(m.data[FILE_METADATA_DATE_INDEX], "2006-07-08");
  EXPECT_EQ(m.data[FILE_METADATA_PUBLISHER_INDEX], "Me & You");
  EXPECT_EQ(m.data[FILE_METADATA_DESCRIPTION_INDEX], "Long <text>");
  EXPECT_EQ(m.data[FILE_METADATA_VERSION_INDEX], "1.5");
  EXPECT_EQ(m.data[FILE_METADATA_ORIGIN_INDEX], "http://example.org/tool");
  EXPECT_EQ(m.data[FILE_METADATA_SHORTDESCRIPTION_INDEX], "Short");
  EXPECT_EQ(m.data[FILE_METADATA_EULA_INDEX], "Free.");
}

// Two paths end in a declaration: rewriting a loaded file that already has one, and creating a new
// file. Each must have exactly one, at offset zero, and must still parse.
TEST_F(PadEditorWrite, TheWrittenFileHasOneDeclaration)
{
  Write("zipper.xml", REAL_PAD);
  LoadPad("zipper.xml");
  // Found through the loaded zipper.xml, whose Filename_Long is zipper.exe, so this rewrites
  // zipper.xml; new.exe has no PAD file, so the next save creates new.exe.xml.
  ASSERT_EQ(Save("zipper.exe", [](tdhandle fdh) { pad_setversion(fdh, std::string("4.3")); }), FILE_STATUS_OK);
  ASSERT_EQ(Save("new.exe", [](tdhandle fdh) { pad_setversion(fdh, std::string("1.0")); }), FILE_STATUS_OK);
  for (const char *name : {"zipper.xml", "new.exe.xml"}) {
    std::string bytes = Bytes(name);
    EXPECT_EQ(Count(bytes, "<?xml"), 1u) << bytes;
    // rfind with a start of 0 can only match at offset 0, so this checks that the file begins with
    // the declaration.
    EXPECT_EQ(bytes.rfind("<?xml", 0), 0u) << bytes;  // and it comes first
    EXPECT_NE(CreatePadRecord(dir + name), nullptr) << name;
  }
}

// Only the title and the date are set; every element the editor does not touch, mapped or not,
// must survive the rewrite, and none may be duplicated.
TEST_F(PadEditorWrite, ARealShapedPadFileKeepsWhatTheEditorDoesNotSet)
{
  Write("zipper.xml", REAL_PAD);
  Write("zipper.exe", "MZ");
  LoadPad("zipper.xml");
  ASSERT_EQ(Save("zipper.exe",
                 [](tdhandle fdh) {
                   pad_settitle(fdh, std::nullopt, std::string("Zipper Pro"));
                   pad_setdate(fdh, std::string("2005-03"));
                 }),
            FILE_STATUS_OK);
  // The save went into the loaded zipper.xml, so no PAD file under the described file's own name
  // may appear.
  EXPECT_FALSE(Exists("zipper.exe.xml"));
  std::string bytes = Bytes("zipper.xml");
  for (const char *kept :
       {"<MASTER_PAD_VERSION>3.01</MASTER_PAD_VERSION>", "<Address_1>1 Main Street</Address_1>",
        "<Author_Email>jane@example.org</Author_Email>", "<Program_Cost_Dollars>20</Program_Cost_Dollars>",
        "<Program_Type>Shareware</Program_Type>", "<Program_OS_Support>Win2000,WinXP</Program_OS_Support>",
        "<File_Size_Bytes>1048576</File_Size_Bytes>", "<Filename_Versioned>zipper42.exe</Filename_Versioned>",
        "<Char_Desc_45>Zips files</Char_Desc_45>", "<Char_Desc_450>Compresse des fichiers.</Char_Desc_450>",
        "http://example.org/dl/zipper-setup.exe", "<Distribution_Permissions>Free to distribute.",
        "<Program_Version>4.2</Program_Version>", "<EULA>Try it for 30 days.</EULA>",
        "Utilities::File &amp; Disk Management"})
    EXPECT_NE(bytes.find(kept), std::string::npos) << kept;
  // A second Filename_Long, Program_Name or version-info block would mean the writer added
  // elements next to the existing ones instead of changing them.
  EXPECT_EQ(Count(bytes, "<Filename_Long>"), 1u);
  EXPECT_EQ(Count(bytes, "<Program_Name>"), 1u);
  EXPECT_EQ(Count(bytes, "<MASTER_PAD_VERSION_INFO>"), 1u);
  tmetadata m = ReadBack("zipper.xml");
  EXPECT_EQ(m.data[FILE_METADATA_TITLE_INDEX], "Zipper Pro");
  // The creator is made from the author's first and last names and email, in this form; the
  // rewrite must keep those three elements for it to read back.
  EXPECT_EQ(m.data[FILE_METADATA_CREATOR_INDEX], "Jane Doe <mailto:jane@example.org>");
  // The description comes from the English Char_Desc_450 even though the French section has one
  // too, so the French text must not take its place.
  EXPECT_EQ(m.data[FILE_METADATA_DESCRIPTION_INDEX], "Zips files fast, and unzips them too.");
  std::unique_ptr<TPADRecord> record = CreatePadRecord(dir + "zipper.xml");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->filenamelong, "zipper.exe");
  EXPECT_EQ(record->filenameversioned, "zipper42.exe");
  // filename is the last path segment of the primary download URL, "zipper-setup.exe", while the
  // other two names come straight from File_Info.
  EXPECT_EQ(record->filename, "zipper-setup.exe");
}

// A described file can match a PAD file by its versioned name or its download URL's name, not only
// by Filename_Long; either way the save must go into zipper.xml.
TEST_F(PadEditorWrite, APadFileFoundByItsVersionedOrDownloadNameIsTheOneWritten)
{
  Write("zipper.xml", REAL_PAD);
  LoadPad("zipper.xml");
  // Order matters: the last save, for zipper-setup.exe, decides the Filename_Long checked after
  // the loop.
  for (const char *described : {"zipper42.exe", "zipper-setup.exe"}) {
    ASSERT_EQ(Save(described, [&](tdhandle fdh) { pad_setversion(fdh, std::string("9.9")); }), FILE_STATUS_OK);
    EXPECT_FALSE(Exists(std::string(described) + ".xml")) << described;
  }
  // The written file names the described file in File_Info as its long name.
  EXPECT_NE(Bytes("zipper.xml").find("<Filename_Long>zipper-setup.exe</Filename_Long>"), std::string::npos);
}

// An empty value removes the element or elements it maps to: the short description, the EULA and
// all three Program_Release_ parts of the date. Their siblings stay.
TEST_F(PadEditorWrite, ClearingFieldsRemovesTheirElements)
{
  Write("zipper.xml", REAL_PAD);
  LoadPad("zipper.xml");
  ASSERT_EQ(Save("zipper.exe",
                 [](tdhandle fdh) {
                   // What an emptied edit gives: an empty value, never refused.
                   EXPECT_EQ(pad_setshortdescription(fdh, std::nullopt, std::string()), FILE_STATUS_OK);
                   EXPECT_EQ(pad_setusageterms(fdh, std::nullopt, std::string()), FILE_STATUS_OK);
                   EXPECT_EQ(pad_setdate(fdh, std::string()), FILE_STATUS_OK);
                 }),
            FILE_STATUS_OK);
  std::string bytes = Bytes("zipper.xml");
  // REAL_PAD has Char_Desc_250 only in English, so npos over the whole file shows that element is
  // gone.
  EXPECT_EQ(bytes.find("<Char_Desc_250>"), std::string::npos);
  EXPECT_EQ(bytes.find("<EULA>"), std::string::npos);
  EXPECT_EQ(bytes.find("Program_Release_"), std::string::npos);
  // Distribution_Permissions shares Permissions with the removed EULA; keeping it shows that only
  // the element was removed, not its parent.
  EXPECT_NE(bytes.find("<Distribution_Permissions>"), std::string::npos);
  EXPECT_NE(bytes.find("<Char_Desc_450>Zips files fast"), std::string::npos);
}

TEST_F(PadEditorWrite, APadFileThatCannotBeReadIsNotReplaced)
{
  // A FIFO in place of the PAD file: the save must fail with a negative status and leave the node
  // as it was.
  ASSERT_EQ(::mkfifo((dir + "pipe.exe.xml").c_str(), 0600), 0);
  EXPECT_LT(Save("pipe.exe", [](tdhandle fdh) { pad_settitle(fdh, std::nullopt, std::string("T")); }), 0);
  struct stat st;
  ASSERT_EQ(::lstat((dir + "pipe.exe.xml").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  // The same for a directory at the PAD file's path.
  ASSERT_EQ(::mkdir((dir + "dir.exe.xml").c_str(), 0700), 0);
  EXPECT_LT(Save("dir.exe", [](tdhandle fdh) { pad_settitle(fdh, std::nullopt, std::string("T")); }), 0);
  ASSERT_EQ(::lstat((dir + "dir.exe.xml").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Only the two nodes remain, so a failed save leaves no temporary file behind.
  EXPECT_EQ(Names(), (std::vector<std::string>{"dir.exe.xml", "pipe.exe.xml"}));  // no temporary left
}

TEST_F(PadEditorWrite, APadFileTheDocumentTreeCannotHoldIsRefusedAndKept)
{
  // Two documents the writer's tree cannot represent: an element name with two colons, and one
  // starting with the given bytes.
  const std::string inputs[] = {
      "<?xml version=\"1.0\"?><XML_DIZ_INFO><a:b:c/></XML_DIZ_INFO>",
      "<?xml version=\"1.0\"?><XML_DIZ_INFO><\xC2\xB7" "a/></XML_DIZ_INFO>",
  };
  for (const std::string &input : inputs) {
    Write("bad.exe.xml", input);
    // Such a file is refused with FILE_STATUS_UPDATE_DENIED; its bytes stay as written and no
    // other file appears.
    EXPECT_EQ(Save("bad.exe", [](tdhandle fdh) { pad_settitle(fdh, std::nullopt, std::string("T")); }),
              FILE_STATUS_UPDATE_DENIED)
        << input;
    EXPECT_EQ(Bytes("bad.exe.xml"), input);
    EXPECT_EQ(Names(), std::vector<std::string>{"bad.exe.xml"});
  }
}

TEST_F(PadEditorWrite, APadFileInAnEightBitEncodingKeepsItsText)
{
  // PAD authoring tools often write Windows-1252: its text reads as what it
  // says, and a save of another field keeps it, the file now in UTF-8.
  const std::string latin1 =
      "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<XML_DIZ_INFO><Program_Info>"
      "<Program_Name>Caf\xE9 \x80</Program_Name><File_Info><Filename_Long>cafe.exe</Filename_Long></File_Info>"
      "</Program_Info></XML_DIZ_INFO>\r\n";
  // The declaration names an eight-bit encoding; the bytes read back as the UTF-8 the test
  // expects, both before and after a save of another field.
  Write("cafe.xml", latin1);
  LoadPad("cafe.xml");
  EXPECT_EQ(ReadBack("cafe.xml").data[FILE_METADATA_TITLE_INDEX], "Caf\xC3\xA9 \xE2\x82\xAC");

  // Only the version is set, yet the whole file is rewritten in UTF-8: the title's bytes change,
  // the declaration names UTF-8, and there is still one declaration.
  ASSERT_EQ(Save("cafe.exe", [](tdhandle h) { pad_setversion(h, std::string("2.0")); }), FILE_STATUS_OK);
  std::string bytes = Bytes("cafe.xml");
  EXPECT_NE(bytes.find("<Program_Name>Caf\xC3\xA9 \xE2\x82\xAC</Program_Name>"), std::string::npos) << bytes;
  EXPECT_EQ(Count(bytes, "<?xml"), 1u);
  EXPECT_NE(bytes.find("encoding=\"UTF-8\""), std::string::npos);
  tmetadata m = ReadBack("cafe.xml");
  EXPECT_EQ(m.data[FILE_METADATA_TITLE_INDEX], "Caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(m.data[FILE_METADATA_VERSION_INDEX], "2.0");
}

// With no declaration the bytes are taken as UTF-8; the save adds a declaration, since the count
// afterwards is one.
TEST_F(PadEditorWrite, APadFileWithoutDeclarationIsReadAsUtf8)
{
  Write("plain.xml",
        "<XML_DIZ_INFO><Program_Info><Program_Name>\xC3\xA9t\xC3\xA9</Program_Name><File_Info>"
        "<Filename_Long>plain.exe</Filename_Long></File_Info></Program_Info></XML_DIZ_INFO>");
  EXPECT_EQ(ReadBack("plain.xml").data[FILE_METADATA_TITLE_INDEX], "\xC3\xA9t\xC3\xA9");
  LoadPad("plain.xml");
  ASSERT_EQ(Save("plain.exe", [](tdhandle h) { pad_setversion(h, std::string("1")); }), FILE_STATUS_OK);
  EXPECT_EQ(ReadBack("plain.xml").data[FILE_METADATA_TITLE_INDEX], "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(Count(Bytes("plain.xml"), "<?xml"), 1u);
}

TEST_F(PadEditorWrite, APadFileInAnEncodingWithoutTableIsNotRewritten)
{
  // Declarations naming encodings the writer has no table for; the last name is not a real
  // encoding.
  for (const char *encoding : {"KOI8-R", "Shift_JIS", "x-unknown"}) {
    const std::string original = std::string("<?xml version=\"1.0\" encoding=\"") + encoding +
                                 "\"?>\n<XML_DIZ_INFO><Program_Info><Program_Name>\xE9\xC1</Program_Name>"
                                 "</Program_Info></XML_DIZ_INFO>\n";
    Write("ru.exe.xml", original);
    // The save is refused instead of guessing, and the file keeps every byte. Reading still gives
    // a record, so the file can still be shown.
    EXPECT_EQ(Save("ru.exe", [](tdhandle h) { pad_setversion(h, std::string("1")); }), FILE_STATUS_UPDATE_DENIED)
        << encoding;
    EXPECT_EQ(Bytes("ru.exe.xml"), original);
    EXPECT_NE(CreatePadRecord(dir + "ru.exe.xml"), nullptr);  // still shown as well as it can be
  }
}

// A PAD file with descriptions and keywords in English and French, elements
// the store does not map, a text of two lines, and CR LF line ends.
const std::string FRENCH_PAD =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<XML_DIZ_INFO>\r\n"
    "\t<Company_Info>\r\n"
    "\t\t<Company_Name>Pad Soft</Company_Name>\r\n"
    "\t\t<Company_Motto kind=\"short\">Keep &amp; carry</Company_Motto>\r\n"
    "\t</Company_Info>\r\n"
    "\t<Program_Info>\r\n"
    "\t\t<Program_Name>Pad Tool</Program_Name>\r\n"
    "\t\t<Program_Version>1.0</Program_Version>\r\n"
    "\t\t<Program_Release_Month>02</Program_Release_Month>\r\n"
    "\t\t<Program_Release_Day>03</Program_Release_Day>\r\n"
    "\t\t<Program_Release_Year>2004</Program_Release_Year>\r\n"
    "\t\t<Program_Cost_Dollars>10</Program_Cost_Dollars>\r\n"
    "\t\t<Program_Category_Class>Utilities</Program_Category_Class>\r\n"
    "\t\t<File_Info>\r\n"
    "\t\t\t<Filename_Long>padtool.exe</Filename_Long>\r\n"
    "\t\t</File_Info>\r\n"
    "\t</Program_Info>\r\n"
    "\t<Program_Descriptions>\r\n"
    "\t\t<English>\r\n"
    "\t\t\t<Keywords>pad, keyword, test</Keywords>\r\n"
    "\t\t\t<Char_Desc_45>Pads</Char_Desc_45>\r\n"
    "\t\t\t<Char_Desc_250>Pad tool, short.</Char_Desc_250>\r\n"
    "\t\t\t<Char_Desc_450>Pad tool, long.</Char_Desc_450>\r\n"
    "\t\t</English>\r\n"
    "\t\t<French>\r\n"
    "\t\t\t<Keywords>clef</Keywords>\r\n"
    "\t\t\t<Char_Desc_250>Outil, court.</Char_Desc_250>\r\n"
    "\t\t\t<Char_Desc_450>Outil PAD, long.</Char_Desc_450>\r\n"
    "\t\t</French>\r\n"
    "\t</Program_Descriptions>\r\n"
    "\t<Web_Info>\r\n"
    "\t\t<Application_URLs>\r\n"
    "\t\t\t<Application_Info_URL>http://example.org/pad</Application_Info_URL>\r\n"
    "\t\t</Application_URLs>\r\n"
    "\t</Web_Info>\r\n"
    "\t<Permissions>\r\n"
    "\t\t<EULA>Line one\r\nLine two</EULA>\r\n"
    "\t</Permissions>\r\n"
    "\t<Affiliates><Affiliates_FORM>Y</Affiliates_FORM></Affiliates>\r\n"
    "</XML_DIZ_INFO>\r\n";

// Fragments of FRENCH_PAD that no setter maps: an attribute with an entity, the unmapped
// Char_Desc_45, the French descriptions and the affiliates block. They must survive each save byte
// for byte.
const char *const FRENCH_PAD_KEPT[] = {
    "<Company_Motto kind=\"short\">Keep &amp; carry</Company_Motto>",
    "<Program_Cost_Dollars>10</Program_Cost_Dollars>",
    "<Char_Desc_45>Pads</Char_Desc_45>",
    "<Char_Desc_250>Outil, court.</Char_Desc_250>",
    "<Char_Desc_450>Outil PAD, long.</Char_Desc_450>",
    "<Affiliates_FORM>Y</Affiliates_FORM>"};

// Whether every line of text ends as eol says.
bool LinesEndWith(const std::string &text, const std::string &eol)
{
  // Every LF must be preceded by CR when eol is CR LF, and never preceded by CR otherwise. For
  // example, "a\r\nb\n" with "\r\n" fails at the second LF.
  for (std::size_t pos = text.find('\n'); pos != std::string::npos; pos = text.find('\n', pos + 1))
    if ((pos > 0 && text[pos - 1] == '\r') != (eol == "\r\n"))
      return false;
  // In LF mode a lone CR anywhere also fails. In CR LF mode a lone CR not before an LF is allowed,
  // and text without any LF passes.
  return eol == "\r\n" || text.find('\r') == std::string::npos;
}

// A field saved into the PAD file, whichever it is: every other value reads
// as before, what the store does not map stays byte for byte, the lines keep
// their CR LF ends, and a second save changes nothing.
TEST_F(PadEditorWrite, OneFieldSavedKeepsEveryOtherValue)
{
  using Setter = std::function<void(tdhandle)>;
  // One save to test: the setter, the metadata slot it changes and the value expected there
  // afterwards.
  struct Case {
    const char *name;
    Setter set;
    int field;
    std::string value;
  };
  // "keywords as read" writes back exactly the joined list read from FRENCH_PAD, so the split must
  // return each keyword to its own language unchanged.
  const Case cases[] = {
      {"title", [](tdhandle h) { pad_settitle(h, std::nullopt, std::string("Pad Tool 2")); },
       FILE_METADATA_TITLE_INDEX, "Pad Tool 2"},
      {"version", [](tdhandle h) { pad_setversion(h, std::string("1.1")); }, FILE_METADATA_VERSION_INDEX, "1.1"},
      {"keywords as read", [](tdhandle h) { pad_setsubject(h, std::string("pad, keyword, test, clef")); },
       FILE_METADATA_SUBJECT_INDEX, "pad, keyword, test, clef"},
      {"description", [](tdhandle h) { pad_setdescription(h, std::nullopt, std::string("New long.")); },
       FILE_METADATA_DESCRIPTION_INDEX, "New long."},
      {"usage terms", [](tdhandle h) { pad_setusageterms(h, std::nullopt, std::string("Free.")); },
       FILE_METADATA_EULA_INDEX, "Free."},
  };
  Write("padtool.exe", "MZ");
  Write("padtool.xml", FRENCH_PAD);
  // Read once from the untouched file; each case compares against this after putting its own field
  // back.
  const tmetadata before = ReadBack("padtool.xml");
  ASSERT_EQ(before.data[FILE_METADATA_SUBJECT_INDEX], "pad, keyword, test, clef");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the original bytes and loads them again, so one case's save cannot
    // carry into the next.
    Write("padtool.xml", FRENCH_PAD);
    LoadPad("padtool.xml");
    std::string first;
    // Saves twice. The second save must give exactly the bytes of the first, so a rewrite of an
    // already rewritten file changes nothing.
    for (int round = 0; round < 2; ++round) {
      ASSERT_EQ(Save("padtool.exe", c.set), FILE_STATUS_OK);
      if (round == 0)
        first = Bytes("padtool.xml");
    }
    const std::string bytes = Bytes("padtool.xml");
    EXPECT_EQ(bytes, first);
    EXPECT_TRUE(LinesEndWith(bytes, "\r\n")) << bytes;
    for (const char *kept : FRENCH_PAD_KEPT)
      EXPECT_NE(bytes.find(kept), std::string::npos) << kept;
    tmetadata after = ReadBack("padtool.xml");
    EXPECT_EQ(after.data[c.field], c.value);
    // With the changed field set back to its old value, equality of the whole array proves that no
    // other field moved.
    after.data[c.field] = before.data[c.field];
    EXPECT_EQ(after.data, before.data);
    EXPECT_EQ(after.description_extra, before.description_extra);
    EXPECT_EQ(after.shortdescription_extra, before.shortdescription_extra);
    // Only the described file and its PAD file exist: no temporary file and no new name + ".xml".
    EXPECT_EQ(Names(), (std::vector<std::string>{"padtool.exe", "padtool.xml"}));
  }
}

// The keyword list reads as the English and French keywords joined; a saved
// list gives each language back its own keywords.
TEST_F(PadEditorWrite, SavedKeywordsGoBackToTheirLanguages)
{
  // The list given to pad_setsubject, the Keywords text expected in each language's section
  // afterwards, and the list read back.
  struct Case {
    std::string written;
    std::string english;  // the English element's text; empty: no element
    std::string french;   // likewise
    std::string read;     // the list read back
  };
  // In the second case, "new" is not a French keyword, so it joins English, and the list reads
  // back English first, then French: "pad, keyword, test, new, clef". In "clef, pad" the order
  // written is not kept. An empty share removes that language's Keywords element.
  const Case cases[] = {
      {"pad, keyword, test, clef", "pad, keyword, test", "clef", "pad, keyword, test, clef"},
      {"pad, keyword, test, clef, new", "pad, keyword, test, new", "clef", "pad, keyword, test, new, clef"},
      {"pad, test, clef", "pad, test", "clef", "pad, test, clef"},
      {"pad, keyword, test", "pad, keyword, test", "", "pad, keyword, test"},
      {"clef, pad", "pad", "clef", "pad, clef"},
      {"clef", "", "clef", "clef"},
      {"", "", "", ""},
  };
  // Returns the Keywords text inside the given language's section, or an empty string when that
  // section has no Keywords element.
  auto element = [](const std::string &bytes, const std::string &language) {
    const std::size_t start = bytes.find("<" + language + ">"), end = bytes.find("</" + language + ">");
    const std::string section = bytes.substr(start, end - start);
    const std::size_t open = section.find("<Keywords>");
    if (open == std::string::npos)
      return std::string();
    const std::size_t text = open + std::string("<Keywords>").size();
    return section.substr(text, section.find("</Keywords>") - text);
  };
  Write("padtool.exe", "MZ");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.written);
    Write("padtool.xml", FRENCH_PAD);
    LoadPad("padtool.xml");
    ASSERT_EQ(Save("padtool.exe", [&](tdhandle h) { EXPECT_EQ(pad_setsubject(h, c.written), FILE_STATUS_OK); }),
              FILE_STATUS_OK);
    const std::string first = Bytes("padtool.xml");
    EXPECT_EQ(element(first, "English"), c.english);
    EXPECT_EQ(element(first, "French"), c.french);
    EXPECT_EQ(ReadBack("padtool.xml").data[FILE_METADATA_SUBJECT_INDEX], c.read);
    // Saving the same list again must not change the file, however the first save redistributed
    // the keywords.
    ASSERT_EQ(Save("padtool.exe", [&](tdhandle h) { EXPECT_EQ(pad_setsubject(h, c.written), FILE_STATUS_OK); }),
              FILE_STATUS_OK);
    EXPECT_EQ(Bytes("padtool.xml"), first);
  }
}

// text with each CR LF made a lone LF.
std::string WithLineFeeds(std::string text)
{
  // Each erase drops the CR, leaving the search position on the LF that followed it, and the
  // search resumes from there.
  for (std::size_t pos = text.find("\r\n"); pos != std::string::npos; pos = text.find("\r\n", pos))
    text.erase(pos, 1);
  return text;
}

// A rewrite writes the line end of the file throughout; a new file gets
// line feeds.
TEST_F(PadEditorWrite, TheFilesOwnLineEndIsWrittenThroughout)
{
  // REAL_PAD with every line ending in a lone LF, for the LF case.
  const std::string lf = WithLineFeeds(REAL_PAD);
  const struct {
    const char *name;
    std::string original;
    std::string eol;
  } cases[] = {{"CR LF", REAL_PAD, "\r\n"}, {"LF", lf, "\n"}, {"new", "", "\n"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    pad_done();
    // Removes the previous case's rewrite, so that the "new" case finds no PAD file naming
    // zipper.exe.
    std::remove((dir + "zipper.xml").c_str());
    if (!c.original.empty()) {
      Write("zipper.xml", c.original);
      LoadPad("zipper.xml");
    }
    ASSERT_EQ(Save("zipper.exe",
                   [](tdhandle h) {
                     pad_settitle(h, std::nullopt, std::string("Zipper Pro"));
                     pad_setdate(h, std::string("2005-03-04"));
                     // A value with an LF inside: in the CR LF file it must be written with CR LF
                     // like every other line, yet read back with its single LF.
                     pad_setusageterms(h, std::nullopt, std::string("Two\nlines"));
                   }),
              FILE_STATUS_OK);
    const std::string written = Bytes(c.original.empty() ? "zipper.exe.xml" : "zipper.xml");
    EXPECT_TRUE(LinesEndWith(written, c.eol)) << written;
    const tmetadata m = ReadBack(c.original.empty() ? "zipper.exe.xml" : "zipper.xml");
    EXPECT_EQ(m.data[FILE_METADATA_TITLE_INDEX], "Zipper Pro");
    EXPECT_EQ(m.data[FILE_METADATA_EULA_INDEX], "Two\nlines");
  }
}

}  // namespace
}  // namespace qiv

namespace qiv {
namespace {

// Line ends and text that looks like a reference come back from a PAD file as
// they were typed, in a new file and in a rewrite of either line end.
TEST_F(PadEditorWrite, ValuesWithLineEndsAndReferencesReadBackAsTyped)
{
  const std::string lf = WithLineFeeds(REAL_PAD);
  const struct {
    const char *name;
    std::string original;
  } files[] = {{"new", ""}, {"CR LF", REAL_PAD}, {"LF", lf}};
  // Values with lone CRs, CR LF, LF, line ends at both edges, other line separators, and text that
  // looks like character references. Each must survive a new file and both line ends.
  const std::string values[] = {"a\rb",
                                "a\r\nb",
                                "a\nb",
                                "\r\nlead and trail\r",
                                "NEL \xC2\x85 and LS \xE2\x80\xA8",
                                "typed &#13;",
                                "typed &#x0D;",
                                "&amp;#13;",
                                "&#13;&#10;&lt;&"};
  Write("zipper.exe", "MZ");
  for (const auto &file : files) {
    for (const std::string &value : values) {
      SCOPED_TRACE(std::string(file.name) + ": " + testing::PrintToString(value));
      // Forgets the loaded PAD file and removes both possible outputs, so each value starts from
      // the case's original or from no PAD file.
      pad_done();
      std::remove((dir + "zipper.xml").c_str());
      std::remove((dir + "zipper.exe.xml").c_str());
      if (!file.original.empty()) {
        Write("zipper.xml", file.original);
        LoadPad("zipper.xml");
      }
      ASSERT_EQ(Save("zipper.exe",
                     [&](tdhandle h) {
                       EXPECT_EQ(pad_settitle(h, std::nullopt, value), FILE_STATUS_OK);
                       EXPECT_EQ(pad_setusageterms(h, std::nullopt, value), FILE_STATUS_OK);
                     }),
                FILE_STATUS_OK);
      // A new file is named after the described file; otherwise the loaded zipper.xml is
      // rewritten.
      const std::string padfile = file.original.empty() ? "zipper.exe.xml" : "zipper.xml";
      const std::string bytes = Bytes(padfile);
      // An "&" typed by the user is escaped, so no reference of the value's
      // own survives into the file.
      if (value.find("&#") != std::string::npos) {
        // A typed "&" before "#" must be written as "&amp;", so the file holds no character
        // reference the user did not type.
        EXPECT_NE(bytes.find("&amp;#"), std::string::npos) << bytes;
      }
      const tmetadata m = ReadBack(padfile);
      // The title and the usage terms must each return the value byte for byte, lone CRs included,
      // whatever line end the rewrite gives the file.
      EXPECT_EQ(m.data[FILE_METADATA_TITLE_INDEX], value);
      EXPECT_EQ(m.data[FILE_METADATA_EULA_INDEX], value);
    }
  }
}

}  // namespace
}  // namespace qiv
