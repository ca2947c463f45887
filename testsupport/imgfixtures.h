// Builders of small image files for the image drivers' tests and fuzz seeds:
// BMP and PCX headers, PostScript with and without a DOS EPS header, and a
// JPEG photograph with JFIF, Exif, XMP and comment segments. PNG, JPEG and
// TIFF pieces come from the chunk readers' builders.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "testsupport/chunkfixtures.h"
#include "testsupport/imagefixtures.h"
#include "filestreams/jpgutils.h"

namespace qiv::imgfixtures {

using imagefixtures::BigEndian16;
using imagefixtures::BigEndian32;
using imagefixtures::TJpegPart;
using imagefixtures::TPngChunk;

inline std::string LittleEndian16(std::uint16_t v)
{
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

inline std::string LittleEndian32(std::uint32_t v)
{
  return LittleEndian16(static_cast<std::uint16_t>(v & 0xFFFF)) + LittleEndian16(static_cast<std::uint16_t>(v >> 16));
}

inline std::string FromBytes(const chunkfixtures::Bytes &b) { return std::string(b.begin(), b.end()); }

// ---- BMP ----

struct TBmpLayout {
  std::string magic = "BM";
  std::uint16_t reserved1 = 0;
  std::uint32_t structureSize = 40;
  std::int32_t width = 4;
  std::int32_t height = 2;
  std::uint16_t bitCount = 24;
  std::uint32_t compression = 0;
  std::int32_t xppm = 2835;  // 72 dpi
  std::int32_t yppm = 2835;
};

inline std::string BmpFile(const TBmpLayout &l)
{
  std::string f = l.magic + LittleEndian32(0) + LittleEndian16(l.reserved1) + LittleEndian16(0) + LittleEndian32(54);
  f += LittleEndian32(l.structureSize) + LittleEndian32(static_cast<std::uint32_t>(l.width)) +
       LittleEndian32(static_cast<std::uint32_t>(l.height)) + LittleEndian16(1) + LittleEndian16(l.bitCount) +
       LittleEndian32(l.compression) + LittleEndian32(0) + LittleEndian32(static_cast<std::uint32_t>(l.xppm)) +
       LittleEndian32(static_cast<std::uint32_t>(l.yppm)) + LittleEndian32(0) + LittleEndian32(0);
  return f + std::string(24, '\x7F');  // the pixels
}

// ---- PCX ----

struct TPcxLayout {
  std::uint8_t magic = 10;
  std::uint8_t version = 5;
  std::uint8_t encoding = 1;
  std::uint8_t bitsPixel = 8;
  std::uint16_t xmin = 0, ymin = 0, xmax = 639, ymax = 479;
  std::uint16_t hdpi = 300, vdpi = 150;
  std::uint8_t reserved = 0;
  std::uint8_t planes = 3;
};

inline std::string PcxFile(const TPcxLayout &l)
{
  std::string f{static_cast<char>(l.magic), static_cast<char>(l.version), static_cast<char>(l.encoding),
                static_cast<char>(l.bitsPixel)};
  for (std::uint16_t v : {l.xmin, l.ymin, l.xmax, l.ymax, l.hdpi, l.vdpi})
    f += LittleEndian16(v);
  f += std::string(48, '\0');
  f += static_cast<char>(l.reserved);
  f += static_cast<char>(l.planes);
  f += LittleEndian16(640) + LittleEndian16(1) + std::string(58, '\0');
  return f + "\xC1\x00";  // one run
}

// ---- PostScript ----

// The lines joined by newline, each followed by one.
inline std::string PsLines(const std::vector<std::string> &lines, std::string_view newline = "\n")
{
  std::string f;
  for (const std::string &l : lines)
    f += l + std::string(newline);
  return f;
}

// A DOS EPS file: the 30-byte binary header, padding, then the PostScript
// section at its offset. offset 0 takes the section's real place.
inline std::string DosEps(const std::string &postscript, std::uint32_t offset = 0, std::size_t padding = 2)
{
  const auto at = static_cast<std::uint32_t>(30 + padding);
  std::string f = "\xC5\xD0\xD3\xC6" + LittleEndian32(offset ? offset : at) +
                  LittleEndian32(static_cast<std::uint32_t>(postscript.size())) + std::string(16, '\0') +
                  LittleEndian16(0xFFFF);
  return f + std::string(padding, '\0') + postscript;
}

// ---- JPEG ----

// A frame header: precision, height, width and the components.
inline std::string Sof(std::uint8_t precision, std::uint16_t height, std::uint16_t width, std::uint8_t components)
{
  std::string s{static_cast<char>(precision)};
  s += BigEndian16(height) + BigEndian16(width) + static_cast<char>(components);
  for (std::uint8_t c = 1; c <= components; ++c)
    s += std::string{static_cast<char>(c), '\x11', '\x00'};
  return s;
}

// A JFIF header of the version, with the units and densities.
inline std::string Jfif(std::uint8_t major, std::uint8_t minor, std::uint8_t units, std::uint16_t x, std::uint16_t y)
{
  using namespace std::string_literals;
  return "JFIF\0"s + static_cast<char>(major) + static_cast<char>(minor) + static_cast<char>(units) +
         BigEndian16(x) + BigEndian16(y) + "\0\0"s;
}

// An Exif APP1 block holding the TIFF bytes.
inline std::string Exif(const chunkfixtures::Bytes &tiff)
{
  using namespace std::string_literals;
  return "Exif\0\0"s + FromBytes(tiff);
}

// An XMP APP1 block holding the packet.
inline std::string XmpSegment(std::string_view packet)
{
  using namespace std::string_literals;
  return "http://ns.adobe.com/xap/1.0/\0"s + std::string(packet);
}

// The segments of a baseline 640 x 480 photograph, with `extra` between the
// application segments and the tables, and the image data of the sample.
inline std::vector<TJpegPart> Photo(const std::vector<TJpegPart> &extra, std::uint16_t width = 640,
                                    std::uint16_t height = 480, std::uint8_t sof = JPEG_ID_SOF0)
{
  std::vector<TJpegPart> sample = imagefixtures::SampleJpegParts();
  std::vector<TJpegPart> parts{sample[0]};
  parts.insert(parts.end(), extra.begin(), extra.end());
  for (std::size_t i = 3; i < sample.size(); ++i)
    parts.push_back(sample[i].marker == JPEG_ID_SOF0 ? TJpegPart{sof, Sof(8, height, width, 3)} : sample[i]);
  return parts;
}

// A photograph whose XMP packet, as another program wrote it, holds the
// title as given, unescaped (a vertical tab stays one), and a creator.
inline std::string PhotoTitled(const std::string &title)
{
  const std::string packet =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
      "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
      title +
      "</rdf:li></rdf:Alt></dc:title><dc:creator><rdf:Seq><rdf:li>Ann</rdf:li></rdf:Seq></dc:creator>"
      "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
  return imagefixtures::JpegFile(Photo({{JPEG_ID_APP0, Jfif(1, 1, 0, 1, 1)}, {JPEG_ID_APP1, XmpSegment(packet)}}));
}

}  // namespace qiv::imgfixtures
