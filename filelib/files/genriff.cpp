/*
 * Reads RIFF and RIFX files through a block reader whose callbacks keep walking state in flags.
 * riff_readinfo checks the signature, names the file after its first group's type, then parses.
 * During the parse, ProcessStartBlock and ProcessEndBlock track whether the walk is inside the
 * form, an INFO list, an AVI stream list or the movie list, and ReadChunk uses those flags to pick
 * a fixed-structure reader or the INFO text reader. FillRecords then copies the collected values
 * into the handle's format, class block and metadata. A CSET chunk affects only the INFO texts
 * that come after it.
 */
#include "filelib/files/genriff.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/charsets.h"
#include "common/dates.h"
#include "common/langcodes.h"
#include "filelib/files/driverskel.h"
#include "filelib/files/genutils.h"
#include "filelib/filevalidation.h"

namespace qiv {

namespace genriff {

// Form types as exactly four bytes, so "AVI " keeps its space. Row i of each of these tables
// describes the same form.
const std::array<std::string_view, MaxKnownForms> KnownForms = {"AVI ", "WAVE", "NIFF", "RDIB",
                                                                 "RMID", "RMMP", "ACON", "CMX1"};

const std::array<std::string_view, MaxKnownForms> KnownFormsStr = {
    "Microsoft Audio/Video Interleaved video file",
    "Microsoft Waveform Audio File",
    "Notation interchange file format audio file",
    "RIFF DIB image file",
    "RIFF MIDI audio file",
    "RIFF Multimedia Movie video file",
    "Windows NT Animated Cursor RIFF image file",
    "Corel Presentation Exchange image file"};

// Comma-separated extensions, the form's own first where it has one.
const std::array<std::string_view, MaxKnownForms> KnownFormsFileExtensions = {
    "avi,rif", "wav,rif", "nif,rif", "rif", "rmi,rif", "rif", "rif", "cmx,rif"};

const std::array<std::string_view, MaxKnownForms> KnownMimeStr = {
    "", "", "application/vnd.music-niff", "", "", "", "", ""};

// NIFF keeps the identifier it has always had, MIDI's, although the two
// rows look swapped: identifiers already stored elsewhere rely on it.
const std::array<std::string_view, MaxKnownForms> KnownFormsFFID = {
    "000001001-81-0000AVI", "000001001-22-0000WAV", "000000000-21-0000RMI", "",
    "000001001-21-0000000", "",                     "000001001-00-0000CON", "000001008-33-0000CMX"};

}  // namespace genriff

using namespace genriff;
using namespace rifutils;

namespace {

// Used for any form without a row, or whose row has no identifier.
constexpr std::string_view GENERIC_FFID = "000000000-00-0000000";
// Each size below covers only the leading part of a structure that the fields read lie in, for
// example the byte at offset 36 of the AVI main header.
constexpr std::size_t AVIH_SIZE = 56;
constexpr std::size_t STRH_TYPE_SIZE = 8;  // stream type and handler
constexpr std::size_t BITMAPINFO_SIZE = 40;
constexpr std::size_t WAVEFORMAT_SIZE = 14;
constexpr std::size_t CSET_SIZE = 8;
// Turns pixels per metre into dots per inch, so 2835 / 39.37 is 72.01, rounded to 72.
constexpr double INCHES_PER_METRE = 39.37;

// Packs the first byte into the high byte, so "AVI " gives 0x41564920. The caller must pass at
// least four bytes.
constexpr uint32_t FourCC(std::string_view id)
{
  return static_cast<uint32_t>(static_cast<uint8_t>(id[0])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(id[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(id[2])) << 8 | static_cast<uint8_t>(id[3]);
}

// ISO-8859-1 maps every byte to a character, so a form type holding any byte values still shows as
// text.
std::string TypeText(std::string_view type)
{
  return genutils::CharsetToUTF8(type, "ISO-8859-1");
}

}  // namespace

TMyRIFFReader::TMyRIFFReader(TStream *aStream, bool checksig, bool aharder)
    : TRIFFReader(aStream, checksig), harder(aharder)
{
}

bool TMyRIFFReader::IsAVI() const { return FormType == FourCC("AVI "); }

// BigEndian comes from the base reader. The bytes 01 02 give 0x0102 in big-endian order and 0x0201
// in little-endian order.
uint16_t TMyRIFFReader::Word(const uint8_t *p)
{
  return BigEndian ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

uint32_t TMyRIFFReader::Long(const uint8_t *p)
{
  // Little-endian bytes 01 02 03 04 give low 0x0201 and high 0x0403, so the result is 0x04030201.
  const uint32_t high = Word(BigEndian ? p : p + 2), low = Word(BigEndian ? p + 2 : p);
  return high << 16 | low;
}

// Replaces the whole identification. A type that is not four bytes gives FormType 0, which matches
// no known form and so turns off the AVI and WAVE paths.
void TMyRIFFReader::NameGeneric(std::string_view type)
{
  FFID = GENERIC_FFID;
  FormType = type.size() == 4 ? FourCC(type) : 0;
  CommentStr = "Resource Interchange File Format (" + TypeText(type) + ")";
  FileExtensions = "riff,rifx";
}

// Runs after NameGeneric. A type with no row leaves the generic name in place.
void TMyRIFFReader::NameKnownForm(std::string_view type)
{
  for (std::size_t i = 0; i < KnownForms.size(); ++i) {
    if (KnownForms[i] != type)
      continue;
    FFID = KnownFormsFFID[i].empty() ? GENERIC_FFID : KnownFormsFFID[i];
    // For example "Microsoft Waveform Audio File (WAVE)".
    CommentStr = std::string(KnownFormsStr[i]) + " (" + TypeText(type) + ")";
    FileExtensions = KnownFormsFileExtensions[i];
    MimeStr = KnownMimeStr[i];
    return;
  }
}

// Every block is accepted; only StartList can skip one.
uint16_t TMyRIFFReader::ProcessStartBlock(TBlockHeader &Header)
{
  switch (Header.idint) {
  case RIFF_ID_FORM:
    InInfo = false;
    // Only the first form names the file; later forms leave the name already set.
    if (!InForm) {
      NameGeneric(Header.idstr.view());
      NameKnownForm(Header.idstr.view());
    }
    InForm = true;
    return FILTER_ACCEPT;
  case RIFF_ID_LIST:
    return StartList(Header.idstr.view());
  case RIFF_ID_CHUNK:
    ReadChunk(Header);
    return FILTER_ACCEPT;
  default:
    return FILTER_ACCEPT;
  }
}

// For "strl", StreamCount is the count stated by the AVI main header, not a running count. With
// more than two streams announced, no stream list is tracked and no stream format is read. Without
// a main header the count stays 0, so the lists are tracked.
uint16_t TMyRIFFReader::StartList(std::string_view type)
{
  if (type == "INFO") {
    InInfo = true;
  } else if (IsAVI() && type == "strl") {
    if (StreamCount <= 2)
      InAVIStream = true;
  } else if (IsAVI() && type == "movi") {
    // Unless the caller asked for a harder parse, the movie list and all its chunks are passed
    // over without being walked.
    if (!harder)
      return FILTER_SKIP;
    InMovieList = true;
  } else {
    InInfo = false;
    InAVIStream = false;
  }
  return FILTER_ACCEPT;
}

// Uses the same StreamCount test as StartList. Clearing the stream type means a later "strf" is
// read only after its own stream's "strh".
uint16_t TMyRIFFReader::ProcessEndBlock(TBlockHeader &Header)
{
  if (Header.idint != RIFF_ID_LIST || !IsAVI())
    return FILTER_ACCEPT;
  if (Header.idstr == "strl" && StreamCount <= 2) {
    InAVIStream = false;
    AVIStreamType.clear();
  } else if (Header.idstr == "movi") {
    InMovieList = false;
  }
  return FILTER_ACCEPT;
}

// Inside the movie list nothing is read, not even CSET or INFO chunks.
void TMyRIFFReader::ReadChunk(const TBlockHeader &Header)
{
  const std::string_view id = Header.idstr.view();
  if (IsAVI()) {
    if (InMovieList)
      return;
    if (id == "avih")
      ReadAVIHeader();
    else if (id == "strh" && InAVIStream)
      ReadStreamHeader();
    else if (id == "strf" && InAVIStream && AVIStreamType == "vids")
      ReadBitmapFormat();
    else if (id == "strf" && InAVIStream && AVIStreamType == "auds")
      ReadWaveFormat();
  } else if (FormType == FourCC("WAVE") && id == "fmt ") {
    ReadWaveFormat();
  }
  // INFO texts are read only while the encoding is UTF-8 or byte-based. After a CSET names a set
  // the converter cannot decode, every later INFO text is skipped.
  if (id == "CSET")
    ReadCSET(Header);
  else if (InInfo && (CharEncoding == CHAR_ENCODING_UTF8 || CharEncoding == CHAR_ENCODING_BYTE))
    ReadInfoText(Header);
}

// Stream count sits at offset 24, width at 32 and height at 36. bpp is reset because this header
// has none; a later video stream format sets it.
void TMyRIFFReader::ReadAVIHeader()
{
  std::array<uint8_t, AVIH_SIZE> h{};
  StreamRead(h.data(), h.size());
  x = static_cast<int32_t>(Long(&h[32]));
  y = static_cast<int32_t>(Long(&h[36]));
  StreamCount = static_cast<int32_t>(Long(&h[24]));
  bpp = 0;
}

// The first four bytes are the stream type that "strf" is matched against ("vids" or "auds"); the
// handler bytes are read past.
void TMyRIFFReader::ReadStreamHeader()
{
  std::array<char, STRH_TYPE_SIZE> h{};
  StreamRead(h.data(), h.size());
  AVIStreamType.assign(h.data(), 4);
}

// Bit count sits at offset 14, and the horizontal and vertical pixels per metre at 24 and 28. A
// density of 0 leaves the matching dpi as it was.
void TMyRIFFReader::ReadBitmapFormat()
{
  std::array<uint8_t, BITMAPINFO_SIZE> h{};
  StreamRead(h.data(), h.size());
  bpp = Word(&h[14]);
  const auto xppm = static_cast<int32_t>(Long(&h[24]));
  const auto yppm = static_cast<int32_t>(Long(&h[28]));
  if (xppm != 0)
    xdpi = std::round(xppm / INCHES_PER_METRE);
  if (yppm != 0)
    ydpi = std::round(yppm / INCHES_PER_METRE);
}

// Used both for an AVI audio stream and for the "fmt " chunk of a WAVE form: channels at offset 2,
// samples per second at 4.
void TMyRIFFReader::ReadWaveFormat()
{
  std::array<uint8_t, WAVEFORMAT_SIZE> h{};
  StreamRead(h.data(), h.size());
  channels = Word(&h[2]);
  freq = Long(&h[4]);
}

// A size other than 8 is only a warning; a longer chunk still gives its first eight bytes.
void TMyRIFFReader::ReadCSET(const TBlockHeader &Header)
{
  if (Header.datasize != static_cast<int64_t>(CSET_SIZE))
    Error(SEVERITY_WARNING, BlockCorrupt, Header.idstr.str());
  // A shorter chunk has been reported; nothing of it is taken.
  if (BlockRemaining() < static_cast<int64_t>(CSET_SIZE))
    return;
  std::array<uint8_t, CSET_SIZE> h{};
  StreamRead(h.data(), h.size());
  // Code page at offset 0 and language at offset 4; the language code is cut to two letters.
  CurrentLang = MicrosoftLangageCodeToISOCode(Word(&h[4])).substr(0, 2);
  CurrentTextEncoding = MicrosoftCodePageToMIMECharset(Word(&h[0]));
  std::string name;
  CharEncoding = GetCharEncoding(CurrentTextEncoding, name);
  // Texts are read in every set the converter decodes, whatever class the
  // set table gives it (it lists the Windows code pages as unknown), and in
  // no other.
  if (!genutils::CanConvertCharset(CurrentTextEncoding))
    CharEncoding = CHAR_ENCODING_UNKNOWN;
  else if (CharEncoding != CHAR_ENCODING_UTF8)
    CharEncoding = CHAR_ENCODING_BYTE;
  // An unusable set is reported as an error, and the UNKNOWN class it leaves makes ReadChunk skip
  // the INFO texts that follow.
  if (CharEncoding != CHAR_ENCODING_UTF8 && CharEncoding != CHAR_ENCODING_BYTE)
    Error(SEVERITY_ERROR, Unsupported, Header.idstr.str());
}

// Reads at most the chunk's stated size, bounded as ReadBlockBytes bounds it, drops trailing zeros
// and converts from the current set. An empty result changes nothing, so an earlier value
// survives. A later non-empty text overwrites a plain field, while titles and descriptions are
// added until their collection is full.
void TMyRIFFReader::ReadInfoText(const TBlockHeader &Header)
{
  const std::string_view id = Header.idstr.view();
  static constexpr std::array<std::string_view, 9> texts = {"ISRC", "IART", "INAM", "ICMT", "ICOP",
                                                            "ICRD", "IARL", "IKEY", "IGNR"};
  if (std::find(texts.begin(), texts.end(), id) == texts.end())
    return;
  const std::string bytes = genutils::ReadBlockBytes(*this, Header.datasize);
  const std::string text =
      genutils::CharsetToUTF8(genutils::StripTrailingZeros(bytes), CurrentTextEncoding);
  if (text.empty())
    return;
  const auto addItem = [&](TDCInfoCollection &items) {
    if (!items.Full())
      items.Insert(std::make_unique<TDCInfo>(TDCInfo{text, CurrentLang.view()}));
  };
  if (id == "ISRC") {
    Creator = text;
  } else if (id == "IART") {
    Artist = text;
  } else if (id == "INAM") {
    addItem(TitleCollection);
  } else if (id == "ICMT") {
    addItem(DescriptionCollection);
  } else if (id == "ICOP") {
    Copyright = text;
  } else if (id == "ICRD") {
    // ISO text is kept as it stands; other text is parsed and rewritten as ISO. Text that cannot
    // be parsed leaves CreationDate unchanged.
    TDatetime when = 0;
    bool utc = false;
    if (IsValidISODateString(text, false))
      CreationDate = text;
    else if (TryStrToDateTimeExt(text, when, utc))
      CreationDate = DateTimeToStrExt(when, utc);
  } else if (id == "IARL") {
    SourceLoc = text;
  } else if (id == "IKEY") {
    Keywords = text;
  } else if (id == "IGNR") {
    Genre = text;
  }
}

namespace {

// Language alternatives into a field and its language slots: a lone item is
// the field whatever its language; of several, those without a language (or
// with "x-default") set the field and the others take the free slots, as far
// as their language is one the records hold.
void CollectionToLangField(const TDCInfoCollection &items, std::string &field, tlanguagearray &langs)
{
  // With no items the loop does not run, so the field and slots stay as they were.
  if (items.Count() == 1) {
    field = items.At(0)->value;
    return;
  }
  // Slots are filled from index 0 in item order, and items past the last slot are dropped. For
  // example, ("Hi", none), ("Hallo", "de"), ("Salut", "fr") give the field "Hi", slot 0 "de" and
  // slot 1 "fr". When several items have no language, the last one wins.
  std::size_t used = 0;
  for (int32_t i = 0; i < items.Count(); ++i) {
    const TDCInfo &item = *items.At(i);
    if (item.lang.empty() || item.lang == "x-default")
      field = item.value;
    else if (used < langs.size() && FileIsSupportedLangCode(item.lang.view()))
      langs[used++] = createlangstring(item.lang.view(), item.value);
  }
}

void FillRecords(tdhandle fdh, TMyRIFFReader &reader)
{
  driver_setformat(fdh, reader.FFID, reader.MimeStr, reader.CommentStr, reader.FileExtensions,
                   ReaderFoundFaults(reader));
  genutils::TCollectedValues values;
  values.x = reader.x;
  values.y = reader.y;
  values.bpp = reader.bpp;
  values.xdpi = reader.xdpi;
  values.ydpi = reader.ydpi;
  // The class block holds the frequency as int32, so 3000000000 is clamped to 2147483647.
  values.freq = static_cast<int32_t>(std::min<uint32_t>(reader.freq, std::numeric_limits<int32_t>::max()));
  values.channels = reader.channels;
  genutils::SetClassBlockByCategory(fdh, reader.FFID, values);

  tmetadata &md = fdh->metadata;
  CollectionToLangField(reader.TitleCollection, md.data[FILE_METADATA_TITLE_INDEX], md.title_extra);
  CollectionToLangField(reader.DescriptionCollection, md.data[FILE_METADATA_DESCRIPTION_INDEX],
                        md.description_extra);
  // ISRC takes precedence; IART is the creator only when ISRC gave nothing.
  driver_setmetadatastring(fdh, FILE_METADATA_CREATOR_INDEX,
                           reader.Creator.empty() ? reader.Artist : reader.Creator);
  driver_setmetadatastring(fdh, FILE_METADATA_ORIGIN_INDEX, reader.SourceLoc);
  driver_setmetadatastring(fdh, FILE_METADATA_RIGHTS_INDEX, reader.Copyright);
  driver_setmetadatastring(fdh, FILE_METADATA_GENRE_INDEX, reader.Genre);
  driver_setmetadatastring(fdh, FILE_METADATA_SUBJECT_INDEX, reader.Keywords);
  // The date is ISO 8601 text made of ASCII whichever way it was found.
  driver_setmetadatastring(fdh, FILE_METADATA_DATE_INDEX, reader.CreationDate);
  driver_setfileinfostring(fdh, FILE_FILEINFO_STRING_CTIME_INDEX, reader.CreationDate);
}

}  // namespace

int riff_init() { return driver_init(); }

int riff_done() { return driver_done(); }

tdhandle riff_open(const std::string &fname, int fmode) { return driver_open(fname, fmode); }

int riff_close(tdhandle fdh) { return driver_close(fdh); }

int riff_getinfo(tdhandle fdh, tfileinfo &info) { return driver_getinfo(fdh, info); }

int riff_getmetadata(tdhandle fdh, tmetadata &metadata) { return driver_getmetadata(fdh, metadata); }

int riff_readinfo(tdhandle fdh, bool idonly)
{
  // Parsing goes on only when the common start reports the file as not yet typed; any other status
  // is returned as it is.
  const int result = driver_readinfo_begin(fdh, idonly);
  if (result != FILE_STATUS_NOTTYPE)
    return result;
  TBufStream stream(fdh->fname, stOpenRead, 4096);
  if (stream.Status != stOk)
    return FILE_STATUS_ACCESS_DENIED;
  TMyRIFFReader reader(&stream, true, (fdh->fmode & FILE_PARSE_HARDER) != 0);
  if (!reader.IdentifyStream())
    return FILE_STATUS_NOTTYPE;
  // An identification-only call stops after the signature check, before the file is named or
  // parsed.
  if (idonly)
    return FILE_STATUS_OK;
  // A file whose RIFF group is too damaged to be delivered is still named
  // after its container and form type.
  reader.NameGeneric(genutils::FirstGroupType(reader));
  reader.Parse();
  FillRecords(fdh, reader);
  return FILE_STATUS_OK;
}

// Either container identifier is enough; the form type is checked later.
bool riff_signature(const tfilehead &head)
{
  return head.StartsWith("RIFF") || head.StartsWith("RIFX");
}

}  // namespace qiv
