// Builders of small TIFF, EA IFF-85 and RIFF files for the chunk readers'
// tests, fuzz seeds and benchmarks, and a client that records what a reader
// delivers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/objects.h"
#include "filestreams/blkutils.h"

namespace qiv::chunkfixtures {

using Bytes = std::vector<uint8_t>;

// Appends numbers in one byte order.
class ByteWriter {
public:
  explicit ByteWriter(bool big) : big_(big) {}
  void u8(uint8_t v) { bytes.push_back(v); }
  void u16(uint16_t v)
  {
    if (big_) {
      u8(static_cast<uint8_t>(v >> 8));
      u8(static_cast<uint8_t>(v));
    } else {
      u8(static_cast<uint8_t>(v));
      u8(static_cast<uint8_t>(v >> 8));
    }
  }
  void u32(uint32_t v)
  {
    if (big_) {
      u16(static_cast<uint16_t>(v >> 16));
      u16(static_cast<uint16_t>(v));
    } else {
      u16(static_cast<uint16_t>(v));
      u16(static_cast<uint16_t>(v >> 16));
    }
  }
  // Byte by byte: g++ 12 at -O2 mistakes range inserts into small vectors for
  // overflows.
  void str(std::string_view s)
  {
    for (char c : s)
      u8(static_cast<uint8_t>(c));
  }
  void append(const Bytes &b)
  {
    for (uint8_t c : b)
      u8(c);
  }

