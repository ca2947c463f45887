// Builders of small PNG and JPEG files for the readers' tests and fuzz seeds,
// a client that records what a reader delivers, and files made by ImageMagick.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/crc.h"
#include "common/objects.h"
#include "filestreams/blockreader.h"
#include "filestreams/jpgutils.h"

namespace qiv::imagefixtures {

inline std::string BigEndian16(uint16_t v)
{
  return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
}

inline std::string BigEndian32(uint32_t v)
{
  return BigEndian16(static_cast<uint16_t>(v >> 16)) + BigEndian16(static_cast<uint16_t>(v & 0xFFFF));
}

// A memory stream holding bytes, positioned at 0.
inline std::unique_ptr<TMemoryStream> MakeStream(std::string_view bytes)
{
  auto s = std::make_unique<TMemoryStream>(0, 0);
  s->Write(bytes.data(), bytes.size());
  s->Seek(0);
  return s;
}

// ---- PNG ----

inline constexpr std::string_view PNG_SIGNATURE("\x89PNG\r\n\x1A\n", 8);

struct TPngChunk {
  std::string type;
  std::string data;
};

inline uint32_t Crc32(std::string_view bytes)
{
  return ~UpdateCrc32(0xFFFFFFFF, bytes.data(), bytes.size());
}

// Length, type, data and the CRC of type and data.
inline std::string PngChunkBytes(const TPngChunk &c)
{
  return BigEndian32(static_cast<uint32_t>(c.data.size())) + c.type + c.data + BigEndian32(Crc32(c.type + c.data));
}

inline std::string PngFile(const std::vector<TPngChunk> &chunks)
{
  std::string file(PNG_SIGNATURE);
  for (const TPngChunk &c : chunks)
    file += PngChunkBytes(c);
  return file;
}

// A zlib stream of stored (uncompressed) deflate blocks with its Adler-32:
// valid compressed data without a compressor.
inline std::string ZlibStored(std::string_view data)
{
  uint32_t a = 1, b = 0;
  for (unsigned char c : data) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  std::string z("\x78\x01", 2);
  do {
    const std::size_t n = std::min<std::size_t>(data.size(), 65535);
    z += data.size() == n ? '\x01' : '\x00';
    // LEN and NLEN, little-endian.
    for (std::size_t v : {n, ~n & 0xFFFF}) {
      z += static_cast<char>(v & 0xFF);
      z += static_cast<char>(v >> 8);
    }
    z += data.substr(0, n);
    data.remove_prefix(n);
  } while (!data.empty());
  return z + BigEndian32(b << 16 | a);
}

// A 2 x 2 grey image of 8 bits with Latin-1, international and compressed
// texts: IHDR, tEXt, iTXt, zTXt, IDAT, IEND.
inline std::vector<TPngChunk> SamplePngChunks()
{
  using namespace std::string_literals;
  return {
      {"IHDR", BigEndian32(2) + BigEndian32(2) + "\x08\x00\x00\x00\x00"s},
      {"tEXt", "Title\0Caf\xE9 au lait"s},
      {"iTXt", "Description\0\0\0de\0Beschreibung\0Ein Bild \xC3\xBC" "ber nichts"s},
      {"zTXt", "Comment\0\0"s + ZlibStored("compressed comment")},
      {"IDAT", ZlibStored("\x00\x10\x20\x00\x30\x40"s)},
      {"IEND", ""},
  };
}

// ---- JPEG ----

// One marker segment, a stand-alone marker, or (JPEG_ID_DATA) image data
// written as it is.
struct TJpegPart {
  uint8_t marker;
  std::string data;
};

inline std::string JpegPartBytes(const TJpegPart &p)
{
  if (p.marker == JPEG_ID_DATA)
    return p.data;
  std::string bytes{'\xFF', static_cast<char>(p.marker)};
  if (!JPEGMarkerHasNoLength(p.marker))
    bytes += BigEndian16(static_cast<uint16_t>(p.data.size() + 2)) + p.data;
  return bytes;
}

inline std::string JpegFile(const std::vector<TJpegPart> &parts)
{
  std::string file;
  for (const TJpegPart &p : parts)
    file += JpegPartBytes(p);
  return file;
}

// A 2 x 2 grey baseline image with a JFIF header and an Exif block holding
// an image description: SOI, APP0, APP1, DQT, SOF0, DHT, SOS, the image data
// (with a stuffed FF and a restart marker), EOI.
inline std::vector<TJpegPart> SampleJpegParts()
{
  using namespace std::string_literals;
  const std::string jfif = "JFIF\0\x01\x01\x01\x00\x48\x00\x48\x00\x00"s;
  // A big-endian TIFF header, one directory with ImageDescription "Hello".
  const std::string exif = "Exif\0\0"s + "MM\0\x2A"s + BigEndian32(8) + BigEndian16(1) + BigEndian16(0x010E) +
                           BigEndian16(2) + BigEndian32(6) + BigEndian32(26) + BigEndian32(0) + "Hello\0"s;
  const std::string dqt = "\x00"s + std::string(64, '\x01');
  const std::string sof0 = "\x08\x00\x02\x00\x02\x01\x01\x11\x00"s;
  const std::string dht = "\x00\x01"s + std::string(15, '\0') + "\x00"s;
  const std::string sos = "\x01\x01\x00\x00\x3F\x00"s;
  return {
      {JPEG_ID_SOI, ""},  {JPEG_ID_APP0, jfif}, {JPEG_ID_APP1, exif},
      {JPEG_ID_DQT, dqt}, {JPEG_ID_SOF0, sof0}, {JPEG_ID_DHT, dht},
      {JPEG_ID_SOS, sos}, {JPEG_ID_DATA, "\x12\x34\xFF\x00\x56\xFF\xD0\x78"s},
      {JPEG_ID_EOI, ""},
  };
}

// ---- A recording client ----

struct TDelivered {
  std::string idstr;
  uint32_t idint = 0;
  int64_t datasize = 0;
  std::string data;  // what the client read of the region

