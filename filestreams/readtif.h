// TIFF reader: one block per directory entry (the Exif directory first, then
// the main chain), then one block per image strip.
//
// Blocks delivered (idstr always empty):
//   directory entry: idint = tag, datasize = type size x count, extrainfo =
//                    the field type; data = the value (inside the entry when
//                    it takes at most 4 bytes, else at its offset)
//   strip:           idint = TIFF_ID_DATA, datasize = the strip's byte count,
//                    extrainfo = 1; data = the strip's bytes
// Each block goes to ProcessStartBlock, then to ProcessEndBlock, both times
// with its data region open and the stream at the region's start.
#pragma once

#include <cstdint>
#include <vector>

#include "filestreams/blockreader.h"
#include "filestreams/tifutils.h"

namespace qiv::readtif {

// The byte-order marks and the magic number, as the reader names them.
constexpr uint16_t MAGIC_LITTLE_ENDIAN_SIGNATURE = tifutils::TIFF_MAGIC_LITTLE_ENDIAN_SIGNATURE;
constexpr uint16_t MAGIC_BIG_ENDIAN_SIGNATURE = tifutils::TIFF_MAGIC_BIG_ENDIAN_SIGNATURE;
constexpr uint16_t MAGIC_SIGNATURE = tifutils::TIFF_MAGIC_SIGNATURE;

class TTIFFReader : public TBlockReader {
public:
  TTIFFReader(TStream *aStream, bool checksig);

  // Reads the header at InitialPos: "II" or "MM" (any other mark is no TIFF)
  // sets BigEndian, then the magic number and the first directory offset into
  // IFDPos. True when the magic is 42. The stream position is restored.
  // Parse relies on BigEndian and IFDPos, so a caller identifies first.
  bool IdentifyStream() override;
  // Collects the strip tables of the main chain, delivers the Exif chain, the
  // main chain, then every strip that has both an offset and a byte count.
  // Any error in a directory stops the walk: a directory or a value outside
  // the stream (BlockInvalidSize, fatal), a chain that comes back to a
  // directory, directories that overlap, or strip tables that share bytes
  // (BlockCorrupt). A strip outside the stream raises BlockInvalidSize (error)
  // and is skipped.
  void Parse() override;
  virtual bool DataIsBigEndian();

  // 16-bit and 32-bit reads in the file's byte order.
  uint16_t ReadWord();
  uint32_t ReadLongword();
  // Reads one 12-byte directory entry, sets OldPos past it and leaves the
  // stream at the entry's value. False, after raising BlockInvalidSize
  // (fatal), when the value does not lie inside the stream.
  [[nodiscard]] bool ProcessIFD(uint16_t &tag, uint16_t &type, int64_t &bytesize);

  int64_t OldPos = 0;        // just past the current directory entry
  uint32_t IFDPos = 0;       // offset of the directory being read
  uint32_t EXIFIFDPos = 0;   // offset of the Exif directory; 0 when none
  bool BigEndian = false;
  // Strip tables of every directory of the main chain, in file order. They
  // grow only by values read from tables that lie inside the stream, and
  // those tables together never take more bytes than the stream holds.
  std::vector<uint32_t> StripOffsets;
  std::vector<uint32_t> StripByteCounts;

private:
  // Follows the directory chain from start; with deliver each entry goes to
  // the client, else only the Exif pointer and the strip tables are taken.
  // False when the walk must stop (an error, or the client interrupted).
  [[nodiscard]] bool WalkChain(uint32_t start, bool deliver);
  // Reads the directory at IFDPos: its entries, then the next offset into
  // IFDPos. remaining is what the chain may still spend on directories.
  [[nodiscard]] bool WalkIFD(bool deliver, int64_t &remaining);
  [[nodiscard]] bool CollectEntry(uint16_t tag, uint16_t type, int64_t bytesize);
  [[nodiscard]] bool ReadStripTable(std::vector<uint32_t> &table, uint16_t type, int64_t bytesize);
  void DeliverStrips();
  // Hands the block whose data starts at the current position to both
  // callbacks; the answer is FILTER_INTERRUPT when either interrupted.
  uint16_t Deliver(TBlockHeader &Header);
  // Whether size bytes from pos lie inside the stream.
  bool InStream(int64_t pos, uint64_t size);

  int64_t stripTableBytes_ = 0;  // bytes of strip tables read so far
};

}  // namespace qiv::readtif
