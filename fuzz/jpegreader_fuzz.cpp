// Walks the input as a JPEG file with a client that reads part of each
// block. Checks that every delivered block lies inside the stream, that the
// walk ends after no more blocks than the input has bytes, and that neither
// the signature test nor the walk leaves the stream failed or moved.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/objects.h"
#include "filestreams/readjpg.h"
#include "fuzz/fuzzcheck.h"
#include "fuzz/readerwalk_fuzz.h"

namespace {

using namespace qiv;
using readjpg::TJPEGReader;

using qiv::fuzzcheck::Require;

class FuzzClient : public TJPEGReader {
public:
  using TJPEGReader::TJPEGReader;

  uint16_t ProcessStartBlock(TBlockHeader &h) override
  {
    // Every block but the image data takes at least its marker byte, and
    // image data is followed by the EOI that ends the walk.
    Require(++blocks <= StreamGetSize());
    Require(InProcess && StreamGetPos() == 0 && h.datasize >= 0 && h.idint <= 0xFF);
    Require(PositionOfData + h.datasize <= StreamGetSize());
    std::vector<uint8_t> data(static_cast<std::size_t>(h.datasize / 2));
    StreamRead(data.data(), data.size());
    return FILTER_ACCEPT;
  }

  uint16_t ProcessEndBlock(TBlockHeader &h) override
  {
    Require(InProcess && StreamGetPos() == 0 && BlockRemaining() == h.datasize);
    // Leaves the stream inside the block: the walk must not depend on it.
    if (h.datasize > 0)
      StreamReadByte();
    return FILTER_ACCEPT;
  }

  int64_t blocks = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  qiv::readerwalkfuzz::WalkFromTheMiddle<FuzzClient>(data, size);
  return 0;
}
