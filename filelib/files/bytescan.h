// Sequential access to the bytes of a stream through one window, for the
// drivers that read text-like formats directly: single bytes for a lexer and
// a forward search for keywords. Every access is bounded by the stream's
// size; a read failure ends the bytes as if the stream ended there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/objects.h"

namespace qiv {

class TByteScanner {
public:
  // Bytes the window holds at a time.
  static constexpr std::size_t WINDOW = 16384;

  // Scans s from its start. s is borrowed and must outlive the scanner.
  explicit TByteScanner(TStream &s);

  std::int64_t Size() const { return size_; }
  std::int64_t Pos() const { return pos_; }
  // Moves to pos, held to 0 .. Size().
  void Seek(std::int64_t pos);
  // True after a read of the stream failed.
  bool Failed() const { return failed_; }

  // The byte at the position (Get also moves past it), or -1 at the end.
  int Peek();
  int Get();

  // Moves to the next occurrence of word at or after the position and
  // answers true, with up to `before` bytes in front of it in context (fewer
  // only at the start of the stream). Without one, moves to the end and
  // answers false. The bytes are read once per window, whatever the number
  // of occurrences.
  bool Find(std::string_view word, std::size_t before, std::string &context);

private:
  // Makes the window hold the bytes from `from` on, `count` of them or up to
  // the end; false when the stream cannot deliver them.
  bool Cover(std::int64_t from, std::size_t count);

  TStream &stream_;
  std::int64_t size_ = 0;
  std::int64_t pos_ = 0;
  std::vector<char> window_;
  std::int64_t windowpos_ = 0;
  bool failed_ = false;
};

}  // namespace qiv
