// Reads the input as an RTF document through the RTF driver: the header's
// code page and the information group. Identified or foreign, never
// incomplete, with every text within its cap.
#include <cstddef>
#include <cstdint>

#include "filelib/files/txtrtf.h"
#include "fuzz/driverinput.h"

using namespace qiv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static const tfilehandlers driver{rtf_init,    rtf_done,        rtf_open,    rtf_close,
                                    rtf_getinfo, rtf_getmetadata, rtf_readinfo};
  fuzzdriver::ReadThrough(driver, data, size, [](const tfilehandle &, int status) {
    fuzzdriver::Require(status != FILE_STATUS_INCOMPLETE);
  });
  return 0;
}
