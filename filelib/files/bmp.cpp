/*
 * Identifies Windows bitmaps from their two fixed headers and fills the image class block from
 * them. ReadHeader decodes the first 54 bytes field by field, little-endian, and decides whether
 * the file is a bitmap. bmp_readinfo calls it after the common start, and on a full read
 * FillRecords maps the compression, size, depth and density.
 */
#include "filelib/files/bmp.h"

#include <array>
#include <cstdlib>

#include "common/bytereader.h"
#include "filelib/files/driverskel.h"
#include "filelib/files/imgutils.h"

namespace qiv {

namespace bmp {

namespace {

constexpr std::uint16_t BMP_MAGIC = 0x4D42;  // "BM"

// Reinterprets the 32 bits as two's complement, so 0xFFFFFF00 becomes -256.
int32_t Signed(uint32_t v) { return static_cast<int32_t>(v); }

}  // namespace

int ReadHeader(const std::string &fname, TBMPHeader &header, TBitmapInfoHeader &infoheader)
{
  // One read takes both headers, 14 + 40 bytes. A file shorter than that fails ReadFileHead and is
  // not a bitmap.
  std::array<char, BMP_HEADER_SIZE + BMP_INFO_HEADER_SIZE> bytes{};
  if (!ReadFileHead(fname, bytes.data(), bytes.size()))
    return FILE_STATUS_NOTTYPE;
  const TByteReader h(std::string_view(bytes.data(), BMP_HEADER_SIZE));
  // Each reader covers exactly its header's bytes, and the highest field ends at byte 14 or 40. So
  // every offset read here lies inside its view.
  header.Magic = *h.U16LE(0);
  header.FileSize = Signed(*h.U32LE(2));
  header.Reserved1 = *h.U16LE(6);
  header.Reserved2 = *h.U16LE(8);
  header.Offset = Signed(*h.U32LE(10));
  const TByteReader i(std::string_view(bytes.data() + BMP_HEADER_SIZE, BMP_INFO_HEADER_SIZE));
  infoheader.StructureSize = *i.U32LE(0);
  infoheader.Width = Signed(*i.U32LE(4));
  infoheader.Height = Signed(*i.U32LE(8));
  infoheader.Planes = *i.U16LE(12);
  infoheader.BitCount = *i.U16LE(14);
  infoheader.Compression = *i.U32LE(16);
  infoheader.ImageSize = *i.U32LE(20);
  infoheader.XPixelsPerMeter = Signed(*i.U32LE(24));
  infoheader.YPixelsPerMeter = Signed(*i.U32LE(28));
  infoheader.ClrUsed = *i.U32LE(32);
  infoheader.ClrImportant = *i.U32LE(36);
  // FileSize, Offset and the remaining fields take no part in the test. A StructureSize above 40
  // is accepted.
  const bool bitmap = header.Magic == BMP_MAGIC && header.Reserved1 == 0 && header.Reserved2 == 0 &&
                      infoheader.StructureSize >= BMP_INFO_HEADER_SIZE;
  return bitmap ? FILE_STATUS_OK : FILE_STATUS_NOTTYPE;
}

}  // namespace bmp

namespace {

int32_t CompressionKind(uint32_t compression)
{
  // RLE8, RLE4 and PNG count as lossless and JPEG as lossy. Uncompressed, bit-field and any
  // unknown code give unknown compression.
  switch (compression) {
  case BMP_CMP_RLE8:
  case BMP_CMP_RLE4:
  case BMP_CMP_PNG:
    return FILE_COMPRESSION_LOSSLESS;
  case BMP_CMP_JPG:
    return FILE_COMPRESSION_LOSSY;
  default:
    return FILE_COMPRESSION_UNKNOWN;
  }
}

// A density of 0 or below is unknown (-1). Example: 2835 per metre gives about 72 DPI.
double Density(int32_t perMetre) { return perMetre > 0 ? DensityPerMetreToDPI(perMetre) : -1.0; }

void FillRecords(tdhandle fdh, const TBitmapInfoHeader &info)
{
  // The format record is never flagged as malformed here.
  driver_setformat(fdh, "000001001-31-0000BMP", "", "Microsoft Windows Bitmap file", "bmp", false);
  fdh->fileinfo.compression = CompressionKind(info.Compression);
  timageclass image;
  initimginfo(image);
  image.xresolution = info.Width;
  // A top-down bitmap gives its height negated; the most negative height has
  // no positive counterpart and stays unknown.
  if (info.Height != INT32_MIN)
    image.yresolution = std::abs(info.Height);
  image.bpp = info.BitCount;
  image.XDensity = Density(info.XPixelsPerMeter);
  image.YDensity = Density(info.YPixelsPerMeter);
  driver_setclassblock(fdh, image);
}

}  // namespace

int bmp_init() { return driver_init(); }

int bmp_done() { return driver_done(); }

tdhandle bmp_open(const std::string &fname, int fmode) { return driver_open(fname, fmode); }

int bmp_close(tdhandle fdh) { return driver_close(fdh); }

int bmp_getinfo(tdhandle fdh, tfileinfo &info) { return driver_getinfo(fdh, info); }

int bmp_getmetadata(tdhandle fdh, tmetadata &metadata) { return driver_getmetadata(fdh, metadata); }

int bmp_readinfo(tdhandle fdh, bool idonly)
{
  const int result = driver_readinfo_begin(fdh, idonly);
  if (result != FILE_STATUS_NOTTYPE)
    return result;
  TBMPHeader header;
  TBitmapInfoHeader info;
  if (bmp::ReadHeader(fdh->fname, header, info) != FILE_STATUS_OK)
    return FILE_STATUS_NOTTYPE;
  // An identification stops after the header test; only a full read fills the records.
  if (!idonly)
    FillRecords(fdh, info);
  return FILE_STATUS_OK;
}

bool bmp_signature(const tfilehead &head)
{
  // Tests only the two magic bytes. ReadHeader adds the reserved-word and header-size tests.
  return head.StartsWith("BM");
}

}  // namespace qiv
