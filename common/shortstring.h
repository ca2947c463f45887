// Length-prefixed strings of a fixed capacity.
//
// Used for the texts whose behaviour depends on the classic 255-character
// limit (signature-database fields, names in fixed records). Assigning or
// appending past the capacity keeps the first N bytes. Paths are never held in
// a shortstring.
#pragma once

#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <string>
#include <string_view>

namespace qiv {

template <std::size_t N = 255>
class shortstring {
public:
  static constexpr std::size_t capacity = N;

  shortstring() = default;
  shortstring(std::string_view s) { assign(s); }
  shortstring(const char *s) { assign(s ? std::string_view(s) : std::string_view()); }
  shortstring(const std::string &s) { assign(std::string_view(s)); }

  void assign(std::string_view s)
  {
    len_ = std::min(s.size(), N);
    std::copy_n(s.data(), len_, data_.begin());
  }

  shortstring &operator+=(std::string_view s)
  {
    std::size_t add = std::min(s.size(), N - len_);
    std::copy_n(s.data(), add, data_.begin() + len_);
    len_ += add;
    return *this;
  }
  shortstring &operator+=(char c) { return *this += std::string_view(&c, 1); }

  std::size_t size() const { return len_; }
  std::size_t length() const { return len_; }
  bool empty() const { return len_ == 0; }
  void clear() { len_ = 0; }

  char operator[](std::size_t i) const { return data_[i]; }
  char &operator[](std::size_t i) { return data_[i]; }
  const char *data() const { return data_.data(); }

  std::string_view view() const { return std::string_view(data_.data(), len_); }
  std::string str() const { return std::string(view()); }
  operator std::string_view() const { return view(); }

  friend bool operator==(const shortstring &a, const shortstring &b) { return a.view() == b.view(); }
  friend bool operator==(const shortstring &a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const shortstring &a, const char *b) { return a.view() == std::string_view(b); }
  friend auto operator<=>(const shortstring &a, const shortstring &b) { return a.view() <=> b.view(); }

private:
  std::size_t len_ = 0;
  std::array<char, N> data_{};
};

}  // namespace qiv
