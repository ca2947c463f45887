/*
 * Writes a listing of files and folders as a report in one of three forms: an HTML page, an SFV
 * list of CRC sums, or a CSV table. TReportWriter holds the shared state: CreateReport opens a
 * temporary file beside the target, Write buffers text and flushes it every 64 KiB, and I/O
 * failures are kept in pending_ and failed_ until checkerror turns the first one into the error
 * category. Each subclass writes its header in its constructor, one row per addfile or
 * adddirectory call, and done closes the report, which replaces the target only when no error was
 * met. The helpers above the classes make names valid UTF-8 and escape them for HTML, URLs and
 * CSV.
 */
#include "qiv/common/export.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "common/dates.h"
#include "common/ffid.h"
#include "common/files.h"
#include "filelib/filevalidation.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/fsops.h"
#include "platform/replace.h"

namespace qiv {

namespace {

// Every line that WriteLn and Row produce ends with CR LF.
constexpr std::string_view CRLF = "\r\n";
constexpr std::size_t FLUSH_SIZE = 64 * 1024;
// A style sheet is copied only up to this size.
constexpr std::int64_t MAX_CSS_SIZE = 16 * 1024 * 1024;

// UTF-8 continuation bytes have the bit pattern 10xxxxxx.
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The end of the character that starts at pos.
std::size_t CharEnd(std::string_view s, std::size_t pos)
{
  auto lead = static_cast<unsigned char>(s[pos]);
  // A stray continuation byte or a lead of 0xF8 or above counts as one byte. The loop stops at the
  // first byte that is not a continuation, so malformed input always advances by at least one
  // byte: "\xC3\xA9" ends at 2, "\xC3A" ends at 1.
  std::size_t len = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
  std::size_t end = pos + 1;
  while (end < s.size() && end < pos + len && IsContinuation(static_cast<unsigned char>(s[end])))
    ++end;
  return end;
}

// The length of the well-formed UTF-8 sequence that starts at pos, or 0 when
// none does (a stray byte, an overlong form, a surrogate, a value past
// U+10FFFF, a sequence cut short).
std::size_t WellFormedLength(std::string_view s, std::size_t pos)
{
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = at(pos);
  if (lead < 0x80)
    return 1;
  // The second byte's range narrows where the lead alone would allow what
  // is no character.
  std::size_t len = 0;
  unsigned char low = 0x80, high = 0xBF;
  // 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 only values past U+10FFFF,
  // so these fall to the final else and return 0.
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    // E0 needs A0..BF (no overlong form), ED needs 80..9F (no surrogate), F0 needs 90..BF and F4
    // needs 80..8F (nothing past U+10FFFF).
    low = lead == 0xE0 ? 0xA0 : low;
    high = lead == 0xED ? 0x9F : high;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    low = lead == 0xF0 ? 0x90 : low;
    high = lead == 0xF4 ? 0x8F : high;
  } else {
    return 0;
  }
  // The caller passes pos < s.size(), so this subtraction cannot wrap around.
  if (s.size() - pos < len || at(pos + 1) < low || at(pos + 1) > high)
    return 0;
  for (std::size_t k = 2; k < len; ++k)
    if (!IsContinuation(at(pos + k)))
      return 0;
  return len;
}

// s as UTF-8 text: each byte that starts no well-formed sequence becomes
// U+FFFD. A name of the file system is any bytes; a report that says it is
// UTF-8 holds nothing else.
std::string ValidUTF8(std::string_view s)
{
  std::string out;
  out.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t len = WellFormedLength(s, pos);
    // Only one byte is replaced and the scan resumes at the next byte, so "\xC3A" becomes U+FFFD
    // followed by "A".
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++pos;
    } else {
      out.append(s.substr(pos, len));
      pos += len;
    }
  }
  return out;
}

