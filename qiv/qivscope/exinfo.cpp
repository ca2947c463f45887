#include "qiv/qivscope/exinfo.h"

namespace qiv {

TResourceCounts ResourceCounts;

std::string_view CutAtCharacter(std::string_view s, std::size_t max)
{
  if (s.size() <= max)
    return s;
  std::size_t end = max;
  // Back over the continuation bytes of the sequence that the cut would split.
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
    --end;
  return s.substr(0, end);
}

}  // namespace qiv
