// PAD files (Portable Application Description): XML documents with the root
// element "XML_DIZ_INFO" that describe a program file beside them. The PAD
// files of a folder are a metadata store: the reader takes a PAD file's
// title, publisher, version, descriptions and the rest into the records, the
// search finds the PAD file that names a given file, and the store writes
// the plain fields back into it.
//
// A PAD file applies to the file in its own folder whose name is the last
// path segment of its Primary_Download_URL, its Filename_Long or its
// Filename_Versioned. The records read by the store accumulate in one list
// of the process, guarded by a mutex.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/objects.h"
#include "filelib/filebase.h"
#include "filestreams/readxml.h"

namespace qiv {

// Longest element text read, in characters, and the bytes it takes as UCS-4.
constexpr int PAD_MAX_LENGTH = 4096;
constexpr int PAD_MEMORY_SIZE = 16388;
// Bytes at the start of a file in which the root element's name must occur.
constexpr int TMP_BUFFER_SIZE = 1024;
// The largest file read as a PAD file; PAD files are a few kilobytes.
constexpr int64_t PAD_MAX_FILE_SIZE = int64_t{16} << 20;

// Sections below the root element.
constexpr int32_t PAD_DIR_NONE = 0;
constexpr int32_t PAD_DIR_COMPANY_INFO = 1;
constexpr int32_t PAD_DIR_PROGRAM_INFO = 2;
constexpr int32_t PAD_DIR_PROGRAM_DESC = 3;
constexpr int32_t PAD_DIR_PERMISSIONS = 4;
constexpr int32_t PAD_DIR_WEB_INFO = 5;
constexpr int MAX_SUPPORTED_DIRECTORIES = 5;
inline constexpr std::array<std::string_view, MAX_SUPPORTED_DIRECTORIES + 1> DirectoryName = {
    "", "Company_Info", "Program_Info", "Program_Descriptions", "Permissions", "Web_Info"};

// Languages of the program descriptions.
constexpr int32_t PAD_CURRENT_LANG_NONE = 0;
constexpr int32_t PAD_LANG_ENGLISH = 1;
constexpr int32_t PAD_LANG_FRENCH = 2;
constexpr int32_t PAD_LANG_RUSSIAN = 3;
constexpr int32_t PAD_LANG_SPANISH = 4;
constexpr int32_t PAD_LANG_GERMAN = 5;
constexpr int32_t PAD_LANG_JAPANESE = 6;
constexpr int32_t PAD_LANG_CHINESE_TRADITIONAL = 7;
constexpr int MAX_SUPPORTED_LANGUAGES = 7;
inline constexpr std::array<std::string_view, MAX_SUPPORTED_LANGUAGES + 1> LanguageName = {
    "", "English", "French", "Russian", "Spanish", "German", "Japanese", "ChineseTraditional"};
inline constexpr std::array<std::string_view, MAX_SUPPORTED_LANGUAGES + 1> LanguageCode = {
    "", "en", "fr", "ru", "es", "de", "ja", "zh"};

// Collects what a PAD file says while Parse walks it (a stream borrowed from
// the caller, read as UTF-8 with _encode 1 and checksig false).
class TPADReader : public TXMLReader {
public:
  TPADReader(TStream *aStream, int32_t _encode, bool checksig);
  ~TPADReader() override;

  uint16_t ProcessStartBlock(TBlockHeader &Header) override;
  uint16_t ProcessEndBlock(TBlockHeader &Header) override;

  // Year-month-day when the three parts are given and form a date of the
  // strict ISO 8601 form; empty otherwise.
  std::string GetReleaseDate() const;
  // The author's (else the contact's) first and last name, with the e-mail
  // address as "<mailto:address>"; empty when neither gives any part.
  std::string GetCreator() const;

