// Identifies the input with the FLAC driver and reads it in full. Checks the
// statuses, the description and that the values kept are bounded by the input.
#include <string_view>

#include "filelib/files/audflac.h"
#include "fuzz/audiofuzz.h"

using namespace qiv;
using namespace qiv::audiofuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  const std::string path = WriteInput(data, size);
  tdhandle h = flac_open(path, FILE_OPEN_FLAGS_READ);
  Require(h != nullptr);
  const int quick = flac_readinfo(h, true);
  Require(quick == FILE_STATUS_OK || quick == FILE_STATUS_NOTTYPE);
  if (quick == FILE_STATUS_OK) {
    Require(flac_readinfo(h, false) == FILE_STATUS_OK);
    const std::string_view description = h->fileinfo.data_string[FILE_FILEINFO_STRING_COMMENT_INDEX];
    Require(description.starts_with("Free lossless audio codec (FLAC) audio data"));
    RequireBounded(h, size);
  }
  Require(flac_close(h) == FILE_STATUS_OK);
  return 0;
}
