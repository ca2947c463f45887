// PC Paintbrush bitmaps: the 128-byte header, read directly from the file.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "filelib/filebase.h"
#include "filelib/files/driverskel.h"

namespace qiv {

constexpr std::uint8_t PCX_MAGIC = 10;

// The header at offset 0 (128 bytes).
struct TPCXHeader {
  std::uint8_t Magic = 0;
  std::uint8_t Version = 0;
  std::uint8_t Encoding = 0;
  std::uint8_t BitsPixel = 0;
  std::uint16_t Xmin = 0;
  std::uint16_t YMin = 0;
  std::uint16_t XMax = 0;
  std::uint16_t YMax = 0;
  std::uint16_t Hdpi = 0;
  std::uint16_t Vdpi = 0;
  std::array<std::uint8_t, 48> Colormap{};
  std::uint8_t Reserved = 0;
  std::uint8_t NrOfPlanes = 0;
  std::uint16_t BytesLine = 0;
  std::uint16_t PaletteInfo = 0;
  std::uint16_t Reserved1 = 0;
  std::uint16_t Reserved2 = 0;
};
constexpr int PCX_HEADER_SIZE = 128;

int pcx_init();
int pcx_done();
tdhandle pcx_open(const std::string &fname, int fmode);
int pcx_close(tdhandle fdh);
int pcx_getinfo(tdhandle fdh, tfileinfo &info);
int pcx_getmetadata(tdhandle fdh, tmetadata &metadata);
int pcx_readinfo(tdhandle fdh, bool idonly);

// Whether a file starting with these bytes may be of this format.
bool pcx_signature(const tfilehead &head);

}  // namespace qiv
