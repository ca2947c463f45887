// Builds a stream of nested blocks from the input and walks it with a client
// that runs reads and seeks taken from each leaf block's data. A block is a
// 4-byte id, a 32-bit big-endian size and the data; "GRUP" blocks hold
// blocks. The input is a list of instructions: a leaf with its data, a group
// with its children (nested as deep as the input asks, beyond the reader's
// limit), or a block with a size of the input's own, which need not fit.
// Checks that the bounded region holds inside every block, that closing a
// block gives its parent's bounds back, and that the walk ends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "common/objects.h"
#include "filestreams/blockreader.h"
#include "fuzz/fuzzcheck.h"

namespace {

using namespace qiv;

using qiv::fuzzcheck::Require;

constexpr std::string_view GROUP = "GRUP";
// Deeper than the reader's limit, shallow enough for the builder's stack.
constexpr int MAX_BUILD_DEPTH = static_cast<int>(TBlockReader::MAX_REGION_DEPTH) + 16;

std::string Big(uint32_t v)
{
  return {static_cast<char>(v >> 24), static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 8) & 0xFF),
          static_cast<char>(v & 0xFF)};
}

class Builder {
public:
  Builder(const uint8_t *data, size_t size) : data_(data), size_(size) {}

  std::string Stream()
  {
    std::string out;
    while (pos_ < size_ && out.size() < (1u << 20))
      out += Block(0);
    return out;
  }

private:
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::string Bytes(size_t count)
  {
    count = std::min(count, size_ - pos_);
    std::string s(reinterpret_cast<const char *>(data_ + pos_), count);
    pos_ += count;
    return s;
  }

  std::string Block(int depth)
  {
    const uint8_t kind = Byte();
    switch (kind % 4) {
    case 0:
    case 1: {
      const std::string data = Bytes(Byte());
      return "DATA" + Big(static_cast<uint32_t>(data.size())) + data;
    }
    case 2: {
      std::string children;
      const int count = depth < MAX_BUILD_DEPTH ? 1 + (kind >> 2) % 4 : 0;
      for (int i = 0; i < count && pos_ < size_; ++i)
        children += Block(depth + 1);
      return std::string(GROUP) + Big(static_cast<uint32_t>(children.size())) + children;
    }
    default: {
      std::string id = Bytes(4);
      id.resize(4, ' ');
      const std::string size = Bytes(4) + std::string(4, '\0');
      return id + size.substr(0, 4) + Bytes(Byte());
    }
    }
  }

  const uint8_t *data_;
  size_t size_;
  size_t pos_ = 0;
};

class FuzzWalker : public TBlockReader {
public:
  using TBlockReader::TBlockReader;

  void Parse() override
  {
    TBlockReader::Parse();
    WalkLevel(0);
  }

private:
  // The blocks of the open group (or of the stream at depth 0).
  void WalkLevel(int depth)
  {
    while (ErrorCode == ok && BlockRemaining() >= 8) {
      // Every block moves the stream at least 8 bytes on.
      Require(++rounds_ <= StreamGetSize() / 8);
      Require(InProcess == (depth > 0));
      TBlockHeader h;
      InitBlockHeader(h);
      char id[4];
      StreamRead(id, sizeof id);
      h.idstr = std::string_view(id, sizeof id);
      h.datasize = StreamReadLongBig();
      const int64_t start = StreamGetPos();
      // Outside any block the stream bounds a block: a reader checks that
      // itself, as the reader checks a block inside another.
      if (depth == 0 && h.datasize > StreamGetSize() - start) {
        Error(SEVERITY_FATAL_ERROR, BlockInvalidSize, h.idstr.str());
        return;
      }
      const int64_t parentLength = LengthOfData, parentPosition = PositionOfData;
      const bool parentOpen = InProcess;
      ProcessStart(h);
      uint16_t filter = FILTER_ACCEPT;
      if (ErrorCode == ok) {
        Require(InProcess && StreamGetPos() == 0 && LengthOfData == h.datasize);
        if (h.idstr.view() == GROUP)
          WalkLevel(depth + 1);
        else
          filter = ProcessStartBlock(h);
      }
      ProcessEnd(h);
      Require(InProcess == parentOpen && LengthOfData == parentLength && PositionOfData == parentPosition);
      if (filter == FILTER_INTERRUPT || ErrorCode != ok)
        return;
      StreamSeek(start + h.datasize);
    }
  }

  uint16_t ProcessStartBlock(TBlockHeader &h) override
  {
    uint8_t buf[256];
    for (int step = 0; step < 32 && ErrorCode == ok; ++step) {
      const int64_t before = StreamGetPos();
      Require(before >= 0 && before <= LengthOfData);
      switch (StreamReadByte() % 11) {
      case 0: StreamRead(buf, StreamReadByte()); break;
      case 1: StreamSeek(static_cast<int32_t>(StreamReadLongBig())); break;
      case 2: StreamSeek(StreamReadByte()); break;
      case 3: StreamReadShortBig(); break;
      case 4: StreamReadShortLittle(); break;
      case 5: StreamReadLongBig(); break;
      case 6: StreamReadLongLittle(); break;
      case 7: StreamReadUUID(); break;
      case 8: Error(SEVERITY_WARNING, BlockCorrupt, h.idstr.str()); break;
      case 9: Require(BlockRemaining() == LengthOfData - StreamGetPos()); break;
      default: return FILTER_INTERRUPT;
      }
      const int64_t after = StreamGetPos();
      Require(after >= 0 && after <= LengthOfData);
    }
    return FILTER_ACCEPT;
  }

  int64_t rounds_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  const std::string built = Builder(data, size).Stream();
  TMemoryStream stream(0, 0);
  stream.Write(built.data(), built.size());
  stream.Seek(0);
  FuzzWalker walker(&stream, false);
  walker.Parse();
  Require(!walker.InProcess);
  return 0;
}
