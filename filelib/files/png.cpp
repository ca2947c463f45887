/*
 * Reads a PNG file's chunks into TMyPNGReader and turns what it collected into the handle's
 * records. ReaderReadinfo drives the reader over the stream. For each chunk, ProcessStartBlock
 * picks a routine by chunk type, and that routine reads the chunk's fields into the reader's
 * public members: dimensions and bits per pixel from IHDR, densities from pHYs, texts from tEXt
 * and iTXt, and the modification time from tIME. Afterwards FillRecords copies those members into
 * the handle's metadata, file info, format and image class block, choosing among language
 * alternatives and falling back between dates and between title and comment.
 */
#include "filelib/files/png.h"

#include <algorithm>
#include <limits>

#include "common/dates.h"
#include "common/langcodes.h"
#include "common/utils.h"
#include "filelib/filevalidation.h"
#include "filelib/files/driverskel.h"
#include "filelib/files/imgutils.h"

namespace qiv {

namespace {

// Buffer size handed to ReaderReadinfo for the file stream.
constexpr std::uint16_t PNG_BUFFER_SIZE = 4096;
// Keywords take 1 to 79 bytes; a longer one is none of ours.
constexpr std::size_t PNG_MAX_KEYWORD = 79;
// Most bytes of an international text.
constexpr std::size_t PNG_MAX_ITXT = 65534;
// Stored as the language of iTXt texts tagged "x-default" in any case, and matched again in
// SelectLangValues to pick the main value.
constexpr std::string_view LANG_DEFAULT = "x-default";

// Latin-1 text as PNG allows it: the control characters are dropped.
std::string PrintableLatin1(const std::string &text)
{
  std::string kept;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // Keeps bytes 32 to 126 and 161 to 255, so tab, newline, DEL and 128 to 160 are dropped;
    // "A\tB" becomes "AB".
    if ((b >= 32 && b <= 126) || b >= 161)
      kept += c;
  }
  return kept;
}

// A dimension of the header; the format keeps them below 2^31.
std::int32_t Dimension(std::uint32_t v)
{
  // A width or height above 2147483647 becomes -1, the same value the reader's fields hold before
  // any IHDR is read.
  return v <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) ? static_cast<std::int32_t>(v) : -1;
}

}  // namespace

TMyPNGReader::TMyPNGReader(TStream *aStream, bool checksig) : TPNGReader(aStream, checksig) {}

TDCInfoCollection *TMyPNGReader::CollectionOf(const std::string &keyword)
{
  // Keywords compare case-sensitively and in full, so "title" or "Title " gets no collection;
  // "Author" goes to the creator collection and "Disclaimer" to the one that later fills the EULA
  // field.
  if (keyword == "Title")
    return &TitleCollection;
  if (keyword == "Author")
    return &CreatorCollection;
  if (keyword == "Description")
    return &DescriptionCollection;
  if (keyword == "Copyright")
    return &CopyrightCollection;
  if (keyword == "Disclaimer")
    return &DisclaimerCollection;
  if (keyword == "Source")
    return &SourceCollection;
  return nullptr;
}

void TMyPNGReader::ReadHeader()
{
  TPNGHeader h;
  // IHDR fields are read in file order: the 4-byte width and height, then five single bytes.
  h.Width = StreamReadLongBig();
  h.Height = StreamReadLongBig();
  h.BitDepth = StreamReadByte();
  h.ColorType = StreamReadByte();
  h.Compression = StreamReadByte();
  h.Filter = StreamReadByte();
  h.Interlace = StreamReadByte();
  XRes = Dimension(h.Width);
  YRes = Dimension(h.Height);
  // For colour types 0, 3 and 4 the bits per pixel is the bit depth; for 2 and 6 three samples
  // count, so 8-bit truecolour gives 24, and alpha is left out either way. Any other colour type
  // leaves bpp unchanged.
  switch (h.ColorType) {
  case 0:  // grey
  case 3:  // palette
  case 4:  // grey with alpha, which is not counted
    bpp = h.BitDepth;
    break;
  case 2:  // truecolour
  case 6:  // truecolour with alpha
    bpp = h.BitDepth * 3;
    break;
  default:
    break;
  }
}

void TMyPNGReader::ReadDensity()
{
  // Taken as per metre whatever the unit byte says.
  const std::uint32_t x = StreamReadLongBig();
  const std::uint32_t y = StreamReadLongBig();
  // A zero density counts as not given and leaves the field unchanged.
  if (x != 0)
    xdpi = DensityPerMetreToDPI(x);
  if (y != 0)
    ydpi = DensityPerMetreToDPI(y);
}

