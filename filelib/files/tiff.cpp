/*
 * Reads the directory entries of a TIFF or DNG file through TMyTIFFReader and turns the collected
 * values into the handle's records. ReaderReadinfo walks the entries and calls ProcessStartBlock
 * for each one. That method checks the entry's type and size, reads it in the file's byte order
 * into the reader's members, and warns on a mismatched type. FillRecords then merges an XMP packet
 * and lets the tags' own values override it. It also sets the format, the dates and the image
 * class block, with resolutions converted to dots per inch.
 */
#include "filelib/files/tiff.h"

#include <algorithm>
#include <limits>
#include <variant>

#include "common/dates.h"
#include "common/utils.h"
#include "filelib/files/driverskel.h"
#include "filelib/files/imgutils.h"

namespace qiv {

using namespace tifutils;

namespace {

constexpr std::uint16_t TIFF_BUFFER_SIZE = 4096;
// Bytes of the date tags: "YYYY:MM:DD HH:MM:SS" and its NUL.
constexpr std::int64_t TIFF_DATE_SIZE = 20;
// Bytes of ImageUniqueID: 32 hexadecimal digits and the NUL.
constexpr std::int64_t TIFF_UNIQUEID_SIZE = 33;
// Most samples of a pixel: SamplesPerPixel is a 16-bit count.
constexpr std::int64_t TIFF_MAX_SAMPLES = 65535;

std::int32_t ClampToInt32(std::int64_t v)
{
  // Values outside the int32 range are pinned to its ends; 3000000000 gives 2147483647.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

TMyTIFFReader::TMyTIFFReader(TStream *aStream, bool checksig) : TTIFFReader(aStream, checksig) {}

std::uint16_t TMyTIFFReader::StreamReadWord()
{
  // The file's byte order decides, so a file starting with "MM" is read big-endian.
  return DataIsBigEndian() ? StreamReadShortBig() : StreamReadShortLittle();
}

std::uint32_t TMyTIFFReader::StreamReadLongword()
{
  return DataIsBigEndian() ? StreamReadLongBig() : StreamReadLongLittle();
}

void TMyTIFFReader::Warn(std::uint16_t tag)
{
  // The description and resolution tags are formatted with width 8, all others with width 4.
  const bool wide = tag == TIFF_ID_IMAGEDESCRIPTION || tag == TIFF_ID_XRESOLUTION || tag == TIFF_ID_YRESOLUTION;
  Error(SEVERITY_WARNING, BlockCorrupt, decstr(tag, wide ? 8 : 4));
}

bool TMyTIFFReader::ExpectType(std::uint16_t tag, std::int64_t type, std::uint16_t expected)
{
  // A mismatch warns and returns false so that the caller skips the value.
  if (type == expected)
    return true;
  Warn(tag);
  return false;
}

std::string TMyTIFFReader::ReadAscii()
{
  bool terminated = false;
  // Reads up to IMAGE_MAX_TEXT_LENGTH bytes; whether the NUL was found is not checked.
  return ReadBlockText(*this, IMAGE_MAX_TEXT_LENGTH, terminated);
}

void TMyTIFFReader::AddFirst(TDCInfoCollection &collection, const std::string &text)
{
  const std::string utf8 = ImageTextToUTF8(text, "ASCII");
  // Only the first non-empty value of a collection is kept; later repeats of the tag are ignored.
  if (collection.Count() == 0 && !utf8.empty())
    AddDCInfo(collection, utf8, "");
}

double TMyTIFFReader::ReadRational()
{
  // A rational needs two 32-bit words. With fewer than 8 bytes left, or a zero denominator, -1
  // marks no value, which SetDensities rejects; 300/1 gives 300.0.
  if (BlockRemaining() < 8)
    return -1.0;
  const std::uint32_t numerator = StreamReadLongword();
  const std::uint32_t denominator = StreamReadLongword();
  return denominator != 0 ? static_cast<double>(numerator) / denominator : -1.0;
}

std::string TMyTIFFReader::ReadDate()
{
  std::string date = Trim(ReadAscii());
  // "YYYY:MM:DD HH:MM:SS": the separators of the date and the blank before
  // the time must all be there to be turned into ISO form.
  if (date.size() < 11)
    return std::string();
  // The separator positions are overwritten without checking the digits; "2021:03:04 05:06:07"
  // becomes "2021-03-04T05:06:07".
  date[4] = '-';
  date[7] = '-';
  date[10] = 'T';
  return date;
}

std::int32_t TMyTIFFReader::SumOfSamples(std::int64_t datasize)
{
  // One 16-bit value is read per sample, at most 65535 of them; three samples of 8 give 24.
  const std::int64_t count = std::min(datasize / 2, TIFF_MAX_SAMPLES);
  std::int64_t sum = 0;
  for (std::int64_t i = 0; i < count; ++i)
    sum += StreamReadWord();
  return ClampToInt32(sum);
}

uint16_t TMyTIFFReader::ProcessStartBlock(TBlockHeader &Header)
{
  const auto tag = static_cast<std::uint16_t>(Header.idint);
  // The field type comes from the header's extra info; when that holds no int64, type 0 matches
  // none of the expected types.
  const std::int64_t *typeinfo = std::get_if<std::int64_t>(&Header.extrainfo);
  const std::int64_t type = typeinfo ? *typeinfo : 0;
  const std::int64_t size = Header.datasize;
  switch (tag) {
  case TIFF_ID_IMAGEWIDTH:
  case TIFF_ID_IMAGELENGTH: {
    std::int32_t &dimension = tag == TIFF_ID_IMAGEWIDTH ? XRes : YRes;
    // A SHORT or LONG with too little data is skipped without a warning; only other types warn.
    if (type == TIFF_TYPE_SHORT && size >= 2)
      dimension = StreamReadWord();
    else if (type == TIFF_TYPE_LONG && size >= 4)
      dimension = ClampToInt32(StreamReadLongword());
    else if (type != TIFF_TYPE_SHORT && type != TIFF_TYPE_LONG)
      Warn(tag);
    break;
  }
  case TIFF_ID_BITSPERSAMPLE:
    // BitsPerSample is summed whatever its type.
    bpp = SumOfSamples(size);
    break;
  case TIFF_ID_DOCUMENTNAME:
    if (ExpectType(tag, type, TIFF_TYPE_ASCII))
      AddFirst(TitleCollection, ReadAscii());
    break;
  case TIFF_ID_IMAGEDESCRIPTION:
    if (ExpectType(tag, type, TIFF_TYPE_ASCII))
      AddFirst(DescriptionCollection, ReadAscii());
    break;
  case TIFF_ID_SAMPLESPERPIXEL:
    if (ExpectType(tag, type, TIFF_TYPE_SHORT) && size >= 2)
      SamplesPerPixel = StreamReadWord();
    break;
  case TIFF_ID_XRESOLUTION:
    if (ExpectType(tag, type, TIFF_TYPE_RATIONAL))
      XDensity = ReadRational();
    break;
  case TIFF_ID_YRESOLUTION:
    if (ExpectType(tag, type, TIFF_TYPE_RATIONAL))
      YDensity = ReadRational();
    break;
  case TIFF_ID_RESOLUTIONUNIT:
    if (ExpectType(tag, type, TIFF_TYPE_SHORT) && size >= 2)
      ResolutionUnit = StreamReadWord();
    break;
  case TIFF_ID_SOFTWARE:
    // Software is only type-checked; its text is not kept.
    ExpectType(tag, type, TIFF_TYPE_ASCII);
    break;
  case TIFF_ID_DATETIME:
  case EXIF_ID_ORIGINALDATETIME:
    // Both date tags must be ASCII of exactly 20 bytes; DateTime goes to mtime and the original
    // date to ctime.
    if (type != TIFF_TYPE_ASCII || size != TIFF_DATE_SIZE)
      Warn(tag);
    else
      (tag == TIFF_ID_DATETIME ? mtime : ctime) = ReadDate();
    break;
  case TIFF_ID_ARTIST:
    if (ExpectType(tag, type, TIFF_TYPE_ASCII))
      AddFirst(CreatorCollection, ReadAscii());
    break;
  case TIFF_ID_HOSTCOMPUTER:
    if (ExpectType(tag, type, TIFF_TYPE_ASCII))
      QivOrigin = ReadAscii();
    break;
  case TIFF_ID_XMP:
    // The packet is kept only when its whole size fits IMAGE_MAX_XMP_LENGTH; a larger one is
    // dropped, not cut.
    if (size <= static_cast<std::int64_t>(IMAGE_MAX_XMP_LENGTH))
      XMPData = ReadBlockBytes(*this, static_cast<std::size_t>(size));
    break;
  case TIFF_ID_COPYRIGHT:
    if (ExpectType(tag, type, TIFF_TYPE_ASCII))
      AddFirst(CopyrightCollection, ReadAscii());
    break;
  case EXIF_ID_UNIQUEID:
    // ImageUniqueID must be ASCII of exactly 33 bytes; a blank one leaves any earlier value.
    if (type != TIFF_TYPE_ASCII || size != TIFF_UNIQUEID_SIZE) {
      Warn(tag);
    } else if (std::string id = Trim(ReadAscii()); !id.empty()) {
      UniqueID = id;
    }
    break;
  case TIFF_ID_DNGVERSION:
    // The DNG version tag relabels the file and clears the MIME type later passed to
    // driver_setformat.
    FileComment = "Digital Negative (DNG) image file";
    FileMime.clear();
    break;
  default:
    break;
  }
  // Every entry is accepted, whether it was read or not.
  return FILTER_ACCEPT;
}

void TMyTIFFReader::CollectionsToMetadata(tmetadata &md) const
{
  // Title, description and disclaimer keep language alternatives; the others collapse to one
  // value.
  CollectionToLangValue(TitleCollection, md.data[FILE_METADATA_TITLE_INDEX], md.title_extra, false);
  CollectionToValue(CreatorCollection, md.data[FILE_METADATA_CREATOR_INDEX], false);
  CollectionToLangValue(DescriptionCollection, md.data[FILE_METADATA_DESCRIPTION_INDEX], md.description_extra,
                        false);
  CollectionToLangValue(DisclaimerCollection, md.data[FILE_METADATA_EULA_INDEX], md.eula_extra, false);
  CollectionToValue(CopyrightCollection, md.data[FILE_METADATA_RIGHTS_INDEX], false);
  CollectionToValue(SourceCollection, md.data[FILE_METADATA_SOURCE_INDEX], false);
  // The HostComputer text becomes the origin only when it converts to non-empty UTF-8.
  if (const std::string origin = ImageTextToUTF8(QivOrigin, "ISO-8859-1"); !origin.empty())
    md.data[FILE_METADATA_ORIGIN_INDEX] = origin;
}

std::string TIFFDateToISO(const std::string &date)
{
  TDatetime value;
  bool utc = false;
  // An empty or unparsable date gives an empty string, which FillRecords treats as no date.
  if (date.empty() || !TryStrToDateTimeExt(date, value, utc))
    return std::string();
  return DateTimeToStrExt(value, utc);
}

namespace {

// Dots per inch from the resolution tags, when both are given.
void SetDensities(timageclass &image, const TMyTIFFReader &reader)
{
  // Both densities must be positive; a ResolutionUnit other than inch or centimetre leaves the
  // image's defaults.
  if (reader.XDensity <= 0 || reader.YDensity <= 0)
    return;
  if (reader.ResolutionUnit == TIFF_UNITS_DPI) {
    image.XDensity = reader.XDensity;
    image.YDensity = reader.YDensity;
  } else if (reader.ResolutionUnit == TIFF_UNITS_DCM) {
    image.XDensity = DensityPerCentimetreToDPI(reader.XDensity);
    image.YDensity = DensityPerCentimetreToDPI(reader.YDensity);
  }
}

// The packet of the XMP tag, where the handle's record is still empty.
void FillFromXMP(tmetadata &md, const std::string &packet)
{
  tmetadata scratch;
  tfileinfo scratchinfo;
  // The packet is parsed into scratch records, which CompleteMetadata merges into md; an empty or
  // unreadable packet adds nothing.
  if (!packet.empty() && ReadXMPPacket(packet, scratch, scratchinfo))
    CompleteMetadata(scratch, md);
}

void FillRecords(tdhandle fdh, const TMyTIFFReader &reader)
{
  tmetadata &md = fdh->metadata;
  FillFromXMP(md, reader.XMPData);
  // The tags' own values take precedence over the packet.
  reader.CollectionsToMetadata(md);
  // The DateTime tag sets the file's modification time, and it fills the metadata date only when
  // neither XMP nor the tags gave one.
  if (const std::string modified = TIFFDateToISO(reader.mtime); !modified.empty()) {
    fdh->fileinfo.data_string[FILE_FILEINFO_STRING_MTIME_INDEX] = modified;
    if (md.data[FILE_METADATA_DATE_INDEX].empty())
      md.data[FILE_METADATA_DATE_INDEX] = modified;
  }
  driver_setformat(fdh, "000001003-31-0000TIF", reader.FileMime, reader.FileComment, "tif,tiff,dng",
                   ReaderFoundFaults(reader));
  // Compression is not read from the tags, so it stays unknown.
  fdh->fileinfo.compression = FILE_COMPRESSION_UNKNOWN;
  timageclass image;
  initimginfo(image);
  image.xresolution = reader.XRes;
  image.yresolution = reader.YRes;
  image.bpp = reader.bpp;
  SetDensities(image, reader);
  driver_setclassblock(fdh, image);
}

}  // namespace

int tiff_init() { return driver_init(); }

int tiff_done() { return driver_done(); }

tdhandle tiff_open(const std::string &fname, int fmode) { return driver_open(fname, fmode); }

int tiff_close(tdhandle fdh) { return driver_close(fdh); }

int tiff_getinfo(tdhandle fdh, tfileinfo &info) { return driver_getinfo(fdh, info); }

int tiff_getmetadata(tdhandle fdh, tmetadata &metadata) { return driver_getmetadata(fdh, metadata); }

int tiff_readinfo(tdhandle fdh, bool idonly)
{
  // FillRecords is handed to ReaderReadinfo as the step that copies the reader's values into the
  // handle.
  return ReaderReadinfo<TMyTIFFReader>(fdh, idonly, TIFF_BUFFER_SIZE,
                            [](tdhandle h, TMyTIFFReader &reader) { FillRecords(h, reader); });
}

bool tiff_signature(const tfilehead &head)
{
  // Only the two byte-order marks that start a TIFF file are checked; nothing after them is.
  return head.StartsWith("II") || head.StartsWith("MM");
}

}  // namespace qiv
