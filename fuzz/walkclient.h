// A client for the container readers' fuzz targets: at each block it reads
// and seeks inside the data, checking that the position stays inside the
// block, and it checks that the walk ends within a number of callbacks that
// the input's size bounds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "common/objects.h"
#include "filestreams/blkutils.h"
#include "fuzz/fuzzcheck.h"

namespace qiv::fuzzwalk {

using qiv::fuzzcheck::Require;

inline std::unique_ptr<TMemoryStream> StreamOf(const uint8_t *data, size_t size)
{
  auto s = std::make_unique<TMemoryStream>(0, 0);
  s->Write(data, size);
  s->Seek(0);
  return s;
}

template <class Reader>
class WalkClient : public Reader {
public:
  WalkClient(TStream *s, bool checksig, int64_t maxCallbacks) : Reader(s, checksig), maxCallbacks_(maxCallbacks) {}

  uint16_t ProcessStartBlock(TBlockHeader &h) override
  {
    Count();
    Require(this->InProcess && this->LengthOfData == h.datasize);
    uint8_t buf[64];
    // The start of the data, then a few bytes from its middle; a first byte
    // of 0xEE also tries to read one byte past the end.
    const int64_t first = std::min<int64_t>(h.datasize, sizeof buf);
    this->StreamRead(buf, static_cast<std::size_t>(first));
    CheckPosition();
    this->StreamSeek(h.datasize / 2);
    CheckPosition();
    this->StreamRead(buf, static_cast<std::size_t>(std::min<int64_t>(h.datasize - h.datasize / 2, 16)));
    CheckPosition();
    if (first > 0 && buf[0] == 0xEE) {
      this->StreamSeek(h.datasize);
      this->StreamRead(buf, 1);
      CheckPosition();
    }
    return FILTER_ACCEPT;
  }
  uint16_t ProcessEndBlock(TBlockHeader &) override
  {
    Count();
    Require(this->InProcess);
    return FILTER_ACCEPT;
  }

private:
  void Count() { Require(++calls_ <= maxCallbacks_); }
  void CheckPosition()
  {
    const int64_t pos = this->StreamGetPos();
    Require(pos >= 0 && pos <= this->LengthOfData);
  }
  int64_t calls_ = 0;
  int64_t maxCallbacks_;
};

}  // namespace qiv::fuzzwalk