void TMyPNGReader::ReadText(std::int64_t length)
{
  bool terminated = false;
  // Reads at most 80 bytes; the keyword counts only when its NUL was found within them and it has
  // at most 79 bytes.
  const std::string keyword = ReadBlockText(*this, PNG_MAX_KEYWORD + 1, terminated);
  if (!terminated || keyword.size() > PNG_MAX_KEYWORD)
    return;
  TDCInfoCollection *collection = CollectionOf(keyword);
  // Only the mapped keywords plus "Creation Time" and "Comment" are read further; other tEXt
  // chunks are left unread.
  if (!collection && keyword != "Creation Time" && keyword != "Comment")
    return;
  // The text fills the rest of the chunk after the keyword and its NUL; a 20-byte chunk with
  // "Title" leaves 14 bytes. At most IMAGE_MAX_TEXT_LENGTH of them are read.
  const std::int64_t textlength = length - static_cast<std::int64_t>(keyword.size()) - 1;
  const std::string raw = ReadBlockBytes(*this, static_cast<std::size_t>(std::min<std::int64_t>(textlength, IMAGE_MAX_TEXT_LENGTH)));
  const std::string text = PrintableLatin1(raw);
  if (keyword == "Creation Time") {
    TDatetime date;
    bool utc = false;
    // A creation time that does not parse is dropped; one that parses is stored in ISO form,
    // keeping whether it was UTC.
    if (TryStrToDateTimeExt(text, date, utc))
      creationtime = DateTimeToStrExt(date, utc);
    return;
  }
  const std::string utf8 = ImageTextToUTF8(text, "ISO-8859-1");
  // A text that is empty after conversion adds nothing.
  if (utf8.empty())
    return;
  // tEXt values go in with an empty language; a later Comment replaces an earlier one.
  if (collection)
    AddDCInfo(*collection, utf8, "");
  else
    Comment = utf8;
}

void TMyPNGReader::ReadInternationalText()
{
  bool terminated = false;
  const std::string keyword = ReadBlockText(*this, PNG_MAX_KEYWORD + 1, terminated);
  TDCInfoCollection *collection = CollectionOf(keyword);
  // Checks in order that the keyword is terminated and maps to a collection (so iTXt "Comment" and
  // "Creation Time" are ignored), that two bytes are left for the flag and method, and that the
  // compression flag is zero.
  if (!terminated || !collection || BlockRemaining() < 2 || StreamReadByte() != 0)
    return;  // not ours, or compressed
  StreamReadByte();  // compression method
  const std::string tag = ReadBlockText(*this, LANGTAG_MAX_LENGTH + 1, terminated);
  ReadBlockText(*this, 0, terminated);  // translated keyword, not kept
  std::string lang;
  // "X-Default" in any case is stored as "x-default". An empty tag leaves lang empty. Any other
  // tag must split, and only its primary subtag is kept; a tag that fails to split drops the text.
  if (LowString(tag) == LANG_DEFAULT) {
    lang = LANG_DEFAULT;
  } else if (!tag.empty()) {
    std::string sub;
    if (!langtag_split(tag, lang, sub))
      return;
  }
  const std::string text = ReadBlockText(*this, PNG_MAX_ITXT, terminated);
  if (!text.empty())
    AddDCInfo(*collection, text, std::string_view(lang).substr(0, 10));
}

void TMyPNGReader::ReadTime()
{
  TPNGTimeinfo t;
  t.Year = StreamReadShortBig();
  t.Month = StreamReadByte();
  t.Day = StreamReadByte();
  t.Hour = StreamReadByte();
  t.Minute = StreamReadByte();
  t.Second = StreamReadByte();
  // Cleared first so that a later tIME with an impossible date, such as month 13, leaves no time
  // from an earlier chunk.
  modtime.clear();
  TDatetime date;
  // The tIME fields are taken as UTC.
  if (TryEncodeDateTime(t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second, 0, date))
    modtime = DateTimeToStrExt(date, true);
}

uint16_t TMyPNGReader::ProcessStartBlock(TBlockHeader &Header)
{
  // Chunk types compare case-sensitively, and each routine reads from the start of the chunk data.
  const std::string type = Header.idstr.str();
  if (type == "IHDR")
    ReadHeader();
  else if (type == "pHYs")
    ReadDensity();
  else if (type == "tEXt")
    ReadText(Header.datasize);
  else if (type == "iTXt")
    ReadInternationalText();
  else if (type == "tIME")
    ReadTime();
  // Every chunk is accepted, whether it was read or not.
  return FILTER_ACCEPT;
}

