// Walks the input as ASF objects, with and without the signature test.
// Checks that the walk ends: every object takes at least its 24 header bytes
// and is delivered with two callbacks.
#include <cstddef>
#include <cstdint>

#include "filestreams/readasf.h"
#include "fuzz/walkclient.h"

using namespace qiv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  for (bool checksig : {false, true}) {
    auto stream = fuzzwalk::StreamOf(data, size);
    fuzzwalk::WalkClient<TASFReader> reader(stream.get(), checksig, 2 * static_cast<int64_t>(size / 24 + 1));
    reader.Parse();
    fuzzwalk::Require(!reader.InProcess && reader.NestingLevel <= 1);
  }
  return 0;
}
