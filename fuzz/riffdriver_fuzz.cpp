// Identifies the input through the RIFF driver of the generic containers' family.
#include "filelib/files/genriff.h"
#include "fuzz/driverfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  using namespace qiv;
  static const tfilehandlers driver{riff_init,    riff_done,        riff_open,    riff_close,
                                    riff_getinfo, riff_getmetadata, riff_readinfo};
  driverfuzz::Run(driver, data, size);
  return 0;
}
