// Resolves backslash escapes in arbitrary text: the output never exceeds 255
// characters and the code is always 0 or -1.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  int code = 1;
  auto out = qiv::EscapeToPascal(std::string_view(reinterpret_cast<const char *>(data), size), code);
  if (out.size() > 255 || out.size() > size || (code != 0 && code != -1))
    __builtin_trap();
  return 0;
}
