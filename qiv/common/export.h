// The explorer's reports about the entries of its file list: an HTML listing
// ("listing.htm" in the listed folder), an SFV checksum list ("check.sfv" in
// the listed folder) and a CSV report in a file the user names.
//
// A writer is made with its constructor, given each entry with adddirectory
// or addfile, and finished with done, which the caller always calls and after
// which it reports a non-zero error.
//
// Every report is written whole into a unique temporary beside the report
// file and moved over it by one rename only when nothing failed: a failed
// report leaves the old file as it was, and a symbolic link (or anything but
// a regular file) in the report's place is refused, never written through. Names and values from files are
// escaped for the report's syntax: HTML text and attributes, URLs (a link to
// an origin only for http and https), CSV fields (RFC 4180). Cut texts are cut
// at character boundaries.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "common/objects.h"
#include "common/shortstring.h"
#include "filelib/filebase.h"

namespace qiv::platform {
class TempFile;
}

namespace qiv {

// The category of the first failure a report met.
enum tcheckerror : int {
  cat_noerror = 0,
  cat_io_check_write = 1,
  cat_io_check_create = 2,
  cat_io_check_directory = 3,
  cat_io_check_close = 4,
  cat_readonly = 5,
};

inline constexpr std::string_view HTML_FILE = "listing.htm";
inline constexpr std::string_view SFV_FILE = "check.sfv";

// Metadata field indexes (1..19) and file-information indexes (1..10) of the
// CSV columns, in order; the list ends at the first 0.
using tmetadata_indexes = std::array<int, FILE_MAX_METADATA_ELEMENTS>;
using tfileinfo_indexes = std::array<int, FILE_MAX_FILEINFO_STRING_ELEMENTS>;

// ---- Texts of the reports ------------------------------------------------------

// Counts characters of UTF-8 text; a byte that starts no valid sequence
// counts as one character.
std::size_t UTF8CharCount(std::string_view s);

// s cut to its first MaxLen - 1 characters when it has MaxLen or more; padded
// with blanks to MaxLen - 1 characters when shorter and InsertSpace is set;
// else unchanged. Characters, not bytes: a cut never splits a UTF-8 sequence.
std::string StringTrim(std::string_view s, std::size_t MaxLen, bool InsertSpace);

// Text safe in HTML content and in a double- or single-quoted attribute,
// line breaks written as character references, and UTF-8 whatever s holds:
// a byte that starts no well-formed UTF-8 sequence becomes U+FFFD.
std::string HtmlEscape(std::string_view s);

// A path as a URL path: every byte but ASCII letters, digits, "-._~" and '/'
// percent-encoded.
std::string UrlEncodePath(std::string_view path);

// True when s starts with "http://" or "https://" (in any case).
bool IsWebLink(std::string_view s);

// A web address made safe to use as a link: bytes that a URL may not hold
// (controls, blanks, non-ASCII, "\"<>\\^`{|}" and a '%' that starts no
// escape) percent-encoded; what is already valid stays as it is.
std::string UrlEncodeLink(std::string_view url);

// A CSV field: s between double quotes, each double quote doubled.
std::string CsvQuote(std::string_view s);

// ---- Writers -------------------------------------------------------------------

class TReportWriter : public TObject {
public:
  ~TReportWriter() override;

  // Finishes and closes the report. Only a report that met no failure takes
  // the place of the report file; after a failure the old file stays.
  virtual void done();
  // Records the failure of category cat: for the input/output categories the
  // pending write failure, if any (taking it clears it); cat_readonly at once.
  // The first failure recorded stays, later ones do not replace it.
  void checkerror(tcheckerror cat);
  // path as the report shows it: without the leading root folder unless
  // absolute paths were asked for.
  std::string ExtractPath(std::string_view path) const;

  shortstring<2> lang;      // report language
  std::string rootpath;     // the listed folder, ending in '/'
  bool absolutepaths = false;
  tcheckerror error = cat_noerror;

protected:
  TReportWriter(std::string_view language, std::string_view path, bool absolute);

  // The common start of every writer: refuses a read-only report file
  // (cat_readonly) and a report name that is not a regular file, such as a
  // symbolic link (cat_io_check_create), else opens a temporary for it.
  // False when error is set.
  bool CreateReport(const std::string &target);
  void Write(std::string_view text);
  void WriteLn(std::string_view text);
  // True when the entry is to be skipped: an error is set, or fileinfo is nil
  // or holds no file name.
  bool SkipEntry(const tfileinfo *fileinfo) const;
  // The folder of an entry with its trailing '/'.
  static std::string FolderOf(std::string_view path);

private:
  void Flush();
  void Close();

  std::string target_;
  std::unique_ptr<platform::TempFile> temp_;  // while the report is being written
  std::string buffer_;
  int pending_ = 0;          // first write failure not yet taken by checkerror
  bool failed_ = false;      // any write failed: the report is never put in place
  bool closed_ = false;
};

class TSimpleHTMLWriter : public TReportWriter {
public:
  // Creates path + "listing.htm" and writes its head, with the style sheet
  // CssFilename copied into it when that file exists.
  TSimpleHTMLWriter(std::string_view language, std::string_view path, const std::string &CssFilename,
                    bool absolute);
  void adddirectory(std::string_view path, const tfileinfo *fileinfo, const tmetadata *metadata);
  void addfile(std::string_view path, const tfileinfo *fileinfo, const tmetadata *metadata);
  void done() override;

  std::string CSSTemplateFilename;

  // The rows of one entry, as written (lines end in CR LF). folder ends in '/'.
  std::string FileRow(std::string_view folder, const tfileinfo &fileinfo, const tmetadata &metadata) const;
  std::string DirectoryRow(std::string_view folder, const tfileinfo &fileinfo,
                           const tmetadata &metadata) const;

private:
  std::string Row(std::string_view link, std::string_view type, std::string_view title) const;
  std::string TitleCell(std::string title, std::string origin, bool directory) const;
  std::string date_;
};

class TSFVFileWriter : public TReportWriter {
public:
  // Creates path + "check.sfv" and writes its comment lines.
  TSFVFileWriter(std::string_view language, std::string_view path, bool absolute);
  void adddirectory(std::string_view path, const tfileinfo *fileinfo, const tmetadata *metadata);
  void addfile(std::string_view path, const tfileinfo *fileinfo, const tmetadata *metadata);
};

class TCSVFileWriter : public TReportWriter {
public:
  // Creates outputfile and writes its header line.
  TCSVFileWriter(const std::string &outputfile, std::string_view language, std::string_view path,
                 bool absolute, const tmetadata_indexes &metaelements,
                 const tfileinfo_indexes &fileelements);
  void adddirectory(std::string_view path, const tfileinfo *fileinfo, const tmetadata *metadata);
  void addfile(std::string_view path, const tfileinfo *fileinfo, const tmetadata *metadata);

  int metadataelementcount = 0;
  int fileinfoelementcount = 0;
  tmetadata_indexes metadataelements{};
  tfileinfo_indexes fileinfoelements{};
  std::string outfile;
};

}  // namespace qiv
