// Identifies the input as MP3: the quick pass, then the full frame walk. Checks
// that both answer one of the statuses the driver gives, that the full walk
// agrees with a quick pass that refused the file, and that an identified
// file gets a description and a sound audio class block.
#include <variant>

#include "filelib/files/audmp3.h"
#include "fuzz/audiofuzz.h"

using namespace qiv;
using namespace qiv::audiofuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  const std::string path = WriteInput(data, size);
  tdhandle h = mp3_open(path, FILE_OPEN_FLAGS_READ);
  Require(h != nullptr);
  const int quick = mp3_readinfo(h, true);
  Require(quick == FILE_STATUS_OK || quick == FILE_STATUS_NOTTYPE);
  const int full = mp3_readinfo(h, false);
  Require(full == FILE_STATUS_OK || full == FILE_STATUS_NOTTYPE);
  // The full walk goes on where the quick pass stopped, so it accepts no file
  // the quick pass refused.
  Require(quick == FILE_STATUS_OK || full == FILE_STATUS_NOTTYPE);
  if (full == FILE_STATUS_OK) {
    const taudioclass *a = std::get_if<taudioclass>(&h->fileinfo.data);
    Require(a != nullptr && a->frequency >= 8000 && a->frequency <= 48000);
    Require(a->channels == 1 || a->channels == 2);
    Require(a->bitrate >= 8000 && a->bitrate <= 448000);
    Require(a->duration >= 0 && static_cast<size_t>(a->duration) <= size / 24 + 1);
    Require(!h->fileinfo.data_string[FILE_FILEINFO_STRING_COMMENT_INDEX].empty());
  }
  Require(mp3_close(h) == FILE_STATUS_OK);
  return 0;
}
