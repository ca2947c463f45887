// Walks the input with the RIFF reader. Every block takes at least an 8-byte
// header (a group 12 with its type), so there are fewer callbacks than
// input bytes.
#include "filestreams/readrif.h"
#include "fuzz/chunkwalk_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  qiv::chunkwalkfuzz::WalkInput<qiv::readrif::TRIFFReader>(data, size, 1);
  return 0;
}
