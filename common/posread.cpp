/*
 * TPositionedReader answers bounds-checked reads from one cached window of the source and refills
 * it through Fill, which calls the subclass's Fetch; TFileReader supplies Fetch by seeking and
 * reading a FileRec, checking FileIOResult after each file call. Reset must be called once the
 * source's size is known: Open calls it with the file size, and Close calls it with 0. After Close
 * every non-empty read fails Holds.
 */
#include "common/posread.h"

#include <algorithm>
#include <cstring>

namespace qiv {

namespace {
// Open mode: read access, others may read and write.
constexpr std::uint8_t READ_SHARED = 32;
}  // namespace

TPositionedReader::TPositionedReader(std::size_t windowsize, std::int64_t lookbehind)
    : windowsize_(windowsize), lookbehind_(lookbehind),
      window_(std::make_unique_for_overwrite<std::uint8_t[]>(windowsize))
{
}

TPositionedReader::~TPositionedReader() = default;

void TPositionedReader::Reset(std::int64_t size)
{
  size_ = std::max<std::int64_t>(size, 0);
  start_ = 0;
  length_ = 0;
}

bool TPositionedReader::Fill(std::int64_t pos)
{
  // The refill starts lookbehind bytes early but never before 0; for example, pos 40 with
  // lookbehind 4 gives start 36.
  const std::int64_t start = std::max<std::int64_t>(pos - lookbehind_, 0);
  // The window is cut at the source's end: with start 88, size 100 and windowsize 16, length is
  // 12.
  const auto length = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(windowsize_), size_ - start));
  // Clearing the length first means a failed Fetch leaves an empty window rather than stale or
  // partly written bytes.
  length_ = 0;
  if (!Fetch(start, window_.get(), length))
    return false;
  start_ = start;
  length_ = length;
  return true;
}

bool TPositionedReader::ReadAt(std::int64_t pos, void *buf, std::size_t count)
{
  const auto n = static_cast<std::int64_t>(count);
  // Holds runs first, so pos + n below cannot overflow.
  if (!Holds(pos, n))
    return false;
  if (count == 0)
    return true;
  // Oversized reads go straight to the source and leave the cached window as it was.
  if (count > windowsize_)
    return Fetch(pos, buf, count);
  // The window is refilled when any byte of the request falls outside it.
  if ((pos < start_ || pos + n > start_ + static_cast<std::int64_t>(length_)) && !Fill(pos))
    return false;
  std::memcpy(buf, window_.get() + (pos - start_), count);
  return true;
}

std::span<const std::uint8_t> TPositionedReader::WindowFrom(std::int64_t pos)
{
  // pos equal to size is outside the source, so the result is empty.
  if (pos < 0 || pos >= size_)
    return {};
  if ((pos < start_ || pos >= start_ + static_cast<std::int64_t>(length_)) && !Fill(pos))
    return {};
  const auto skip = static_cast<std::size_t>(pos - start_);
  // The span points into window_, so any later refill invalidates it.
  return {window_.get() + skip, length_ - skip};
}

TFileReader::~TFileReader() { Close(); }

bool TFileReader::Open(const std::string &FileName)
{
  Close();
  FileAssign(F, FileName);
  FileReset(F, READ_SHARED);
  if (FileIOResult() != 0)
    return false;
  const std::int64_t size = FileGetSize(F);
  // A negative size is treated as a failure, and Close undoes the open.
  if (FileIOResult() != 0 || size < 0) {
    Close();
    return false;
  }
  Reset(size);
  return true;
}

void TFileReader::Close()
{
  if (F.IsOpen()) {
    FileClose(F);
    FileIOResult();  // nothing was written: a failed close loses nothing
  }
  // Resetting to size 0 empties the window, so later non-empty reads fail Holds.
  Reset(0);
}

bool TFileReader::Fetch(std::int64_t pos, void *buf, std::size_t count)
{
  if (!F.IsOpen())
    return false;
  FileSeek(F, pos);
  if (FileIOResult() != 0)
    return false;
  const std::size_t got = FileBlockRead(F, buf, count);
  // A short read counts as a failure even when no I/O error is reported.
  return FileIOResult() == 0 && got == count;
}

}  // namespace qiv
