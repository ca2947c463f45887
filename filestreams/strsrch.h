// Byte-string search (Boyer-Moore-Horspool) through a character translation
// table, optionally case-insensitive. Used to find the first Ogg page and the
// marker of a PAD file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/objects.h"

namespace qiv {

// Entry i is the byte that i is compared as.
using TTranslationTable = std::array<uint8_t, 256>;

// The identity mapping; with ignorecase "a" to "z" map to "A" to "Z", and for
// the charset "ISO-8859-1" bytes 128 to 255 map to their simple upper case
// where that is also a byte (so 0xFF and 0xB5, whose upper case lies beyond
// Latin-1, stay as they are).
void CreateTranslationTable(TTranslationTable &table, std::string_view charset, bool ignorecase);

class TStringSearch : public TObject {
public:
  // The longest pattern that is prepared.
  static constexpr std::size_t MaxPatternLen = 256;

  // Stores the pattern (not copied: the caller keeps it alive while searching)
  // and builds the tables. A pattern longer than MaxPatternLen, like an empty
  // one, is not prepared: Search then finds nothing.
  void Prepare(std::string_view pattern, std::string_view charset, bool ignorecase);
  // The address of the first byte of the first match in text, or nullptr.
  // Only the bytes of text are read.
  [[nodiscard]] const char *Search(std::string_view text) const;

  TTranslationTable FTranslate{};
  // For each translated byte, how far the text may advance when that byte is
  // under the pattern's last position (0 for the pattern's last byte). Wide
  // enough to hold the jump of MaxPatternLen.
  std::array<uint16_t, 256> FJumpTable{};
  // The advance after a candidate position that did not match; at least 1.
  int32_t FShift_1 = 1;
  const char *FPattern = nullptr;
  uint32_t FPatternLen = 0;

private:
  // No byte is translated (a case-sensitive search): the C library's
  // substring search gives the same first match, faster.
  bool exact_ = true;
  uint8_t Translated(char c) const { return FTranslate[static_cast<uint8_t>(c)]; }
  // Whether the pattern ends at text[last], compared backwards.
  bool MatchesAt(std::string_view text, std::size_t last) const;
};

}  // namespace qiv
