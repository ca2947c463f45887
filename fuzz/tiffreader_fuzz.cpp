// Walks the input with the TIFF reader. The directories of a chain together
// never take more bytes than the input, and the strip tables hold at most one
// strip per 4 bytes, so there are fewer callbacks than input bytes.
#include "filestreams/readtif.h"
#include "fuzz/chunkwalk_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  qiv::chunkwalkfuzz::WalkInput<qiv::readtif::TTIFFReader>(data, size, 1);
  return 0;
}
