// Shared walk of the markup-reader fuzz targets. The first input byte picks
// the options (bit 0 the signature test, bit 1 ISO-8859-1 output, bit 2 a
// client that refuses errors); the rest is the document. The client reads
// in every block and checks that the block lies inside the decoded text,
// that reads stay inside the block and that the walk ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/objects.h"
#include "filestreams/blkutils.h"
#include "fuzz/fuzzcheck.h"

namespace markupfuzz {

using qiv::fuzzcheck::Require;

template <typename Reader>
class Walker : public Reader {
public:
  Walker(qiv::TStream *s, int32_t form, bool checksig, bool answer, std::size_t inputsize)
      : Reader(s, form, checksig), answer_(answer), maxcalls_(2 * inputsize + 2)
  {
  }

  uint16_t ProcessStartBlock(qiv::TBlockHeader &h) override { return Visit(h); }
  uint16_t ProcessEndBlock(qiv::TBlockHeader &h) override { return Visit(h); }
  bool handleError(const qiv::TErrorInfo &) override { return answer_; }

  // Extra reading done in every block by a target.
  virtual void ReadMore(const qiv::TBlockHeader &) {}

private:
  uint16_t Visit(qiv::TBlockHeader &h)
  {
    Require(++calls_ <= maxcalls_);
    Require(this->InProcess && this->Stream == &this->OutStream);
    Require(h.datasize >= -1);
    if (h.datasize >= 0)
      Require(this->PositionOfData + h.datasize <= this->OutStream.StreamSize);
    if (auto *info = std::get_if<const qiv::TAttributeinformation *>(&h.extrainfo))
      Require(*info == this->Attributeinformation.get());
    uint8_t buf[64];
    const int64_t n = h.datasize > 0 ? (h.datasize < 64 ? h.datasize : 64) : 0;
    this->StreamRead(buf, static_cast<std::size_t>(n));
    Require(this->StreamGetPos() >= 0 && this->StreamGetPos() <= (h.datasize > 0 ? h.datasize : 0));
    ReadMore(h);
    return qiv::FILTER_ACCEPT;
  }

  bool answer_;
  std::size_t maxcalls_;
  std::size_t calls_ = 0;
};

template <typename W>
void Run(const uint8_t *data, std::size_t size)
{
  if (size == 0)
    return;
  const uint8_t options = data[0];
  qiv::TMemoryStream stream(0, 0);
  stream.Write(data + 1, size - 1);
  stream.Seek(0);
  W walker(&stream, options & 2 ? qiv::ENCODING_ISO_8859_1 : qiv::ENCODING_UTF32, options & 1,
           !(options & 4), size);
  walker.IdentifyStream();
  walker.Parse();
  Require(!walker.InProcess);
}

}  // namespace markupfuzz
