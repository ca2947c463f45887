// Feeds arbitrary bytes to the settings-file parser. Whatever it accepts must
// read back the same after a round trip through its own text, and a key
// written into it must read back as written.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzzcheck.h"
#include "qiv/common/inifile.h"

using qiv::fuzzcheck::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  std::string_view text(reinterpret_cast<const char *>(data), size);
  qiv::TIniFile ini;
  if (!ini.Parse(text)) {
    Require(ini.Text().empty());
    return 0;
  }
  std::string once = ini.Text();
  qiv::TIniFile again;
  Require(again.Parse(once));
  Require(again.Text() == once);

  // The first line's text used as section, key and value reads back as
  // written, also after a round trip, or is refused when it holds a CR.
  std::string_view first = text.substr(0, text.find('\n'));
  bool written = again.WriteString(first, first, first);
  if (first.find('\r') != std::string_view::npos)
    Require(!written);
  if (written) {
    Require(again.ReadString(first, first, "") == first);
    qiv::TIniFile third;
    Require(third.Parse(again.Text()));
    Require(third.ReadString(first, first, "") == first);
  }
  return 0;
}
