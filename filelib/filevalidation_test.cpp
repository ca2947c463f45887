/*
 * Unit tests, run under GoogleTest, that feed sample inputs to the validation and lookup functions
 * and check the answers. The functions cover metadata and file-info strings checked by field
 * index, the form of format identifiers, supported language tags, and the fixed name tables for
 * metadata terms, file-info labels and licence types. Each table test loops over rows of (index,
 * text, expected) and prints the failing row with its index. It then checks that an empty value
 * passes for every index from 1 to the maximum and that indexes just outside that range fail.
 */
#include "filelib/filevalidation.h"

#include <gtest/gtest.h>

#include <string>

#include "filelib/filebase.h"
#include "filelib/qivutils.h"

namespace {

using namespace qiv;

TEST(FileValidation, MetadataFields)
{
  struct Case {
    int idx;
    std::string data;
    bool valid;
  };
  // The rows expect these per-field rules: a track number is plain digits that fit 32 bits; a
  // version allows ASCII letters, digits and ".-_" but no blanks or commas; a date is a comma list
  // whose items are trimmed and checked up to the first empty item; free-text fields such as
  // title, licence type and EULA accept anything.
  const Case cases[] = {
      {FILE_METADATA_TRACKNUMBER_INDEX, "12", true},
      {FILE_METADATA_TRACKNUMBER_INDEX, "12a", false},
      {FILE_METADATA_TRACKNUMBER_INDEX, "1/12", false},
      {FILE_METADATA_TRACKNUMBER_INDEX, "99999999999", false},  // beyond a 32-bit integer
      {FILE_METADATA_VERSION_INDEX, "1.0-beta_2", true},
      {FILE_METADATA_VERSION_INDEX, "1.0 beta", false},
      {FILE_METADATA_VERSION_INDEX, "1,0", false},
      {FILE_METADATA_VERSION_INDEX, "1.\xc3\xa9", false},  // letters are ASCII only
      {FILE_METADATA_DATE_INDEX, "2005-03-01,2006", true},
      {FILE_METADATA_DATE_INDEX, "2005-03-01, 2006 ", true},  // items are trimmed
      {FILE_METADATA_DATE_INDEX, "2005-13-01", false},
      {FILE_METADATA_DATE_INDEX, "2001-01-01,,x", true},  // nothing after an empty item is examined
      {FILE_METADATA_DATE_INDEX, "2001-01-01,x", false},
      {FILE_METADATA_DATE_INDEX, "2005-03-01T10:20:30Z", true},
      {FILE_METADATA_ORIGIN_INDEX, "http://www.example.org/a", true},
      {FILE_METADATA_ORIGIN_INDEX, "www.example.org", false},
      {FILE_METADATA_LICENSETYPE_INDEX, "whatever text", true},
      {FILE_METADATA_CREATOR_INDEX, "Doe, John; Roe, Jane", true},
      {FILE_METADATA_TITLE_INDEX, "\x01 anything", true},
      {FILE_METADATA_EULA_INDEX, "anything", true},
  };
  for (const Case &c : cases)
    EXPECT_EQ(file_validate_metadata(c.data, "", c.idx), c.valid) << c.idx << " " << c.data;
  // Valid metadata indexes run from 1 to FILE_MAX_METADATA_ELEMENTS, so 0 and one past the maximum
  // are rejected below even for an empty value.
  for (int idx = 1; idx <= FILE_MAX_METADATA_ELEMENTS; ++idx)
    EXPECT_TRUE(file_validate_metadata("", "", idx)) << idx;  // empty is always valid
  EXPECT_FALSE(file_validate_metadata("x", "", 0));
  EXPECT_FALSE(file_validate_metadata("", "", FILE_MAX_METADATA_ELEMENTS + 1));
}

TEST(FileValidation, TechnicalStrings)
{
  struct Case {
    int idx;
    std::string data;
    bool valid;
  };
  // Unlike the metadata date, a file-info time field takes one date, so "2005-03-01,2006" fails
  // here. Languages are a comma list of lower-case two- or three-letter codes, where "xx" and "EN"
  // fail.
  const Case cases[] = {
      {FILE_FILEINFO_STRING_FFID_INDEX, "000000001-60-0015930", true},
      {FILE_FILEINFO_STRING_FFID_INDEX, "000000001-6G-0015930", false},
      {FILE_FILEINFO_STRING_MIME_INDEX, "image/jpeg", true},
      {FILE_FILEINFO_STRING_MIME_INDEX, "image", false},
      {FILE_FILEINFO_STRING_CTIME_INDEX, "2005-03-01", true},
      {FILE_FILEINFO_STRING_MTIME_INDEX, "2005-03-01,2006", false},  // one date, not a list
      {FILE_FILEINFO_STRING_METADATADATE_INDEX, std::string(300, '1'), false},
      {FILE_FILEINFO_STRING_LANGUAGES_INDEX, "en,de", true},
      {FILE_FILEINFO_STRING_LANGUAGES_INDEX, "en,xx", false},
      {FILE_FILEINFO_STRING_LANGUAGES_INDEX, "fre, ger", true},
      {FILE_FILEINFO_STRING_LANGUAGES_INDEX, "EN", false},
      {FILE_FILEINFO_STRING_FILEEXT_INDEX, "jpg,jpeg", true},
  };
  for (const Case &c : cases)
    EXPECT_EQ(file_validate_fileinfo(c.data, "", c.idx), c.valid) << c.idx << " " << c.data;
  for (int idx = 1; idx <= FILE_MAX_FILEINFO_STRING_ELEMENTS; ++idx)
    EXPECT_TRUE(file_validate_fileinfo("", "", idx)) << idx;
  EXPECT_FALSE(file_validate_fileinfo("x", "", FILE_MAX_FILEINFO_STRING_ELEMENTS + 1));
}

TEST(FileValidation, FormatIdentifierForm)
{
  struct Case {
    std::string s;
    bool valid;
  };
  // The expected form is exactly 20 characters: nine digits, '-', two hex digits of either case,
  // '-', then seven characters that are not checked.
  const Case cases[] = {
      {"000000001-60-0015930", true},
      {"000000001-aF-???????", true},  // the last seven are not examined
      {"000000001-G0-0015930", false},
      {"00000000x-60-0015930", false},
      {"000000001_60-0015930", false},
      {"000000001-600015930", false},   // 19 characters
      {"000000001-60-00159300", false},  // 21 characters
      {"", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(FileIsValidFFid(c.s), c.valid) << c.s;
}

TEST(FileValidation, SupportedLanguages)
{
  struct Case {
    const char *tag;
    bool supported;
  };
  // Tags are judged by their primary subtag, case-insensitively ("EN", "en-US"). Three-letter
  // codes such as "eng" fail here, although the file-info language list above accepts "fre".
  const Case cases[] = {{"en-US", true}, {"EN", true},  {"zh", true},   {"ja-JP", true},
                        {"pt", false},   {"", false},   {"eng", false}, {"x-klingon", false}};
  for (const Case &c : cases)
    EXPECT_EQ(FileIsSupportedLangCode(c.tag), c.supported) << c.tag;
  EXPECT_EQ(lang_supported[FILE_LANG_INDEX_EN], "en");
  EXPECT_EQ(lang_supported[FILE_LAMG_INDEX_DE], "de");
  EXPECT_EQ(lang_supported[FILE_LANG_INDEX_ZH], "zh");
}

TEST(FileValidation, Vocabularies)
{
  EXPECT_EQ(metadata_terms[FILE_METADATA_VERSION_INDEX], "qiv:revision");
  EXPECT_EQ(metadata_terms[FILE_METADATA_ORIGIN_INDEX], "qiv:source");
  EXPECT_EQ(metadata_terms[FILE_METADATA_TRACKNUMBER_INDEX], "xmpDM:trackNumber");
  EXPECT_EQ(fileinfo_terms[FILE_FILEINFO_STRING_FFID_INDEX], "File format identifier (FFID)");
  EXPECT_EQ(fileinfo_terms[FILE_FILEINFO_STRING_LANGUAGES_INDEX], "Languages");

  // Licence type names must match exactly, case included, and must not be empty. Indexes outside
  // the table, here 8 and -1, map to an empty string.
  EXPECT_TRUE(qiv_isvalidlicensetype("freeware"));
  EXPECT_TRUE(qiv_isvalidlicensetype("public domain"));
  EXPECT_FALSE(qiv_isvalidlicensetype("Freeware"));
  EXPECT_FALSE(qiv_isvalidlicensetype(""));
  EXPECT_EQ(qiv_getlicensetypestring(QIV_LICENSETYPE_UNKNOWN), "unknown");
  EXPECT_EQ(qiv_getlicensetypestring(QIV_LICENSETYPE_SHAREWARE), "shareware");
  EXPECT_EQ(qiv_getlicensetypestring(8), "");
  EXPECT_EQ(qiv_getlicensetypestring(-1), "");
  for (std::string_view name : license_types)
    EXPECT_LE(name.size(), 16u);
}

}  // namespace
