// Formats one value into an arbitrary pattern. The first byte picks the value
// (a number of width 0-4 or a string); a number takes the next four bytes, a
// string the bytes up to the first 0xFF; the rest is the pattern. The result
// is never longer than the pattern plus one replacement.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  std::string_view in(reinterpret_cast<const char *>(data), size);
  if (in.empty())
    return 0;
  int kind = static_cast<unsigned char>(in[0]) % 6;
  in.remove_prefix(1);
  qiv::TPrintfValue value;
  if (kind == 5) {
    std::size_t end = in.find('\xff');
    value = qiv::TPrintfValue::String(in.substr(0, end));
    in.remove_prefix(end == std::string_view::npos ? in.size() : end + 1);
  } else {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4 && !in.empty(); ++i, in.remove_prefix(1))
      bits = (bits << 8) | static_cast<unsigned char>(in[0]);
    value = qiv::TPrintfValue::Number(bits, kind);
  }
  std::string out = qiv::Printf(in, value);
  if (out.size() > in.size() + 255)
    __builtin_trap();
  return 0;
}
