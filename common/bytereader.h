// Bounds-checked access to bytes taken from a file held in memory. Every read
// names its position; a read that would leave the bytes fails instead of
// reading. (Files read at positions go through common/posread.h.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qiv {

class TByteReader {
public:
  constexpr explicit TByteReader(std::string_view bytes) : bytes_(bytes) {}

  constexpr std::size_t size() const { return bytes_.size(); }

  // True when count bytes from pos lie inside the bytes.
  [[nodiscard]] constexpr bool Holds(uint64_t pos, uint64_t count) const
  {
    return pos <= bytes_.size() && count <= bytes_.size() - pos;
  }

  // count bytes from pos, or nothing when they leave the bytes.
  [[nodiscard]] constexpr std::optional<std::string_view> Bytes(uint64_t pos, uint64_t count) const
  {
    if (!Holds(pos, count))
      return std::nullopt;
    return bytes_.substr(static_cast<std::size_t>(pos), static_cast<std::size_t>(count));
  }

  [[nodiscard]] constexpr std::optional<uint8_t> U8(uint64_t pos) const { return Little<uint8_t>(pos); }
  [[nodiscard]] constexpr std::optional<uint16_t> U16LE(uint64_t pos) const { return Little<uint16_t>(pos); }
  [[nodiscard]] constexpr std::optional<uint32_t> U32LE(uint64_t pos) const { return Little<uint32_t>(pos); }
  [[nodiscard]] constexpr std::optional<uint64_t> U64LE(uint64_t pos) const { return Little<uint64_t>(pos); }
  [[nodiscard]] constexpr std::optional<uint16_t> U16BE(uint64_t pos) const { return Big<uint16_t>(pos); }
  [[nodiscard]] constexpr std::optional<uint32_t> U32BE(uint64_t pos) const { return Big<uint32_t>(pos); }

private:
  template <class T>
  constexpr std::optional<T> Little(uint64_t pos) const
  {
    if (!Holds(pos, sizeof(T)))
      return std::nullopt;
    T v = 0;
    for (std::size_t i = sizeof(T); i-- > 0;)
      v = static_cast<T>(v << 8 | static_cast<uint8_t>(bytes_[static_cast<std::size_t>(pos) + i]));
    return v;
  }

  template <class T>
  constexpr std::optional<T> Big(uint64_t pos) const
  {
    if (!Holds(pos, sizeof(T)))
      return std::nullopt;
    T v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
      v = static_cast<T>(v << 8 | static_cast<uint8_t>(bytes_[static_cast<std::size_t>(pos) + i]));
    return v;
  }

  std::string_view bytes_;
};

}  // namespace qiv
