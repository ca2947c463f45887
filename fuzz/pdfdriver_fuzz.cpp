// Reads the input as a PDF file through the PDF driver: trailers, the
// information dictionary and the references it holds. Identified or foreign,
// never incomplete, with every text within its cap.
#include <cstddef>
#include <cstdint>

#include "filelib/files/txtpdf.h"
#include "fuzz/driverinput.h"

using namespace qiv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static const tfilehandlers driver{pdf_init,    pdf_done,        pdf_open,    pdf_close,
                                    pdf_getinfo, pdf_getmetadata, pdf_readinfo};
  fuzzdriver::ReadThrough(driver, data, size, [](const tfilehandle &, int status) {
    fuzzdriver::Require(status != FILE_STATUS_INCOMPLETE);
  });
  return 0;
}
