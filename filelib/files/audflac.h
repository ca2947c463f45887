// The FLAC driver, second member of the audio family: reads a native FLAC
// file's metadata blocks, STREAMINFO into the audio class block and
// VORBIS_COMMENT into the metadata record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/objects.h"
#include "filelib/filebase.h"
#include "filelib/files/driverskel.h"

namespace qiv {

namespace audflac {

constexpr std::string_view MAGIC_FLAC = "fLaC";

// Metadata block types.
constexpr uint8_t FLAC_HEADER_TYPE_STREAMINFO = 0;
constexpr uint8_t FLAC_HEADER_TYPE_PADDING = 1;
constexpr uint8_t FLAC_HEADER_TYPE_APPLICATION = 2;
constexpr uint8_t FLAC_HEADER_TYPE_SEEKTABLE = 3;
constexpr uint8_t FLAC_HEADER_TYPE_VORBIS_COMMENT = 4;
constexpr uint8_t FLAC_HEADER_TYPE_CUESHEET = 5;
constexpr uint8_t FLAC_HEADER_TYPE_PICTURE = 6;

// count bytes (at most 4) of the stream as a big-endian number.
uint32_t Unpack_Uint32(TStream &stream, int count);

}  // namespace audflac

int flac_init();
int flac_done();
tdhandle flac_open(const std::string &fname, int fmode);
int flac_close(tdhandle fdh);
int flac_getinfo(tdhandle fdh, tfileinfo &info);
int flac_getmetadata(tdhandle fdh, tmetadata &metadata);
// A file that starts with "fLaC"; the full read walks the metadata blocks up
// to the last one and marks the description " (MALFORMED)" when a block
// header or a block does not fit in the file, or a comment block does not
// hold the comments it announces.
int flac_readinfo(tdhandle fdh, bool idonly);

// Whether a file starting with these bytes may be of this format.
bool flac_signature(const tfilehead &head);

}  // namespace qiv
