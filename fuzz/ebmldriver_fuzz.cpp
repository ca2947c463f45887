// Identifies the input through the EBML driver of the generic containers' family.
#include "filelib/files/genebml.h"
#include "fuzz/driverfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  using namespace qiv;
  static const tfilehandlers driver{ebml_init,    ebml_done,        ebml_open,    ebml_close,
                                    ebml_getinfo, ebml_getmetadata, ebml_readinfo};
  driverfuzz::Run(driver, data, size);
  return 0;
}
