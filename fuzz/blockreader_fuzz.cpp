// Walks the input as blocks of a 4-byte id, a 32-bit big-endian size and the
// data, with a client that runs reads and seeks taken from each block's data.
// Checks that the bounded region holds and that the walk ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "common/objects.h"
#include "filestreams/blockreader.h"
#include "fuzz/fuzzcheck.h"

namespace {

using namespace qiv;

using qiv::fuzzcheck::Require;

class FuzzWalker : public TBlockReader {
public:
  using TBlockReader::TBlockReader;

  void Parse() override
  {
    TBlockReader::Parse();
    // Every block moves the stream at least 8 bytes on, so this bounds the walk.
    const int64_t size = StreamGetSize();
    int64_t rounds = 0;
    while (ErrorCode == ok && StreamGetSize() - StreamGetPos() >= 8) {
      Require(++rounds <= size / 8);
      TBlockHeader h;
      InitBlockHeader(h);
      char id[4];
      StreamRead(id, sizeof id);
      h.idstr = std::string_view(id, sizeof id);
      h.datasize = StreamReadLongBig();
      int64_t start = StreamGetPos();
      if (h.datasize > StreamGetSize() - start) {
        Error(SEVERITY_FATAL_ERROR, BlockInvalidSize, h.idstr.str());
        return;
      }
      ProcessStart(h);
      uint16_t filter = ProcessStartBlock(h);
      ProcessEnd(h);
      if (filter == FILTER_INTERRUPT)
        return;
      StreamSeek(start + h.datasize);
    }
  }

  uint16_t ProcessStartBlock(TBlockHeader &h) override
  {
    uint8_t buf[256];
    for (int step = 0; step < 32 && ErrorCode == ok; ++step) {
      const int64_t before = StreamGetPos();
      Require(before >= 0 && before <= LengthOfData);
      switch (StreamReadByte() % 10) {
      case 0: StreamRead(buf, StreamReadByte()); break;
      case 1: StreamSeek(static_cast<int32_t>(StreamReadLongBig())); break;
      case 2: StreamSeek(StreamReadByte()); break;
      case 3: StreamReadShortBig(); break;
      case 4: StreamReadShortLittle(); break;
      case 5: StreamReadLongBig(); break;
      case 6: StreamReadLongLittle(); break;
      case 7: StreamReadUUID(); break;
      case 8: Error(SEVERITY_WARNING, BlockCorrupt, h.idstr.str()); break;
      default: return FILTER_INTERRUPT;
      }
      const int64_t after = StreamGetPos();
      Require(after >= 0 && after <= LengthOfData);
    }
    return FILTER_ACCEPT;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  TMemoryStream stream(0, 0);
  stream.Write(data, size);
  stream.Seek(0);
  FuzzWalker walker(&stream, false);
  walker.Parse();
  Require(!walker.InProcess);
  return 0;
}