  // What the file holds (UTF-8; empty when absent).
  std::string DCTitle;
  TDCInfoCollection DCDescriptionCollection{16, 8};
  TDCInfoCollection DCShortDescriptionCollection{16, 8};
  TDCInfoCollection DCSubjectCollection{16, 8};
  std::string DCType;
  std::string DCPublisher;
  std::string DCLanguages;
  std::string qivsource;
  std::string QivRevision;
  int32_t QivLicense = FILE_LICENSE_UNKNOWN;
  std::string XMPUsageTerms;
  std::string PrimaryDownload;
  std::string FilenameVersioned;
  std::string FilenameGeneric;
  std::string FilenamePrevious;
  std::string FilenameLong;
  std::string CommentStr;  // set when the root element was met
  std::string ReleaseDate;
  std::string DCCreator;
  std::u32string databuffer;  // the text of the current block
  int32_t CurrentDir = PAD_DIR_NONE;
  int32_t CurrentLangDir = PAD_CURRENT_LANG_NONE;
  bool inpad = false;
  bool incontactinfo = false;
  bool InapplicationURLs = false;
  bool InDownloadURLs = false;
  bool InFileInfo = false;
  std::string ReleaseYear;
  std::string ReleaseMonth;
  std::string ReleaseDay;
  std::string AuthorFirstName;
  std::string AuthorLastName;
  std::string AuthorEmail;
  std::string ContactFirstName;
  std::string ContactLastName;
  std::string ContactEmail;

private:
  // The element's text as UTF-8 (references resolved).
  std::string ReadText();
  // Stores the element's text in field unless it is empty.
  void Take(std::string &field);
  void CompanyInfo(std::string_view name);
  void ProgramInfo(std::string_view name);
  void ProgramDescriptions(std::string_view name);
  void WebInfo(std::string_view name);
};

// What one PAD file says about one program file.
struct TPADRecord {
  std::string filename;           // last path segment of the primary download URL
  std::string filenamelong;       // "Filename_Long"
  std::string filenameversioned;  // "Filename_Versioned"
  std::string padfilename;        // the PAD file the record was read from
  tmetadata metadata;
  tfileinfo fileinfo;
};
using ppadrecord = TPADRecord *;

int pad_init();
// Frees the records read so far.
int pad_done();

// The licence-type index of a program type ("Freeware"...), 0 when unknown.
int pad_getlicense(std::string_view s);
// The codes of a comma-separated list of language names, joined by commas
// ("English,German" gives "en,de"); unknown names are skipped, "zh" comes once.
std::string pad_getlanguage(std::string_view s);

// The record of a PAD file; nil when the file cannot be read, is larger than
// PAD_MAX_FILE_SIZE, lacks "XML_DIZ_INFO" in its first TMP_BUFFER_SIZE bytes
// or has no such root element.
std::unique_ptr<TPADRecord> CreatePadRecord(const std::string &fname);

// Fills the records (reset first) from the PAD file in fname's folder that
// names fname: first among the records read by the store, then among the
// folder's "*.xml" files, in listing order (their records are kept between
// searches, see padcache.h). 1 when found, else -5. keepfiledates is accepted
// for the callers' sake and changes nothing.
int pad_search(const std::string &fname, bool keepfiledates, tmetadata &metadata, tfileinfo &fileinfo);

// ---- The PAD store ---------------------------------------------------------------

int pad_getcapabilities(const std::string &fname, tcapabilities &capabilities);
tdhandle pad_open(const std::string &fname, int fmode);
// For a PAD file (extension ".xml"), adds its record to the records read;
// for another ".xml" file, copies the record read for it, if any. 3 when the
// file is missing, -5 for another extension, else 1.
int pad_readinfo(tdhandle fdh);
// Writes the plain fields of a write handle into the PAD file that names the
// described file (else "name.xml" beside it) through a temporary file, then
// releases the handle. -14 leaves the PAD file byte for byte as it was, and
// so does -10 for a value that XML cannot carry (XMLRefusalText) or a file
// that already holds one (XMLStoredRefusalText).
int pad_close(tdhandle fdh);
// pad_close that also tells, in err, the errno of the system call that made
// the write fail (FileRewrite), or 0, and in why the reason of a -10, or
// the WriteErrorText of a failed write that names the file it rewrote
// (else it is left alone).
int PadCloseTelling(tdhandle fdh, int &err, std::string_view &why);

int pad_settitle(tdhandle fdh, const std::optional<std::string> &lang,
                 const std::optional<std::string> &title);
int pad_setcreator(tdhandle fdh, const std::optional<std::string> &value);
int pad_setsubject(tdhandle fdh, const std::optional<std::string> &value);
int pad_setdate(tdhandle fdh, const std::optional<std::string> &value);
int pad_setpublisher(tdhandle fdh, const std::optional<std::string> &value);
int pad_setdescription(tdhandle fdh, const std::optional<std::string> &lang,
                       const std::optional<std::string> &description);
int pad_setversion(tdhandle fdh, const std::optional<std::string> &value);
int pad_setorigin(tdhandle fdh, const std::optional<std::string> &value);
int pad_setshortdescription(tdhandle fdh, const std::optional<std::string> &lang,
                            const std::optional<std::string> &shortdesc);
int pad_setusageterms(tdhandle fdh, const std::optional<std::string> &lang,
                      const std::optional<std::string> &usageterms);

// Writes the PAD file of fname for the records to OutPADStream: InPADStream
// (nil, or positioned at the start of an existing PAD file) updated, or a
// new one. False when the input cannot be read whole or the output cannot
// be written.
bool WritePADMetadata(const std::string &fname, TStream *InPADStream, TStream *OutPADStream,
                      const tmetadata &metadata, const tfileinfo &fileinfo, bool addnewlines);

}  // namespace qiv
