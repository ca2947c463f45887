// Walks the input as a PNG file with a client that reads part of each chunk.
// Checks that every delivered chunk lies inside the stream, that the walk
// ends after no more chunks than the input can hold, and that neither the
// signature test nor the walk leaves the stream failed or moved.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/objects.h"
#include "filestreams/readpng.h"
#include "fuzz/fuzzcheck.h"
#include "fuzz/readerwalk_fuzz.h"

namespace {

using namespace qiv;
using readpng::TPNGReader;

using qiv::fuzzcheck::Require;

class FuzzClient : public TPNGReader {
public:
  using TPNGReader::TPNGReader;

  uint16_t ProcessStartBlock(TBlockHeader &h) override
  {
    // Every chunk takes at least its length, type and CRC.
    Require(++chunks <= StreamGetSize() / 12);
    Require(InProcess && StreamGetPos() == 0 && h.datasize >= 0 && h.idstr.size() == 4);
    Require(OldPosition + h.datasize + 4 <= StreamGetSize());
    std::vector<uint8_t> data(static_cast<std::size_t>(h.datasize / 2));
    StreamRead(data.data(), data.size());
    Require(ErrorCode == ok || ErrorCode == BlockInvalidId);
    return FILTER_ACCEPT;
  }

  uint16_t ProcessEndBlock(TBlockHeader &h) override
  {
    Require(InProcess && StreamGetPos() == 0 && BlockRemaining() == h.datasize);
    return FILTER_ACCEPT;
  }

  int64_t chunks = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  qiv::readerwalkfuzz::WalkFromTheMiddle<FuzzClient>(data, size);
  return 0;
}
