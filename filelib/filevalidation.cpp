/*
 * Implements the field validators and the two tables that pick a validator for each metadata field
 * and each technical string, indexed by field number with entry 0 unused. file_validate_metadata
 * and file_validate_fileinfo check the index range, accept empty data, and otherwise call the
 * table's validator. Several validators accept anything; the rest rely on helpers for dates,
 * language codes, MIME types, URIs and decimals.
 */
#include "filelib/filevalidation.h"

#include <algorithm>
#include <string>

#include "common/charsets.h"
#include "common/dates.h"
#include "common/ffid.h"
#include "common/langcodes.h"
#include "common/shortstring.h"
#include "common/utils.h"

namespace qiv {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c)
{
  return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Whether every item of the comma-separated list passes; the walk ends at the
// first empty item.
template <typename ItemTest>
bool EveryListItem(std::string_view data, ItemTest test)
{
  std::size_t idx = 0;
  std::string item;
  while (idx <= data.size()) {
    GetNextCommaSeparatedValue(data, idx, item);
    // The walk stops at the first empty item, so items after an empty one are never tested, and a
    // list whose first item is empty passes.
    if (item.empty())
      break;
    if (!test(item))
      return false;
  }
  return true;
}

}  // namespace

bool file_validate_void(std::string_view, std::string_view) { return true; }

bool file_validate_bag_propername(std::string_view, std::string_view) { return true; }

bool file_validate_licensetype(std::string_view, std::string_view) { return true; }

bool file_validate_date(std::string_view data, std::string_view)
{
  shortstring<255> text(data);
  return IsValidISODateTimeString(text.view(), false);
}

bool file_validate_bag_date(std::string_view data, std::string_view ffid)
{
  return EveryListItem(data, [&](const std::string &item) { return file_validate_date(item, ffid); });
}

bool file_validate_languages(std::string_view data, std::string_view)
{
  return EveryListItem(data, [](const std::string &item) { return isvalidlangcode(item); });
}

bool file_validate_mime(std::string_view data, std::string_view)
{
  return mime_isvalidcontenttype(data);
}

bool file_validate_ffid(std::string_view data, std::string_view) { return FileIsValidFFid(data); }

bool file_validate_origin(std::string_view data, std::string_view)
{
  std::string scheme, authority, path, query;
  return uri_split(data, scheme, authority, path, query);
}

bool file_validate_integer(std::string_view data, std::string_view)
{
  int code = 0;
  // Only an error code of 0 passes; the value that ValDecimal returns is not used.
  ValDecimal(data, code);
  return code == 0;
}

bool file_validate_version(std::string_view data, std::string_view)
{
  // Empty data also passes, since all_of over no characters is true.
  return std::all_of(data.begin(), data.end(), [](char c) {
    return IsAsciiLetter(c) || IsDigit(c) || c == '-' || c == '.' || c == '_';
  });
}

// Entry order must follow the FILE_METADATA_*_INDEX numbering, because the lookup uses the index
// alone. The null entry 0 is never called, because the range check in file_validate_metadata
// refuses index 0.
const std::array<tfilevalidation, FILE_MAX_METADATA_ELEMENTS + 1> file_metadata_validation = {
    nullptr,
    file_validate_bag_propername,  // creator
    file_validate_void,            // subject
    file_validate_void,            // source
    file_validate_void,            // rights
    file_validate_void,            // identifier
    file_validate_void,            // type
    file_validate_bag_date,        // date
    file_validate_bag_propername,  // contributor
    file_validate_bag_propername,  // publisher
    file_validate_void,            // relation
    file_validate_void,            // coverage
    file_validate_void,            // description
    file_validate_void,            // title
    file_validate_version,         // version
    file_validate_origin,          // origin
    file_validate_void,            // short description
    file_validate_licensetype,     // licence type
    file_validate_integer,         // track number
    file_validate_void,            // usage terms
};

const std::array<tfilevalidation, FILE_MAX_FILEINFO_STRING_ELEMENTS + 1> file_fileinfo_validation = {
    nullptr,
    file_validate_ffid,       // format identifier
    file_validate_mime,       // MIME type
    file_validate_date,       // creation time
    file_validate_date,       // modification time
    file_validate_date,       // metadata date
    file_validate_void,       // comment
    file_validate_void,       // file name
    file_validate_void,       // dependencies
    file_validate_void,       // extensions
    file_validate_languages,  // languages
};

bool file_validate_metadata(std::string_view data, std::string_view ffid, int idx)
{
  if (idx < 1 || idx > FILE_MAX_METADATA_ELEMENTS)
    return false;
  // Empty data is accepted before the table lookup, so validators never receive an empty value
  // from here. The range check keeps the null entry 0 out of reach.
  return data.empty() || file_metadata_validation[idx](data, ffid);
}

bool file_validate_fileinfo(std::string_view data, std::string_view ffid, int idx)
{
  if (idx < 1 || idx > FILE_MAX_FILEINFO_STRING_ELEMENTS)
    return false;
  return data.empty() || file_fileinfo_validation[idx](data, ffid);
}

bool FileIsSupportedLangCode(std::string_view s)
{
  std::string primary, sub;
  if (!langtag_split(s, primary, sub))
    return false;
  // The search starts at FILE_LANG_INDEX_EN and skips entry 0's empty string, so an empty primary
  // subtag cannot match it.
  return std::find(lang_supported.begin() + FILE_LANG_INDEX_EN, lang_supported.end(), primary) !=
         lang_supported.end();
}

bool FileIsValidFFid(std::string_view s)
{
  if (s.size() != static_cast<std::size_t>(FILE_FFID_LENGTH))
    return false;
  // Only the first 13 characters are examined. For example, "000001259-81-0000SWF" passes with the
  // nine digits 000001259, the hexadecimal 81 and dashes at positions 9 and 12; its last seven
  // characters are not checked.
  return std::all_of(s.begin(), s.begin() + 9, IsDigit) && s[9] == '-' && IsHexDigit(s[10]) &&
         IsHexDigit(s[11]) && s[12] == '-';
}

}  // namespace qiv
