// CRC-32 of ISO 3309 / ITU-T V.42 (reflected, polynomial EDB88320), as used by
// PNG chunk checks and file checksums, and the unreflected CRC-32 of Ogg pages.
//
// The running value is the caller's: start from FFFFFFFF and invert the final
// value to get the usual checksum.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qiv {

// The 256-entry table of the reflected CRC-32. Valid once static
// initialisation is over (do not read it from another static initialiser).
extern const std::uint32_t *const crctable32;

// One step of the CRC over the byte b.
std::uint32_t UpdateCrc32(std::uint32_t InitCrc, std::uint8_t b);

// The same step folded over len bytes of data.
std::uint32_t UpdateCrc32(std::uint32_t InitCrc, const void *data, std::size_t len);

// The checksum of an Ogg page folded over len bytes: polynomial 04C11DB7, most
// significant bit first, no reflection. A page's checksum starts from 0, runs
// over the whole page with its checksum field taken as zeros and is stored as
// it ends, without inversion.
std::uint32_t UpdateOggCrc32(std::uint32_t InitCrc, const void *data, std::size_t len);

}  // namespace qiv
