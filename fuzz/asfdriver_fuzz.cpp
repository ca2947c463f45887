// Identifies the input through the ASF driver of the generic containers' family.
#include "filelib/files/genasf.h"
#include "fuzz/driverfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  using namespace qiv;
  static const tfilehandlers driver{asf_init,    asf_done,        asf_open,    asf_close,
                                    asf_getinfo, asf_getmetadata, asf_readinfo};
  driverfuzz::Run(driver, data, size);
  return 0;
}
