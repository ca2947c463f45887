// Reads the input as a gzip archive through the gzip driver: identified or
// foreign, never incomplete, with a title only within its cap.
#include <cstddef>
#include <cstdint>

#include "filelib/files/arcgzip.h"
#include "fuzz/driverinput.h"

using namespace qiv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static const tfilehandlers driver{gzip_init,    gzip_done,        gzip_open,    gzip_close,
                                    gzip_getinfo, gzip_getmetadata, gzip_readinfo};
  fuzzdriver::ReadThrough(driver, data, size, [](const tfilehandle &, int status) {
    fuzzdriver::Require(status != FILE_STATUS_INCOMPLETE);
  });
  return 0;
}
