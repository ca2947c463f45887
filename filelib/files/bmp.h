// Microsoft Windows bitmaps: the file header and the information header that
// follows it, read directly from the file.
#pragma once

#include <cstdint>
#include <string>

#include "filelib/filebase.h"
#include "filelib/files/driverskel.h"

namespace qiv {

// Compression codes of the information header.
constexpr std::uint32_t BMP_CMP_RGB = 0;
constexpr std::uint32_t BMP_CMP_RLE8 = 1;
constexpr std::uint32_t BMP_CMP_RLE4 = 2;
constexpr std::uint32_t BMP_CMP_BIT = 3;
constexpr std::uint32_t BMP_CMP_JPG = 4;
constexpr std::uint32_t BMP_CMP_PNG = 5;

// The file header at offset 0 (14 bytes).
struct TBMPHeader {
  std::uint16_t Magic = 0;  // "BM" as read little-endian
  std::int32_t FileSize = 0;
  std::uint16_t Reserved1 = 0;
  std::uint16_t Reserved2 = 0;
  std::int32_t Offset = 0;
};
constexpr int BMP_HEADER_SIZE = 14;

// The information header at offset 14 (40 bytes).
struct TBitmapInfoHeader {
  std::uint32_t StructureSize = 0;
  std::int32_t Width = 0;
  std::int32_t Height = 0;  // negative for a bitmap stored top-down
  std::uint16_t Planes = 0;
  std::uint16_t BitCount = 0;
  std::uint32_t Compression = 0;
  std::uint32_t ImageSize = 0;
  std::int32_t XPixelsPerMeter = 0;
  std::int32_t YPixelsPerMeter = 0;
  std::uint32_t ClrUsed = 0;
  std::uint32_t ClrImportant = 0;
};
constexpr int BMP_INFO_HEADER_SIZE = 40;

namespace bmp {

// Reads both headers of the file fname. FILE_STATUS_OK when the file starts
// with "BM", both reserved words are 0 and the information header has at
// least its 40 bytes; FILE_STATUS_NOTTYPE otherwise, also when the file
// cannot be read or is shorter than the headers.
int ReadHeader(const std::string &fname, TBMPHeader &header, TBitmapInfoHeader &infoheader);

}  // namespace bmp

int bmp_init();
int bmp_done();
tdhandle bmp_open(const std::string &fname, int fmode);
int bmp_close(tdhandle fdh);
int bmp_getinfo(tdhandle fdh, tfileinfo &info);
int bmp_getmetadata(tdhandle fdh, tmetadata &metadata);
int bmp_readinfo(tdhandle fdh, bool idonly);

// Whether a file starting with these bytes may be of this format.
bool bmp_signature(const tfilehead &head);

}  // namespace qiv
