#include "filestreams/strsrch.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "common/unicodedata.h"

namespace qiv {

void CreateTranslationTable(TTranslationTable &table, std::string_view charset, bool ignorecase)
{
  std::iota(table.begin(), table.end(), uint8_t{0});
  if (!ignorecase)
    return;
  for (int c = 'a'; c <= 'z'; ++c)
    table[c] = static_cast<uint8_t>(c - 'a' + 'A');
  if (charset != "ISO-8859-1")
    return;
  for (int c = 128; c < 256; ++c) {
    const ucs4char upper = ucs4_upcase(static_cast<ucs4char>(c));
    if (upper < 256)
      table[c] = static_cast<uint8_t>(upper);
  }
}

void TStringSearch::Prepare(std::string_view pattern, std::string_view charset, bool ignorecase)
{
  FPattern = pattern.data();
  FPatternLen = pattern.size() <= MaxPatternLen ? static_cast<uint32_t>(pattern.size()) : 0;
  CreateTranslationTable(FTranslate, charset, ignorecase);
  exact_ = !ignorecase;
  const std::size_t len = FPatternLen;
  FJumpTable.fill(static_cast<uint16_t>(len));
  FShift_1 = 1;
  if (len == 0)
    return;
  // From the last position down, so that the last occurrence of a byte sets
  // its jump (and the pattern's last byte gets 0); a byte still at len has
  // not been met yet.
  for (std::size_t j = len; j-- > 0;) {
    const uint8_t b = Translated(pattern[j]);
    if (FJumpTable[b] == len)
      FJumpTable[b] = static_cast<uint16_t>(len - 1 - j);
  }
  // The distance back to the previous occurrence of the last byte.
  const uint8_t last = Translated(pattern[len - 1]);
  std::size_t shift = len - 1;
  for (std::size_t j = len - 1; j-- > 0;) {
    if (Translated(pattern[j]) == last) {
      shift = len - 1 - j;
      break;
    }
  }
  FShift_1 = static_cast<int32_t>(std::max<std::size_t>(shift, 1));
}

bool TStringSearch::MatchesAt(std::string_view text, std::size_t last) const
{
  const std::size_t first = last + 1 - FPatternLen;
  for (std::size_t k = FPatternLen; k-- > 0;)
    if (Translated(text[first + k]) != Translated(FPattern[k]))
      return false;
  return true;
}

const char *TStringSearch::Search(std::string_view text) const
{
  const std::size_t len = FPatternLen;
  if (len == 0 || len > text.size())
    return nullptr;
  if (exact_)
    return static_cast<const char *>(::memmem(text.data(), text.size(), FPattern, len));
  // pos is the text position under the pattern's last byte; it never passes
  // the text's last byte.
  const std::size_t end = text.size() - 1;
  std::size_t pos = len - 1;
  for (;;) {
    while (const std::size_t jump = FJumpTable[Translated(text[pos])]) {
      if (jump > end - pos)
        return nullptr;
      pos += jump;
    }
    if (MatchesAt(text, pos))
      return text.data() + pos + 1 - len;
    const auto shift = static_cast<std::size_t>(FShift_1);
    if (shift > end - pos)
      return nullptr;
    pos += shift;
  }
}

}  // namespace qiv
