// Text in the character sets that files name, converted by the system's
// converter (iconv), which knows far more of them than our own tables.
#pragma once

#include <string>
#include <string_view>

namespace qiv::platform {

// Converts bytes, text in the character set named charset (a name the
// system's converter knows, such as "CP1251" or "SHIFT_JIS"), to UTF-8 in
// utf8. Returns 0; -EINVAL when the converter knows no such character set;
// -EILSEQ when bytes are not whole, valid text of it (utf8 is then empty).
int ConvertToUTF8(std::string_view bytes, const std::string &charset, std::string &utf8);

}  // namespace qiv::platform
