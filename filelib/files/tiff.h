// Tagged Image File Format, Digital Negative included: the image tags and the
// descriptive tags of every directory. The JPEG driver walks the Exif block of
// a JPEG file with the same reader.
#pragma once

#include <cstdint>
#include <string>

#include "filelib/filebase.h"
#include "filelib/files/driverskel.h"
#include "filestreams/readtif.h"

namespace qiv {

// Units of the ResolutionUnit tag.
constexpr std::uint16_t TIFF_UNITS_PIXEL = 1;
constexpr std::uint16_t TIFF_UNITS_DPI = 2;
constexpr std::uint16_t TIFF_UNITS_DCM = 3;

// Collects the values of the tags while the reader walks the directories. A
// tag whose field type is not the expected one raises a BlockCorrupt
// warning naming the tag, and its value is not used.
class TMyTIFFReader : public readtif::TTIFFReader {
public:
  TMyTIFFReader(TStream *aStream, bool checksig);

  uint16_t ProcessStartBlock(TBlockHeader &Header) override;

  // 16-bit and 32-bit values in the file's byte order.
  std::uint16_t StreamReadWord();
  std::uint32_t StreamReadLongword();

  // The collected texts into md as a TIFF file gives them: title,
  // description and disclaimer with their language alternatives, creator,
  // rights and source, each only where the file gave one; then the host
  // computer as the origin.
  void CollectionsToMetadata(tmetadata &md) const;

  std::int32_t XRes = -1;
  std::int32_t YRes = -1;
  std::int32_t bpp = 1;
  std::string mtime;  // "YYYY-MM-DDTHH:MM:SS" of DateTime
  double XDensity = -1.0;
  double YDensity = -1.0;
  std::uint16_t SamplesPerPixel = 1;
  std::uint16_t ResolutionUnit = TIFF_UNITS_DPI;
  TDCInfoCollection TitleCollection{8, 8};
  TDCInfoCollection CreatorCollection{8, 8};
  TDCInfoCollection DescriptionCollection{8, 8};
  TDCInfoCollection CopyrightCollection{8, 8};
  TDCInfoCollection DisclaimerCollection{8, 8};
  TDCInfoCollection SourceCollection{8, 8};
  std::string QivOrigin;  // as the file gives it
  std::string FileComment = "Tagged Image File Format (TIFF) image file";
  std::string FileMime = "image/tiff";
  std::string XMPData;    // the packet of tag 700; empty when none
  std::string ctime;      // "YYYY-MM-DDTHH:MM:SS" of DateTimeOriginal
  std::string UniqueID;

private:
  // True when the entry has the type; otherwise the warning.
  bool ExpectType(std::uint16_t tag, std::int64_t type, std::uint16_t expected);
  // The text of an ASCII entry, up to its first NUL.
  std::string ReadAscii();
  // A text into collection while it holds none.
  void AddFirst(TDCInfoCollection &collection, const std::string &text);
  // A density from a RATIONAL entry; -1.0 for a denominator of 0.
  double ReadRational();
  // The date of a DateTime entry in ISO 8601 form; empty when unusable.
  std::string ReadDate();
  // The sum of the 16-bit values of the entry.
  std::int32_t SumOfSamples(std::int64_t datasize);
  void Warn(std::uint16_t tag);
};

// The date text of a TIFF date tag as an ISO 8601 date-time, with its zone
// when it has one; empty when it does not parse.
std::string TIFFDateToISO(const std::string &date);

int tiff_init();
int tiff_done();
tdhandle tiff_open(const std::string &fname, int fmode);
int tiff_close(tdhandle fdh);
int tiff_getinfo(tdhandle fdh, tfileinfo &info);
int tiff_getmetadata(tdhandle fdh, tmetadata &metadata);
int tiff_readinfo(tdhandle fdh, bool idonly);

// Whether a file starting with these bytes may be of this format.
bool tiff_signature(const tfilehead &head);

}  // namespace qiv
