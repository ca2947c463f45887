/*
 * Describes the explorer file list's columns and supplies what the list view asks per cell: text,
 * icon index, grey painting, three-way comparison, a 64-bit sort key and header-click sorting.
 * Columninfo is indexed by column number. Its MetadataIndex lets every column without its own case
 * read a field of the item's metadata, both for text and for comparison. CategoryToImageIndex
 * returns an index into FileIconImageList. Every comparison returns only -1, 0 or 1.
 */
#include "qiv/qivscope/columns.h"

#include <algorithm>
#include <cstdio>

#include "common/ffid.h"
#include "platform/fs.h"
#include "qiv/qivscope/appconst.h"

namespace qiv {

namespace {

constexpr auto L = TColumnAlignment::taLeftJustify;
constexpr auto R = TColumnAlignment::taRightJustify;
constexpr auto C = TColumnAlignment::taCenter;
constexpr std::string_view A20 = "AAAAAAAAAAAAAAAAAAAA";
constexpr std::string_view DATE_SAMPLE = " YYYY-MM-DDTHH:mmZ";

template <typename T>
int Order(T a, T b)
{
  // Uses only operator<, so it fits any type that can be ordered, and it reduces the result to -1,
  // 0 or 1.
  return a < b ? -1 : (b < a ? 1 : 0);
}

int CompareText(std::string_view a, std::string_view b) { return platform::CompareIgnoringCase(a, b); }

}  // namespace

// Rows follow the column numbers. Columns with their own case in the switches below carry -1 as
// MetadataIndex, while the dc: rows point at metadata fields.
const std::array<TColumnInfo, MAX_COLUMNS> Columninfo = {{
    {"Name", "resource name", 2, "AAAAAAAAAAAAAAAAAAAAAAAA", 640, L, -1},
    {"dc:title", "title", 2, A20, 640, L, FILE_METADATA_TITLE_INDEX},
    {"dc:creator", "creator", 2, "ADMINISTRATORS ", 640, L, FILE_METADATA_CREATOR_INDEX},
    {"dc:date", "date", 1, "1999-09-00", 128, L, FILE_METADATA_DATE_INDEX},
    {"dc:identifier", "identifier", 2, "12345678", 640, L, FILE_METADATA_IDENTIFIER_INDEX},
    {"qiv:origin", "origin", 2, "application/zip ", 640, L, FILE_METADATA_ORIGIN_INDEX},
    {"File type", "file type", 2, A20, 640, L, -1},
    {"Size", "size", 2, " 99999999", 640, R, -1},
    {"Owner", "owner", 2, "ADMINISTRATORS ", 640, L, -1},
    {"CRC-32", "crc-32", 2, "8888888888", 640, L, -1},
    {"Created", "creation date", 1, DATE_SAMPLE, -1, C, -1},
    {"Modified", "modification date", 1, DATE_SAMPLE, -1, C, -1},
    {"Accessed", "last access date", 1, DATE_SAMPLE, -1, C, -1},
    {"File ext.", "file extensions", 2, " .ext ", 640, L, -1},
    {"Mime type", "mime type", 2, "application/zip ", 640, L, -1},
    {"File path", "resource path", 2, A20, 640, L, -1},
    {"FFID ", "file format identifier", 2, "000001008-00-0000001", 640, L, -1},
    {"dc:type", "type/category/genre", 2, A20, 640, L, FILE_METADATA_GENRE_INDEX},
    {"dc:subject", "keywords/subject", 2, A20, 640, L, FILE_METADATA_SUBJECT_INDEX},
}};

int ColumnMinWidth(int column, int sampleWidth, int margin, int spacing)
{
  // Example: sample width 100, MarginsMultiply 2, margin 4 and spacing 2 give 100 + 2*(4+2) = 112.
  // at() throws for a column outside the table.
  return sampleWidth + Columninfo.at(static_cast<std::size_t>(column)).MarginsMultiply * (margin + spacing);
}

int ColumnMaxWidth(int column, int minWidth)
{
  int max = Columninfo.at(static_cast<std::size_t>(column)).MaxWidth;
  // The upper bound is raised to at least minWidth so clamp's precondition holds. A MaxWidth of -1
  // therefore yields exactly minWidth, and 640 yields 640 unless MAX_COLUMN_WIDTH_LIMIT is
  // smaller.
  return std::clamp(max, minWidth, std::max(minWidth, MAX_COLUMN_WIDTH_LIMIT));
}

std::string GetDateString(TDatetime datetime, bool utc)
{
  // A zero or negative date gives an empty cell instead of a formatted time.
  if (!(datetime > 0))
    return {};
  std::string text = DateTimeToStrExt(datetime, utc);
  // YYYY-MM-DDThh:mm:ss[Z]: the seconds go.
  std::size_t seconds = text.rfind(':');
  // The colon must lie after 'T', and erasing three characters keeps any trailing zone:
  // "YYYY-MM-DDThh:mm:ssZ" becomes "YYYY-MM-DDThh:mmZ".
  if (seconds != std::string::npos && seconds > text.find('T'))
    text.erase(seconds, 3);
  return text;
}

std::string MainFileExListViewGetText(const TResourceItem &item, int Column)
{
  switch (Column) {
  case FILELIST_COLUMN_QIVNAME_INDEX:
    return item.FileName;
  case FILELIST_COLUMN_COMMENT_INDEX:
    return item.FileComment.str();
  case FILELIST_COLUMN_SIZE_INDEX:
    return std::to_string(item.FileSize);
  case FILELIST_COLUMN_OWNER_INDEX:
    return item.owner.str();
  case FILELIST_COLUMN_CRC_INDEX: {
    if (!item.Crc_info.valid)
      return {};
    // Eight hex digits plus the terminator. An invalid CRC shows an empty cell, although sorting
    // still uses the stored crc value.
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(item.Crc_info.crc));
    return hex;
  }
  case FILELIST_COLUMN_CREATIONDATE_INDEX:
    return GetDateString(item.CreationDate, item.DatesUTC);
  case FILELIST_COLUMN_MODIFICATIONDATE_INDEX:
    return GetDateString(item.ModificationDate, item.DatesUTC);
  case FILELIST_COLUMN_LASTACCESSDATE_INDEX:
    return GetDateString(item.LastAccessDate, item.DatesUTC);
  case FILELIST_COLUMN_FILEEXT_INDEX:
    return item.FileExtensions.str();
  case FILELIST_COLUMN_FILEMIME_INDEX:
    return item.Mime.str();
  case FILELIST_COLUMN_FILEPATH_INDEX:
    return item.PathName.str();
  case FILELIST_COLUMN_FFID_INDEX:
    return item.ffid.str();
  default:
    if (Column < 0 || Column >= MAX_COLUMNS)
      return {};
    // Any other column reads the metadata field its Columninfo row names.
    return std::string(item.metadata.Field(Columninfo[static_cast<std::size_t>(Column)].MetadataIndex));
  }
}

