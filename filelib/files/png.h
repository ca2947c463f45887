// Portable Network Graphics: the header, the physical density, the
// modification time and the text chunks of a PNG file.
#pragma once

#include <cstdint>
#include <string>

#include "filelib/filebase.h"
#include "filelib/files/driverskel.h"
#include "filestreams/readpng.h"

namespace qiv {

// The IHDR chunk (13 bytes, big-endian).
struct TPNGHeader {
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
  std::uint8_t BitDepth = 0;
  std::uint8_t ColorType = 0;
  std::uint8_t Compression = 0;
  std::uint8_t Filter = 0;
  std::uint8_t Interlace = 0;
};

// The tIME chunk (7 bytes, big-endian).
struct TPNGTimeinfo {
  std::uint16_t Year = 0;
  std::uint8_t Month = 0;
  std::uint8_t Day = 0;
  std::uint8_t Hour = 0;
  std::uint8_t Minute = 0;
  std::uint8_t Second = 0;
};

// Collects the values of the chunks while the reader walks the file.
class TMyPNGReader : public readpng::TPNGReader {
public:
  TMyPNGReader(TStream *aStream, bool checksig);

  // Reads IHDR, pHYs, tEXt, iTXt and tIME; every chunk is accepted.
  uint16_t ProcessStartBlock(TBlockHeader &Header) override;

  std::int32_t XRes = -1;
  std::int32_t YRes = -1;
  std::int32_t bpp = -1;
  double xdpi = -1.0;
  double ydpi = -1.0;
  std::string modtime;  // ISO 8601, UTC
  // Texts by keyword, each with its language ("x-default" or a primary
  // language subtag; empty for tEXt).
  TDCInfoCollection TitleCollection{8, 8};
  TDCInfoCollection CreatorCollection{8, 8};
  TDCInfoCollection DescriptionCollection{8, 8};
  TDCInfoCollection CopyrightCollection{8, 8};
  TDCInfoCollection DisclaimerCollection{8, 8};
  TDCInfoCollection SourceCollection{8, 8};
  std::string Comment;       // UTF-8
  std::string creationtime;  // ISO 8601

private:
  void ReadHeader();
  void ReadDensity();
  void ReadText(std::int64_t length);
  void ReadInternationalText();
  void ReadTime();
  // The collection a text keyword goes to; nil for other keywords.
  TDCInfoCollection *CollectionOf(const std::string &keyword);
};

int png_init();
int png_done();
tdhandle png_open(const std::string &fname, int fmode);
int png_close(tdhandle fdh);
int png_getinfo(tdhandle fdh, tfileinfo &info);
int png_getmetadata(tdhandle fdh, tmetadata &metadata);
int png_readinfo(tdhandle fdh, bool idonly);

// Whether a file starting with these bytes may be of this format.
bool png_signature(const tfilehead &head);

}  // namespace qiv
