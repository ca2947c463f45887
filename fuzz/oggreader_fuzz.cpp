// Walks the input as an Ogg bitstream with a client that reads some pages
// whole. Checks that every delivered page lies inside the stream, that the
// walk ends after a number of pages the input can hold, and that the page
// search leaves the position where it was and records nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/objects.h"
#include "filestreams/readogg.h"
#include "fuzz/fuzzcheck.h"
#include "fuzz/readerwalk_fuzz.h"

namespace {

using namespace qiv;

using qiv::fuzzcheck::Require;

class FuzzClient : public TOGGReader {
public:
  using TOGGReader::TOGGReader;

  uint16_t ProcessStartBlock(TBlockHeader &h) override
  {
    // Every page takes at least its 27-byte header.
    Require(++pages <= StreamGetSize() / 27);
    Require(InProcess && h.datasize >= 0 && h.datasize <= MAX_PAGE_SIZE && StreamGetPos() == 0);
    Require(OldPosition + h.datasize <= StreamGetSize());
    if (h.datasize % 2 == 0) {
      std::vector<uint8_t> data(static_cast<std::size_t>(h.datasize));
      StreamRead(data.data(), data.size());
      Require(ErrorCode == ok);
    }
    return FILTER_ACCEPT;
  }

  int64_t pages = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  qiv::readerwalkfuzz::WalkFromTheMiddle<FuzzClient>(data, size);
  return 0;
}
