// Signature of the Borland debug information that a linker appends right
// after a program's image.
#pragma once

#include <cstdint>

namespace qiv::bdebug {

// The bytes FB 52 read as a little-endian word.
constexpr std::uint16_t MAGIC_SIGNATURE = 21243;

}  // namespace qiv::bdebug
