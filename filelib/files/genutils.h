// Routines shared by the generic container drivers (RIFF, IFF, OLE2, ASF,
// EBML): the texts they take from a file, and the class block chosen by the
// format identifier.
//
// Every text comes from a chunk, an object or an element whose size the file
// states. Whatever that size says, a text is read only from the bytes the
// block really holds and never more than MAX_TEXT_BYTES of them, and the UTF-8
// it becomes is cut to MAX_TEXT_BYTES at a character boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "filelib/filebase.h"
#include "filestreams/blockreader.h"

namespace qiv::genutils {

// The most bytes one text of a file may hold, before and after conversion.
constexpr std::size_t MAX_TEXT_BYTES = 65536;

// text cut to at most max bytes without splitting a UTF-8 sequence.
std::string CutUTF8(std::string text, std::size_t max = MAX_TEXT_BYTES);

// Reads up to count bytes of the current block from its current position:
// no more than the block holds from there, and no more than MAX_TEXT_BYTES.
// Nothing is read for a count of 0 or less. The position moves past what was
// read.
std::string ReadBlockBytes(TBlockReader &reader, int64_t count);

// bytes without their trailing zero bytes.
std::string_view StripTrailingZeros(std::string_view bytes);

// Whether CharsetToUTF8 can decode the named character set.
bool CanConvertCharset(std::string_view charset);

// UTF-8 of 8-bit text in the named character set (zero bytes dropped), cut to
// MAX_TEXT_BYTES; empty when the set is unknown.
std::string CharsetToUTF8(std::string_view bytes, std::string_view charset);

// UTF-8 of UTF-16LE text up to its first zero unit: surrogate pairs are joined,
// a lone surrogate becomes U+FFFD, an odd last byte is dropped. Cut to
// MAX_TEXT_BYTES.
std::string UTF16LEToUTF8(std::string_view bytes);

// Technical values a driver collected; 0 where the file gave none.
struct TCollectedValues {
  int32_t x = 0;
  int32_t y = 0;
  int32_t bpp = 0;
  double xdpi = 0.0;
  double ydpi = 0.0;
  int32_t freq = 0;
  int32_t channels = 0;
};

// A reset video block holding the values that are not 0 (the densities only
// when both are greater than 0).
tvideoclass VideoBlock(const TCollectedValues &values);

// The class block of the major category of ffid: audio, image or video (its
// image and audio parts); no block for any other category. The block is
// reset first and takes only the values that are not 0; the densities only
// when both are greater than 0.
void SetClassBlockByCategory(tdhandle fdh, std::string_view ffid, const TCollectedValues &values);

// The type of the file's first group (the four bytes after its identifier
// and size), which the signature test has checked: what names a file whose
// first group is too damaged to be delivered.
std::string FirstGroupType(TBlockReader &reader);

}  // namespace qiv::genutils
