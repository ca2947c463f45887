// Identifies the input with the Ogg driver and reads it in full. Checks the
// statuses, that an identified file gets a description of the Ogg family and
// that the values kept are bounded by the input.
#include <string_view>

#include "filelib/files/audogg.h"
#include "fuzz/audiofuzz.h"

using namespace qiv;
using namespace qiv::audiofuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  const std::string path = WriteInput(data, size);
  tdhandle h = ogg_open(path, FILE_OPEN_FLAGS_READ);
  Require(h != nullptr);
  const int quick = ogg_readinfo(h, true);
  Require(quick == FILE_STATUS_OK || quick == FILE_STATUS_NOTTYPE);
  if (quick == FILE_STATUS_OK) {
    Require(ogg_readinfo(h, false) == FILE_STATUS_OK);
    const std::string_view description = h->fileinfo.data_string[FILE_FILEINFO_STRING_COMMENT_INDEX];
    Require(description.starts_with("OGG Multimedia container transport stream file"));
    RequireBounded(h, size);
  }
  Require(ogg_close(h) == FILE_STATUS_OK);
  return 0;
}
