/*
 * Tests the column table and the plain functions of columns.h on items built in memory: the
 * table's rows, the width rule, date text, each column's cell text, icons, grey painting, each
 * column's comparison, its agreement with the sort keys, and header clicks. FullItem fills every
 * field a column shows. Several of its texts hold '&', so the cell texts are checked unchanged.
 * Sample widths, margins and spacing are passed as plain numbers, so no window or font is needed.
 */
#include <gtest/gtest.h>

#include <string>

#include "qiv/qivscope/appconst.h"
#include "qiv/qivscope/columns.h"

namespace qiv {
namespace {

// The one date every dated field is built from. Adding 1 moves it a day later, as the expected
// cells 2004-05-07 and 2004-05-08 show.
TDatetime May6()  // 2004-05-06 12:34:56
{
  return datetojd(2004, 5, 6, 12, 34, 56, 0);
}

// Gives every column a non-empty text, so CellTexts can check all 19 cells against literals.
// FileSize is above 2^32, so a size cut to 32 bits would show.
TResourceItem FullItem()
{
  TResourceItem item;
  item.FileName = "R&D.txt";
  item.PathName = "/home/u/A&B&C/";
  AssignText(item.FileComment, "Plain text & more");
  AssignText(item.owner, "jo&e");
  AssignText(item.Mime, "text/plain");
  AssignText(item.FileExtensions, "txt,text");
  AssignText(item.ffid, "000000001-60-0015930");
  // Present CRC with a zero top byte, so column 9 must keep the leading zeros: "00ABCDEF".
  item.Crc_info = {true, 0x00ABCDEFu};
  item.CreationDate = May6();
  item.ModificationDate = May6() + 1;
  item.LastAccessDate = May6() + 2;
  // With DatesUTC set, all three date cells end in "Z".
  item.DatesUTC = true;
  item.FileSize = 5000000000ULL;
  tmetadata metadata;
  metadata.data[FILE_METADATA_TITLE_INDEX] = "Title & co";
  metadata.data[FILE_METADATA_CREATOR_INDEX] = "Crëator";
  metadata.data[FILE_METADATA_DATE_INDEX] = "2004-05";
  metadata.data[FILE_METADATA_IDENTIFIER_INDEX] = "ID-1";
  metadata.data[FILE_METADATA_ORIGIN_INDEX] = "http://example.org/?a&b";
  metadata.data[FILE_METADATA_GENRE_INDEX] = "Genre";
  metadata.data[FILE_METADATA_SUBJECT_INDEX] = "Subject";
  item.metadata = metadata;
  return item;
}

TEST(Columns, TheTableRows)
{
  ASSERT_EQ(Columninfo.size(), 19u);
  EXPECT_EQ(Columninfo[16].ShortTitle, "FFID ");
  EXPECT_EQ(Columninfo[16].LongTitle, "file format identifier");
  EXPECT_EQ(Columninfo[7].Alignment, TColumnAlignment::taRightJustify);
  EXPECT_EQ(Columninfo[11].Alignment, TColumnAlignment::taCenter);
  EXPECT_EQ(Columninfo[0].AddWidth, std::string(24, 'A'));
  EXPECT_EQ(Columninfo[3].MaxWidth, 128);
  EXPECT_EQ(Columninfo[3].MarginsMultiply, 1);
  EXPECT_EQ(Columninfo[12].AddWidth, " YYYY-MM-DDTHH:mmZ");
  // Each column's MetadataIndex, in column order. -1 marks the Name column and columns 6 to 16, so
  // only columns 1 to 5, 17 and 18 read a tmetadata field.
  const int metadata[] = {-1, 13, 1, 7, 5, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 6, 2};
  for (int i = 0; i < MAX_COLUMNS; ++i)
    EXPECT_EQ(Columninfo[static_cast<std::size_t>(i)].MetadataIndex, metadata[i]) << i;
}

TEST(Columns, WidthRule)
{
  // Column 0 adds two times (4 + 3): 100 + 14 = 114. Column 3 adds it once: 60 + 7 = 67.
  EXPECT_EQ(ColumnMinWidth(0, 100, 4, 3), 114);
  EXPECT_EQ(ColumnMinWidth(3, 60, 4, 3), 67);
  // Column 0's MaxWidth lies between 114 and the 10000 limit, so it comes back as it is.
  EXPECT_EQ(ColumnMaxWidth(0, 114), 640);
  // Column 3's MaxWidth of 128 is below the 200 minimum, so the clamp raises it to 200.
  EXPECT_EQ(ColumnMaxWidth(3, 200), 200);  // the maximum never falls below the minimum
  // The date columns cannot be widened beyond their minimum.
  for (int c : {10, 11, 12})
    EXPECT_EQ(ColumnMaxWidth(c, 93), 93);
}

TEST(Columns, GetDateString)
{
  // The seconds (56) are dropped; only UTC adds the "Z".
  EXPECT_EQ(GetDateString(May6(), true), "2004-05-06T12:34Z");
  EXPECT_EQ(GetDateString(May6(), false), "2004-05-06T12:34");
  // Zero and negative dates are not above 0, so both give an empty text whatever utc says.
  EXPECT_EQ(GetDateString(0, true), "");
  EXPECT_EQ(GetDateString(-5, false), "");
}

TEST(Columns, CellTexts)
{
  const TResourceItem item = FullItem();
  // In column order. Size is the full 64-bit value in decimal, CRC is eight upper-case hex digits,
  // and every '&' stays single.
  const char *expected[MAX_COLUMNS] = {
      "R&D.txt", "Title & co", "Crëator", "2004-05", "ID-1", "http://example.org/?a&b",
      "Plain text & more", "5000000000", "jo&e", "00ABCDEF", "2004-05-06T12:34Z",
      "2004-05-07T12:34Z", "2004-05-08T12:34Z", "txt,text", "text/plain", "/home/u/A&B&C/",
      "000000001-60-0015930", "Genre", "Subject"};
  for (int c = 0; c < MAX_COLUMNS; ++c)
    EXPECT_EQ(MainFileExListViewGetText(item, c), expected[c]) << c;

  // A default item gives an empty text in every column but Size, whose zero is written "0".
  TResourceItem empty;
  for (int c = 0; c < MAX_COLUMNS; ++c)
    EXPECT_EQ(MainFileExListViewGetText(empty, c), c == FILELIST_COLUMN_SIZE_INDEX ? "0" : "") << c;
  // Columns outside 0 to 18 give an empty text rather than failing.
  EXPECT_EQ(MainFileExListViewGetText(item, 19), "");
  EXPECT_EQ(MainFileExListViewGetText(item, -1), "");
}

TEST(Columns, ShortTextsAreCutAtACharacterBoundary)
{
  TResourceItem item;
  // 15 ASCII bytes then a two-byte character: the 16-byte field holds only the ASCII part.
  AssignText(item.FileExtensions, "abcdefghijklmno\xC3\xA9");
  EXPECT_EQ(item.FileExtensions.view(), "abcdefghijklmno");
  // One byte shorter, the 16 bytes fit whole, so the two-byte character is kept.
  AssignText(item.FileExtensions, "abcdefghijklmn\xC3\xA9");
  EXPECT_EQ(item.FileExtensions.view(), "abcdefghijklmn\xC3\xA9");
}

// The directory attribute decides first: a directory with an image ffid still gets the directory
// icon. Next comes the exact name DESCRIPT.ION, which is case-sensitive: the lower-case name falls
// through to its ffid's text icon. Otherwise the two characters between the ffid's dashes pick the
// icon. An empty ffid, or a middle part not in the table, gives UNKNOWN, and several middle parts
// share GENERIC.
TEST(Columns, Icons)
{
  struct Case {
    const char *name, *ffid;
    bool directory;
    int icon;
  } cases[] = {
      {"sub", "", true, FILE_ICON_INDEX_DIRECTORY},
      {"sub", "000000001-31-0000001", true, FILE_ICON_INDEX_DIRECTORY},
      {"DESCRIPT.ION", "000000001-60-0000001", false, FILE_ICON_INDEX_METADATA},
      {"descript.ion", "000000001-60-0000001", false, FILE_ICON_INDEX_TEXT},
      {"x", "", false, FILE_ICON_INDEX_UNKNOWN},
      {"x", "000000001-0E-0000001", false, FILE_ICON_INDEX_PALETTE},
      {"x", "000000001-0F-0000001", false, FILE_ICON_INDEX_FIXED_DISK},
      {"x", "000000001-13-0000001", false, FILE_ICON_INDEX_CODE},
      {"x", "000000001-22-0000001", false, FILE_ICON_INDEX_AUDIO},
      {"x", "000000001-31-0000001", false, FILE_ICON_INDEX_IMAGE},
      {"x", "000000001-40-0000001", false, FILE_ICON_INDEX_GENERIC},
      {"x", "000000001-B1-0000001", false, FILE_ICON_INDEX_GENERIC},
      {"x", "000000001-F3-0000001", false, FILE_ICON_INDEX_GENERIC},
      {"x", "000000001-50-0000001", false, FILE_ICON_INDEX_ARCHIVE},
      {"x", "000000001-60-0015930", false, FILE_ICON_INDEX_TEXT},
      {"x", "000000001-70-0000001", false, FILE_ICON_INDEX_FONT},
      {"x", "000000001-82-0000001", false, FILE_ICON_INDEX_VIDEO},
      {"x", "000000001-90-0000001", false, FILE_ICON_INDEX_DATABASE},
      {"x", "000000001-A0-0000001", false, FILE_ICON_INDEX_METADATA},
      {"x", "000000001-00-0000000", false, FILE_ICON_INDEX_UNKNOWN},
      {"x", "000000001-05-0000001", false, FILE_ICON_INDEX_UNKNOWN},
  };
  for (const Case &c : cases) {
    TResourceItem item;
    item.FileName = c.name;
    AssignText(item.ffid, c.ffid);
    if (c.directory)
      item.Attributes.include(attr_directory);
    EXPECT_EQ(CategoryToImageIndex(item), c.icon) << c.name << ' ' << c.ffid;
    EXPECT_EQ(MainFileExListViewGetImageIndex(item, 0), c.icon);
    // Only column 0 carries an icon; column 1 always gets -1.
    EXPECT_EQ(MainFileExListViewGetImageIndex(item, 1), -1);
  }
  // Each icon entry names a theme icon and a fallback standard icon whose name starts with "SP_".
  for (const TFileIcon &icon : FileIconImageList) {
    EXPECT_FALSE(icon.ThemeName.empty());
    EXPECT_EQ(icon.StandardIcon.substr(0, 3), "SP_");
  }
}

TEST(Columns, HiddenAndSystemNamesAreGrey)
{
  TResourceItem item;
  EXPECT_FALSE(MainFileExListViewPaintGrey(item, 0));
  item.Attributes.include(attr_hidden);
  EXPECT_TRUE(MainFileExListViewPaintGrey(item, 0));
  EXPECT_FALSE(MainFileExListViewPaintGrey(item, 1));
  // Assigning replaces the set, so only system is set here.
  item.Attributes = {attr_system};
  EXPECT_TRUE(MainFileExListViewPaintGrey(item, 0));
}

TEST(Columns, SafeStrComp)
{
  // The empty string counts as nil. The nil cases return exactly 0, -1 and 1; the other cases are
  // checked by sign only.
  EXPECT_EQ(SafeStrComp("", ""), 0);
  EXPECT_EQ(SafeStrComp("", "a"), -1);
  EXPECT_EQ(SafeStrComp("a", ""), 1);
  EXPECT_LT(SafeStrComp("B", "a"), 0);  // byte-wise: upper case first
  // Lead byte 0xC3 is above 'z' (0x7A) only when bytes compare unsigned.
  EXPECT_GT(SafeStrComp("\xC3\xA9", "z"), 0);  // bytes compare unsigned
  EXPECT_EQ(SafeStrComp("same", "same"), 0);
}

// For each column, two items the column orders as first < second.
TEST(Columns, CompareEveryColumn)
{
  // Each case sets up two default items through plain function pointers; the capture-free lambdas
  // below convert to them.
  struct Case {
    int column;
    void (*first)(TResourceItem &);
    void (*second)(TResourceItem &);
  } cases[] = {
      {0, [](TResourceItem &i) { i.FileName = "zeta", i.Attributes = {attr_directory}; },
       [](TResourceItem &i) { i.FileName = "alpha"; }},
      {0, [](TResourceItem &i) { i.FileName = "alpha"; }, [](TResourceItem &i) { i.FileName = "Beta"; }},
      {0, [](TResourceItem &i) { i.FileName = "a", i.Attributes = {attr_directory}; },
       [](TResourceItem &i) { i.FileName = "B", i.Attributes = {attr_directory}; }},
      {6, [](TResourceItem &i) { AssignText(i.FileComment, "apple"); },
       [](TResourceItem &i) { AssignText(i.FileComment, "Banana"); }},
      {7, [](TResourceItem &i) { i.FileSize = 9; }, [](TResourceItem &i) { i.FileSize = 10; }},
      {7, [](TResourceItem &i) { i.FileSize = 4294967295ULL; },
       [](TResourceItem &i) { i.FileSize = 4294967296ULL; }},
      {8, [](TResourceItem &i) { AssignText(i.owner, "adm"); }, [](TResourceItem &i) { AssignText(i.owner, "Root"); }},
      {9, [](TResourceItem &i) { i.Crc_info = {true, 0x10}; }, [](TResourceItem &i) { i.Crc_info = {true, 0xF0000000u}; }},
      {9, [](TResourceItem &i) { i.Crc_info = {false, 1}; }, [](TResourceItem &i) { i.Crc_info = {false, 2}; }},
      {10, [](TResourceItem &i) { i.CreationDate = 1; }, [](TResourceItem &i) { i.CreationDate = 1.5; }},
      {11, [](TResourceItem &i) { i.ModificationDate = 0; }, [](TResourceItem &i) { i.ModificationDate = 2; }},
      {12, [](TResourceItem &i) { i.LastAccessDate = 2453131.5; }, [](TResourceItem &i) { i.LastAccessDate = 2453131.6; }},
      {13, [](TResourceItem &i) { AssignText(i.FileExtensions, "jpg"); },
       [](TResourceItem &i) { AssignText(i.FileExtensions, "PNG"); }},
      {14, [](TResourceItem &i) { AssignText(i.Mime, "image/png"); }, [](TResourceItem &i) { AssignText(i.Mime, "Text/plain"); }},
      {15, [](TResourceItem &i) { i.PathName = "/a/"; }, [](TResourceItem &i) { i.PathName = "/B/"; }},
      {16, [](TResourceItem &i) { AssignText(i.ffid, "000000001-31-000000a"); },
       [](TResourceItem &i) { AssignText(i.ffid, "000000001-31-000000B"); }},
  };
  // For each case, checks that swapping the items flips the sign and that an item equals itself.
  // The cases show the rules: folders before files whatever the name; case-insensitive text; sizes
  // compared across the 32-bit boundary; CRCs compared as unsigned numbers whether or not they are
  // marked present; and dates compared as numbers, fractions included.
  for (const Case &c : cases) {
    TResourceItem a, b;
    c.first(a);
    c.second(b);
    EXPECT_LT(MainFileExListViewCompareNodes(a, b, c.column), 0) << "column " << c.column;
    EXPECT_GT(MainFileExListViewCompareNodes(b, a, c.column), 0) << "column " << c.column;
    EXPECT_EQ(MainFileExListViewCompareNodes(a, a, c.column), 0) << "column " << c.column;
  }
  // Case alone makes no difference in the text columns.
  TResourceItem lower, upper;
  lower.FileName = "readme", upper.FileName = "README";
  // Text columns fold case, so names differing only in case compare equal here. SafeStrComp, by
  // contrast, is byte-wise.
  EXPECT_EQ(MainFileExListViewCompareNodes(lower, upper, 0), 0);
}

// Where two sort keys differ they tell what the comparison tells; where the
// comparison cannot be told from the first bytes, the keys are equal.
TEST(Columns, SortKeysNeverContradictTheComparison)
{
  const struct {
    const char *name;
    bool folder;
  } nodes[] = {
      {"", false},         {"a", false},       {"A", false},         {"ab", false},       {"abcdefg", false},
      {"abcdefgh", false}, {"ABCDEFGz", false}, {"abcdefG", false},  {"b", true},         {"a", true},
      {"Zeta", false},     {"_x", false},      {"\xc3\xa9t\xc3\xa9", false}, {"\xff", false}, {"[", false},
      {"123456789", false}, {"12345678", false}, {"readme", false},  {"README", false},    {"z", true},
  };
  // Counts the pairs the keys decide. A key that never differs would pass every other check, so at
  // least one pair must be decided.
  int decidedByKey = 0;
  for (const auto &x : nodes) {
    for (const auto &y : nodes) {
      TResourceItem a, b;
      a.FileName = x.name, b.FileName = y.name;
      if (x.folder)
        a.Attributes = {attr_directory};
      if (y.folder)
        b.Attributes = {attr_directory};
      const int compared = MainFileExListViewCompareNodes(a, b, FILELIST_COLUMN_QIVNAME_INDEX);
      const std::uint64_t ka = MainFileExListViewSortKey(a, FILELIST_COLUMN_QIVNAME_INDEX);
      const std::uint64_t kb = MainFileExListViewSortKey(b, FILELIST_COLUMN_QIVNAME_INDEX);
      if (ka != kb) {
        ++decidedByKey;
        // A key difference must give the same order as the comparison: the smaller key sorts
        // first.
        EXPECT_EQ(ka < kb, compared < 0) << x.name << " / " << y.name;
      }
      // Every column but the name column gives key 0, so the comparison alone decides.
      EXPECT_EQ(MainFileExListViewSortKey(a, FILELIST_COLUMN_SIZE_INDEX), 0u);
    }
  }
  EXPECT_GT(decidedByKey, 0);
}

TEST(Columns, MetadataColumnsPutMissingFieldsFirstAndCompareBytes)
{
  // These are the columns whose MetadataIndex is not -1, per the table test.
  for (int column : {1, 2, 3, 4, 5, 17, 18}) {
    auto index = static_cast<std::size_t>(Columninfo[static_cast<std::size_t>(column)].MetadataIndex);
    auto withField = [](std::size_t field, const char *text) {
      tmetadata metadata;
      metadata.data[field] = text;
      TResourceItem item;
      item.metadata = metadata;
      return item;
    };
    TResourceItem none;
    const TResourceItem upper = withField(index, "Zebra");
    const TResourceItem lower = withField(index, "apple");
    // A missing field sorts before any present one.
    EXPECT_LT(MainFileExListViewCompareNodes(none, upper, column), 0) << column;
    // Metadata is compared byte-wise, so "Zebra" sorts before "apple", unlike the case-folding
    // technical text columns.
    EXPECT_LT(MainFileExListViewCompareNodes(upper, lower, column), 0) << column;  // case-sensitive
    EXPECT_EQ(MainFileExListViewCompareNodes(none, none, column), 0) << column;
    // Only the column's own field counts.
    const TResourceItem other = withField(index == 13 ? 1 : 13, "x");
    EXPECT_EQ(MainFileExListViewCompareNodes(none, other, column), 0) << column;
  }
}

TEST(Columns, HeaderClick)
{
  // The default state: column 0, ascending.
  TSortState s;
  MainFileExListViewHeaderClick(s, 0, true);
  EXPECT_EQ(s.Column, 0);
  EXPECT_TRUE(s.Descending);
  MainFileExListViewHeaderClick(s, 7, true);
  EXPECT_EQ(s.Column, 7);
  EXPECT_TRUE(s.Descending);  // the direction is kept
  // A click with any other button leaves both the column and the direction as they were.
  MainFileExListViewHeaderClick(s, 3, false);
  EXPECT_EQ(s.Column, 7);
  EXPECT_TRUE(s.Descending);
}

}  // namespace
}  // namespace qiv