  bool operator==(const TDelivered &) const = default;
  friend void PrintTo(const TDelivered &d, std::ostream *os)
  {
    *os << "{\"" << d.idstr << "\" " << d.idint << " " << d.datasize << " (" << d.data.size() << " bytes read)}";
  }
};

// Records each block that reaches ProcessStartBlock, with its data read
// whole, and checks that ProcessEndBlock gets the same block with the region
// open at its start. Answers FILTER_INTERRUPT at block interruptAt.
template <class TReader>
class TRecorder : public TReader {
public:
  TRecorder(TStream *s, bool checksig) : TReader(s, checksig) {}

  uint16_t ProcessStartBlock(TBlockHeader &h) override
  {
    TDelivered d{h.idstr.str(), h.idint, h.datasize, {}};
    consistent = consistent && this->InProcess && this->StreamGetPos() == 0 &&
                 this->BlockRemaining() == h.datasize;
    if (readData) {
      d.data.resize(static_cast<std::size_t>(h.datasize));
      this->StreamRead(d.data.data(), d.data.size());
    } else if (h.datasize > 0) {
      this->StreamReadByte();  // leaves the stream inside the block
    }
    blocks.push_back(d);
    return blocks.size() == interruptAt ? FILTER_INTERRUPT : FILTER_ACCEPT;
  }
  uint16_t ProcessEndBlock(TBlockHeader &h) override
  {
    ++ends;
    consistent = consistent && !blocks.empty() && blocks.back().idint == h.idint &&
                 blocks.back().datasize == h.datasize && this->InProcess && this->StreamGetPos() == 0;
    if (h.datasize > 0)
      this->StreamReadByte();
    return FILTER_ACCEPT;
  }
  bool handleError(const TErrorInfo &info) override
  {
    errors.push_back(info);
    return goOnAfterErrors;
  }

  std::vector<TDelivered> blocks;
  std::vector<TErrorInfo> errors;
  std::size_t ends = 0;
  bool consistent = true;
  bool readData = true;
  bool goOnAfterErrors = true;
  std::size_t interruptAt = 0;  // 1-based; 0: never
};

// Runs ImageMagick's convert with the arguments (shell words) and reads the
// file it made under name; empty when convert is missing or fails.
inline std::string Convert(const std::string &args, const std::string &name)
{
  char templ[] = "/tmp/qivconvertXXXXXX";
  if (::mkdtemp(templ) == nullptr)
    return {};
  const std::string dir = templ;
  const std::string path = dir + "/" + name;
  std::string bytes;
  if (std::system(("convert " + args + " '" + path + "' >/dev/null 2>&1").c_str()) == 0) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::remove_all(dir);
  return bytes;
}

}  // namespace qiv::imagefixtures
