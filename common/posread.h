// One bounds-checked positioned reader for the readers that follow offsets
// taken from a file: every read is checked against the source's size before
// anything is read, and the many small reads of a walk are served from a
// window of the source instead of a seek and a read each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "common/fileio.h"

namespace qiv {

class TPositionedReader {
public:
  // A window of windowsize bytes; a refill starts lookbehind bytes before the
  // position asked for, so that probes just before it need none.
  explicit TPositionedReader(std::size_t windowsize, std::int64_t lookbehind = 0);
  virtual ~TPositionedReader();
  TPositionedReader(const TPositionedReader &) = delete;
  TPositionedReader &operator=(const TPositionedReader &) = delete;

  std::int64_t Size() const { return size_; }

  // True when count bytes at pos lie inside the source.
  [[nodiscard]] bool Holds(std::int64_t pos, std::int64_t count) const
  {
    return pos >= 0 && count >= 0 && pos <= size_ && count <= size_ - pos;
  }

  // Reads count bytes at pos into buf; false when they do not all lie in the
  // source or cannot all be read. A read larger than the window goes to the
  // source directly.
  [[nodiscard]] bool ReadAt(std::int64_t pos, void *buf, std::size_t count);

  // The window's bytes from pos to its end, the window moved there first when
  // pos lies outside it; empty when pos lies outside the source or the
  // source cannot be read.
  std::span<const std::uint8_t> WindowFrom(std::int64_t pos);

protected:
  // Starts over on a source of size bytes, with an empty window.
  void Reset(std::int64_t size);
  // Reads exactly count bytes at pos of the source; false on any shortfall.
  virtual bool Fetch(std::int64_t pos, void *buf, std::size_t count) = 0;

private:
  bool Fill(std::int64_t pos);

  const std::size_t windowsize_;
  const std::int64_t lookbehind_;
  std::unique_ptr<std::uint8_t[]> window_;
  std::int64_t size_ = 0;
  std::int64_t start_ = 0;   // source position of window_[0]
  std::size_t length_ = 0;   // bytes of the window that hold the source
};

// The positioned reader of a file opened for reading through FileRec (other
// programs may go on reading and writing it).
class TFileReader : public TPositionedReader {
public:
  explicit TFileReader(std::size_t windowsize = 4096) : TPositionedReader(windowsize) {}
  ~TFileReader() override;

  // Opens FileName and takes its size; false when either fails.
  [[nodiscard]] bool Open(const std::string &FileName);
  void Close();
  bool IsOpen() const { return F.IsOpen(); }

protected:
  bool Fetch(std::int64_t pos, void *buf, std::size_t count) override;

private:
  FileRec F;
};

}  // namespace qiv
