/*
 * Checks that a PNG chunk type is exactly four ASCII letters, and returns its first four
 * characters either way.
 */
#include "filestreams/pngutils.h"

#include <algorithm>

namespace qiv::pngutils {

namespace {

bool IsAsciiLetter(char c)
{
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::string ChunkTypeToString(std::string_view id, int &code)
{
  code = id.size() == 4 && std::all_of(id.begin(), id.end(), IsAsciiLetter) ? 0 : -1;
  return std::string(id.substr(0, 4));
}

}  // namespace qiv::pngutils
