/*
 * Checks the mapping tables as data: that the three tables line up row by row, that exact texts
 * sit at chosen rows, and which rows the property set names. Each test walks rows 1 to
 * MAX_MAPPING_ROWS only, so element 0 is never read.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "qiv/editor/mapping.h"

namespace qiv {
namespace {

TEST(Mapping, TheThreeTablesShareTheirTwentyThreeRowsOfGroupsAndLabels)
{
  // Every row's group must be one of these four; a misspelt group fails the find check below.
  constexpr std::string_view GROUPS[] = {"Basic", "Extended", "Internal", "Rights"};
  for (int row = 1; row <= MAX_MAPPING_ROWS; ++row) {
    // Adds the row number to any failure inside this loop, since the EXPECT lines themselves do
    // not print it.
    SCOPED_TRACE(row);
    // The XMP table serves as the reference; the PAD and property-set tables must repeat its group
    // and label at every row.
    EXPECT_EQ(PADMapping[row].group, XMPMapping[row].group);
    EXPECT_EQ(PADMapping[row].label, XMPMapping[row].label);
    EXPECT_EQ(PropertySetMapping[row].group, XMPMapping[row].group);
    EXPECT_EQ(PropertySetMapping[row].label, XMPMapping[row].label);
    EXPECT_FALSE(XMPMapping[row].label.empty());
    EXPECT_FALSE(XMPMapping[row].name.empty());  // every field has an XMP property
    EXPECT_NE(std::find(std::begin(GROUPS), std::end(GROUPS), XMPMapping[row].group), std::end(GROUPS));
  }
  // Sorted by group the "Basic" rows come first: they are rows 1 to 5.
  for (int row = 1; row <= 5; ++row)
    EXPECT_EQ(XMPMapping[row].group, "Basic");
}

TEST(Mapping, RowsHoldTheExactTexts)
{
  // Each case fixes one row's group and label, and the name that each of the three tables gives
  // it; an empty string expects a field the store lacks.
  struct Case {
    int row;
    std::string_view group, label, xmp, pad, props;
  } cases[] = {
      {1, "Basic", "Description", "dc:description",
       "XML_DIZ_INFO/Program_Descriptions/English/Char_Desc_450, "
       "XML_DIZ_INFO/Program_Descriptions/XXXXXX/Char_Desc_450,",
       "FMTID_SummaryInformation.PID_COMMENTS"},
      {4, "Basic", "Creator", "dc:creator",
       "XML_DIZ_INFO/Company_Info/Contact_Info/ (either Contact or Author subfield)",
       "FMTID_SummaryInformation.PID_AUTHOR"},
      {5, "Basic", "Short Desc.", "qiv:shortdescription",
       "XML_DIZ_INFO/Program_Descriptions/English/Char_Desc_250, "
       "XML_DIZ_INFO/Program_Descriptions/XXXXXX/Char_Desc_250,",
       ""},
      {10, "Extended", "Date", "dc:date",
       "XML_DIZ_INFO/Program_Info/Program_Release_Month,XML_DIZ_INFO/Program_Info/Program_Release_Day,"
       "XML_DIZ_INFO/Program_Info/Program_Release_Year,",
       ""},
      {11, "Extended", "Version", "dc:version", "XML_DIZ_INFO/Program_Info/Program_Version",
       "FMTID_SummaryInformation.PID_REVNUMBER"},
      {18, "Internal", "Crc-32", "dc:crc32", "", ""},
      {20, "Internal", "Metadata date", "xmp:MetadataDate", "", ""},
      {22, "Rights", "Usage terms", "xmpRights:UsageTerms", "XML_DIZ_INFO/Permissions/EULA", ""},
      {23, "Rights", "License type", "qiv:licensetype", "XML_DIZ_INFO/Program_Info/Program_Type", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(XMPMapping[c.row].group, c.group);
    EXPECT_EQ(XMPMapping[c.row].label, c.label);
    EXPECT_EQ(XMPMapping[c.row].name, c.xmp);
    EXPECT_EQ(PADMapping[c.row].name, c.pad);
    EXPECT_EQ(PropertySetMapping[c.row].name, c.props);
  }
}

TEST(Mapping, ThePropertySetNamesFiveFields)
{
  for (int row = 1; row <= MAX_MAPPING_ROWS; ++row) {
    // Rows 1 to 4 (Description to Creator) and row 11 (Version) are the named ones.
    bool named = row <= 4 || row == 11;
    // The check runs both ways: a named row must be non-empty and every other row empty, so adding
    // a property-set name also means updating this rule.
    EXPECT_EQ(!PropertySetMapping[row].name.empty(), named) << row;
  }
}

}  // namespace
}  // namespace qiv
