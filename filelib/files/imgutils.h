// Routines shared by the image drivers: density units, texts taken from a
// file, and the choice among the language alternatives a file gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/objects.h"
#include "filelib/filebase.h"
#include "filelib/files/driverskel.h"
#include "filestreams/blockreader.h"

namespace qiv {

// Longest text value taken from an image file, in bytes: longer values are
// cut there, so that a length field cannot make a driver hold more.
constexpr std::size_t IMAGE_MAX_TEXT_LENGTH = 65536;

// Largest embedded XMP packet a driver reads; a larger one is ignored.
constexpr std::size_t IMAGE_MAX_XMP_LENGTH = 4 * 1024 * 1024;

// Parses an embedded XMP packet and fills the two records (expected empty)
// from it. False, with the records untouched, when the XML reader reports an
// error.
bool ReadXMPPacket(std::string_view packet, tmetadata &metadata, tfileinfo &fileinfo);

// Reads the first count bytes of the file fname through the untyped-file
// services, opening and closing it. False when the file cannot be opened or
// read, or holds fewer bytes.
[[nodiscard]] bool ReadFileHead(const std::string &fname, void *buf, std::size_t count);

// Dots per inch of a density given per metre: divided by 39.37 and rounded
// to a whole number, halves to even.
double DensityPerMetreToDPI(double perMetre);

// Dots per inch of a density given per centimetre.
double DensityPerCentimetreToDPI(double perCentimetre);

// text, in the character set named charset, as UTF-8; NUL bytes are dropped.
std::string ImageTextToUTF8(std::string_view text, std::string_view charset);

// Reads from the reader's position inside the current block up to the next
// NUL byte, which is consumed, or to the end of the block, keeping at most
// keep bytes of the text. terminated tells whether the NUL was found. The
// block bounds the bytes read.
std::string ReadBlockText(TBlockReader &reader, std::size_t keep, bool &terminated);

// Reads count bytes (no more than the block has left) from the reader's
// position; a failed read gives what the reader delivered (zeros).
std::string ReadBlockBytes(TBlockReader &reader, std::size_t count);

// Adds an item to collection unless it is full: the number of alternatives a
// file can give is bounded by the collection, never a run-time error.
void AddDCInfo(TDCInfoCollection &collection, std::string_view value, std::string_view lang);

// With replace, value is emptied first; then value becomes the first item's
// value when the collection has any. An empty collection leaves value as it was.
void CollectionToValue(const TDCInfoCollection &collection, std::string &value, bool replace);

// With replace, defvalue and every language slot are emptied first. Then the
// items in order: one without a language sets defvalue (a later one replaces
// an earlier one); one with a supported language fills the next of the seven
// slots as "xx=value"; other items are skipped.
void CollectionToLangValue(const TDCInfoCollection &collection, std::string &defvalue,
                           tlanguagearray &langarray, bool replace);

}  // namespace qiv
