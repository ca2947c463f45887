// Reads the input as a file with the PostScript driver.
#include "filelib/files/ps.h"
#include "fuzz/imagedriver_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  using namespace qiv;
  imagedriverfuzz::ReadWith({ps_init, ps_done, ps_open, ps_close, ps_getinfo, ps_getmetadata, ps_readinfo},
                            data, size);
  return 0;
}
