// The columns of the explorer's file list: the column table, the text, icon
// and colour of each cell, the width rule and the sort order of each column.
//
// Everything here is data and plain functions over TResourceItem; the window
// measures fonts, resolves icons and draws.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "qiv/qivscope/exinfo.h"

namespace qiv {

constexpr int MAX_COLUMNS = 19;

constexpr int FILELIST_COLUMN_QIVNAME_INDEX = 0;
constexpr int FILELIST_COLUMN_QIVTITLE_INDEX = 1;
constexpr int FILELIST_COLUMN_QIVCREATOR_INDEX = 2;
constexpr int FILELIST_COLUMN_QIVDATE_INDEX = 3;
constexpr int FILELIST_COLUMN_QIVIDENTIFIER_INDEX = 4;
constexpr int FILELIST_COLUMN_QIVORIGIN_INDEX = 5;
constexpr int FILELIST_COLUMN_COMMENT_INDEX = 6;
constexpr int FILELIST_COLUMN_SIZE_INDEX = 7;
constexpr int FILELIST_COLUMN_OWNER_INDEX = 8;
constexpr int FILELIST_COLUMN_CRC_INDEX = 9;
constexpr int FILELIST_COLUMN_CREATIONDATE_INDEX = 10;
constexpr int FILELIST_COLUMN_MODIFICATIONDATE_INDEX = 11;
constexpr int FILELIST_COLUMN_LASTACCESSDATE_INDEX = 12;
constexpr int FILELIST_COLUMN_FILEEXT_INDEX = 13;
constexpr int FILELIST_COLUMN_FILEMIME_INDEX = 14;
constexpr int FILELIST_COLUMN_FILEPATH_INDEX = 15;
constexpr int FILELIST_COLUMN_FFID_INDEX = 16;
constexpr int FILELIST_COLUMN_DCGENRE_INDEX = 17;

enum class TColumnAlignment { taLeftJustify, taRightJustify, taCenter };

// One row of the column table.
struct TColumnInfo {
  std::string_view ShortTitle;  // header text and settings key
  std::string_view LongTitle;   // text in the options dialog's column list
  int MarginsMultiply;          // times margin plus spacing is added to the minimum width
  std::string_view AddWidth;    // sample text whose width gives the minimum width
  int MaxWidth;                 // pixels; -1: no wider than the minimum
  TColumnAlignment Alignment;
  int MetadataIndex;            // tmetadata field shown, -1 for a technical column
};

extern const std::array<TColumnInfo, MAX_COLUMNS> Columninfo;

// ---- Widths -----------------------------------------------------------------

// The list never lets a maximum width exceed this.
constexpr int MAX_COLUMN_WIDTH_LIMIT = 10000;

// Minimum width of a column: the width of its AddWidth sample in the list's
// font plus MarginsMultiply times (margin + spacing).
int ColumnMinWidth(int column, int sampleWidth, int margin, int spacing);
// Maximum width of a column: MaxWidth kept between minWidth and
// MAX_COLUMN_WIDTH_LIMIT, so -1 gives exactly minWidth.
int ColumnMaxWidth(int column, int minWidth);

// ---- Cells ------------------------------------------------------------------

// "" when datetime is not above 0; else YYYY-MM-DDThh:mm, with "Z" when utc.
std::string GetDateString(TDatetime datetime, bool utc);

// The UTF-8 text of a cell. Texts are shown exactly as they are: the list
// draws a '&' as itself, so nothing is doubled for it.
std::string MainFileExListViewGetText(const TResourceItem &item, int Column);

// FILE_ICON_INDEX_* of an item: the list shows it in column 0 only.
int CategoryToImageIndex(const TResourceItem &Resource);
// The icon of a cell: CategoryToImageIndex in column 0, -1 elsewhere.
int MainFileExListViewGetImageIndex(const TResourceItem &item, int Column);

// True for the cells drawn in grey (red, green, blue 128): column 0 of a
// hidden or system item.
bool MainFileExListViewPaintGrey(const TResourceItem &item, int Column);

// ---- Sorting ----------------------------------------------------------------

// 0 when both are nil, -1 when only Str1 is, 1 when only Str2 is, else the
// byte-wise comparison (negative, 0, positive). A nil string is an empty one.
int SafeStrComp(std::string_view Str1, std::string_view Str2);

// Negative when Node1 sorts before Node2 by Column (ascending), 0 when equal.
int MainFileExListViewCompareNodes(const TResourceItem &Node1, const TResourceItem &Node2, int Column);

// A summary of Node's place in the order of Column, to look at before
// MainFileExListViewCompareNodes: where the keys of two nodes differ, the
// node of the smaller key sorts first by Column (ascending); where they are
// equal, only the comparison tells. Only the name column's keys differ.
std::uint64_t MainFileExListViewSortKey(const TResourceItem &Node, int Column);

// The sort column and direction of the list header.
struct TSortState {
  int Column = FILELIST_COLUMN_QIVNAME_INDEX;
  bool Descending = false;
};

// A header click: with the left button a click on the sort column inverts the
// direction and one on another column makes it the sort column (the direction
// kept); any other button changes nothing. The list is then sorted by the
// clicked column, which the caller takes from its argument.
void MainFileExListViewHeaderClick(TSortState &state, int Column, bool LeftButton);

}  // namespace qiv
