// Signature of the Microsoft debug information: an 8-byte tailer at the end
// of the file that starts with the two letters "NB".
#pragma once

#include <cstdint>
#include <string_view>

namespace qiv::msdebug {

constexpr std::string_view TAILER_SIGNATURE = "NB";
constexpr std::int64_t TAILER_SIZE = 8;

}  // namespace qiv::msdebug
