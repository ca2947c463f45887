/*
 * Serves single bytes and keyword searches from one window that is refilled only when an access
 * falls outside it. Peek, Get and Find all go through Cover, which reloads at least WINDOW bytes
 * from the requested offset. After a failed read, failed_ stays set, and every access outside the
 * current window acts as the end of the stream.
 */
#include "filelib/files/bytescan.h"

#include <algorithm>

namespace qiv {

TByteScanner::TByteScanner(TStream &s) : stream_(s)
{
  // A stream whose status is not ok is treated as empty.
  size_ = std::max<std::int64_t>(stream_.Status == stOk ? stream_.GetSize() : 0, 0);
}

void TByteScanner::Seek(std::int64_t pos) { pos_ = std::clamp<std::int64_t>(pos, 0, size_); }

bool TByteScanner::Cover(std::int64_t from, std::size_t count)
{
  // A request past the end is shortened to the end. Example: from 100 and count 10 over 20000
  // bytes loads bytes 100 to 16483.
  const std::int64_t end = std::min<std::int64_t>(size_, from + static_cast<std::int64_t>(count));
  if (from >= windowpos_ && end <= windowpos_ + static_cast<std::int64_t>(window_.size()))
    return true;
  if (failed_)
    return false;
  const auto length = static_cast<std::size_t>(
      std::min<std::int64_t>(size_ - from, static_cast<std::int64_t>(std::max(WINDOW, count))));
  windowpos_ = from;
  window_.resize(length);
  stream_.Seek(from);
  stream_.Read(window_.data(), length);
  if (stream_.Status != stOk) {
    failed_ = true;
    window_.clear();
    return false;
  }
  return true;
}

int TByteScanner::Peek()
{
  if (pos_ >= size_ || !Cover(pos_, 1))
    return -1;
  return static_cast<unsigned char>(window_[static_cast<std::size_t>(pos_ - windowpos_)]);
}

int TByteScanner::Get()
{
  const int c = Peek();
  if (c >= 0)
    ++pos_;
  return c;
}

bool TByteScanner::Find(std::string_view word, std::size_t before, std::string &context)
{
  context.clear();
  while (pos_ < size_) {
    const std::int64_t start = std::max<std::int64_t>(0, pos_ - static_cast<std::int64_t>(before));
    if (!Cover(start, before + word.size()))
      break;
    const std::string_view bytes(window_.data(), window_.size());
    const auto offset = static_cast<std::size_t>(pos_ - windowpos_);
    // The search starts at the position, not at the context start, so the bytes before it are only
    // carried along as context.
    const std::size_t found = bytes.find(word, offset);
    if (found != std::string_view::npos) {
      const std::size_t from = found - std::min(found, before);
      context.assign(bytes.substr(from, found - from));
      // The position stays on the match, so a caller must move past it before looking for the next
      // one.
      pos_ = windowpos_ + static_cast<std::int64_t>(found);
      return true;
    }
    const std::int64_t windowend = windowpos_ + static_cast<std::int64_t>(window_.size());
    if (windowend >= size_)
      break;
    // The word may begin in the last bytes of this window and end in the next.
    pos_ = std::max(pos_ + 1, windowend - static_cast<std::int64_t>(word.size()) + 1);
  }
  pos_ = size_;
  return false;
}

}  // namespace qiv