  Bytes bytes;

private:
  bool big_;
};

inline Bytes ToBytes(std::string_view s)
{
  return Bytes(s.begin(), s.end());
}

// The bytes of a string literal, embedded zeros included, without the final zero.
template <std::size_t N>
Bytes Lit(const char (&s)[N])
{
  return Bytes(s, s + N - 1);
}

inline Bytes Cat(std::initializer_list<Bytes> parts)
{
  Bytes out;
  for (const Bytes &p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A memory stream holding bytes, positioned at 0.
inline std::unique_ptr<TMemoryStream> MakeStream(const Bytes &bytes)
{
  auto s = std::make_unique<TMemoryStream>(0, 0);
  s->Write(bytes.data(), bytes.size());
  s->Seek(0);
  return s;
}

// --- TIFF ---------------------------------------------------------------
//
// Layout: the 8-byte header, the data added with AddData, the directories in
// the order they were started, then the values longer than 4 bytes.
class TiffBuilder {
public:
  explicit TiffBuilder(bool big) : big_(big) {}

  // Stores bytes right after the header; the answer is their offset.
  uint32_t AddData(const Bytes &data)
  {
    const auto at = static_cast<uint32_t>(8 + data_.size());
    data_.insert(data_.end(), data.begin(), data.end());
    return at;
  }
  // Starts a directory; the fields that follow go into it.
  int Ifd()
  {
    ifds_.push_back({});
    return static_cast<int>(ifds_.size()) - 1;
  }
  void Short(uint16_t tag, const std::vector<uint16_t> &values)
  {
    ByteWriter w(big_);
    for (uint16_t v : values)
      w.u16(v);
    Add(tag, 3, static_cast<uint32_t>(values.size()), w.bytes);
  }
  void Long(uint16_t tag, const std::vector<uint32_t> &values)
  {
    ByteWriter w(big_);
    for (uint32_t v : values)
      w.u32(v);
    Add(tag, 4, static_cast<uint32_t>(values.size()), w.bytes);
  }
  // The text and its terminating zero.
  void Ascii(uint16_t tag, std::string_view text)
  {
    Bytes b = ToBytes(text);
    b.push_back(0);
    Add(tag, 2, static_cast<uint32_t>(b.size()), b);
  }
  void Rational(uint16_t tag, uint32_t num, uint32_t den)
  {
    ByteWriter w(big_);
    w.u32(num);
    w.u32(den);
    Add(tag, 5, 1, w.bytes);
  }
  // An entry whose value field is written as given, whatever type and count
  // claim.
  void Raw(uint16_t tag, uint16_t type, uint32_t count, uint32_t valueField)
  {
    Current().push_back({tag, type, count, Field::RawValue{valueField}});
  }
  // A LONG entry holding the offset of directory ifd.
  void PointTo(uint16_t tag, int ifd) { Current().push_back({tag, 4, 1, Field::IfdRef{ifd}}); }
  // Stores the strips as data and adds LONG strip offsets and byte counts.
  void Strips(const std::vector<std::string> &strips)
  {
    std::vector<uint32_t> offsets, counts;
    for (const std::string &s : strips) {
      offsets.push_back(AddData(ToBytes(s)));
      counts.push_back(static_cast<uint32_t>(s.size()));
    }
    Long(273, offsets);
    Long(279, counts);
  }
  // Directory from continues with directory to (-1: the chain ends).
  void Next(int from, int to) { ifds_[from].next = Field::IfdRef{to}; }
  void NextRaw(int from, uint32_t offset) { ifds_[from].next = Field::RawValue{offset}; }
  void First(int ifd) { first_ = Field::IfdRef{ifd}; }
  void FirstRaw(uint32_t offset) { first_ = Field::RawValue{offset}; }

  Bytes Build() const
  {
    const uint32_t dataEnd = static_cast<uint32_t>(8 + data_.size());
    std::vector<uint32_t> ifdOffsets;
    uint32_t at = dataEnd;
    for (const Directory &d : ifds_) {
      ifdOffsets.push_back(at);
      at += static_cast<uint32_t>(2 + 12 * d.fields.size() + 4);
    }
    const auto resolve = [&](const Field::Value &v) -> uint32_t {
      if (const auto *r = std::get_if<Field::IfdRef>(&v))
        return r->ifd < 0 ? 0 : ifdOffsets.at(static_cast<std::size_t>(r->ifd));
      return std::get<Field::RawValue>(v).value;
    };
    ByteWriter w(big_);
    w.str(big_ ? "MM" : "II");
    w.u16(42);
    w.u32(resolve(first_));
    w.append(data_);
    Bytes outOfLine;
    for (const Directory &d : ifds_) {
      w.u16(static_cast<uint16_t>(d.fields.size()));
      for (const Field &f : d.fields) {
        w.u16(f.tag);
        w.u16(f.type);
        w.u32(f.count);
        if (const auto *b = std::get_if<Bytes>(&f.value)) {
          if (b->size() <= 4) {
            Bytes inl = *b;
            inl.resize(4, 0);
            w.append(inl);
          } else {
            w.u32(at + static_cast<uint32_t>(outOfLine.size()));
            outOfLine.insert(outOfLine.end(), b->begin(), b->end());
          }
        } else {
          w.u32(resolve(f.value));
        }
      }
      w.u32(resolve(d.next));
    }
    w.append(outOfLine);
    return w.bytes;
  }

private:
  struct Field {
    struct IfdRef {
      int ifd;
    };
    struct RawValue {
      uint32_t value;
    };
    using Value = std::variant<Bytes, IfdRef, RawValue>;
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    std::variant<Bytes, IfdRef, RawValue> value;
  };
  struct Directory {
    std::vector<Field> fields;
    Field::Value next = Field::IfdRef{-1};
  };

  void Add(uint16_t tag, uint16_t type, uint32_t count, const Bytes &value)
  {
    Current().push_back({tag, type, count, value});
  }
  std::vector<Field> &Current()
  {
    if (ifds_.empty())
      Ifd();
    return ifds_.back().fields;
  }

  bool big_;
  Bytes data_;
  std::vector<Directory> ifds_;
  Field::Value first_ = Field::IfdRef{0};
};

// --- EA IFF-85 and RIFF ------------------------------------------------------

// id, 32-bit size, data, and a zero pad byte when the size is odd.
inline Bytes Chunk(std::string_view id, const Bytes &data, bool big = true)
{
  ByteWriter w(big);
  w.str(id);
  w.u32(static_cast<uint32_t>(data.size()));
  w.append(data);
  if (data.size() % 2 != 0)
    w.u8(0);
  return w.bytes;
}

inline Bytes Chunk(std::string_view id, std::string_view data, bool big = true)
{
  return Chunk(id, ToBytes(data), big);
}

// A chunk header with any size, followed by data as given (no pad).
inline Bytes RawChunk(std::string_view id, uint32_t size, const Bytes &data = {}, bool big = true)
{
  ByteWriter w(big);
  w.str(id);
  w.u32(size);
  w.append(data);
  return w.bytes;
}

// A group ("FORM", "LIST", "RIFF" ...): id, size, type, the children.
inline Bytes Group(std::string_view id, std::string_view type, const std::vector<Bytes> &children,
                   bool big = true)
{
  ByteWriter body(big);
  body.str(type);
  for (const Bytes &c : children)
    body.append(c);
  ByteWriter w(big);
  w.str(id);
  w.u32(static_cast<uint32_t>(body.bytes.size()));
  w.append(body.bytes);
  return w.bytes;
}

// depth groups, each the only child of the one before, around one chunk.
inline Bytes Nested(std::string_view outerId, std::string_view innerId, int depth, bool big = true)
{
  Bytes inner = Chunk("DATA", "x", big);
  for (int i = 1; i < depth; ++i)
    inner = Group(innerId, "NEST", {inner}, big);
  return Group(outerId, "NEST", {inner}, big);
}

// A RIFF WAVE (a RIFX one when big): "fmt " (PCM, mono, 8 kHz, 16 bits),
// "data", LIST INFO with INAM and IART (odd, padded).
inline Bytes WaveFile(bool big = false, std::string_view samples = "\x01\x02\x03\x04")
{
  ByteWriter fmt(big);
  fmt.u16(1);
  fmt.u16(1);
  fmt.u32(8000);
  fmt.u32(16000);
  fmt.u16(2);
  fmt.u16(16);
  return Group(big ? "RIFX" : "RIFF", "WAVE",
               {Chunk("fmt ", fmt.bytes, big), Chunk("data", samples, big),
                Group("LIST", "INFO",
                      {Chunk("INAM", std::string_view("Title\0", 6), big),
                       Chunk("IART", std::string_view("Me\0", 3), big)},
                      big)},
               big);
}

// --- Recording client ------------------------------------------------------

struct Event {
  char kind;         // 'S' start block, 'E' end block
  std::string id;    // idstr
  uint32_t idint;
  int64_t datasize;
  int64_t extra;     // the number in extrainfo, -1 when none
  std::string data;  // the first bytes of the block's data (at most 16)

  bool operator==(const Event &) const = default;
};

// Readable failures in tests.
inline std::ostream &operator<<(std::ostream &os, const Event &e)
{
  return os << e.kind << " '" << e.id << "' " << e.idint << " size " << e.datasize << " extra "
            << e.extra << " data \"" << e.data << "\"";
}

// Derives from a reader, records every callback and answers with filter (by
// default FILTER_ACCEPT for all).
template <class Reader>
class Recorder : public Reader {
public:
  using Reader::Reader;

  uint16_t ProcessStartBlock(TBlockHeader &h) override { return Record('S', h); }
  uint16_t ProcessEndBlock(TBlockHeader &h) override { return Record('E', h); }

  std::vector<Event> events;
  // Called for every callback; its answer is returned to the reader.
  uint16_t (*filter)(const Event &) = nullptr;
  bool readData = true;

private:
  uint16_t Record(char kind, const TBlockHeader &h)
  {
    Event e{kind, h.idstr.str(), h.idint, h.datasize, -1, {}};
    if (const auto *n = std::get_if<int64_t>(&h.extrainfo))
      e.extra = *n;
    // A group's region is its content after the type, 4 bytes less than its
    // datasize; what a block's region holds is what may be read.
    const int64_t available = this->BlockRemaining();
    if (readData && available > 0) {
      const int64_t n = available < 16 ? available : 16;
      e.data.resize(static_cast<std::size_t>(n));
      this->StreamRead(e.data.data(), e.data.size());
    }
    events.push_back(e);
    return filter ? filter(e) : FILTER_ACCEPT;
  }
};

}  // namespace qiv::chunkfixtures
