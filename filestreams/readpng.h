// PNG reader: one block per chunk, each chunk's CRC checked.
//
// Blocks delivered: idstr = the chunk type, idint = 0, datasize = the chunk's
// length; data = the chunk's data (its CRC lies outside). Each block goes to
// ProcessStartBlock, then to ProcessEndBlock, both times with its data region
// open and the stream at the region's start. The walk does not stop at IEND:
// bytes after it are read as further chunks.
#pragma once

#include <cstdint>
#include <string_view>

#include "filestreams/blockreader.h"

namespace qiv::readpng {

// The signature every PNG file starts with.
inline constexpr std::string_view magic_string("\x89PNG\r\n\x1A\n", 8);
// Where the first chunk starts.
constexpr int64_t PNG_FIRST_CHUNK_POS = 8;

class TPNGReader : public TBlockReader {
public:
  TPNGReader(TStream *aStream, bool checksig);

  // Parse of the base, then the chunks from PNG_FIRST_CHUNK_POS to the end of
  // the stream. A chunk whose type, data and CRC do not all lie in the stream
  // raises BlockInvalidSize (fatal) and is not delivered; a CRC mismatch is a
  // BlockCorrupt warning; a type of other characters than letters raises
  // BlockInvalidId (error), and the walk stops after delivering that chunk.
  void Parse() override;
  // True when the 8 bytes at InitialPos are the signature. The stream
  // position is restored; a stream too short for a signature is no PNG file.
  bool IdentifyStream() override;
  virtual bool DataIsBigEndian();

  // From the current position (a chunk's type): whether the CRC stored after
  // the type and length data bytes is the CRC-32 of those bytes. The
  // position is restored. The caller has checked that they lie in the stream.
  [[nodiscard]] bool CheckCrc(int64_t length);

  int64_t OldPosition = 0;  // absolute position of the current chunk's data

private:
  // Reads the next chunk's length and type into Header, checks them and its
  // CRC, and leaves the stream at its data; false when the walk must stop.
  [[nodiscard]] bool ReadChunkHeader(TBlockHeader &Header);
  // Hands the chunk to both callbacks; false when the client interrupted.
  [[nodiscard]] bool Deliver(TBlockHeader &Header);
};

}  // namespace qiv::readpng
