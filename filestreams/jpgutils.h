// JPEG marker codes (the byte after 0xFF), shared by the segment reader and the
// segment writer.
#pragma once

#include <cstdint>

namespace qiv {

constexpr uint8_t JPEG_ID_TEM = 0x01;
// The SOFn constants run through 0xC0 to 0xCF. SOF4 shares 0xC4 with DHT, and there is no SOF8 or
// SOF12 constant, because those codes are JPG and DAC here.
constexpr uint8_t JPEG_ID_SOF0 = 0xC0;
constexpr uint8_t JPEG_ID_SOF1 = 0xC1;
constexpr uint8_t JPEG_ID_SOF2 = 0xC2;
constexpr uint8_t JPEG_ID_SOF3 = 0xC3;
constexpr uint8_t JPEG_ID_DHT = 0xC4;
constexpr uint8_t JPEG_ID_SOF4 = 0xC4;  // historically the same value as DHT
constexpr uint8_t JPEG_ID_SOF5 = 0xC5;
constexpr uint8_t JPEG_ID_SOF6 = 0xC6;
constexpr uint8_t JPEG_ID_SOF7 = 0xC7;
constexpr uint8_t JPEG_ID_JPG = 0xC8;
constexpr uint8_t JPEG_ID_SOF9 = 0xC9;
constexpr uint8_t JPEG_ID_SOF10 = 0xCA;
constexpr uint8_t JPEG_ID_SOF11 = 0xCB;
constexpr uint8_t JPEG_ID_DAC = 0xCC;
constexpr uint8_t JPEG_ID_SOF13 = 0xCD;
constexpr uint8_t JPEG_ID_SOF14 = 0xCE;
constexpr uint8_t JPEG_ID_SOF15 = 0xCF;
// RST0 to rst7 are the eight restart markers 0xD0 to 0xD7. With SOI and EOI right after them, they
// form the run 0xD0 to 0xD9 that JPEGMarkerHasNoLength tests as one range.
constexpr uint8_t JPEG_ID_RST0 = 0xD0;
constexpr uint8_t JPEG_ID_rst1 = 0xD1;
constexpr uint8_t JPEG_ID_rst2 = 0xD2;
constexpr uint8_t JPEG_ID_rst3 = 0xD3;
constexpr uint8_t JPEG_ID_rst4 = 0xD4;
constexpr uint8_t JPEG_ID_rst5 = 0xD5;
constexpr uint8_t JPEG_ID_rst6 = 0xD6;
constexpr uint8_t JPEG_ID_rst7 = 0xD7;
constexpr uint8_t JPEG_ID_SOI = 0xD8;
constexpr uint8_t JPEG_ID_EOI = 0xD9;
constexpr uint8_t JPEG_ID_SOS = 0xDA;
constexpr uint8_t JPEG_ID_DQT = 0xDB;
constexpr uint8_t JPEG_ID_DNL = 0xDC;
constexpr uint8_t JPEG_ID_DRI = 0xDD;
constexpr uint8_t JPEG_ID_DHP = 0xDE;
constexpr uint8_t JPEG_ID_EXP = 0xDF;
// APP0 to APP15 take the sixteen application codes 0xE0 to 0xEF without gaps.
constexpr uint8_t JPEG_ID_APP0 = 0xE0;
constexpr uint8_t JPEG_ID_APP1 = 0xE1;
constexpr uint8_t JPEG_ID_APP2 = 0xE2;
constexpr uint8_t JPEG_ID_APP3 = 0xE3;
constexpr uint8_t JPEG_ID_APP4 = 0xE4;
constexpr uint8_t JPEG_ID_APP5 = 0xE5;
constexpr uint8_t JPEG_ID_APP6 = 0xE6;
constexpr uint8_t JPEG_ID_APP7 = 0xE7;
constexpr uint8_t JPEG_ID_APP8 = 0xE8;
constexpr uint8_t JPEG_ID_APP9 = 0xE9;
constexpr uint8_t JPEG_ID_APP10 = 0xEA;
constexpr uint8_t JPEG_ID_APP11 = 0xEB;
constexpr uint8_t JPEG_ID_APP12 = 0xEC;
constexpr uint8_t JPEG_ID_APP13 = 0xED;
constexpr uint8_t JPEG_ID_APP14 = 0xEE;
constexpr uint8_t JPEG_ID_APP15 = 0xEF;
// JPG0 and JPG13 bound the extension range 0xF0 to 0xFD; between them, only SOF55 (0xF7) and LSE
// (0xF8) have constants of their own.
constexpr uint8_t JPEG_ID_JPG0 = 0xF0;
constexpr uint8_t JPEG_ID_SOF55 = 0xF7;
constexpr uint8_t JPEG_ID_LSE = 0xF8;
constexpr uint8_t JPEG_ID_JPG13 = 0xFD;
constexpr uint8_t JPEG_ID_COM = 0xFE;
// Pseudo-marker of entropy-coded image data: written and delivered without a
// marker or a length.
constexpr uint8_t JPEG_ID_DATA = 0xFF;

// Markers that stand alone, without a length field.
constexpr bool JPEGMarkerHasNoLength(uint8_t marker)
{
  // Example: 0xD3 and 0xD8 give true, while 0xDA (SOS) and 0xE1 give false, so those count as
  // markers followed by a length field.
  return marker == JPEG_ID_TEM || (marker >= JPEG_ID_RST0 && marker <= JPEG_ID_EOI) ||
         marker == JPEG_ID_DATA;
}

}  // namespace qiv