int CategoryToImageIndex(const TResourceItem &Resource)
{
  // Folders come first, then the exact, case-sensitive name "DESCRIPT.ION". Only after that does
  // the file format identifier decide, and an empty identifier means unknown.
  if (Resource.Attributes.contains(attr_directory))
    return FILE_ICON_INDEX_DIRECTORY;
  if (Resource.FileName == "DESCRIPT.ION")
    return FILE_ICON_INDEX_METADATA;
  if (Resource.ffid.empty())
    return FILE_ICON_INDEX_UNKNOWN;
  int major = FileGetMajorCategory(Resource.ffid.view());
  switch (major) {
  case FILE_CLASS_PALETTE:
    return FILE_ICON_INDEX_PALETTE;
  case FILE_CLASS_FILESYSTEM:
    return FILE_ICON_INDEX_FIXED_DISK;
  case FILE_CLASS_CODE:
    return FILE_ICON_INDEX_CODE;
  case FILE_CLASS_AUDIO:
    return FILE_ICON_INDEX_AUDIO;
  case FILE_CLASS_IMAGE:
    return FILE_ICON_INDEX_IMAGE;
  case FILE_CLASS_MODEL:
  case FILE_CLASS_PIM:
    return FILE_ICON_INDEX_GENERIC;
  case FILE_CLASS_ARCHIVE:
    return FILE_ICON_INDEX_ARCHIVE;
  case FILE_CLASS_TEXT:
    return FILE_ICON_INDEX_TEXT;
  case FILE_CLASS_FONT:
    return FILE_ICON_INDEX_FONT;
  case FILE_CLASS_VIDEO:
    return FILE_ICON_INDEX_VIDEO;
  case FILE_CLASS_DATABASE:
    return FILE_ICON_INDEX_DATABASE;
  case FILE_CLASS_METADATA:
    return FILE_ICON_INDEX_METADATA;
  default:
    // The generic container classes form a contiguous range that all share the generic icon; every
    // other class is unknown.
    if (major >= FILE_CLASS_GENERIC_IFF && major <= FILE_CLASS_GENERIC_EFS)
      return FILE_ICON_INDEX_GENERIC;
    return FILE_ICON_INDEX_UNKNOWN;
  }
}