bool IsHexDigit(char c)
{
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

void AppendPercent(std::string &out, unsigned char c)
{
  static constexpr char hex[] = "0123456789ABCDEF";
  out += '%';
  // High nibble first, so a space (0x20) becomes "%20".
  out += hex[c >> 4];
  out += hex[c & 15];
}

std::string Hex8(uint32_t v)
{
  char text[9];
  // Eight zero-padded uppercase digits, for example 0xABC gives "00000ABC"; the ninth byte holds
  // the terminator.
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(v));
  return text;
}

bool HoldsLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// The leading indexes in 1..max: the list ends at the first 0 (or at an
// index no field has, which a settings file may hold).
template <std::size_t N>
int CountIndexes(const std::array<int, N> &indexes, int max)
{
  // For example, {3, 5, 0, 2} with max 10 counts 2, and {3, 12, 4} with max 10 counts 1.
  int count = 0;
  while (count < static_cast<int>(N) && indexes[static_cast<std::size_t>(count)] >= 1 &&
         indexes[static_cast<std::size_t>(count)] <= max)
    ++count;
  return count;
}

}  // namespace

// ---- Texts ----------------------------------------------------------------------

std::size_t UTF8CharCount(std::string_view s)
{
  std::size_t count = 0;
  // Steps with CharEnd, so each malformed byte counts as one character.
  for (std::size_t pos = 0; pos < s.size(); pos = CharEnd(s, pos))
    ++count;
  return count;
}

std::string StringTrim(std::string_view s, std::size_t MaxLen, bool InsertSpace)
{
  // Keeps at most MaxLen - 1 characters: MaxLen 24 keeps 23, and MaxLen 0 keeps none.
  std::size_t keep = MaxLen > 0 ? MaxLen - 1 : 0;
  std::size_t count = 0, pos = 0;
  while (pos < s.size() && count < keep) {
    pos = CharEnd(s, pos);
    ++count;
  }
  // Text longer than keep characters is cut. Shorter text is kept whole and, when InsertSpace is
  // set, padded with blanks to keep characters: "abc" with MaxLen 6 gives "abc  ".
  if (pos < s.size())  // MaxLen or more characters
    return std::string(s.substr(0, pos));
  std::string out(s);
  if (InsertSpace)
    out.append(keep - count, ' ');
  return out;
}

std::string HtmlEscape(std::string_view s)
{
  std::string out;
  out.reserve(s.size());
  // Escaping after ValidUTF8 keeps the output valid UTF-8 and leaves the markup characters intact.
  for (char c : ValidUTF8(s)) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    case '\'': out += "&#39;"; break;
    // A reader takes a raw CR for a LF; as references both stay what they
    // are, and a row stays on its lines of the file.
    case '\n': out += "&#10;"; break;
    case '\r': out += "&#13;"; break;
    default: out += c;
    }
  }
  return out;
}

std::string UrlEncodePath(std::string_view path)
{
  std::string out;
  out.reserve(path.size());
  for (char ch : path) {
    auto c = static_cast<unsigned char>(ch);
    // Only unreserved characters and '/' stay as they are; every other byte is encoded, so a space
    // becomes %20 and é becomes %C3%A9.
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain)
      out += ch;
    else
      AppendPercent(out, c);
  }
  return out;
}

bool IsWebLink(std::string_view s)
{
  auto starts = [s](std::string_view scheme) {
    return s.size() >= scheme.size() && platform::CompareIgnoringCase(s.substr(0, scheme.size()), scheme) == 0;
  };
  return starts("http://") || starts("https://");
}

std::string UrlEncodeLink(std::string_view url)
{
  static constexpr std::string_view unsafe = "\"<>\\^`{|}";
  std::string out;
  out.reserve(url.size());
  for (std::size_t i = 0; i < url.size(); ++i) {
    auto c = static_cast<unsigned char>(url[i]);
    // Controls, space, non-ASCII bytes and the unsafe characters are encoded. A '%' is kept only
    // before two hex digits, so an existing escape is not doubled: "a%2Fb" stays as it is, and
    // "100%" becomes "100%25".
    bool escape = c <= 0x20 || c >= 0x7F || unsafe.find(url[i]) != std::string_view::npos ||
                  (c == '%' && !(i + 2 < url.size() && IsHexDigit(url[i + 1]) && IsHexDigit(url[i + 2])));
    if (escape)
      AppendPercent(out, c);
    else
      out += url[i];
  }
  return out;
}

