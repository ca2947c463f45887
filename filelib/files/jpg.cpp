#include "filelib/files/jpg.h"

#include "common/utils.h"
#include "filelib/files/driverskel.h"
#include "filelib/files/imgutils.h"
#include "filelib/files/tiff.h"

namespace qiv {

namespace {

constexpr std::uint16_t JPEG_BUFFER_SIZE = 4096;
// Longer than any identifier compared with.
constexpr std::size_t JPEG_MAX_IDENTIFIER = 64;

std::string ReadIdentifier(TBlockReader &reader)
{
  bool terminated = false;
  return ReadBlockText(reader, JPEG_MAX_IDENTIFIER, terminated);
}

// "1.02": the minor version has at least two digits.
std::string JFIFVersion(std::uint8_t major, std::uint8_t minor)
{
  return decstr(major, 0) + "." + decstr(minor, 2);
}

}  // namespace

TMyJPEGReader::TMyJPEGReader(TStream *aStream, bool checksig) : TJPEGReader(aStream, checksig) {}

void TMyJPEGReader::ReadFrameHeader(std::uint8_t marker)
{
  if (marker == JPEG_ID_SOF55) {
    FileComment = "Joint Photographic Experts Group lossless (JPEG-LS) image file";
    FileMime.clear();
    FileExtensions = "jls";
  }
  if (BlockRemaining() < 6)
    return;
  TJPEGHeader h;
  h.precision = StreamReadByte();
  h.height = StreamReadShortBig();
  h.width = StreamReadShortBig();
  h.components = StreamReadByte();
  XRes = h.width;
  YRes = h.height;
  bpp = h.components * h.precision;
}

void TMyJPEGReader::ReadJFIF()
{
  if (ReadIdentifier(*this) != "JFIF")
    return;
  FileMime = "image/jpeg";
  compression = FILE_COMPRESSION_LOSSY;
  if (BlockRemaining() < 3)
    return;
  const std::uint8_t major = StreamReadByte();
  const std::uint8_t minor = StreamReadByte();
  const std::uint8_t units = StreamReadByte();
  if ((units == JPG_UNITS_DPI || units == JPG_UNITS_DCM) && BlockRemaining() >= 4) {
    DensityX = StreamReadShortBig();
    DensityY = StreamReadShortBig();
    if (units == JPG_UNITS_DCM) {
      DensityX = DensityPerCentimetreToDPI(DensityX);
      DensityY = DensityPerCentimetreToDPI(DensityY);
    }
  }
  FileComment += ", JFIF stream version " + JFIFVersion(major, minor);
}

void TMyJPEGReader::ReadExif()
{
  if (BlockRemaining() > 0)
    StreamReadByte();  // the padding after the identifier's NUL
  const std::string block = ReadBlockBytes(*this, static_cast<std::size_t>(BlockRemaining()));
  TMemoryStream stream(0, 0);
  stream.Write(block.data(), block.size());
  stream.Seek(0);
  TMyTIFFReader exif(&stream, true);
  if (!exif.IdentifyStream())
    return;
  FileComment += ", EXIF";
  FileComment += " stream";
  exif.Parse();
  exif.CollectionsToMetadata(Metadata);
  std::string &identifier = Metadata.data[FILE_METADATA_IDENTIFIER_INDEX];
  if (identifier.empty())
    identifier = exif.UniqueID;
  if (const std::string modified = TIFFDateToISO(exif.mtime); !modified.empty()) {
    FileInfo.data_string[FILE_FILEINFO_STRING_MTIME_INDEX] = modified;
    std::string &date = Metadata.data[FILE_METADATA_DATE_INDEX];
    if (date.empty())
      date = modified;
  }
  if (const std::string created = TIFFDateToISO(exif.ctime); !created.empty())
    FileInfo.data_string[FILE_FILEINFO_STRING_CTIME_INDEX] = created;
}

void TMyJPEGReader::ReadApplication1()
{
  const std::string id = ReadIdentifier(*this);
  if (id == JPEG_XMP_SIGNATURE) {
    if (BlockRemaining() <= static_cast<std::int64_t>(IMAGE_MAX_XMP_LENGTH))
      XMPData = ReadBlockBytes(*this, static_cast<std::size_t>(BlockRemaining()));
  } else if (id == "Exif") {
    ReadExif();
  }
}

void TMyJPEGReader::ReadComment()
{
  if (!ComSegmentTitle.empty())
    return;
  std::string text = ReadBlockBytes(*this, static_cast<std::size_t>(BlockRemaining()));
  text.erase(text.find_last_not_of('\0') + 1);
  ComSegmentTitle = text;
}

uint16_t TMyJPEGReader::ProcessStartBlock(TBlockHeader &Header)
{
  const auto marker = static_cast<std::uint8_t>(Header.idint);
  switch (marker) {
  case JPEG_ID_SOF0:
  case JPEG_ID_SOF3:
  case JPEG_ID_SOF55:
    ReadFrameHeader(marker);
    break;
  case JPEG_ID_APP0:
    ReadJFIF();
    break;
  case JPEG_ID_APP1:
    ReadApplication1();
    break;
  case JPEG_ID_COM:
    ReadComment();
    break;
  default:
    break;
  }
  return FILTER_ACCEPT;
}

namespace {

void FillRecords(tdhandle fdh, TMyJPEGReader &reader)
{
  std::string &title = reader.Metadata.data[FILE_METADATA_TITLE_INDEX];
  if (title.empty())
    title = ImageTextToUTF8(reader.ComSegmentTitle, "ISO-8859-1");
  CompleteMetadata(reader.Metadata, fdh->metadata);
  newfileinfo(reader.FileInfo, fdh->fileinfo);
  driver_setformat(fdh, "000001305-31-000JPEG", reader.FileMime, reader.FileComment, reader.FileExtensions,
                   ReaderFoundFaults(reader));
  fdh->fileinfo.compression = reader.compression;
  timageclass image;
  initimginfo(image);
  image.xresolution = reader.XRes;
  image.yresolution = reader.YRes;
  image.bpp = reader.bpp;
  image.XDensity = reader.DensityX;
  image.YDensity = reader.DensityY;
  driver_setclassblock(fdh, image);
}

}  // namespace

int jpg_init() { return driver_init(); }

int jpg_done() { return driver_done(); }

tdhandle jpg_open(const std::string &fname, int fmode) { return driver_open(fname, fmode); }

int jpg_close(tdhandle fdh) { return driver_close(fdh); }

int jpg_getinfo(tdhandle fdh, tfileinfo &info) { return driver_getinfo(fdh, info); }

int jpg_getmetadata(tdhandle fdh, tmetadata &metadata) { return driver_getmetadata(fdh, metadata); }

int jpg_readinfo(tdhandle fdh, bool idonly)
{
  const int result = driver_readinfo_begin(fdh, idonly);
  if (result != FILE_STATUS_NOTTYPE)
    return result;
  TBufStream stream(fdh->fname, stOpenRead, JPEG_BUFFER_SIZE);
  if (stream.Status != stOk)
    return FILE_STATUS_ACCESS_DENIED;
  TMyJPEGReader reader(&stream, true);
  if (!reader.IdentifyStream())
    return FILE_STATUS_NOTTYPE;
  if (!idonly) {
    reader.Parse();
    FillRecords(fdh, reader);
  }
  return FILE_STATUS_OK;
}

}  // namespace qiv
