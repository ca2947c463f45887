/*
 * Maps a TIFF directory entry's field type code to the byte size of one value, with 1 as the
 * fallback.
 */
#include "filestreams/tifutils.h"

namespace qiv::tifutils {

uint32_t TIFFTypeToByteSize(uint16_t type)
{
  switch (type) {
  case TIFF_TYPE_SHORT:
  case TIFF_TYPE_SSHORT:
    return 2;
  case TIFF_TYPE_LONG:
  case TIFF_TYPE_SLONG:
  case TIFF_TYPE_FLOAT:
    return 4;
  case TIFF_TYPE_RATIONAL:
  case TIFF_TYPE_SRATIONAL:
  case TIFF_TYPE_DOUBLE:
    return 8;
  default:
    return 1;
  }
}

}  // namespace qiv::tifutils
