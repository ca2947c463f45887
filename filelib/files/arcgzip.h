// gzip archives: the member header at the start of the file, whose comment
// becomes the title.
#pragma once

#include <cstdint>
#include <string>

#include "filelib/filebase.h"
#include "filelib/files/driverskel.h"

namespace qiv {

namespace arcgzip {

// 1F 8B read as a big-endian number.
constexpr std::uint16_t MAGIC_SIGNATURE = 8075;

// Header flags.
constexpr std::uint8_t FLG_ASCII_FLAG = 1;
constexpr std::uint8_t FLG_CONTINUATION = 2;
constexpr std::uint8_t FLG_EXTRA_FIELD = 4;
constexpr std::uint8_t FLG_ORIG_NAME = 8;
constexpr std::uint8_t FLG_COMMENT = 16;
constexpr std::uint8_t FLG_ENCRYPTED = 32;
constexpr std::uint8_t FLG_RESERVED = 192;

// Compression methods.
constexpr std::uint8_t CM_STORED = 0;
constexpr std::uint8_t CM_COMPRESSED = 1;
constexpr std::uint8_t CM_PACKED = 2;
constexpr std::uint8_t CM_LZHED = 3;
constexpr std::uint8_t CM_DEFLATE = 8;

// The fixed 10 bytes that start a member.
struct TGzipHeader {
  std::uint16_t magic = 0;
  std::uint8_t compression = 0;
  std::uint8_t flags = 0;
  std::uint32_t mtime = 0;
  std::uint8_t extra_flags = 0;
  std::uint8_t os = 0;
};
constexpr int GZIP_HEADER_SIZE = 10;

}  // namespace arcgzip

int gzip_init();
int gzip_done();
tdhandle gzip_open(const std::string &fname, int fmode);
int gzip_close(tdhandle fdh);
int gzip_getinfo(tdhandle fdh, tfileinfo &info);
int gzip_getmetadata(tdhandle fdh, tmetadata &metadata);
// A file is gzip when it starts with the magic and a known compression
// method. A full read also takes the comment, up to DRIVER_MAX_TEXT bytes of
// it, as the title; optional fields that the file cuts short leave the file
// gzip, without a title.
int gzip_readinfo(tdhandle fdh, bool idonly);

// Whether a file starting with these bytes may be of this format.
bool gzip_signature(const tfilehead &head);

}  // namespace qiv
