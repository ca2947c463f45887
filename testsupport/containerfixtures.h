// Builders of small OLE2 compound files, ASF files and SWF movies for the
// readers' tests, fuzz seeds and benchmark, and a client that records what a
// reader delivers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "common/objects.h"
#include "filestreams/blkutils.h"

namespace qiv::containerfixtures {

// --- Numbers in a byte string ---

inline void Put16(std::string &s, std::size_t at, uint16_t v, bool big = false)
{
  s[at + (big ? 0 : 1)] = static_cast<char>(v >> 8);
  s[at + (big ? 1 : 0)] = static_cast<char>(v);
}

inline void Put32(std::string &s, std::size_t at, uint32_t v, bool big = false)
{
  Put16(s, at + (big ? 0 : 2), static_cast<uint16_t>(v >> 16), big);
  Put16(s, at + (big ? 2 : 0), static_cast<uint16_t>(v), big);
}

inline std::string LE16(uint16_t v)
{
  std::string s(2, '\0');
  Put16(s, 0, v);
  return s;
}

inline std::string LE32(uint32_t v)
{
  std::string s(4, '\0');
  Put32(s, 0, v);
  return s;
}

inline std::string LE64(uint64_t v)
{
  return LE32(static_cast<uint32_t>(v)) + LE32(static_cast<uint32_t>(v >> 32));
}

// n bytes counting from `seed`, so that misplaced bytes show.
inline std::string Pattern(std::size_t n, unsigned seed)
{
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i * 7 + seed * 13 + i / 251) & 0xFF);
  return s;
}

inline std::unique_ptr<TMemoryStream> MakeStream(std::string_view bytes)
{
  auto s = std::make_unique<TMemoryStream>(0, 0);
  s->Write(bytes.data(), bytes.size());
  s->Seek(0);
  return s;
}

// --- A client that records the blocks ---

// Logs "start <idstr> <idint> <datasize>" and "end ..." per callback, and
// keeps the data read at each start (up to `readLimit` bytes, in pieces of
// `piece` bytes). Answers FILTER_INTERRUPT at the callback numbered
// `interruptAt` (counted from 0 over starts and ends).
template <class Reader>
class Recorder : public Reader {
public:
  using Reader::Reader;

  uint16_t ProcessStartBlock(TBlockHeader &h) override
  {
    this->log.push_back("start " + Describe(h));
    std::string bytes;
    const int64_t want = std::min<int64_t>(h.datasize, readLimit);
    while (static_cast<int64_t>(bytes.size()) < want && this->ErrorCode == ok) {
      std::string part(static_cast<std::size_t>(std::min<int64_t>(piece, want - bytes.size())), '\0');
      this->StreamRead(part.data(), part.size());
      bytes += part;
    }
    data.push_back(bytes);
    return Answer();
  }
  uint16_t ProcessEndBlock(TBlockHeader &h) override
  {
    this->log.push_back("end " + Describe(h));
    return Answer();
  }
  bool handleError(const TErrorInfo &info) override
  {
    errors.push_back(info);
    return goOn;
  }

  std::vector<std::string> log;
  std::vector<std::string> data;
  std::vector<TErrorInfo> errors;
  int64_t readLimit = 0;
  int64_t piece = 1 << 20;
  int interruptAt = -1;
  bool goOn = true;

private:
  static std::string Describe(const TBlockHeader &h)
  {
    return h.idstr.str() + " " + std::to_string(h.idint) + " " + std::to_string(h.datasize);
  }
  uint16_t Answer() { return calls_++ == interruptAt ? FILTER_INTERRUPT : FILTER_ACCEPT; }
  int calls_ = 0;
};

// --- SWF ---

// Appends values most significant bit first.
class BitWriter {
public:
  void Put(uint32_t value, int bits)
  {
    for (int i = bits - 1; i >= 0; --i) {
      if (used_ % 8 == 0)
        bytes.push_back('\0');
      if ((value >> i) & 1)
        bytes.back() = static_cast<char>(bytes.back() | 0x80 >> (used_ % 8));
      ++used_;
    }
  }
  std::string bytes;

private:
  int used_ = 0;
};

