// Walks the input as an ID3v2 tag with a client that reads some blocks whole.
// Checks that every delivered region lies inside the tag and the stream, that
// the walk ends after a number of blocks the input can hold, and that the
// signature probe leaves the position where it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/objects.h"
#include "filestreams/readid3.h"
#include "fuzz/fuzzcheck.h"

namespace {

using namespace qiv;

using qiv::fuzzcheck::Require;

class FuzzClient : public TID3V2Reader {
public:
  using TID3V2Reader::TID3V2Reader;

  uint16_t ProcessStartBlock(TBlockHeader &h) override
  {
    // The header, and each frame or extended header after at least 6 bytes.
    Require(++blocks <= 2 + StreamGetSize() / 6);
    Require(InProcess && h.datasize >= 0 && StreamGetPos() == 0);
    const int64_t end = OldPosition + h.datasize;
    Require(end <= StreamGetSize());
    if (h.idint != ID3V2_ID_HEADER)
      Require(end <= 10 + TotalSize);
    if (h.datasize % 2 == 0) {
      std::vector<uint8_t> data(static_cast<std::size_t>(h.datasize));
      StreamRead(data.data(), data.size());
      Require(ErrorCode == ok || ErrorCode == BlockInvalidId);
    }
    return FILTER_ACCEPT;
  }

  int64_t blocks = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  TMemoryStream stream(0, 0);
  stream.Write(data, size);
  stream.Seek(size / 2);
  FuzzClient reader(&stream, false);
  reader.IdentifyStream();
  Require(stream.GetPos() == static_cast<int64_t>(size / 2));
  reader.Parse();
  Require(!reader.InProcess);
  Require(reader.CurrentCount <= reader.TotalSize);
  return 0;
}
