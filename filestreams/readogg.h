// Walks an Ogg bitstream page by page, one block per page.
//
// A page's block has an empty idstr, the page's header type flags (a
// combination of the OGG_FLAG_ values) in idint and the page's data, after the
// segment table, as its region. The granule position, serial number, sequence
// number and checksum are read but neither delivered nor verified. Every page
// is checked to lie inside the stream before it is delivered.
#pragma once

#include <cstdint>

#include "common/objects.h"
#include "filestreams/blockreader.h"
#include "filestreams/oggutils.h"

namespace qiv {

class TOGGReader : public TBlockReader {
public:
  TOGGReader(TStream *aStream, bool checksig);

  void Parse() override;
  // True when two consecutive valid pages start within the first
  // MAX_PAGE_SIZE bytes from InitialPos. The stream position is restored.
  bool IdentifyStream() override;
  // Ogg numbers are little-endian.
  virtual bool DataIsBigEndian();

  int64_t SizeOfChunk = 0;  // the current page's data length
  int64_t OldPosition = 0;  // absolute position of the current page's data

private:
  struct TPageHeader {
    uint8_t flags = 0;     // header type flags
    int64_t datasize = 0;  // sum of the lacing values
  };

  // Reads the page header at the current position and leaves the stream at
  // the page's data. Answers ok, BlockInvalidFile (no capture pattern and
  // version 0 there) or BlockInvalidSize (the page passes the end of the
  // stream), raising nothing; the stream is never read past its end.
  int32_t ReadPageHeader(TPageHeader &Page);
  // ReadPageHeader for the walk: what it finds is raised as a fatal error.
  bool ReadChunk(TPageHeader &Page);
  // The absolute position of the first capture pattern within MAX_PAGE_SIZE
  // bytes from the current position, when a valid page starts there and
  // another follows it; -1 otherwise.
  int64_t FindStart();
  // True when the stream has failed (the base has raised BlockIOError).
  bool StreamFailed() const;
};

}  // namespace qiv
