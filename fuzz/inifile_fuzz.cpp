// Feeds arbitrary bytes to the settings-file parser. Whatever it accepts must
// read back the same after a round trip through its own text, and a key
// written into it must read back as written, without the blanks around it.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzzcheck.h"
#include "qiv/common/inifile.h"

using qiv::fuzzcheck::Require;

namespace {

std::string_view WithoutBlanksAround(std::string_view s)
{
  const std::size_t first = s.find_first_not_of(" \t");
  return first == std::string_view::npos ? std::string_view() : s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace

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
  // written (but for the blanks around it), also after a round trip, or is
  // refused when it holds a CR.
  std::string_view first = text.substr(0, text.find('\n'));
  bool written = again.WriteString(first, first, first);
  if (first.find('\r') != std::string_view::npos)
    Require(!written);
  if (written) {
    Require(again.ReadString(first, first, "") == WithoutBlanksAround(first));
    qiv::TIniFile third;
    Require(third.Parse(again.Text()));
    Require(third.ReadString(first, first, "") == WithoutBlanksAround(first));
  }
  return 0;
}
