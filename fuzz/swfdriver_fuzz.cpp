// Reads the input as a Flash movie through the SWF driver; an identified
// movie carries a video class block with a size that is never negative.
#include <cstddef>
#include <cstdint>
#include <variant>

#include "filelib/files/vidswf.h"
#include "fuzz/driverinput.h"

using namespace qiv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static const tfilehandlers driver{swf_init,    swf_done,        swf_open,    swf_close,
                                    swf_getinfo, swf_getmetadata, swf_readinfo};
  fuzzdriver::ReadThrough(driver, data, size, [](const tfilehandle &h, int status) {
    fuzzdriver::Require(status != FILE_STATUS_INCOMPLETE);
    if (status == FILE_STATUS_OK) {
      const tvideoclass *video = std::get_if<tvideoclass>(&h.fileinfo.data);
      fuzzdriver::Require(video != nullptr && video->image.xresolution >= 0 && video->image.yresolution >= 0);
    }
  });
  return 0;
}
