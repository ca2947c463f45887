// Runs the four digit parsers over arbitrary text. Each code is 0 or -1, a
// failure gives 0, and an accepted decimal or hexadecimal text reads back as
// the same number.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/utils.h"

namespace {

void check(bool ok)
{
  if (!ok)
    __builtin_trap();
}

// s without its leading zeros ("0" when nothing else is left).
std::string canonical(std::string_view s)
{
  std::size_t first = s.find_first_not_of('0');
  return first == std::string_view::npos ? "0" : std::string(s.substr(first));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  std::string_view s(reinterpret_cast<const char *>(data), size);
  int code;

  std::uint32_t u = qiv::ValUnsignedDecimal(s, code);
  check(code == 0 || (code == -1 && u == 0));
  if (code == 0 && !s.empty())
    check(std::to_string(u) == canonical(s));

  std::int32_t d = qiv::ValDecimal(s, code);
  check(code == 0 || (code == -1 && d == 0));
  check(d >= 0);
  if (code == 0 && !s.empty())
    check(std::to_string(d) == canonical(s));

  std::int32_t o = qiv::ValOctal(s, code);
  check(code == 0 || (code == -1 && o == 0));

  std::int32_t h = qiv::ValHexadecimal(s, code);
  check(code == 0 || (code == -1 && h == 0));
  if (code == 0 && !s.empty())
    check(canonical(qiv::hexstr(std::uint32_t(h), 8)) == canonical(qiv::UpString(s)));
  return 0;
}
