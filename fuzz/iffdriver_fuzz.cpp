// Identifies the input through the IFF driver of the generic containers' family.
#include "filelib/files/geniff.h"
#include "fuzz/driverfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  using namespace qiv;
  static const tfilehandlers driver{iff_init,    iff_done,        iff_open,    iff_close,
                                    iff_getinfo, iff_getmetadata, iff_readinfo};
  driverfuzz::Run(driver, data, size);
  return 0;
}
