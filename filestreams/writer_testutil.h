// Test streams for the block writer tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/objects.h"

namespace qiv::testing {

// A stream over a byte vector. Writes overwrite or extend at the position.
// With a budget, the write that would go past it fails with stWriteError and
// writes nothing; with discard, bytes are counted but not kept (for outputs
// too large to hold).
class SinkStream : public TStream {
public:
  std::vector<uint8_t> bytes;
  std::optional<std::size_t> budget;
  bool discard = false;

  void Write(const void *Buf, std::size_t Count) override
  {
    if (Status != stOk)
      return;
    if (budget) {
      if (Count > *budget) {
        Error(stWriteError, Position);
        return;
      }
      *budget -= Count;
    }
    if (!discard) {
      if (bytes.size() < static_cast<std::size_t>(Position) + Count)
        bytes.resize(static_cast<std::size_t>(Position) + Count);
      if (Count > 0)
        std::memcpy(bytes.data() + Position, Buf, Count);
    }
    Position += static_cast<int64_t>(Count);
    StreamSize = std::max(StreamSize, Position);
  }

  void Read(void *Buf, std::size_t Count) override
  {
    if (Status != stOk || discard || static_cast<std::size_t>(Position) + Count > bytes.size()) {
      std::memset(Buf, 0, Count);
      Error(stReadError, Position);
      return;
    }
    std::memcpy(Buf, bytes.data() + Position, Count);
    Position += static_cast<int64_t>(Count);
  }

  std::string str() const { return std::string(bytes.begin(), bytes.end()); }
};

// The bytes given, as a string for comparisons that print readably.
inline std::string Bytes(std::initializer_list<int> list)
{
  std::string s;
  for (int b : list)
    s += static_cast<char>(b);
  return s;
}

}  // namespace qiv::testing
