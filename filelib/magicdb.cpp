/*
 * Identifies files from one process-wide signature database and hooks the result into the file
 * driver calls. magic_open, magic_close, magic_getinfo and magic_getmetadata pass straight to the
 * base file_* handlers. magic_readinfo first lets file_readinfo check the handle, then matches the
 * file, copies the description and identification keys into the handle's records in UTF-8, and
 * fills the class block for the identifier's major category. magic_isformat matches only the
 * entries for one identifier and copies their texts as written. Until magic_init installs a
 * database, every match reports no type.
 */
#include "filelib/magicdb.h"

#include <mutex>
#include <utility>

#include "common/ffid.h"
#include "common/unicode.h"
#include "common/utils.h"

namespace qiv {

namespace {

// The lock guards both parser and name; the parser is const once installed, so any number of
// threads holding a reference only read it.
struct TLoadedDatabase {
  std::mutex lock;
  std::shared_ptr<const TMyMagicParser> parser;
  std::string name;
};

TLoadedDatabase &Loaded()
{
  static TLoadedDatabase loaded;
  return loaded;
}

std::string Latin1ToUTF8(std::string_view text)
{
  ucs4string wide;
  std::string utf8;
  ConvertToUCS4(text, wide, "ISO-8859-1");
  ucs4_converttoutf8(wide, utf8);
  return utf8;
}

// Sets value from a decimal text; an empty text or one that is not a number
// leaves it as it is.
void ReadDecimal(std::string_view text, int32_t &value)
{
  int code;
  // A text such as "two" gives a nonzero code and leaves value alone; the empty check rejects ""
  // whatever code the conversion gives for it.
  int32_t v = ValDecimal(text, code);
  if (!text.empty() && code == 0)
    value = v;
}

// "640x480" or "640x480x8bpp".
void ReadResolution(std::string_view res, timageclass &image)
{
  // Each part runs to the next 'x' or to the end: "640x480x24bpp" gives 640, then 480 from
  // "480x24bpp", then 24 from "24bpp". "640" sets only the width, and "axbx8bpp" sets only bpp.
  std::size_t x = res.find('x');
  ReadDecimal(res.substr(0, x), image.xresolution);
  if (x == std::string_view::npos)
    return;
  std::string_view rest = res.substr(x + 1);
  x = rest.find('x');
  ReadDecimal(rest.substr(0, x), image.yresolution);
  if (x == std::string_view::npos)
    return;
  rest = rest.substr(x + 1);
  if (std::size_t bpp = rest.find("bpp"); bpp != std::string_view::npos)
    ReadDecimal(rest.substr(0, bpp), image.bpp);
}

// The class block that fits the major category of the identifier.
void FillClassBlock(const TMagicText &idinfo, tfileinfo &info)
{
  // All three blocks are read whatever the category, because a video identifier takes both the
  // image and the audio block.
  timageclass image;
  taudioclass audio;
  tcodeclass code;
  initimginfo(image);
  initaudioinfo(audio);
  initcodeinfo(code);
  ReadResolution(extractinfo("res", idinfo), image);
  ReadDecimal(extractinfo("chn", idinfo), audio.channels);
  ReadDecimal(extractinfo("freq", idinfo), audio.frequency);
  // A category outside all four ranges leaves info.data as it was.
  int category = FileGetMajorCategory(extractinfo("fid", idinfo));
  if (category >= 16 && category <= 19)
    info.data = code;
  else if (category >= 32 && category <= 34)
    info.data = audio;
  else if (category >= 48 && category <= 51)
    info.data = image;
  else if (category >= 128 && category <= 130)
    info.data = tvideoclass{image, audio};
}

}  // namespace

// Each report overwrites errcode, so only the last problem of a load is kept.
void TMyMagicParser::Error(TMagicError code, int32_t /*line*/)
{
  errcode = code == e_InvalidFile || code == e_FileNotFound ? FILE_STATUS_NORESOURCE
                                                            : FILE_STATUS_INTERNAL_ERROR;
}

void TMyMagicParser::Warning(TMagicError /*code*/, int32_t /*line1*/, int32_t /*line2*/) {}

// The copy taken under the lock keeps that database alive for the caller even if a reload swaps it
// out meanwhile.
std::shared_ptr<const TMyMagicParser> FileMagic()
{
  TLoadedDatabase &loaded = Loaded();
  std::lock_guard<std::mutex> guard(loaded.lock);
  return loaded.parser;
}

std::string dbfilename()
{
  TLoadedDatabase &loaded = Loaded();
  std::lock_guard<std::mutex> guard(loaded.lock);
  return loaded.name;
}

// Building and loading happen before the lock is taken, so other threads keep matching against the
// old database. The parser is installed even when its load reported a problem, so a missing file
// leaves an empty database.
int magic_init(const std::string &dbname)
{
  file_init();
  auto parser = std::make_shared<TMyMagicParser>();
  parser->Init(dbname);
  int result = parser->errcode;
  TLoadedDatabase &loaded = Loaded();
  // Holds the outgoing database past the guard's scope, so if this was its last reference it is
  // destroyed with the lock already released.
  std::shared_ptr<const TMyMagicParser> previous;
  {
    std::lock_guard<std::mutex> guard(loaded.lock);
    loaded.name = dbname;
    previous = std::exchange(loaded.parser, std::move(parser));
  }
  return result;  // the previous database goes with its last reader
}

int magic_done()
{
  file_done();
  TLoadedDatabase &loaded = Loaded();
  std::shared_ptr<const TMyMagicParser> previous;
  {
    std::lock_guard<std::mutex> guard(loaded.lock);
    previous = std::move(loaded.parser);
  }
  return FILE_STATUS_OK;
}

tdhandle magic_open(const std::string &fname, int fmode) { return file_open(fname, fmode); }

int magic_close(tdhandle fdh) { return file_close(fdh); }

int magic_getinfo(tdhandle fdh, tfileinfo &info)
{
  int status = file_getinfo(fdh, info);
  if (status == FILE_STATUS_OK)
    info = fdh->fileinfo;
  return status;
}

int magic_getmetadata(tdhandle fdh, tmetadata &metadata)
{
  int status = file_getmetadata(fdh, metadata);
  if (status == FILE_STATUS_OK)
    metadata = fdh->metadata;
  return status;
}

int magic_readinfo(tdhandle fdh, bool idonly)
{
  int status = file_readinfo(fdh, idonly);
  if (status != FILE_STATUS_OK)
    return status;
  std::shared_ptr<const TMyMagicParser> db = FileMagic();
  if (!db)
    return FILE_STATUS_NOTTYPE;
  TMagicText idinfo;
  std::string description;
  db->GetFileDescription(fdh->fname, idinfo, true, description);
  if (description.empty())
    return FILE_STATUS_NOTTYPE;
  // With idonly the records stay as file_readinfo left them.
  if (idonly)
    return FILE_STATUS_OK;
  tfileinfo &info = fdh->fileinfo;
  tmetadata &metadata = fdh->metadata;
  info.data_string[FILE_FILEINFO_STRING_COMMENT_INDEX] = Latin1ToUTF8(description);
  // The identifier is stored as is; the other texts go through Latin1ToUTF8.
  info.data_string[FILE_FILEINFO_STRING_FFID_INDEX] = extractinfo("fid", idinfo);
  info.data_string[FILE_FILEINFO_STRING_MIME_INDEX] = Latin1ToUTF8(extractinfo("mime", idinfo));
  info.data_string[FILE_FILEINFO_STRING_FILEEXT_INDEX] = Latin1ToUTF8(extractinfo("ext", idinfo));
  metadata.data[FILE_METADATA_TITLE_INDEX] = Latin1ToUTF8(extractinfo("title", idinfo));
  metadata.data[FILE_METADATA_CREATOR_INDEX] = Latin1ToUTF8(extractinfo("creator", idinfo));
  FillClassBlock(idinfo, info);
  return FILE_STATUS_OK;
}

bool magic_isformat(const std::string &fname, std::string_view ffid, tfileinfo &fileinfo)
{
  if (ffid.empty())
    return false;  // an empty identifier is in every description
  std::shared_ptr<const TMyMagicParser> db = FileMagic();
  if (!db)
    return false;
  TMagicText idinfo;
  std::string description;
  db->GetFileDescriptionUsingFFID(fname, ffid, true, idinfo, description);
  if (description.empty())
    return false;
  // Nothing is written before a match, so a false return leaves fileinfo untouched; the texts stay
  // unconverted and the identifier slot is not set.
  fileinfo.data_string[FILE_FILEINFO_STRING_COMMENT_INDEX] = description;
  fileinfo.data_string[FILE_FILEINFO_STRING_FILEEXT_INDEX] = extractinfo("ext", idinfo);
  fileinfo.data_string[FILE_FILEINFO_STRING_MIME_INDEX] = extractinfo("mime", idinfo);
  return true;
}

}  // namespace qiv
