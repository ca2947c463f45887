// Reads the input as a file with the PCX driver.
#include "filelib/files/pcx.h"
#include "fuzz/imagedriver_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  using namespace qiv;
  imagedriverfuzz::ReadWith({pcx_init, pcx_done, pcx_open, pcx_close, pcx_getinfo, pcx_getmetadata, pcx_readinfo},
                            data, size);
  return 0;
}
