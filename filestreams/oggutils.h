// Constants of the Ogg bitstream shared by the page reader and the Ogg driver.
#pragma once

#include <cstdint>

namespace qiv {

// The largest possible page: a 27-byte header, 255 lacing values and 255
// segments of 255 bytes.
constexpr int64_t MAX_PAGE_SIZE = 65307;

// Header type flags of a page.
constexpr uint8_t OGG_FLAG_CONTINUED = 1;  // the page continues a packet
constexpr uint8_t OGG_FLAG_BOS = 2;        // first page of a logical stream
constexpr uint8_t OGG_FLAG_EOS = 4;        // last page of a logical stream

}  // namespace qiv
