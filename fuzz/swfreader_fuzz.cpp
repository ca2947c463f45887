// Identifies the input as a Flash movie (inflating a compressed one's header)
// and walks its tags, with and without the signature test. Checks that the
// walk ends: every tag takes at least its 2 header bytes and is delivered
// with two callbacks.
#include <cstddef>
#include <cstdint>

#include "filestreams/readswf.h"
#include "fuzz/walkclient.h"

using namespace qiv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  for (bool checksig : {false, true}) {
    auto stream = fuzzwalk::StreamOf(data, size);
    fuzzwalk::WalkClient<TSWFReader> reader(stream.get(), checksig, 2 * static_cast<int64_t>(size / 2 + 1));
    reader.IdentifyStream();
    fuzzwalk::Require(reader.Width >= 0 && reader.Height >= 0);
    reader.Parse();
    fuzzwalk::Require(!reader.InProcess);
  }
  return 0;
}
