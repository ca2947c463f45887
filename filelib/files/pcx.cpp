/*
 * Identifies PC Paintbrush bitmaps from their fixed header and describes them as images.
 * pcx_readinfo first lets the shared driver skeleton decide; only when that reports the file is
 * not yet typed does it read the header, validate its fields and, unless only identification is
 * wanted, fill the format and image records. All other entry points pass straight to the skeleton.
 * pcx_signature is a cheaper first test on the opening byte only.
 */
#include "filelib/files/pcx.h"

#include <algorithm>

#include "common/bytereader.h"
#include "filelib/files/driverskel.h"
#include "filelib/files/imgutils.h"

namespace qiv {

namespace {

// Reads the header of the file fname; false when the file cannot be read or
// is shorter than the header.
bool ReadPCXHeader(const std::string &fname, TPCXHeader &header)
{
  std::array<char, PCX_HEADER_SIZE> bytes{};
  // A file shorter than the header fails here, so every offset read below lies within bytes.
  if (!ReadFileHead(fname, bytes.data(), bytes.size()))
    return false;
  const TByteReader h(std::string_view(bytes.data(), bytes.size()));
  header.Magic = *h.U8(0);
  header.Version = *h.U8(1);
  header.Encoding = *h.U8(2);
  header.BitsPixel = *h.U8(3);
  header.Xmin = *h.U16LE(4);
  header.YMin = *h.U16LE(6);
  header.XMax = *h.U16LE(8);
  header.YMax = *h.U16LE(10);
  header.Hdpi = *h.U16LE(12);
  header.Vdpi = *h.U16LE(14);
  // The colour map is copied as raw bytes from offset 16 up to the reserved byte at 64.
  std::copy_n(bytes.begin() + 16, header.Colormap.size(), header.Colormap.begin());
  header.Reserved = *h.U8(64);
  header.NrOfPlanes = *h.U8(65);
  header.BytesLine = *h.U16LE(66);
  header.PaletteInfo = *h.U16LE(68);
  header.Reserved1 = *h.U16LE(70);
  header.Reserved2 = *h.U16LE(72);
  return true;
}

// Versions 0 and 2 to 5 exist; 1 was never used.
bool IsPCXVersion(std::uint8_t version) { return version == 0 || (version >= 2 && version <= 5); }

bool IsPCXHeader(const TPCXHeader &h)
{
  const bool depth = h.BitsPixel == 1 || h.BitsPixel == 2 || h.BitsPixel == 4 || h.BitsPixel == 8;
  // Zero maxima, a nonzero reserved byte, other encodings or depths all reject the file as not
  // PCX.
  return h.Magic == PCX_MAGIC && h.Reserved == 0 && IsPCXVersion(h.Version) && h.Encoding == 1 &&
         h.XMax != 0 && h.YMax != 0 && depth;
}

void FillRecords(tdhandle fdh, const TPCXHeader &h)
{
  driver_setformat(fdh, "000001257-31-0000PCX", "", "PC Paintbrush Bitmap file", "pcx", false);
  fdh->fileinfo.compression = FILE_COMPRESSION_LOSSLESS;
  timageclass image;
  initimginfo(image);
  image.codec = "PCX RLE";
  // The window is inclusive at both ends; a minimum beyond its maximum
  // leaves a negative size, as the header gives it.
  image.xresolution = int32_t{h.XMax} - int32_t{h.Xmin} + 1;
  image.yresolution = int32_t{h.YMax} - int32_t{h.YMin} + 1;
  image.XDensity = h.Hdpi;
  image.YDensity = h.Vdpi;
  // Bits per pixel times planes, e.g. 1 bit in 4 planes gives 4.
  image.bpp = int32_t{h.BitsPixel} * int32_t{h.NrOfPlanes};
  driver_setclassblock(fdh, image);
}

}  // namespace

int pcx_init() { return driver_init(); }

int pcx_done() { return driver_done(); }

tdhandle pcx_open(const std::string &fname, int fmode) { return driver_open(fname, fmode); }

int pcx_close(tdhandle fdh) { return driver_close(fdh); }

int pcx_getinfo(tdhandle fdh, tfileinfo &info) { return driver_getinfo(fdh, info); }

int pcx_getmetadata(tdhandle fdh, tmetadata &metadata) { return driver_getmetadata(fdh, metadata); }

int pcx_readinfo(tdhandle fdh, bool idonly)
{
  const int result = driver_readinfo_begin(fdh, idonly);
  // Any result other than not-typed from the skeleton is returned unchanged.
  if (result != FILE_STATUS_NOTTYPE)
    return result;
  TPCXHeader header;
  if (!ReadPCXHeader(fdh->fname, header) || !IsPCXHeader(header))
    return FILE_STATUS_NOTTYPE;
  // With idonly the file is only identified and no records are filled.
  if (!idonly)
    FillRecords(fdh, header);
  return FILE_STATUS_OK;
}

bool pcx_signature(const tfilehead &head)
{
  // Only the first byte is compared; pcx_readinfo does the full header check.
  return head.StartsWith(std::string_view("\x0A", 1));
}

}  // namespace qiv