int MainFileExListViewGetImageIndex(const TResourceItem &item, int Column)
{
  // Only the name column carries an icon; -1 means none.
  return Column == FILELIST_COLUMN_QIVNAME_INDEX ? CategoryToImageIndex(item) : -1;
}

bool MainFileExListViewPaintGrey(const TResourceItem &item, int Column)
{
  // Hidden and system items are greyed only in the name column.
  return Column == FILELIST_COLUMN_QIVNAME_INDEX &&
         (item.Attributes.contains(attr_hidden) || item.Attributes.contains(attr_system));
}

int SafeStrComp(std::string_view Str1, std::string_view Str2)
{
  // An empty string sorts before any non-empty one, because Order(false, true) is -1; two empty
  // strings are equal.
  if (Str1.empty() || Str2.empty())
    return Order(!Str1.empty(), !Str2.empty());
  // Unlike CompareText, this comparison is case-sensitive and bytewise.
  int c = Str1.compare(Str2);  // char_traits<char> compares as unsigned bytes
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int MainFileExListViewCompareNodes(const TResourceItem &Node1, const TResourceItem &Node2, int Column)
{
  switch (Column) {
  case FILELIST_COLUMN_QIVNAME_INDEX: {
    bool dir1 = Node1.Attributes.contains(attr_directory), dir2 = Node2.Attributes.contains(attr_directory);
    // Folders precede files whatever their names.
    if (dir1 != dir2)
      return dir1 ? -1 : 1;
    return CompareText(Node1.FileName, Node2.FileName);
  }
  case FILELIST_COLUMN_COMMENT_INDEX:
    return CompareText(Node1.FileComment, Node2.FileComment);
  case FILELIST_COLUMN_SIZE_INDEX:
    return Order(Node1.FileSize, Node2.FileSize);
  case FILELIST_COLUMN_OWNER_INDEX:
    return CompareText(Node1.owner, Node2.owner);
  case FILELIST_COLUMN_CRC_INDEX:
    return Order(Node1.Crc_info.crc, Node2.Crc_info.crc);
  case FILELIST_COLUMN_CREATIONDATE_INDEX:
    return Order(Node1.CreationDate, Node2.CreationDate);
  case FILELIST_COLUMN_MODIFICATIONDATE_INDEX:
    return Order(Node1.ModificationDate, Node2.ModificationDate);
  case FILELIST_COLUMN_LASTACCESSDATE_INDEX:
    return Order(Node1.LastAccessDate, Node2.LastAccessDate);
  case FILELIST_COLUMN_FILEEXT_INDEX:
    return CompareText(Node1.FileExtensions, Node2.FileExtensions);
  case FILELIST_COLUMN_FILEMIME_INDEX:
    return CompareText(Node1.Mime, Node2.Mime);
  case FILELIST_COLUMN_FILEPATH_INDEX:
    return CompareText(Node1.PathName, Node2.PathName);
  case FILELIST_COLUMN_FFID_INDEX:
    return CompareText(Node1.ffid, Node2.ffid);
  default: {
    if (Column < 0 || Column >= MAX_COLUMNS)
      return 0;
    const int index = Columninfo[static_cast<std::size_t>(Column)].MetadataIndex;
    return SafeStrComp(Node1.metadata.Field(index), Node2.metadata.Field(index));
  }
  }
}

std::uint64_t MainFileExListViewSortKey(const TResourceItem &Node, int Column)
{
  // Only the name column gets a key; every other column returns 0.
  if (Column != FILELIST_COLUMN_QIVNAME_INDEX)
    return 0;
  // Folders first, then the name's first seven bytes as the comparison sees
  // them (ASCII letters in lower case), padded with zero bytes, which no
  // name holds: a shorter name sorts first.
  std::uint64_t key = Node.Attributes.contains(attr_directory) ? 0 : 1;
  for (std::size_t i = 0; i < 7; ++i) {
    unsigned char c = i < Node.FileName.size() ? static_cast<unsigned char>(Node.FileName[i]) : 0;
    if (c >= 'A' && c <= 'Z')
      c = static_cast<unsigned char>(c - 'A' + 'a');
    // The folder flag ends at bit 56 after the seven shifts. A file named "Ab" gives 1<<56 |
    // 'a'<<48 | 'b'<<40, which fits in 57 bits.
    key = (key << 8) | c;
  }
  return key;
}

void MainFileExListViewHeaderClick(TSortState &state, int Column, bool LeftButton)
{
  // Clicks with any button other than the left one leave the sort unchanged.
  if (!LeftButton)
    return;
  // A click on the current column flips the direction. A new column keeps the previous direction,
  // because Descending is not reset.
  if (Column == state.Column)
    state.Descending = !state.Descending;
  else
    state.Column = Column;
}

}  // namespace qiv
