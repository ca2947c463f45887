// Flash movie (SWF) reader: identifies uncompressed ("FWS") and
// zlib-compressed ("CWS") movies, takes the movie's size from the frame
// rectangle, and walks the tags of an uncompressed movie, one block per tag.
//
// Blocks: idstr empty, idint the tag type, datasize the tag length. Every tag
// gets ProcessStartBlock and then ProcessEndBlock, each with its data region
// open and the stream at the start of the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "filestreams/blockreader.h"

namespace qiv {

namespace readswf {

inline constexpr std::string_view MAGIC_FLASH = "FWS";
inline constexpr std::string_view MAGIC_FLASHC = "CWS";

// Nbits of the frame rectangle: the first byte of the header text shifted
// right by 3 (0 for an empty text).
int BitLength(std::string_view header);
// Whether bit number `bit` of `value` is set, bit 0 being the least significant.
bool IsBitSet(uint8_t value, int bit);
// value with bit number `bit` (0 the least significant, below 32) set.
uint32_t BitOn(uint32_t value, int bit);
// Whether bit number `bit` of s is set, bits numbered from 0 at the most
// significant bit of the first byte; bits past the end of s are clear.
bool BitInString(std::string_view s, uint64_t bit);
// Xmax (MovieWidth) or Ymax (MovieHeight) of the frame rectangle that starts
// the header text, an unsigned Nbits-bit number of twips, in whole pixels.
int32_t MovieWidth(std::string_view header);
int32_t MovieHeight(std::string_view header);

}  // namespace readswf

class TSWFReader : public TBlockReader {
public:
  TSWFReader(TStream *aStream, bool checksig);

  // Walks the tags of an uncompressed movie; a compressed one raises
  // Unsupported (fatal). A long tag length of 2^31 or more raises
  // BlockInvalidSize (fatal); a tag past the end of the stream, or a header
  // the stream cuts short, BlockInvalidFile (fatal).
  void Parse() override;
  // Checks the signature at InitialPos and sets Width, Height and Compressed.
  // "FWS" needs the stream to hold the declared length (more raises
  // BlockExtraData as a warning); "CWS" needs a version above 4 and a zlib
  // stream that inflates to the frame rectangle. Only the few header bytes
  // are inflated, whatever length the header declares. The stream position
  // is restored.
  bool IdentifyStream() override;
  virtual bool DataIsBigEndian();

  int32_t Width = 0;          // pixels, set by IdentifyStream
  int32_t Height = 0;
  bool Compressed = false;    // "CWS"
  int64_t OldPosition = 0;    // caller's position in IdentifyStream, tag data start in Parse

private:
  // The rest of IdentifyStream once the signature fits, with the stream after
  // the 8-byte movie header: takes the frame rectangle from the first bytes
  // after it (at most the 17 a rectangle can take), inflated for "CWS".
  [[nodiscard]] bool IdentifyMovie(bool compressed, uint32_t length);
  // Inflates the zlib stream at the current position until `want` bytes are
  // out; false when it fails or ends before them without a proper end.
  [[nodiscard]] bool InflateFrameHeader(std::size_t want, std::string &text);
  // Moves past the movie header to the first tag.
  [[nodiscard]] bool SkipMovieHeader();
  // Reads one tag header; false (after raising the error) when it cannot be
  // right.
  [[nodiscard]] bool ReadTagHeader(TBlockHeader &Header);
  // ProcessStart, the callback, ProcessEnd; the callback's answer.
  uint16_t Deliver(TBlockHeader &Header, bool end);
};

}  // namespace qiv
