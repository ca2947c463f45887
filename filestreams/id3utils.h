// Constants and routines shared by the ID3v2 tag reader, the ID3v2 tag writer
// and the ID3 driver: header, extended-header and frame flag masks, text
// encodings, frame-identifier validation, synchsafe integers and the ID3v1
// genre names.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qiv {

// The highest major version read.
constexpr uint8_t ID3V2_HEADER_MAJOR_VERSION = 4;

// Tag header flags.
constexpr uint8_t ID3V2_HEADER_UNSYNC_MASK = 0x80;
constexpr uint8_t ID3V2_HEADER_EXTENDED_MASK = 0x40;
constexpr uint8_t ID3V2_HEADER_EXPERIMENTAL_MASK = 0x20;
constexpr uint8_t ID3V2_HEADER_FOOTER_MASK = 0x10;
constexpr uint8_t ID3V2_2_HEADER_COMPRESSION_MASK = 0x40;  // version 2.2 only

// Extended header flags.
constexpr uint8_t ID3V2_EXTHEADER_UPDATE_MASK = 0x40;
constexpr uint8_t ID3V2_EXTHEADER_CRC_MASK = 0x20;
constexpr uint8_t ID3V2_EXTHEADER_RESTRICTIONS = 0x10;

// Frame status flags (first flag byte).
constexpr uint8_t ID3V2_FRAME_TAG_DISCARD_MASK = 0x40;
constexpr uint8_t ID3V2_FRAME_FILE_DISCARD_MASK = 0x20;
constexpr uint8_t ID3V2_FRAME_FILE_READONLY_MASK = 0x10;

// Frame format flags (second flag byte).
constexpr uint8_t ID3V2_FRAME_GROUP = 0x40;
constexpr uint8_t ID3V2_FRAME_COMPRESSION = 0x08;
constexpr uint8_t ID3V2_FRAME_ENCRYPTION = 0x04;
constexpr uint8_t ID3V2_FRAME_UNSYNCHRONIZED = 0x02;
constexpr uint8_t ID3V2_FRAME_DATA_LENGTH = 0x01;

// Text encodings of text frames.
constexpr uint8_t ID3V2_ENCODING_ISO_8859_1 = 0;
constexpr uint8_t ID3V2_ENCODING_UTF16 = 1;
constexpr uint8_t ID3V2_ENCODING_UTF16BE = 2;
constexpr uint8_t ID3V2_ENCODING_UTF8 = 3;

// The largest value a synchsafe integer holds.
constexpr uint32_t ID3V2_MAX_DATA_LENGTH = 268435455;
constexpr uint32_t MAXVAL = 268435455;
// Bits used in each byte of a synchsafe integer.
constexpr int BITSUSED = 7;

// Highest index of Genre2String.
constexpr int MAX_ID3V1_GENRES = 147;

// The ID3v1 genre names with their common extensions, indexed by genre number.
extern const std::array<std::string_view, MAX_ID3V1_GENRES + 1> Genre2String;

// text := id; code := 0 when id has exactly 3 characters (version 2) or exactly
// 4 (any other version), each "0" to "9" or "A" to "Z"; otherwise -1.
void FrameIDToString(std::string_view id, uint8_t version, int &code, std::string &text);

// The synchsafe value of four bytes: the low 7 bits of each, most significant
// first. It is below 2^28 by construction.
uint32_t readunsigned28(const std::array<uint8_t, 4> &bytes);

// value, clamped to MAXVAL, as four bytes of 7 bits, most significant first.
void writeunsigned28(uint32_t value, std::array<uint8_t, 4> &bytes);

}  // namespace qiv
