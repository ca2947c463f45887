// The SGML reader over arbitrary bytes (options in the first byte, see markup_fuzz.h).
#include "filestreams/readsgml.h"
#include "fuzz/markup_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  markupfuzz::Run<markupfuzz::Walker<qiv::TSGMLReader>>(data, size);
  return 0;
}
