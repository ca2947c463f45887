// Walks the input as an OLE2 compound file, reading every delivered stream
// through its sector chain. Checks that the walk ends: each directory entry is
// delivered once at most, and an entry takes 128 bytes of the input.
#include <cstddef>
#include <cstdint>

#include "filestreams/readole.h"
#include "fuzz/walkclient.h"

using namespace qiv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  auto stream = fuzzwalk::StreamOf(data, size);
  fuzzwalk::WalkClient<TOLEReader> reader(stream.get(), true, 2 * static_cast<int64_t>(size / 128 + 1));
  reader.Parse();
  fuzzwalk::Require(!reader.InProcess);
  return 0;
}
