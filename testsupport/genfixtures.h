// Builders of small generic-container files for the drivers' tests and the
// fuzz seeds: IFF forms (ILBM, 8SVX, AIFF), RIFF forms (WAVE, AVI), an OLE2
// document with a summary-information stream, ASF files and EBML (Matroska)
// files. Each returns the file's bytes as a string.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "testsupport/chunkfixtures.h"
#include "testsupport/containerfixtures.h"

namespace qiv::genfixtures {

using chunkfixtures::Bytes;
using chunkfixtures::ByteWriter;
using chunkfixtures::Chunk;
using chunkfixtures::Group;
using chunkfixtures::RawChunk;
using containerfixtures::LE16;
using containerfixtures::LE32;
using containerfixtures::LE64;

inline std::string Str(const Bytes &b) { return std::string(b.begin(), b.end()); }
inline Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

// --- IFF ---

inline Bytes BMHD(uint16_t w, uint16_t h, uint8_t planes, uint8_t compression)
{
  // The flag passed to ByteWriter is true in the IFF builders and false in the RIFF ones, matching
  // IFF's big-endian and RIFF's little-endian byte order. The twenty bytes follow the BMHD layout:
  // size, a zero origin, plane count, no masking, compression, a pad byte, transparent colour 0,
  // aspect 10:11 and a page size equal to the image.
  ByteWriter b(true);
  b.u16(w);
  b.u16(h);
  b.u16(0);
  b.u16(0);
  b.u8(planes);
  b.u8(0);
  b.u8(compression);
  b.u8(0);
  b.u16(0);
  b.u8(10);
  b.u8(11);
  b.u16(w);
  b.u16(h);
  return b.bytes;
}

// An ILBM with a BMHD, texts in every text chunk and a body.
inline std::string IlbmFile(uint16_t w = 320, uint16_t h = 200, uint8_t planes = 5, uint8_t compression = 1)
{
  // The author chunks carry byte 0xE9, a Latin-1 byte that is not valid UTF-8 on its own, so
  // readers of these texts meet non-UTF-8 input.
  return Str(Group("FORM", "ILBM",
                   {Chunk("BMHD", BMHD(w, h, planes, compression)), Chunk("NAME", "Picture"),
                    Chunk("AUTH", "Ren\xE9"), Chunk("(c) ", "1990 Ren\xE9"), Chunk("FVER", "2.1"),
                    Chunk("BODY", std::string_view("\0\0\0\0", 4))}));
}

inline std::string SvxFile(uint16_t rate = 8363)
{
  // The VHDR fields in order: 100 one-shot samples, no repeat part, 32 samples per cycle, the rate
  // (at most 65535 since it is 16 bits), one octave, no compression, and volume 0x10000 as a 16.16
  // fixed-point value.
  ByteWriter vhdr(true);
  vhdr.u32(100);
  vhdr.u32(0);
  vhdr.u32(32);
  vhdr.u16(rate);
  vhdr.u8(1);
  vhdr.u8(0);
  vhdr.u32(0x10000);
  return Str(Group("FORM", "8SVX", {Chunk("VHDR", vhdr.bytes), Chunk("BODY", "abcd")}));
}

// The 80-bit extended float of a whole number.
inline Bytes Extended(uint32_t value)
{
  ByteWriter b(true);
  // The loop finds the highest set bit, and the mantissa is shifted so that bit lands in the top
  // place. For 44100 (0xAC44) the exponent is 15, giving the field 16383 + 15 = 16398 and the
  // mantissa 0xAC440000. For 1 it gives 16383 and 0x80000000. For 0 the loop stops at 0 and the
  // ternaries write ten zero bytes.
  int exponent = 31;
  while (exponent > 0 && !(value & (1u << exponent)))
    --exponent;
  b.u16(static_cast<uint16_t>(value ? 16383 + exponent : 0));
  b.u32(value ? value << (31 - exponent) : 0);
  b.u32(0);
  return b.bytes;
}

inline Bytes CommChunk(uint16_t channels, const Bytes &rate)
{
  // COMM holds channels, 1000 sample frames, 16 bits per sample and then the ten-byte rate from
  // Extended.
  ByteWriter comm(true);
  comm.u16(channels);
  comm.u32(1000);
  comm.u16(16);
  comm.append(rate);
  return Chunk("COMM", comm.bytes);
}

inline std::string AiffFile(uint32_t rate = 44100, uint16_t channels = 2, std::string_view form = "AIFF")
{
  // The form argument lets the same builder make another form type while keeping the COMM and SSND
  // layout. SSND gets twelve zero bytes: the 8-byte offset and block size, then four bytes of
  // samples.
  return Str(Group("FORM", form, {CommChunk(channels, Extended(rate)), Chunk("SSND", Bytes(12, 0))}));
}

// --- RIFF ---

inline Bytes WaveFormat(uint16_t channels, uint32_t rate)
{
  // PCM (format 1) at 16 bits. The byte rate and block align follow from the channel count, so
  // stereo at 22050 gives 88200 bytes per second and a block of 4.
  ByteWriter fmt(false);
  fmt.u16(1);
  fmt.u16(channels);
  fmt.u32(rate);
  fmt.u32(rate * channels * 2);
  fmt.u16(static_cast<uint16_t>(channels * 2));
  fmt.u16(16);
  return fmt.bytes;
}

// A WAVE whose INFO list holds the given chunks (id and text, without the
// terminating zero, which is added).
inline std::string WaveFile(const std::vector<std::pair<std::string, std::string>> &info,
                            const std::vector<Bytes> &extra = {})
{
  // Each INFO text gets one zero byte appended, so a text "x" becomes a two-byte chunk body.
  std::vector<Bytes> items;
  for (const auto &[id, text] : info)
    items.push_back(Chunk(id, B(text + std::string(1, '\0')), false));
  std::vector<Bytes> children = {Chunk("fmt ", WaveFormat(2, 22050), false), Chunk("data", "abcd", false)};
  // Extra chunks go between data and the INFO list, so the INFO list is always the last child of
  // the RIFF form.
  children.insert(children.end(), extra.begin(), extra.end());
  children.push_back(Group("LIST", "INFO", items, false));
  return Str(Group("RIFF", "WAVE", children, false));
}

inline Bytes CsetChunk(uint16_t codepage, uint16_t language)
{
  // The four 16-bit words are code page, country 0, language and dialect 0.
  ByteWriter c(false);
  c.u16(codepage);
  c.u16(0);
  c.u16(language);
  c.u16(0);
  return Chunk("CSET", c.bytes, false);
}

inline Bytes AviHeader(uint32_t width, uint32_t height, uint32_t streams)
{
  ByteWriter h(false);
  // Fourteen 32-bit words, 56 bytes: 33333 microseconds per frame, 10 total frames, the stream
  // count, then width and height, with zeros elsewhere.
  for (uint32_t v : {33333u, 0u, 0u, 0u, 10u, 0u, streams, 0u, width, height, 0u, 0u, 0u, 0u})
    h.u32(v);
  return Chunk("avih", h.bytes, false);
}

inline Bytes StreamHeader(std::string_view type)
{
  // The four-character type is padded with zeros to the 56-byte header size, so every other field
  // reads as zero.
  Bytes data = B(type);
  data.resize(56, 0);
  return Chunk("strh", data, false);
}

inline Bytes BitmapInfo(int32_t width, int32_t height, uint16_t bits, int32_t ppm)
{
  // A 40-byte bitmap info header with one plane, no compression and ppm stored for both axes; the
  // signed width, height and ppm are stored by bit pattern.
  ByteWriter b(false);
  b.u32(40);
  b.u32(static_cast<uint32_t>(width));
  b.u32(static_cast<uint32_t>(height));
  b.u16(1);
  b.u16(bits);
  b.u32(0);
  b.u32(0);
  b.u32(static_cast<uint32_t>(ppm));
  b.u32(static_cast<uint32_t>(ppm));
  b.u32(0);
  b.u32(0);
  return b.bytes;
}

// An AVI with one video and one audio stream and a movie list whose single
// chunk is named `movieChunk`.
inline std::string AviFile(std::string_view movieChunk = "00dc", int32_t ppm = 3937)
{
  // The video strl comes before the audio strl, so the video stream is stream 0. The movi list
  // holds one two-byte chunk whose name is the caller's.
  return Str(Group(
      "RIFF", "AVI ",
      {Group("LIST", "hdrl",
             {AviHeader(640, 480, 2),
              Group("LIST", "strl", {StreamHeader("vids"), Chunk("strf", BitmapInfo(640, 480, 24, ppm), false)},
                    false),
              Group("LIST", "strl", {StreamHeader("auds"), Chunk("strf", WaveFormat(1, 48000), false)}, false)},
             false),
       Group("LIST", "movi", {Chunk(movieChunk, "xy", false)}, false)},
      false));
}

// --- OLE2 ---

inline std::string Utf16Bytes(std::u16string_view text)
{
  std::string s;
  // Each UTF-16 unit is written little-endian as it stands, so surrogate pairs pass through
  // unchanged.
  for (char16_t c : text)
    s += LE16(c);
  return s;
}

// One property of a summary-information set: its identifier and its value
// bytes (type word first).
struct Property {
  uint32_t id;
  std::string value;
};

inline std::string PadFour(std::string s)
{
  // Rounds the length up to a multiple of four with zero bytes, so 15 bytes become 16, while 0 and
  // 16 stay as they are.
  s.resize((s.size() + 3) / 4 * 4, '\0');
  return s;
}

inline Property CodePage(uint16_t cp) { return {1, LE32(2) + LE16(cp) + LE16(0)}; }
inline Property NarrowText(uint32_t id, std::string_view text)
{
  // Type 30 with a count that includes the terminating zero: "Report" gives a count of 7, making
  // 15 bytes, which PadFour then extends to 16.
  return {id, LE32(30) + LE32(static_cast<uint32_t>(text.size() + 1)) + std::string(text) + std::string(1, '\0')};
}
inline Property WideText(uint32_t id, std::u16string_view text)
{
  // Type 31, where the count is in 16-bit characters including the terminator, not in bytes.
  return {id, LE32(31) + LE32(static_cast<uint32_t>(text.size() + 1)) + Utf16Bytes(text) + LE16(0)};
}
inline Property FileTime(uint32_t id, uint64_t ft) { return {id, LE32(64) + LE64(ft)}; }

inline const std::string kSummaryFmtId{"\xE0\x85\x9F\xF2\xF9\x4F\x68\x10\xAB\x91\x08\x00\x2B\x27\xB3\xD9", 16};

// The property-set stream of one summary-information set.
inline std::string SummaryStream(const std::vector<Property> &props, const std::string &fmtid = kSummaryFmtId)
{
  std::string table, values;
  // Offsets are counted from the start of the section, which begins with its size and count (8
  // bytes) and then 8 table bytes per property. With two properties the first value sits at 24,
  // and if it pads to 16 bytes the second sits at 40.
  const std::size_t valuesStart = 8 + 8 * props.size();
  for (const Property &p : props) {
    table += LE32(p.id) + LE32(static_cast<uint32_t>(valuesStart + values.size()));
    values += PadFour(p.value);
  }
  const std::string section = LE32(static_cast<uint32_t>(8 + table.size() + values.size())) +
                              LE32(static_cast<uint32_t>(props.size())) + table + values;
  // The header is 28 bytes. After it come the 16-byte format id and the 4-byte offset, so the
  // section begins at byte 48, the offset written just after fmtid.
  std::string header = LE16(0xFFFE) + LE16(0) + LE32(0x00020005) + std::string(16, '\0') + LE32(1);
  return header + fmtid + LE32(48) + section;
}

// 2005-03-15T00:00:00Z and 2006-01-02T12:00:00Z as file times.
constexpr uint64_t kFileTime2005 = 0x01C528F1EE4A4000ull;
constexpr uint64_t kFileTime2006 = 127806768000000000ull;

// A compound document: the summary-information stream and other top-level
// entries.
inline std::string OleFile(const std::string &summary, const std::vector<containerfixtures::OleNode> &others = {})
{
  std::vector<containerfixtures::OleNode> children = others;
  // An empty summary leaves the summary stream out, while the 600-byte WordDocument entry is
  // always added after the caller's entries.
  if (!summary.empty())
    children.push_back({u"\x05SummaryInformation", 2, summary, {}});
  children.push_back({u"WordDocument", 2, std::string(600, 'w'), {}});
  return containerfixtures::BuildOle(children).bytes;
}

inline std::string DefaultSummary()
{
  // The code-page property comes first, ahead of the narrow texts whose bytes above 0x7F, such as
  // 0xFC, depend on it.
  return SummaryStream({CodePage(1252), NarrowText(2, "Report"), NarrowText(4, "J\xFCrgen"),
                        NarrowText(5, "alpha, beta"), NarrowText(6, "About things"), NarrowText(9, "7"),
                        FileTime(12, kFileTime2005), FileTime(13, kFileTime2006)});
}

// --- ASF ---

using containerfixtures::AsfObject;
using containerfixtures::GuidBytes;

inline constexpr std::string_view kStreamProperties = "B7DC0791-A9B7-11CF-8EE6-00C00C205365";
inline constexpr std::string_view kFileProperties = "8CABDCA1-A947-11CF-8EE4-00C00C205365";
inline constexpr std::string_view kContentDescription = "75B22633-668E-11CF-A6D9-00AA0062CE6C";
inline constexpr std::string_view kExtendedContent = "D2D0A440-E307-11D2-97F0-00A0C95EA850";
inline constexpr std::string_view kAudioMedia = "F8699E40-5B4D-11CF-A8FD-00805F5C442B";
inline constexpr std::string_view kVideoMedia = "BC19EFC0-5B4D-11CF-A8FD-00805F5C442B";
inline constexpr std::string_view kNoErrorCorrection = "20FB5700-5B55-11CF-A8FD-00805F5C442B";

inline std::string StreamProperties(std::string_view type, const std::string &specific)
{
  // Stream type, error-correction type, a zero time offset, the type-specific length, zero
  // error-correction data, flags 1 and four reserved bytes, then the type-specific bytes.
  return AsfObject(kStreamProperties, GuidBytes(type) + GuidBytes(kNoErrorCorrection) + LE64(0) +
                                          LE32(static_cast<uint32_t>(specific.size())) + LE32(0) + LE16(1) +
                                          LE32(0) + specific);
}

inline std::string AudioStream(uint16_t channels = 2, uint32_t rate = 44100)
{
  // An 18-byte wave format: tag 0x161, the channels and rate, 16000 bytes per second, block align
  // 4, 16 bits and no extra data.
  return StreamProperties(kAudioMedia, LE16(0x161) + LE16(channels) + LE32(rate) + LE32(16000) + LE16(4) +
                                           LE16(16) + LE16(0));
}

inline std::string VideoStream(uint32_t width = 320, uint32_t height = 240)
{
  // The bitmap header is 40 bytes (4+4+4+2+2 plus 24 zeros), which matches the format-data size of
  // 40 written before it.
  std::string bitmap = LE32(40) + LE32(width) + LE32(height) + LE16(1) + LE16(24) + std::string(24, '\0');
  return StreamProperties(kVideoMedia, LE32(width) + LE32(height) + std::string(1, '\x02') + LE16(40) + bitmap);
}

inline std::string FileProperties(uint64_t created)
{
  // A file id of sixteen 0x11 bytes, file size 1000 and the creation time, with every later field
  // zero.
  return AsfObject(kFileProperties, std::string(16, '\x11') + LE64(1000) + LE64(created) + std::string(56, '\0'));
}

inline std::string Utf16Z(std::u16string_view text) { return Utf16Bytes(text) + LE16(0); }

// Content description with the five texts (each given in UTF-16 with its
// terminating zero).
inline std::string ContentDescription(const std::vector<std::u16string> &texts)
{
  // Each length is in bytes and includes the two-byte terminator, so u"ab" gives 6. All lengths
  // come first, then all strings, in the caller's order; the code itself takes any number of
  // texts.
  std::string lengths, strings;
  for (const std::u16string &t : texts) {
    const std::string u = Utf16Z(t);
    lengths += LE16(static_cast<uint16_t>(u.size()));
    strings += u;
  }
  return AsfObject(kContentDescription, lengths + strings);
}

// One extended content descriptor: name, type and raw value.
struct Descriptor {
  std::u16string name;
  uint16_t type;
  std::string value;
};

inline std::string TextValue(std::u16string_view text) { return Utf16Z(text); }

inline std::string ExtendedContent(const std::vector<Descriptor> &descriptors, int count = -1)
{
  // A count of zero or more overrides the real number of descriptors, so a file can declare more
  // or fewer than it holds. The default of -1 uses the actual size.
  std::string data = LE16(static_cast<uint16_t>(count >= 0 ? count : static_cast<int>(descriptors.size())));
  for (const Descriptor &d : descriptors) {
    const std::string name = Utf16Z(d.name);
    data += LE16(static_cast<uint16_t>(name.size())) + name + LE16(d.type) +
            LE16(static_cast<uint16_t>(d.value.size())) + d.value;
  }
  return AsfObject(kExtendedContent, data);
}

inline std::string AsfFile(const std::vector<std::string> &objects)
{
  // After the header object comes one more object whose body is 26 zero bytes.
  return containerfixtures::AsfHeaderObject(objects) +
         AsfObject("75B22636-668E-11CF-A6D9-00AA0062CE6C", std::string(26, '\0'));
}

// --- EBML ---

// An element identifier as stored (its marker bits are part of it).
inline std::string Id(uint32_t id)
{
  std::string s;
  // Leading zero bytes are dropped but zero bytes after the first non-zero one are kept, so 0x4286
  // gives two bytes, 0x1A45DFA3 gives four, and 0 gives an empty string.
  for (int shift = 24; shift >= 0; shift -= 8)
    if (id >> shift || !s.empty())
      s += static_cast<char>((id >> shift) & 0xFF);
  return s;
}

// A size in eight bytes, the form that holds any size.
inline std::string Size8(uint64_t size)
{
  std::string s(1, '\x01');
  // The marker byte 0x01 is followed by seven big-endian bytes (shifts 48 down to 0), making the
  // eight-byte form.
  for (int shift = 48; shift >= 0; shift -= 8)
    s += static_cast<char>((size >> shift) & 0xFF);
  return s;
}

inline std::string Size(uint64_t size)
{
  // Sizes below 0x7F take one byte with the 0x80 marker, so 5 becomes 0x85. Those below 0x3FFF
  // take two bytes with 0x40 in front, so 200 becomes 0x40 0xC8. The bounds are strict, so an
  // all-ones size field is never produced.
  if (size < 0x7F)
    return std::string(1, static_cast<char>(0x80 | size));
  if (size < 0x3FFF)
    return std::string{static_cast<char>(0x40 | (size >> 8)), static_cast<char>(size & 0xFF)};
  return Size8(size);
}

inline std::string Element(uint32_t id, const std::string &data) { return Id(id) + Size(data.size()) + data; }

inline std::string UInt(uint32_t id, uint64_t value, int bytes = 1)
{
  std::string data;
  // Writes exactly `bytes` bytes big-endian and drops any higher bits. UInt(0xE7, 0) therefore
  // still writes one zero byte.
  for (int i = bytes - 1; i >= 0; --i)
    data += static_cast<char>((value >> (8 * i)) & 0xFF);
  return Element(id, data);
}

inline std::string Float8(uint32_t id, double value)
{
  // The double's IEEE bit pattern is written as eight big-endian bytes.
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  return UInt(id, bits, 8);
}

inline std::string EbmlHeader(std::string_view doctype, uint64_t version, int elements = 7)
{
  std::vector<std::string> all = {UInt(0x4286, 1),          UInt(0x42F7, 1), UInt(0x42F2, 4), UInt(0x42F3, 8),
                                  Element(0x4282, std::string(doctype)), UInt(0x4287, version),
                                  UInt(0x4285, 2)};
  std::string body;
  // Only the first `elements` of the seven children are kept, so smaller counts cut the header
  // short from its end.
  for (int i = 0; i < elements; ++i)
    body += all[static_cast<std::size_t>(i)];
  return Element(0x1A45DFA3, body);
}

inline std::string InfoElement(const std::string &title, int64_t date)
{
  return Element(0x1549A966, UInt(0x2AD7B1, 1000000, 3) + UInt(0x4461, static_cast<uint64_t>(date), 8) +
                                 Element(0x7BA9, title) + Element(0x4D80, "Lavf") + Element(0x5741, "Lavf"));
}

inline std::string TracksElement()
{
  const std::string video = Element(0xAE, UInt(0xD7, 1) + UInt(0x83, 1) +
                                              Element(0xE0, UInt(0xB0, 640, 2) + UInt(0xBA, 360, 2)));
  const std::string audio =
      Element(0xAE, UInt(0xD7, 2) + UInt(0x83, 2) + Element(0xE1, Float8(0xB5, 48000.0) + UInt(0x9F, 2)));
  return Element(0x1654AE6B, video + audio);
}

inline std::string MatroskaFile(const std::string &title = "Movie", int64_t date = 0)
{
  // The segment's size always uses the eight-byte form from Size8, whatever its length.
  const std::string segment = Element(0x114D9B74, std::string(8, '\0')) + InfoElement(title, date) +
                              TracksElement() + Element(0x1F43B675, UInt(0xE7, 0));
  return EbmlHeader("matroska", 4) + Id(0x18538067) + Size8(segment.size()) + segment;
}

}  // namespace qiv::genfixtures
