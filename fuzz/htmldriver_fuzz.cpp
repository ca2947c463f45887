// Reads the input as an SGML document or HTML page through the SGML/HTML
// driver: document type, title, META elements and declared character set.
// Identified or foreign, with every text within its cap and at most seven
// language slots.
#include <cstddef>
#include <cstdint>

#include "filelib/files/txtsgml.h"
#include "fuzz/driverinput.h"

using namespace qiv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static const tfilehandlers driver{sgml_init,    sgml_done,        sgml_open,    sgml_close,
                                    sgml_getinfo, sgml_getmetadata, sgml_readinfo};
  fuzzdriver::ReadThrough(driver, data, size, [](const tfilehandle &h, int status) {
    fuzzdriver::Require(status != FILE_STATUS_INCOMPLETE);
    if (status == FILE_STATUS_NOTTYPE)
      fuzzdriver::Require(h.metadata.data[FILE_METADATA_TITLE_INDEX].empty());
  });
  return 0;
}
