// The shell's name space as the programs see it: item-ID lists that name
// files and folders.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qiv::platform {

// An item-ID list: one item ID per path segment below the root, each its
// 16-bit little-endian size (the two size bytes included) followed by the
// segment's name in UTF-16LE, and a 16-bit zero at the end. The root, which
// is also the desktop, is the empty list (the terminator alone).
using ItemIDList = std::vector<std::uint8_t>;

// What the desktop folder parses path into: the full item-ID list of an
// absolute path naming something that exists ("." and empty segments are
// dropped, ".." goes up). Nothing for a relative or missing path or a segment
// too long for one item ID. The path is never cut. path is a file name as
// WideFromFileName gives it, so a name that is not UTF-8 is found, and its
// item IDs carry its bytes.
std::optional<ItemIDList> DesktopParseDisplayName(std::u16string_view path);

}  // namespace qiv::platform
