// Identifies the input through the OLE2 driver of the generic containers' family.
#include "filelib/files/genole2.h"
#include "fuzz/driverfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  using namespace qiv;
  static const tfilehandlers driver{ole2_init,    ole2_done,        ole2_open,    ole2_close,
                                    ole2_getinfo, ole2_getmetadata, ole2_readinfo};
  driverfuzz::Run(driver, data, size);
  return 0;
}