namespace {

// The alternatives of one text: with several, those without a language or
// with "x-default" give the value (the last one wins) and the others fill
// the language slots; a single one gives the value whatever its language.
void SelectLangValues(const TDCInfoCollection &collection, std::string &value, tlanguagearray &langarray)
{
  if (collection.Count() == 1) {
    value = collection.At(0)->value;
    return;
  }
  std::size_t slot = 0;
  for (int32_t i = 0; i < collection.Count(); ++i) {
    const TDCInfo &item = *collection.At(i);
    const std::string lang = item.lang.str();
    // Among several texts, the last one without a language or with x-default wins. Supported
    // others fill the slots in order, and those beyond the array's size are dropped.
    if (lang.empty() || lang == LANG_DEFAULT)
      value = item.value;
    else if (slot < langarray.size() && FileIsSupportedLangCode(lang))
      langarray[slot++] = createlangstring(lang, item.value);
  }
}

void FillMetadata(tmetadata &md, tfileinfo &info, const TMyPNGReader &reader)
{
  SelectLangValues(reader.TitleCollection, md.data[FILE_METADATA_TITLE_INDEX], md.title_extra);
  SelectLangValues(reader.DescriptionCollection, md.data[FILE_METADATA_DESCRIPTION_INDEX], md.description_extra);
  SelectLangValues(reader.DisclaimerCollection, md.data[FILE_METADATA_EULA_INDEX], md.eula_extra);
  CollectionToValue(reader.CreatorCollection, md.data[FILE_METADATA_CREATOR_INDEX], false);
  CollectionToValue(reader.CopyrightCollection, md.data[FILE_METADATA_RIGHTS_INDEX], false);
  CollectionToValue(reader.SourceCollection, md.data[FILE_METADATA_SOURCE_INDEX], false);
  // With no title from the text chunks, the tEXt comment becomes the title.
  std::string &title = md.data[FILE_METADATA_TITLE_INDEX];
  if (title.empty())
    title = reader.Comment;
  std::string &date = md.data[FILE_METADATA_DATE_INDEX];
  // The metadata date prefers the creation time; the modification time fills it only when no
  // creation time was stored.
  if (!reader.creationtime.empty()) {
    date = reader.creationtime;
    info.data_string[FILE_FILEINFO_STRING_CTIME_INDEX] = reader.creationtime;
  }
  if (!reader.modtime.empty()) {
    info.data_string[FILE_FILEINFO_STRING_MTIME_INDEX] = reader.modtime;
    if (date.empty())
      date = reader.modtime;
  }
}

void FillRecords(tdhandle fdh, const TMyPNGReader &reader)
{
  FillMetadata(fdh->metadata, fdh->fileinfo, reader);
  driver_setformat(fdh, "000000001-31-0015948", "image/png", "Portable network graphics file", "png",
                   ReaderFoundFaults(reader));
  // Every PNG is marked lossless.
  fdh->fileinfo.compression = FILE_COMPRESSION_LOSSLESS;
  timageclass image;
  initimginfo(image);
  image.xresolution = reader.XRes;
  image.yresolution = reader.YRes;
  image.bpp = reader.bpp;
  // A density replaces the initimginfo default only when pHYs gave a positive value.
  if (reader.xdpi > 0)
    image.XDensity = reader.xdpi;
  if (reader.ydpi > 0)
    image.YDensity = reader.ydpi;
  driver_setclassblock(fdh, image);
}

}  // namespace

int png_init() { return driver_init(); }

int png_done() { return driver_done(); }

tdhandle png_open(const std::string &fname, int fmode) { return driver_open(fname, fmode); }

int png_close(tdhandle fdh) { return driver_close(fdh); }

int png_getinfo(tdhandle fdh, tfileinfo &info) { return driver_getinfo(fdh, info); }

int png_getmetadata(tdhandle fdh, tmetadata &metadata) { return driver_getmetadata(fdh, metadata); }

int png_readinfo(tdhandle fdh, bool idonly)
{
  // FillRecords is handed to ReaderReadinfo as the step that copies the reader's values into the
  // handle.
  return ReaderReadinfo<TMyPNGReader>(fdh, idonly, PNG_BUFFER_SIZE,
                            [](tdhandle h, TMyPNGReader &reader) { FillRecords(h, reader); });
}

bool png_signature(const tfilehead &head)
{
  // Only the byte signature is tested; no chunk is read.
  return head.StartsWith(readpng::magic_string);
}

}  // namespace qiv
