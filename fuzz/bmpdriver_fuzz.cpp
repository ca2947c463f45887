// Reads the input as a file with the BMP driver.
#include "filelib/files/bmp.h"
#include "fuzz/imagedriver_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  using namespace qiv;
  imagedriverfuzz::ReadWith({bmp_init, bmp_done, bmp_open, bmp_close, bmp_getinfo, bmp_getmetadata, bmp_readinfo},
                            data, size);
  return 0;
}