struct SwfTag {
  uint16_t type;
  std::string data;
  bool longForm = false;  // the length as 32 bits even when short
};

inline std::string SwfTagBytes(const SwfTag &t)
{
  if (!t.longForm && t.data.size() < 0x3F)
    return LE16(static_cast<uint16_t>(t.type << 6 | t.data.size())) + t.data;
  return LE16(static_cast<uint16_t>(t.type << 6 | 0x3F)) + LE32(static_cast<uint32_t>(t.data.size())) + t.data;
}

// Frame rectangle (0, xmax, 0, ymax) twips with `nbits` bits a field, frame
// rate and count, then the tags.
inline std::string SwfBody(int nbits, uint32_t xmax, uint32_t ymax, const std::vector<SwfTag> &tags)
{
  BitWriter rect;
  rect.Put(static_cast<uint32_t>(nbits), 5);
  rect.Put(0, nbits);
  rect.Put(xmax, nbits);
  rect.Put(0, nbits);
  rect.Put(ymax, nbits);
  std::string body = rect.bytes + LE16(0x0C00) + LE16(1);
  for (const SwfTag &t : tags)
    body += SwfTagBytes(t);
  return body;
}

// A movie around `body`; the declared length is the uncompressed length
// unless `length` is given. "CWS" movies carry the body deflated.
inline std::string SwfMovie(std::string_view signature, uint8_t version, const std::string &body,
                            int64_t length = -1)
{
  const uint32_t declared = static_cast<uint32_t>(length >= 0 ? length : static_cast<int64_t>(body.size()) + 8);
  std::string out = std::string(signature) + static_cast<char>(version) + LE32(declared);
  if (signature == "CWS") {
    uLongf size = compressBound(static_cast<uLong>(body.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef *>(packed.data()), &size, reinterpret_cast<const Bytef *>(body.data()),
             static_cast<uLong>(body.size()));
    packed.resize(size);
    return out + packed;
  }
  return out + body;
}

// --- ASF ---

// The 16 stored bytes of a GUID given in its text form (the first three
// groups little-endian, the rest in order).
inline std::string GuidBytes(std::string_view text)
{
  auto hex = [&](std::size_t at, std::size_t digits) {
    return static_cast<uint32_t>(std::stoul(std::string(text.substr(at, digits)), nullptr, 16));
  };
  std::string s = LE32(hex(0, 8)) + LE16(static_cast<uint16_t>(hex(9, 4))) + LE16(static_cast<uint16_t>(hex(14, 4)));
  for (std::size_t at : {19u, 21u, 24u, 26u, 28u, 30u, 32u, 34u})
    s += static_cast<char>(hex(at, 2));
  return s;
}

// An object: GUID, 64-bit size (the 24 header bytes included unless `size`
// is given), data.
inline std::string AsfObject(std::string_view guid, const std::string &data, int64_t size = -1)
{
  const uint64_t declared = size >= 0 ? static_cast<uint64_t>(size) : data.size() + 24;
  return GuidBytes(guid) + LE64(declared) + data;
}

inline constexpr std::string_view kAsfHeader = "75B22630-668E-11CF-A6D9-00AA0062CE6C";
inline constexpr std::string_view kAsfData = "75B22636-668E-11CF-A6D9-00AA0062CE6C";
inline constexpr std::string_view kAsfSimpleIndex = "33000890-E5B1-11CF-89F4-00A0C90349CB";
inline constexpr std::string_view kAsfHeaderExtension = "5FBF03B5-A92E-11CF-8EE3-00C00C205365";
inline constexpr std::string_view kAsfFileProperties = "8CABDCA1-A947-11CF-8EE4-00C00C205365";
inline constexpr std::string_view kAsfContentDescription = "75B22633-668E-11CF-A6D9-00AA0062CE6C";
inline constexpr std::string_view kAsfPadding = "1806D474-CADF-4509-A4BA-9AABCB96AAE8";

// The header object: object count, two reserved bytes, the objects.
inline std::string AsfHeaderObject(const std::vector<std::string> &objects)
{
  std::string data = LE32(static_cast<uint32_t>(objects.size())) + "\x01\x02";
  for (const std::string &o : objects)
    data += o;
  return AsfObject(kAsfHeader, data);
}

// The header extension object: reserved GUID and word, data size, the objects.
inline std::string AsfHeaderExtension(const std::vector<std::string> &objects)
{
  std::string inner;
  for (const std::string &o : objects)
    inner += o;
  return AsfObject(kAsfHeaderExtension, GuidBytes("ABD3D211-A9BA-11CF-8EE6-00C00C205365") + LE16(6) +
                                            LE32(static_cast<uint32_t>(inner.size())) + inner);
}

inline std::string Utf16LE(std::string_view ascii)
{
  std::string s;
  for (char c : ascii)
    s += LE16(static_cast<uint8_t>(c));
  return s + LE16(0);
}

// Content description: the five lengths, then the five texts.
inline std::string AsfContentDescription(const std::vector<std::string> &texts)
{
  std::string lengths, strings;
  for (const std::string &t : texts) {
    const std::string u = Utf16LE(t);
    lengths += LE16(static_cast<uint16_t>(u.size()));
    strings += u;
  }
  return AsfObject(kAsfContentDescription, lengths + strings);
}

// --- OLE2 compound files ---

inline constexpr uint32_t kFreeSect = 0xFFFFFFFF;
inline constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
inline constexpr uint32_t kFatSect = 0xFFFFFFFD;
inline constexpr uint32_t kDifSect = 0xFFFFFFFC;

// One directory entry; links are entry numbers (kFreeSect for none).
struct OleEntry {
  std::u16string name;
  uint8_t type = 2;
  std::string data;  // a stream's content
  uint32_t left = kFreeSect, right = kFreeSect, child = kFreeSect;
  uint8_t colour = 1;
};

struct OleOptions {
  int shift = 9;
  bool bigEndian = false;
  bool scatter = false;  // link each regular stream's sectors last to first
  uint32_t cutoff = 4096;
};

// The file and where its parts went, for tests that spoil them.
struct OleFile {
  std::string bytes;
  int shift = 9;
  bool big = false;
  std::vector<uint32_t> start;       // start sector of each entry's chain
  std::vector<uint32_t> fatSectors;  // the FAT's own sectors
  uint32_t dirStart = kEndOfChain;
  uint32_t miniFatStart = kEndOfChain;

  std::size_t SectorOffset(uint32_t n) const { return (std::size_t{n} + 1) << shift; }
  std::size_t EntryOffset(uint32_t e) const { return SectorOffset(dirStart) + e * 128; }
  // Sets the FAT entry of `sector`.
  void SetFat(uint32_t sector, uint32_t value)
  {
    const uint32_t perSector = (1u << shift) / 4;
    Put32(bytes, SectorOffset(fatSectors[sector / perSector]) + 4 * (sector % perSector), value, big);
  }
};

class OleBuilder {
public:
  explicit OleBuilder(const OleOptions &o) : o_(o), size_(1u << o.shift) {}

  OleFile Build(std::vector<OleEntry> entries)
  {
    OleFile f;
    f.shift = o_.shift;
    f.big = o_.bigEndian;
    f.start.assign(entries.size(), kEndOfChain);
    std::string mini;
    std::vector<uint32_t> miniFat;
    for (std::size_t e = 1; e < entries.size(); ++e) {
      const std::string &d = entries[e].data;
      if (entries[e].type != 2 || d.empty())
        continue;
      if (d.size() >= o_.cutoff) {
        f.start[e] = Alloc(d, o_.scatter);
        continue;
      }
      f.start[e] = static_cast<uint32_t>(miniFat.size());
      const std::size_t count = (d.size() + 63) / 64;
      for (std::size_t i = 0; i < count; ++i)
        miniFat.push_back(i + 1 < count ? static_cast<uint32_t>(miniFat.size() + 1) : kEndOfChain);
      mini += d;
      mini.resize(miniFat.size() * 64, '\0');
    }
    f.start[0] = Alloc(mini, false);
    std::string miniFatBytes;
    for (uint32_t v : miniFat)
      miniFatBytes += Num32(v);
    Pad(miniFatBytes, '\xFF');
    f.miniFatStart = Alloc(miniFatBytes, false);

    std::string dir;
    for (std::size_t e = 0; e < entries.size(); ++e)
      dir += EntryBytes(entries[e], f.start[e], e == 0 ? mini.size() : entries[e].data.size());
    while (dir.size() % size_ != 0)
      dir += EntryBytes(OleEntry{u"", 0, "", kFreeSect, kFreeSect, kFreeSect, 0}, 0, 0);
    f.dirStart = Alloc(dir, false);

    const uint32_t perSector = size_ / 4;
    uint32_t fatCount = 1, difCount = 0;
    for (;; ++fatCount) {
      difCount = fatCount > 109 ? (fatCount - 109 + perSector - 2) / (perSector - 1) : 0;
      if (fat_.size() + fatCount + difCount <= std::size_t{fatCount} * perSector)
        break;
    }
    for (uint32_t i = 0; i < fatCount; ++i)
      f.fatSectors.push_back(Append(kFatSect));
    std::vector<uint32_t> difSectors;
    for (uint32_t i = 0; i < difCount; ++i)
      difSectors.push_back(Append(kDifSect));
    fat_.resize(std::size_t{fatCount} * perSector, kFreeSect);
    for (uint32_t i = 0; i < fatCount; ++i)
      for (uint32_t j = 0; j < perSector; ++j)
        Put32(body_, Offset(f.fatSectors[i]) + 4 * j, fat_[i * perSector + j], o_.bigEndian);
    for (uint32_t d = 0; d < difCount; ++d) {
      const std::size_t at = Offset(difSectors[d]);
      for (uint32_t j = 0; j + 1 < perSector; ++j) {
        const std::size_t k = 109 + std::size_t{d} * (perSector - 1) + j;
        Put32(body_, at + 4 * j, k < fatCount ? f.fatSectors[k] : kFreeSect, o_.bigEndian);
      }
      Put32(body_, at + 4 * (perSector - 1), d + 1 < difCount ? difSectors[d + 1] : kEndOfChain, o_.bigEndian);
    }

    std::string header(size_, '\0');
    header.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
    Put16(header, 24, 0x3E, o_.bigEndian);
    Put16(header, 26, o_.shift == 12 ? 4 : 3, o_.bigEndian);
    Put16(header, 28, 0xFFFE, o_.bigEndian);
    Put16(header, 30, static_cast<uint16_t>(o_.shift), o_.bigEndian);
    Put16(header, 32, 6, o_.bigEndian);
    Put32(header, 44, fatCount, o_.bigEndian);
    Put32(header, 48, f.dirStart, o_.bigEndian);
    Put32(header, 56, o_.cutoff, o_.bigEndian);
    Put32(header, 60, f.miniFatStart, o_.bigEndian);
    Put32(header, 64, static_cast<uint32_t>(miniFatBytes.size() / size_), o_.bigEndian);
    Put32(header, 68, difCount ? difSectors[0] : kEndOfChain, o_.bigEndian);
    Put32(header, 72, difCount, o_.bigEndian);
    for (uint32_t i = 0; i < 109; ++i)
      Put32(header, 76 + 4 * i, i < fatCount ? f.fatSectors[i] : kFreeSect, o_.bigEndian);
    f.bytes = header + body_;
    return f;
  }

private:
  std::string Num32(uint32_t v) const
  {
    std::string s(4, '\0');
    Put32(s, 0, v, o_.bigEndian);
    return s;
  }
  void Pad(std::string &s, char fill) const
  {
    if (s.size() % size_ != 0)
      s.resize(s.size() + size_ - s.size() % size_, fill);
  }
  std::size_t Offset(uint32_t sector) const { return std::size_t{sector} * size_; }  // within body_
  uint32_t Append(uint32_t fatValue)
  {
    body_.resize(body_.size() + size_, '\0');
    fat_.push_back(fatValue);
    return static_cast<uint32_t>(fat_.size() - 1);
  }
  // Stores data in new sectors linked through the FAT; its first sector.
  uint32_t Alloc(std::string data, bool backwards)
  {
    if (data.empty())
      return kEndOfChain;
    Pad(data, '\0');
    const uint32_t first = static_cast<uint32_t>(fat_.size());
    const uint32_t count = static_cast<uint32_t>(data.size() / size_);
    for (uint32_t i = 0; i < count; ++i)
      Append(kEndOfChain);
    // Piece i of the data goes to sector first + i, or first + count - 1 - i.
    auto sectorOf = [&](uint32_t i) { return backwards ? first + count - 1 - i : first + i; };
    for (uint32_t i = 0; i < count; ++i) {
      body_.replace(Offset(sectorOf(i)), size_, data, std::size_t{i} * size_, size_);
      fat_[sectorOf(i)] = i + 1 < count ? sectorOf(i + 1) : kEndOfChain;
    }
    return sectorOf(0);
  }
  std::string EntryBytes(const OleEntry &e, uint32_t start, std::size_t size) const
  {
    std::string s(128, '\0');
    for (std::size_t i = 0; i < e.name.size() && i < 32; ++i)
      Put16(s, 2 * i, e.name[i], o_.bigEndian);
    Put16(s, 64, e.name.empty() ? 0 : static_cast<uint16_t>(2 * (e.name.size() + 1)), o_.bigEndian);
    s[66] = static_cast<char>(e.type);
    s[67] = static_cast<char>(e.colour);
    Put32(s, 68, e.left, o_.bigEndian);
    Put32(s, 72, e.right, o_.bigEndian);
    Put32(s, 76, e.child, o_.bigEndian);
    Put32(s, 116, start, o_.bigEndian);
    Put32(s, 120, static_cast<uint32_t>(size), o_.bigEndian);
    return s;
  }

  OleOptions o_;
  uint32_t size_;
  std::string body_;           // the sectors after the header
  std::vector<uint32_t> fat_;  // one entry per sector of body_
};

// A storage tree to lay out as directory entries.
struct OleNode {
  std::u16string name;
  uint8_t type;  // 1 storage, 2 stream (the root is given as 5)
  std::string data;
  std::vector<OleNode> children;
};

// Entries numbered in preorder; each storage's children hang from its child
// link as a chain of right siblings, so they come back in the given order.
inline void Flatten(const OleNode &n, std::vector<OleEntry> &out)
{
  const std::size_t self = out.size();
  out.push_back(OleEntry{n.name, n.type, n.data});
  uint32_t previous = kFreeSect;
  for (const OleNode &c : n.children) {
    const uint32_t number = static_cast<uint32_t>(out.size());
    if (previous == kFreeSect)
      out[self].child = number;
    else
      out[previous].right = number;
    previous = number;
    Flatten(c, out);
  }
}

inline OleFile BuildOle(const std::vector<OleNode> &rootChildren, const OleOptions &o = {})
{
  std::vector<OleEntry> entries;
  Flatten(OleNode{u"Root Entry", 5, "", rootChildren}, entries);
  return OleBuilder(o).Build(entries);
}

}  // namespace qiv::containerfixtures
