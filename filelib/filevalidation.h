// Field validators and the vocabularies of the record fields: which UTF-8
// values each metadata field and technical string accepts, their qualified
// and display names, the languages offered as variants, and the form of a
// format identifier.
#pragma once

#include <array>
#include <string_view>

#include "filelib/filelimits.h"

namespace qiv {

// A validator: whether data is acceptable for its field. The format
// identifier is passed through and consulted by none of them.
using tfilevalidation = bool (*)(std::string_view data, std::string_view ffid);

bool file_validate_void(std::string_view data, std::string_view ffid);
bool file_validate_bag_propername(std::string_view data, std::string_view ffid);
bool file_validate_licensetype(std::string_view data, std::string_view ffid);
// An ISO 8601 date or date and time, lenient form.
bool file_validate_date(std::string_view data, std::string_view ffid);
// Comma-separated dates; the test stops at the first empty item.
bool file_validate_bag_date(std::string_view data, std::string_view ffid);
// Comma-separated ISO 639 codes; the test stops at the first empty item.
bool file_validate_languages(std::string_view data, std::string_view ffid);
bool file_validate_mime(std::string_view data, std::string_view ffid);
bool file_validate_ffid(std::string_view data, std::string_view ffid);
// A URI with a valid scheme.
bool file_validate_origin(std::string_view data, std::string_view ffid);
// A decimal integer.
bool file_validate_integer(std::string_view data, std::string_view ffid);
// Letters A-Z a-z, digits, '-', '.' and '_' only.
bool file_validate_version(std::string_view data, std::string_view ffid);

// Validators by metadata field (1..19) and technical string (1..10); entry 0
// is unused.
extern const std::array<tfilevalidation, FILE_MAX_METADATA_ELEMENTS + 1> file_metadata_validation;
extern const std::array<tfilevalidation, FILE_MAX_FILEINFO_STRING_ELEMENTS + 1>
    file_fileinfo_validation;

// True for an empty value; otherwise the verdict of the field's validator.
// An index outside the table answers false.
bool file_validate_metadata(std::string_view data, std::string_view ffid, int idx);
bool file_validate_fileinfo(std::string_view data, std::string_view ffid, int idx);

// Qualified names of the metadata fields (1..19) and display names of the
// technical strings (1..10); entry 0 is empty.
inline constexpr std::array<std::string_view, FILE_MAX_METADATA_ELEMENTS + 1> metadata_terms = {
    "",
    "dc:creator",
    "dc:subject",
    "dc:source",
    "dc:rights",
    "dc:identifier",
    "dc:type",
    "dc:date",
    "dc:contributor",
    "dc:publisher",
    "dc:relation",
    "dc:coverage",
    "dc:description",
    "dc:title",
    "qiv:revision",
    "qiv:source",
    "qiv:shortdescription",
    "qiv:licensetype",
    "xmpDM:trackNumber",
    "xmpRights:UsageTerms"};
inline constexpr std::array<std::string_view, FILE_MAX_FILEINFO_STRING_ELEMENTS + 1> fileinfo_terms = {
    "",
    "File format identifier (FFID)",
    "MIME Type",
    "Creation time",
    "Modification time",
    "Metadata Modification time",
    "File comment",
    "Filename",
    "Dependencies",
    "File extensions",
    "Languages"};

// The languages offered as variants, by slot FILE_LANG_INDEX_EN (1) to
// FILE_LANG_INDEX_ZH (7); entry 0 (the default language) is empty.
inline constexpr std::array<std::string_view, FILE_MAX_LANG_INDEX + 1> lang_supported = {
    "", "en", "es", "de", "fr", "ja", "ru", "zh"};

// Whether the primary subtag of the language tag s is one of lang_supported.
bool FileIsSupportedLangCode(std::string_view s);

// Whether s has the form of a format identifier: 20 characters, nine decimal
// digits, '-', two hexadecimal digits, '-' (the last seven not examined).
bool FileIsValidFFid(std::string_view s);

}  // namespace qiv
