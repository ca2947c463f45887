// JPEG reader: one block per marker segment, and one for the entropy-coded
// image data that follows a start-of-scan segment.
//
// Blocks delivered (idstr always empty):
//   TEM, RST0 to RST7, SOI, EOI: idint = the marker, datasize = 0
//   any other marker:            idint = the marker, datasize = the length
//                                field - 2; data = the bytes after the length
//   image data after SOS:        idint = JPEG_ID_DATA, datasize = the bytes up
//                                to the first FF D9 pair; restart markers and
//                                the further scans of a progressive file lie
//                                inside it
// Each block goes to ProcessStartBlock, then to ProcessEndBlock, both times
// with its data region open and the stream at the region's start. The walk
// ends after EOI.
#pragma once

#include <cstdint>

#include "filestreams/blockreader.h"
#include "filestreams/jpgutils.h"

namespace qiv::readjpg {

constexpr uint16_t JPEG_MAGIC_SOI_SIGNATURE = 65496;  // FF D8
constexpr uint16_t JPEG_MAGIC_EOI_SIGNATURE = 65497;  // FF D9
constexpr uint8_t JPEG_MARKER = 255;

class TJPEGReader : public TBlockReader {
public:
  TJPEGReader(TStream *aStream, bool checksig);

  // Parse of the base, then the blocks from the start of the stream until
  // EOI, the end of the stream or an error.
  void Parse() override;
  // True when the stream starts (at InitialPos) with FF D8 and either ends
  // with FF D9 or goes on with an APPn or JPG0 marker. The stream position is
  // restored.
  bool IdentifyStream() override;
  virtual bool DataIsBigEndian();

  // The segment step: fills Header with the next block and leaves the stream
  // at its data; false when the walk must stop. A segment whose data does not
  // lie in the stream is not delivered: it raises BlockInvalidSize as a
  // warning, then as a fatal error.
  [[nodiscard]] bool GetNextChunk(TBlockHeader &Header);

  int64_t SizeOfChunk = 0;  // data size of the current block
  int64_t ChunkPos = 0;     // absolute position where the next marker is looked for
  bool SOSFound = false;    // an image data block is pending
  TBlockHeader DATAHeader;  // the pending image data block
  int64_t DataPos = 0;      // absolute position where the image data begins

private:
  // Skips fill bytes and reads the marker after them. goOn is false when the
  // marker is malformed and handleError wants the walk to stop. False when
  // the stream ends first.
  [[nodiscard]] bool ReadMarker(uint8_t &marker, bool &goOn);
  // From the end of a start-of-scan segment at ScanEnd, measures the image
  // data up to the first FF D9 pair into DATAHeader; false, after raising
  // BlockInvalidFile (fatal), when the stream ends first. The stream is left
  // where it was.
  [[nodiscard]] bool FindImageData(int64_t ScanEnd);
  // Hands the block whose data starts at Start to both callbacks; false when
  // the client interrupted.
  [[nodiscard]] bool Deliver(TBlockHeader &Header, int64_t Start);
};

}  // namespace qiv::readjpg
