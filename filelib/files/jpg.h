// JPEG and JPEG-LS: the frame header, the JFIF header, the Exif block, the
// XMP packet and the comment of a JPEG file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "filelib/filebase.h"
#include "filestreams/readjpg.h"

namespace qiv {

// Units of the JFIF header's densities.
constexpr std::uint8_t JPG_UNITS_DPI = 1;
constexpr std::uint8_t JPG_UNITS_DCM = 2;
constexpr std::uint8_t JPG_UNITS_PIXEL = 3;

// The start of a frame header (big-endian); the component table that
// follows is not read.
struct TJPEGHeader {
  std::uint8_t precision = 0;
  std::uint16_t height = 0;
  std::uint16_t width = 0;
  std::uint8_t components = 0;
};

// The identifier of the APP1 segments that carry an XMP packet.
inline constexpr std::string_view JPEG_XMP_SIGNATURE = "http://ns.adobe.com/xap/1.0/";

// Collects the values of the segments while the reader walks the file.
class TMyJPEGReader : public readjpg::TJPEGReader {
public:
  TMyJPEGReader(TStream *aStream, bool checksig);

  // Reads the frame headers SOF0, SOF3 and SOF55, the JFIF APP0, the Exif
  // and XMP APP1 and the first COM; every segment is accepted.
  uint16_t ProcessStartBlock(TBlockHeader &Header) override;

  std::int32_t XRes = -1;
  std::int32_t YRes = -1;
  std::int32_t bpp = -1;
  double DensityX = -1.0;
  double DensityY = -1.0;
  // What the Exif block gives (the creation and modification times, and
  // the file's own description of itself).
  tfileinfo FileInfo;
  tmetadata Metadata;
  std::string FileComment = "Joint Photographic Experts Group (JPEG) image file";
  std::string FileExtensions = "jpeg,jpe,jpg";
  std::string FileMime;
  std::int32_t compression = FILE_COMPRESSION_UNKNOWN;
  std::string ComSegmentTitle;  // the first comment, as the file gives it
  std::string XMPData;          // the packet of the last XMP APP1; empty when none

private:
  void ReadFrameHeader(std::uint8_t marker);
  void ReadJFIF();
  void ReadApplication1();
  void ReadExif();
  void ReadComment();
};

int jpg_init();
int jpg_done();
tdhandle jpg_open(const std::string &fname, int fmode);
int jpg_close(tdhandle fdh);
int jpg_getinfo(tdhandle fdh, tfileinfo &info);
int jpg_getmetadata(tdhandle fdh, tmetadata &metadata);
int jpg_readinfo(tdhandle fdh, bool idonly);

}  // namespace qiv
