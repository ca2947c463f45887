// The client shared by the chunk readers' fuzz targets: it identifies the
// input as a driver does, walks it, reads the head and the tail of every block,
// and aborts when a region is broken, the stream fails, or the walk makes more
// callbacks than the input can hold blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/objects.h"
#include "filestreams/blockreader.h"
#include "fuzz/fuzzcheck.h"

namespace qiv::chunkwalkfuzz {

using qiv::fuzzcheck::Require;

template <class Reader>
class Walker : public Reader {
public:
  using Reader::Reader;

  uint16_t ProcessStartBlock(TBlockHeader &) override { return Visit(); }
  uint16_t ProcessEndBlock(TBlockHeader &) override { return Visit(); }

  std::size_t callbacks = 0;

private:
  void ReadUpTo(int64_t most)
  {
    uint8_t buf[8];
    const int64_t before = this->StreamGetPos();
    const int64_t n = this->BlockRemaining() < most ? this->BlockRemaining() : most;
    this->StreamRead(buf, static_cast<std::size_t>(n));
    Require(this->StreamGetPos() == before + n);
  }

  uint16_t Visit()
  {
    ++callbacks;
    Require(this->InProcess);
    // Reads the first and the last bytes of the region: a region never
    // reaches past the stream, so both reads succeed.
    Require(this->StreamGetPos() >= 0 && this->StreamGetPos() <= this->LengthOfData);
    ReadUpTo(8);
    if (this->BlockRemaining() > 8)
      this->StreamSeek(this->LengthOfData - 8);
    ReadUpTo(8);
    Require(this->BlockRemaining() == 0);
    return FILTER_ACCEPT;
  }
};

// Walks data with Reader; callbacksPerByte bounds the callbacks the walk may
// make for an input of that size.
template <class Reader>
void WalkInput(const uint8_t *data, std::size_t size, std::size_t callbacksPerByte)
{
  TMemoryStream stream(0, 0);
  stream.Write(data, size);
  stream.Seek(0);
  Walker<Reader> walker(&stream, false);
  walker.IdentifyStream();
  walker.Parse();
  Require(!walker.InProcess);
  Require(stream.Status == stOk);
  Require(walker.callbacks <= callbacksPerByte * size + 2);
}

}  // namespace qiv::chunkwalkfuzz
