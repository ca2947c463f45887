// Chunk types of PNG files.
#pragma once

#include <string>
#include <string_view>

namespace qiv::pngutils {

// The chunk type id cut to 4 characters; code is 0 when id has exactly 4
// characters, each an ASCII letter, and -1 otherwise.
std::string ChunkTypeToString(std::string_view id, int &code);

}  // namespace qiv::pngutils
