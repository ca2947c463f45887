#include "filelib/files/ps.h"

#include <array>

#include "common/bytereader.h"
#include "common/dates.h"
#include "common/unicode.h"
#include "filelib/files/driverskel.h"
#include "filelib/files/imgutils.h"

namespace qiv {

namespace ps {

std::string ReadLine(TStream &stream)
{
  std::string line;
  const std::int64_t size = stream.GetSize();
  auto more = [&] { return stream.Status == stOk && stream.GetPos() < size; };
  while (line.size() < PS_MAX_LINE && more()) {
    char c = 0;
    stream.Read(&c, 1);
    if (c == '\n')
      break;
    if (c == '\r') {
      if (more()) {
        char next = 0;
        stream.Read(&next, 1);
        if (next != '\n')
          stream.Seek(stream.GetPos() - 1);
      }
      break;
    }
    line += c;
  }
  return line.substr(0, line.find('\0'));
}

}  // namespace ps

namespace {

constexpr std::string_view PS_MAGIC = "%!PS-Adobe-";
constexpr std::string_view DOS_EPS_MAGIC = "\xC5\xD0\xD3\xC6";
constexpr std::string_view EPS_MARK = "EPSF-";
constexpr std::string_view TITLE_COMMENT = "%%Title: ";
constexpr std::string_view DATE_COMMENT = "%%CreationDate: ";
constexpr std::string_view END_COMMENTS = "%%EndComments";
constexpr std::uint16_t PS_BUFFER_SIZE = 1024;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// What the first line and the header comments tell.
struct TPSHeader {
  std::string magic;  // the first line of the PostScript section
  bool binary = false;
  std::string title;
  std::string creationdate;
};

// Moves to the PostScript section of a DOS EPS file, whose offset the
// binary header holds at byte 4. The offset is read from the file itself:
// the header's bytes may hold a line end, which would have cut the first
// line short of it. False when the section lies beyond the end.
bool SeekPostScriptSection(TStream &stream)
{
  std::array<char, 8> head{};
  stream.Seek(0);
  stream.Read(head.data(), head.size());
  const std::uint32_t offset = *TByteReader(std::string_view(head.data(), head.size())).U32LE(4);
  if (stream.Status != stOk || offset > stream.GetSize())
    return false;
  stream.Seek(offset);
  return true;
}

// The first line of the PostScript section; false for another kind of file.
bool ReadMagic(TStream &stream, TPSHeader &header)
{
  std::string line = ps::ReadLine(stream);
  header.binary = line.starts_with(DOS_EPS_MAGIC);
  if (header.binary) {
    if (!SeekPostScriptSection(stream))
      return false;
    line = ps::ReadLine(stream);
  }
  header.magic = line;
  return line.starts_with(PS_MAGIC) && stream.Status == stOk;
}

// The header comments up to %%EndComments or the first line that is not a
// "%%" comment; a later comment of a kind replaces an earlier one.
void ReadComments(TStream &stream, TPSHeader &header)
{
  for (;;) {
    const std::string line = ps::ReadLine(stream);
    if (stream.Status != stOk || line.size() < 2 || line[1] != '%' || line.starts_with(END_COMMENTS))
      return;
    if (line.starts_with(TITLE_COMMENT))
      header.title = line.substr(TITLE_COMMENT.size());
    else if (line.starts_with(DATE_COMMENT))
      header.creationdate = line.substr(DATE_COMMENT.size());
  }
}

// "Adobe postscript file" or "Adobe Encapsulated Postscript file", then what
// the first line tells of the kind, the language level and the EPS version.
std::string Description(const TPSHeader &header)
{
  const std::string &magic = header.magic;
  const std::size_t eps = magic.find(EPS_MARK);
  std::string text = eps != std::string::npos ? "Adobe Encapsulated Postscript file" : "Adobe postscript file";
  if (header.binary)
    text += ", binary";
  // "%!PS-Adobe-3.0": the level is the three characters after the magic.
  const std::size_t level = PS_MAGIC.size();
  if (magic.size() >= level + 3 && IsDigit(magic[level]) && magic[level + 1] == '.' &&
      IsDigit(magic[level + 2]))
    text += ", level " + magic.substr(level, 3);
  if (eps != std::string::npos) {
    const std::string version = magic.substr(eps + EPS_MARK.size());
    if (!version.empty()) {
      text += ", version ";
      text += version[0];
      if (version.size() > 2 && version[1] == '.' && IsDigit(version[2]))
        text += version.substr(1, 2);
    }
  }
  return text;
}

// Header comments are meant to be UTF-8; older files write Latin-1.
std::string CommentText(const std::string &text)
{
  return utf8_islegal(text) ? text : ImageTextToUTF8(text, "ISO-8859-1");
}

void FillRecords(tdhandle fdh, const TPSHeader &header)
{
  driver_setformat(fdh, "000001003-33-00000PS", "", Description(header), "ps,eps,epsf,ai", false);
  fdh->fileinfo.compression = FILE_COMPRESSION_NONE;
  timageclass image;
  initimginfo(image);
  driver_setclassblock(fdh, image);
  driver_setmetadatastring(fdh, FILE_METADATA_TITLE_INDEX, CommentText(header.title));
  TDatetime date;
  bool utc = false;
  if (!header.creationdate.empty() && TryStrToDateTimeExt(header.creationdate, date, utc)) {
    const std::string iso = DateTimeToStrExt(date, utc);
    driver_setmetadatastring(fdh, FILE_METADATA_DATE_INDEX, iso);
    driver_setfileinfostring(fdh, FILE_FILEINFO_STRING_CTIME_INDEX, iso);
  }
}

}  // namespace

int ps_init() { return driver_init(); }

int ps_done() { return driver_done(); }

tdhandle ps_open(const std::string &fname, int fmode) { return driver_open(fname, fmode); }

int ps_close(tdhandle fdh) { return driver_close(fdh); }

int ps_getinfo(tdhandle fdh, tfileinfo &info) { return driver_getinfo(fdh, info); }

int ps_getmetadata(tdhandle fdh, tmetadata &metadata) { return driver_getmetadata(fdh, metadata); }

int ps_readinfo(tdhandle fdh, bool idonly)
{
  const int result = driver_readinfo_begin(fdh, idonly);
  if (result != FILE_STATUS_NOTTYPE)
    return result;
  TBufStream stream(fdh->fname, stOpenRead, PS_BUFFER_SIZE);
  TPSHeader header;
  if (stream.Status != stOk || !ReadMagic(stream, header))
    return FILE_STATUS_NOTTYPE;
  if (!idonly) {
    ReadComments(stream, header);
    FillRecords(fdh, header);
  }
  return FILE_STATUS_OK;
}

bool ps_signature(const tfilehead &head)
{
  return head.StartsWith(DOS_EPS_MAGIC) || head.StartsWith(PS_MAGIC);
}

}  // namespace qiv
