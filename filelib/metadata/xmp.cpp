// STUB of the XMP unit (see xmp.h): reads nothing and refuses every write,
// until the real reader and writer replace it.
#include "filelib/metadata/xmp.h"

namespace qiv {

TXMPReader::TXMPReader(TStream *aStream, int32_t, bool checksig) : TBlockReader(aStream, checksig) {}

TXMPReader::~TXMPReader() = default;

void TXMPReader::Parse() {}

void SetXMPMetadata(TXMPReader &, tmetadata &, tfileinfo &) {}

bool WriteXMPMetadata(TStream *, TStream *, const tmetadata &, const tfileinfo &, txmpsignature, bool,
                      int32_t)
{
  return false;
}

int xmp_getcapabilities(const std::string &fname, tcapabilities &capabilities)
{
  int result = file_getcapabilities(fname, capabilities);
  if (result != FILE_STATUS_OK)
    return result;
  for (int i = 1; i <= FILE_MAX_METADATA_ELEMENTS; ++i) {
    capabilities.write_metadata[i] = FILE_CAPABILITIES_SUPPORTED;
    capabilities.read_metadata[i] = FILE_CAPABILITIES_SUPPORTED;
  }
  capabilities.write_metadata[FILE_METADATA_EULA_INDEX] = FILE_CAPABILITIES_UNSUPPORTED;
  capabilities.read_fileinfo_length_metadatadate = FILE_CAPABILITIES_SUPPORTED;
  capabilities.read_fileinfo_length_comment = FILE_CAPABILITIES_SUPPORTED;
  capabilities.fileinfo_ffid.clear();
  return FILE_STATUS_OK;
}

}  // namespace qiv
