// The entry shared by the fuzz targets whose client walks one chunk reader:
// the input sits in a memory stream positioned in its middle, where a driver
// may hand the reader over. The signature test neither moves the stream nor
// raises an error; the walk ends and leaves the stream sound.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/objects.h"
#include "fuzz/fuzzcheck.h"

namespace qiv::readerwalkfuzz {

// Client: a reader constructed from (stream, checksig) that checks each
// block it is given.
template <class Client>
void WalkFromTheMiddle(const uint8_t *data, std::size_t size)
{
  using fuzzcheck::Require;
  TMemoryStream stream(0, 0);
  stream.Write(data, size);
  stream.Seek(size / 2);
  Client reader(&stream, false);
  reader.IdentifyStream();
  Require(stream.GetPos() == static_cast<int64_t>(size / 2) && reader.ErrorCode == ok);
  reader.Parse();
  Require(!reader.InProcess);
  Require(stream.Status == stOk);
}

}  // namespace qiv::readerwalkfuzz