std::string CsvQuote(std::string_view s)
{
  // Quotes are doubled inside the quoted field: a"b becomes "a""b".
  std::string out = "\"";
  for (char c : s) {
    if (c == '"')
      out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// ---- TReportWriter --------------------------------------------------------------

TReportWriter::TReportWriter(std::string_view language, std::string_view path, bool absolute)
    : absolutepaths(absolute)
{
  // Only the first two characters of the language are kept, and "en" is used when none is given.
  lang = language.empty() ? std::string_view("en") : language.substr(0, 2);
  rootpath = path;
  // The trailing '/' makes the prefix test in ExtractPath stop at a folder boundary.
  if (!rootpath.empty() && rootpath.back() != '/')
    rootpath += '/';
}

// A writer dropped without done leaves no temporary behind: it goes with temp_.
TReportWriter::~TReportWriter() = default;

bool TReportWriter::CreateReport(const std::string &target)
{
  target_ = target;
  platform::NodeInfo node;
  if (!target.empty() && platform::StatNode(target, false, node) == 0) {
    // A link, folder or device in the report's place is never written
    // through nor replaced.
    if (node.kind != platform::NodeKind::Regular) {
      pending_ = EEXIST;
      failed_ = true;
      checkerror(cat_io_check_create);
      return false;
    }
    platform::FileInfo info;
    // A target with no write bits, or marked read-only, fails as cat_readonly, without a pending
    // error and before any temporary file is made.
    if ((node.mode & 0222) == 0 ||
        (platform::StatFile(target, info) == 0 && (info.attributes & platform::FILE_ATTRIBUTE_READONLY))) {
      checkerror(cat_readonly);
      return false;
    }
  }
  // An empty name (a cancelled file dialog) names no report.
  if (!target.empty())
    temp_ = std::make_unique<platform::TempFile>(target, 0666);
  if (!temp_ || temp_->Descriptor() < 0) {
    // A negative descriptor carries the error negated, and a report with no target reports ENOENT.
    pending_ = temp_ ? -temp_->Descriptor() : ENOENT;
    failed_ = true;
    temp_.reset();
  }
  checkerror(cat_io_check_create);
  return error == cat_noerror;
}

void TReportWriter::Flush()
{
  if (buffer_.empty())
    return;
  // After a failure, or without an open report, buffered text is dropped. Only the first write to
  // an unopened report records EBADF.
  if (temp_ && !failed_) {
    platform::IoResult put = platform::WriteFile(temp_->Descriptor(), buffer_.data(), buffer_.size());
    if (put.error != 0) {
      pending_ = put.error;
      failed_ = true;
    }
  } else if (pending_ == 0) {
    pending_ = EBADF;  // writing to a report that is not open
    failed_ = true;
  }
  buffer_.clear();
}

void TReportWriter::Write(std::string_view text)
{
  buffer_ += text;
  if (buffer_.size() >= FLUSH_SIZE)
    Flush();
}

void TReportWriter::WriteLn(std::string_view text)
{
  Write(text);
  Write(CRLF);
}

// Keeps only the first error category: cat_readonly is set directly, and any other category only
// when an error is pending. Clearing pending_ means each error is reported only once.
void TReportWriter::checkerror(tcheckerror cat)
{
  if (cat == cat_noerror)
    return;
  if (cat == cat_readonly) {
    if (error == cat_noerror)
      error = cat_readonly;
    return;
  }
  int pending = pending_;
  pending_ = 0;
  if (pending != 0 && error == cat_noerror)
    error = cat;
}

void TReportWriter::Close()
{
  if (closed_)
    return;
  closed_ = true;
  Flush();
  // Closing a report that never opened fails it, unless an error is already recorded.
  if (!temp_ && error == cat_noerror && pending_ == 0)
    pending_ = EBADF;  // closing a report that never opened
  checkerror(cat_io_check_close);
  if (!temp_)
    return;
  if (error == cat_noerror && !failed_) {
    // Flushed to the disk before it is put in place: a write error met only
    // then fails the report.
    int rc = temp_->Place("");
    if (rc == 0) {
      temp_.reset();
      return;
    }
    // The target is replaced only when Place succeeds; an access refusal counts as read-only.
    error = rc == -EACCES ? cat_readonly : cat_io_check_close;
  }
  temp_.reset();  // the temporary goes, wherever its folder has gone
}

void TReportWriter::done() { Close(); }

std::string TReportWriter::ExtractPath(std::string_view path) const
{
  // Paths under rootpath become relative: with rootpath "/data/", "/data/a/b" gives "a/b".
  // Absolute mode, or any other path, keeps the path whole.
  if (!absolutepaths && !rootpath.empty() && path.substr(0, rootpath.size()) == rootpath)
    return std::string(path.substr(rootpath.size()));
  return std::string(path);
}

bool TReportWriter::SkipEntry(const tfileinfo *fileinfo) const
{
  // Once any error is recorded, every later entry is skipped, as are entries with no info or no
  // name.
  return error != cat_noerror || !fileinfo ||
         fileinfo->data_string[FILE_FILEINFO_STRING_FILENAME_INDEX].empty();
}

std::string TReportWriter::FolderOf(std::string_view path)
{
  std::string folder(path);
  if (!folder.empty() && folder.back() != '/')
    folder += '/';
  return folder;
}

// ---- TSimpleHTMLWriter ----------------------------------------------------------

TSimpleHTMLWriter::TSimpleHTMLWriter(std::string_view language, std::string_view path,
                                     const std::string &CssFilename, bool absolute)
    : TReportWriter(language, path, absolute), date_(DateToStr(Today()))
{
  // A style sheet is used only when its file exists; otherwise the page uses inline layout
  // attributes.
  if (!CssFilename.empty() && AnsiFileExists(CssFilename))
    CSSTemplateFilename = CssFilename;
  // If the report cannot be created, nothing is written. Later writes only buffer text, and Flush
  // drops it.
  if (!CreateReport(rootpath + std::string(HTML_FILE)))
    return;
  const bool css = !CSSTemplateFilename.empty();
  WriteLn("<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">");
  WriteLn("<html>");
  WriteLn("<head>");
  WriteLn("<meta content=\"text/html; charset=UTF-8\" http-equiv=\"content-type\">");
  WriteLn("<title>Resource listing</title>");
  WriteLn("<meta content=\"Qivara\" name=\"author\">");
  WriteLn("<meta content=\"" + date_ + "\" name=\"created\">");
  if (css) {
    WriteLn("<style type=\"text/css\">");
    WriteLn("<!--");
    std::int64_t size = 0;
    int fd = platform::OpenFile(CSSTemplateFilename, platform::Access::Read, &size);
    if (fd >= 0) {
      // The buffer is sized to the reported size, with a negative size taken as 0 and a cap of
      // MAX_CSS_SIZE.
      std::string sheet(static_cast<std::size_t>(std::min(std::max<std::int64_t>(size, 0), MAX_CSS_SIZE)), '\0');
      platform::IoResult got = platform::ReadFile(fd, sheet.data(), sheet.size());
      platform::CloseFile(fd);
      sheet.resize(got.count);  // a read failure ends the copy where it happened
      for (std::size_t pos = 0; pos < sheet.size();) {
        std::size_t end = sheet.find('\n', pos);
        std::string_view line = std::string_view(sheet).substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? sheet.size() : end + 1;
        // Each line loses its CR, is made valid UTF-8 and is written back with CR LF, so mixed
        // line ends come out uniform.
        if (!line.empty() && line.back() == '\r')
          line.remove_suffix(1);
        WriteLn(ValidUTF8(line));
        checkerror(cat_io_check_write);
      }
    }
    WriteLn(" -->");
    WriteLn("</style>");
  }
  WriteLn("</head>");
  WriteLn("<body lang=\"" + HtmlEscape(lang.view()) + "\">");
  WriteLn("<p><br><br>");
  WriteLn("</p>");
  WriteLn(css ? "<h1 CLASS=\"heading\">Resource listing</h1>" : "<h1 align=\"center\">Resource listing</h1>");
  WriteLn("<p><br></p>");
  if (css) {
    WriteLn("<table class=\"main\" summary=\"This is the file listing created by the qivlens tool\">");
    WriteLn("\t<col class=\"column_name\">");
    WriteLn("\t<col class=\"column_type\">");
    WriteLn("\t<col class=\"column_title\">");
  } else {
    WriteLn("<table width=\"98%\" border=1 cellpadding=4 cellspacing=0  summary=\"This is the file listing "
            "created by the qivlens tool\">");
    WriteLn("\t<col width=\"15%\">");
    WriteLn("\t<col width=\"10%\">");
    WriteLn("\t<col width=\"75%\">");
  }
  WriteLn("");
  for (std::string_view line : {"<thead>", "<tr>", "<th><p>Resource name</p></th>", "<th><p>Type</p></th>",
                                "<th><p>Title</p></th>", "</tr>", "</thead>", "<tbody>"})
    WriteLn("\t\t" + std::string(line));
  checkerror(cat_io_check_write);
}

// Callers pass link and title already escaped, and type is either escaped or the literal
// "directory".
std::string TSimpleHTMLWriter::Row(std::string_view link, std::string_view type, std::string_view title) const
{
  const bool css = !CSSTemplateFilename.empty();
  std::string row = "\t\t<tr>\r\n";
  row += css ? "\t\t\t<td><p class=\"name\"><tt>" : "\t\t\t<td><p><tt>";
  row += link;
  row += "</tt></p></td>\r\n";
  row += css ? "\t\t\t<td><p class=\"type\">" : "\t\t\t<td><p>";
  row += type;
  row += "</p></td>\r\n";
  row += css ? "\t\t\t<td><p class=\"title\">" : "\t\t\t<td><p>";
  row += title;
  row += "</p></td>\r\n\t\t</tr>\r\n";
  return row;
}

namespace {

// The visible name of a link: at most 23 characters of the name, the closing
// tag, and blanks up to 31 characters in all. The name is escaped after it is
// cut, so neither the cut nor the padding ever splits markup.
std::string LinkLabel(std::string_view name)
{
  // Cut to 23 characters before escaping; the padding counts the 4 characters of "</a>". For
  // example, "report.pdf" (10 characters) gives used 14 and 17 blanks, 31 in all.
  std::string cut = StringTrim(ValidUTF8(name), 24, false);
  std::size_t used = UTF8CharCount(cut) + 4;
  return HtmlEscape(cut) + "</a>" + std::string(used < 31 ? 31 - used : 0, ' ');
}

}  // namespace

std::string TSimpleHTMLWriter::TitleCell(std::string title, std::string origin, bool directory) const
{
  if (directory) {
    // Folder titles and origins are first cut to 255 characters; files skip this step.
    title = StringTrim(title, 256, false);
    origin = StringTrim(origin, 256, false);
  }
  // The title is cut to 74 characters. When it is linked, the padding fills to 79, counting the
  // closing tag.
  std::string cut = StringTrim(ValidUTF8(title), 75, false);
  std::string cell = HtmlEscape(cut);
  // Only a web address becomes a link: no other scheme is ever put in an href.
  if (IsWebLink(origin)) {
    std::size_t used = UTF8CharCount(cut) + 4;
    cell = "<a href =\"" + HtmlEscape(UrlEncodeLink(origin)) + "\">" + cell + "</a>" +
           std::string(used < 79 ? 79 - used : 0, ' ');
  }
  // An empty cell gets "<br>" so that the table cell is not empty.
  return cell.empty() ? "<br>" : cell;
}

std::string TSimpleHTMLWriter::FileRow(std::string_view folder, const tfileinfo &fileinfo,
                                       const tmetadata &metadata) const
{
  const std::string &name = fileinfo.data_string[FILE_FILEINFO_STRING_FILENAME_INDEX];
  const std::string target = ExtractPath(folder) + name;
  std::string link = absolutepaths
                         ? "<A href =\"file://" + UrlEncodePath(target) + "\">"
                         : "<A href =\"" + UrlEncodePath(target) + "\" title=\"" + HtmlEscape(target) + "\">";
  link += LinkLabel(name);
  const std::string &ffid = fileinfo.data_string[FILE_FILEINFO_STRING_FFID_INDEX];
  std::string category = ffid.empty() ? std::string() : HtmlEscape(FileGetCategory(lang.view(), ffid));
  return Row(link, category,
             TitleCell(metadata.data[FILE_METADATA_TITLE_INDEX], metadata.data[FILE_METADATA_ORIGIN_INDEX], false));
}

std::string TSimpleHTMLWriter::DirectoryRow(std::string_view folder, const tfileinfo &fileinfo,
                                            const tmetadata &metadata) const
{
  const std::string &name = fileinfo.data_string[FILE_FILEINFO_STRING_FILENAME_INDEX];
  const std::string scheme = absolutepaths ? "file://" : "";
  const std::string target = ExtractPath(folder) + name;
  std::string link;
  // A folder that holds its own HTML_FILE links to that page; otherwise it links to the folder
  // itself.
  if (AnsiFileExists(std::string(folder) + name + "/" + std::string(HTML_FILE)))
    link = "<a href =\"" + scheme + UrlEncodePath(target + "/" + std::string(HTML_FILE)) + "\">";
  else
    link = "<a href =\"" + scheme + UrlEncodePath(target) + "\" title=\"" + HtmlEscape(scheme + target) + "\">";
  link += LinkLabel(name);
  return Row(link, "directory",
             TitleCell(metadata.data[FILE_METADATA_TITLE_INDEX], metadata.data[FILE_METADATA_ORIGIN_INDEX], true));
}

void TSimpleHTMLWriter::addfile(std::string_view path, const tfileinfo *fileinfo, const tmetadata *metadata)
{
  // The page does not list its own file.
  if (SkipEntry(fileinfo) || fileinfo->data_string[FILE_FILEINFO_STRING_FILENAME_INDEX] == HTML_FILE)
    return;
  const tmetadata none;
  Write(FileRow(FolderOf(path), *fileinfo, metadata ? *metadata : none));
  checkerror(cat_io_check_write);
}

void TSimpleHTMLWriter::adddirectory(std::string_view path, const tfileinfo *fileinfo, const tmetadata *metadata)
{
  if (SkipEntry(fileinfo))
    return;
  const tmetadata none;
  // Any error still pending from earlier is recorded under the directory category, and again after
  // the row is built.
  checkerror(cat_io_check_directory);
  std::string row = DirectoryRow(FolderOf(path), *fileinfo, metadata ? *metadata : none);
  checkerror(cat_io_check_directory);
  Write(row);
  checkerror(cat_io_check_write);
}

void TSimpleHTMLWriter::done()
{
  // Closes the table, writes the footer in the CSS or inline style, then closes the report through
  // the base class.
  WriteLn("\t\t</tbody>");
  WriteLn("</table>");
  WriteLn("<p><br></p>");
  if (!CSSTemplateFilename.empty())
    WriteLn("<p class=\"footer\">Generated on " + date_ + " by Qivlens (part of Qivara).</p>");
  else
    WriteLn("<p align=\"center\"><small>Generated on " + date_ + " by Qivlens (part of Qivara).</small></p>");
  WriteLn("</body>");
  WriteLn("</html>");
  checkerror(cat_io_check_write);
  TReportWriter::done();
}

// ---- TSFVFileWriter -------------------------------------------------------------

TSFVFileWriter::TSFVFileWriter(std::string_view language, std::string_view path, bool absolute)
    : TReportWriter(language, path, absolute)
{
  if (!CreateReport(rootpath + std::string(SFV_FILE)))
    return;
  WriteLn("; SFV File created by Qivlens of Qivara");
  WriteLn("; Created on " + DateToStr(Today()));
  checkerror(cat_io_check_write);
}

void TSFVFileWriter::adddirectory(std::string_view, const tfileinfo *, const tmetadata *) {}

void TSFVFileWriter::addfile(std::string_view path, const tfileinfo *fileinfo, const tmetadata *)
{
  if (SkipEntry(fileinfo))
    return;
  const std::string &name = fileinfo->data_string[FILE_FILEINFO_STRING_FILENAME_INDEX];
  std::string line = ExtractPath(FolderOf(path)) + name;
  // A line break in a name would forge a line of the list: such names are left out.
  if (name == SFV_FILE || !fileinfo->crc_info.valid || HoldsLineBreak(line))
    return;
  checkerror(cat_io_check_write);
  // Each line holds the path, a blank, then the CRC as eight hex digits.
  WriteLn(line + " " + Hex8(fileinfo->crc_info.crc));
}

// ---- TCSVFileWriter -------------------------------------------------------------

TCSVFileWriter::TCSVFileWriter(const std::string &outputfile, std::string_view language, std::string_view path,
                               bool absolute, const tmetadata_indexes &metaelements,
                               const tfileinfo_indexes &fileelements)
    : TReportWriter(language, path, absolute), metadataelements(metaelements), fileinfoelements(fileelements),
      outfile(outputfile)
{
  // Only the leading valid indexes are used, so an index out of range ends the list of columns.
  metadataelementcount = CountIndexes(metadataelements, FILE_MAX_METADATA_ELEMENTS);
  fileinfoelementcount = CountIndexes(fileinfoelements, FILE_MAX_FILEINFO_STRING_ELEMENTS);
  if (!CreateReport(outfile))
    return;
  // The header quotes "File" and then the term for each chosen column, in the order of the index
  // arrays.
  std::string header = "\"File\"";
  for (int i = 0; i < metadataelementcount; ++i)
    header.append(",").append(CsvQuote(metadata_terms[static_cast<std::size_t>(metadataelements[static_cast<std::size_t>(i)])]));
  for (int i = 0; i < fileinfoelementcount; ++i)
    header.append(",").append(CsvQuote(fileinfo_terms[static_cast<std::size_t>(fileinfoelements[static_cast<std::size_t>(i)])]));
  WriteLn(header);
  checkerror(cat_io_check_write);
}

void TCSVFileWriter::adddirectory(std::string_view, const tfileinfo *, const tmetadata *) {}

void TCSVFileWriter::addfile(std::string_view path, const tfileinfo *fileinfo, const tmetadata *metadata)
{
  if (SkipEntry(fileinfo))
    return;
  const std::string folder = FolderOf(path);
  const std::string &name = fileinfo->data_string[FILE_FILEINFO_STRING_FILENAME_INDEX];
  // Compared by full path, so the report is not listed inside itself.
  if (folder + name == outfile)  // the report itself
    return;
  checkerror(cat_io_check_write);
  std::string line = CsvQuote(ExtractPath(folder) + name);
  // Empty values are written unquoted, as nothing between two commas. A missing metadata record
  // leaves all of its columns empty.
  auto field = [](const std::string &value) { return value.empty() ? std::string() : CsvQuote(value); };
  for (int i = 0; i < metadataelementcount; ++i)
    line.append(",").append(metadata ? field(metadata->data[static_cast<std::size_t>(metadataelements[static_cast<std::size_t>(i)])])
                                     : std::string());
  for (int i = 0; i < fileinfoelementcount; ++i)
    line.append(",").append(field(fileinfo->data_string[static_cast<std::size_t>(fileinfoelements[static_cast<std::size_t>(i)])]));
  WriteLn(line);
}

}  // namespace qiv
