// TIFF field types, byte-order signatures and the tag numbers that the TIFF
// reader and the image drivers use.
#pragma once

#include <cstdint>

namespace qiv::tifutils {

// Field types of a directory entry.
constexpr uint16_t TIFF_TYPE_BYTE = 1;
constexpr uint16_t TIFF_TYPE_ASCII = 2;
constexpr uint16_t TIFF_TYPE_SHORT = 3;
constexpr uint16_t TIFF_TYPE_LONG = 4;
constexpr uint16_t TIFF_TYPE_RATIONAL = 5;
constexpr uint16_t TIFF_TYPE_SBYTE = 6;
constexpr uint16_t TIFF_TYPE_UNDEFINED = 7;
constexpr uint16_t TIFF_TYPE_SSHORT = 8;
constexpr uint16_t TIFF_TYPE_SLONG = 9;
constexpr uint16_t TIFF_TYPE_SRATIONAL = 10;
constexpr uint16_t TIFF_TYPE_FLOAT = 11;
constexpr uint16_t TIFF_TYPE_DOUBLE = 12;

// The first two bytes of the file ("II", "MM") read as one 16-bit number, and
// the number that follows them.
constexpr uint16_t TIFF_MAGIC_LITTLE_ENDIAN_SIGNATURE = 18761;
constexpr uint16_t TIFF_MAGIC_BIG_ENDIAN_SIGNATURE = 19789;
constexpr uint16_t TIFF_MAGIC_SIGNATURE = 42;

// Tag numbers.
constexpr uint16_t TIFF_ID_NEWSUBFILETYPE = 254;
constexpr uint16_t TIFF_ID_SUBFILETYPE = 255;
constexpr uint16_t TIFF_ID_IMAGEWIDTH = 256;
constexpr uint16_t TIFF_ID_IMAGELENGTH = 257;
constexpr uint16_t TIFF_ID_BITSPERSAMPLE = 258;
constexpr uint16_t TIFF_ID_COMPRESSION = 259;
constexpr uint16_t TIFF_ID_PHOTOMETRICINTERPRETATION = 262;
constexpr uint16_t TIFF_ID_THRESHHOLDING = 263;
constexpr uint16_t TIFF_ID_CELLWIDTH = 264;
constexpr uint16_t TIFF_ID_CELLLENGTH = 265;
constexpr uint16_t TIFF_ID_FILLORDER = 266;
constexpr uint16_t TIFF_ID_DOCUMENTNAME = 269;
constexpr uint16_t TIFF_ID_IMAGEDESCRIPTION = 270;
constexpr uint16_t TIFF_ID_MAKE = 271;
constexpr uint16_t TIFF_ID_MODEL = 272;
constexpr uint16_t TIFF_ID_STRIPOFFSETS = 273;
constexpr uint16_t TIFF_ID_ORIENTATION = 274;
constexpr uint16_t TIFF_ID_SAMPLESPERPIXEL = 277;
constexpr uint16_t TIFF_ID_ROWSPERSTRIP = 278;
constexpr uint16_t TIFF_ID_STRIPBYTECOUNTS = 279;
constexpr uint16_t TIFF_ID_MINSAMPLEVALUE = 280;
constexpr uint16_t TIFF_ID_MAXSAMPLEVALUE = 281;
constexpr uint16_t TIFF_ID_XRESOLUTION = 282;
constexpr uint16_t TIFF_ID_YRESOLUTION = 283;
constexpr uint16_t TIFF_ID_PLANARCONFIGURATION = 284;
constexpr uint16_t TIFF_ID_FREEOFFSETS = 288;
constexpr uint16_t TIFF_ID_FREEBYTECOUNTS = 289;
constexpr uint16_t TIFF_ID_GRAYRESPONSEUNIT = 290;
constexpr uint16_t TIFF_ID_GRAYRESPONSECURVE = 291;
constexpr uint16_t TIFF_ID_RESOLUTIONUNIT = 296;
constexpr uint16_t TIFF_ID_SOFTWARE = 305;
constexpr uint16_t TIFF_ID_DATETIME = 306;
constexpr uint16_t TIFF_ID_ARTIST = 315;
constexpr uint16_t TIFF_ID_HOSTCOMPUTER = 316;
constexpr uint16_t TIFF_ID_COLORMAP = 320;
constexpr uint16_t TIFF_ID_EXTRASAMPLES = 338;
constexpr uint16_t TIFF_ID_XMP = 700;
constexpr uint16_t TIFF_ID_COPYRIGHT = 33432;
constexpr uint16_t EXIF_ID_POINTER = 34665;
constexpr uint16_t TIFF_ID_EXIFVERSION = 36864;
constexpr uint16_t EXIF_ID_ORIGINALDATETIME = 36867;
constexpr uint16_t EXIF_ID_UNIQUEID = 42016;
constexpr uint16_t TIFF_ID_DNGVERSION = 50706;
// Pseudo-tag of the blocks that carry image strips.
constexpr uint16_t TIFF_ID_DATA = 65535;

// Bytes of one value of the field type: 2 for SHORT and SSHORT, 4 for LONG,
// SLONG and FLOAT, 8 for RATIONAL, SRATIONAL and DOUBLE, 1 for every other type
// (including types this reader does not know).
uint32_t TIFFTypeToByteSize(uint16_t type);

}  // namespace qiv::tifutils
