// Runs the checks that metadata texts from files pass through: every field
// validator (lists, dates, languages, MIME types, URIs, identifiers, numbers),
// the language-tag and URI splitters, the character-set lookup and the path
// splitters. Checks that each answers and that the list walk ends.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/charsets.h"
#include "common/dos.h"
#include "common/ffid.h"
#include "common/langcodes.h"
#include "filelib/filebase.h"
#include "filelib/filevalidation.h"

namespace {

void check(bool ok)
{
  if (!ok)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  using namespace qiv;
  std::string_view s(reinterpret_cast<const char *>(data), size);

  for (int idx = 0; idx <= FILE_MAX_METADATA_ELEMENTS + 1; ++idx)
    file_validate_metadata(s, s, idx);
  for (int idx = 0; idx <= FILE_MAX_FILEINFO_STRING_ELEMENTS + 1; ++idx)
    file_validate_fileinfo(s, s, idx);
  FileIsSupportedLangCode(s);

  std::size_t idx = 0, items = 0;
  std::string item;
  while (idx <= s.size()) {
    GetNextCommaSeparatedValue(s, idx, item);
    check(++items <= s.size() + 1);
  }

  std::string a, b, c, d;
  langtag_split(s, a, b);
  uri_split(s, a, b, c, d);
  http_pathsplit(s, a, b);
  GetCharEncoding(s, a);
  FileGetMajorCategory(s);
  FileGetCategory("fr", s);
  FSplit(s, a, b, c);
  check(a.size() + b.size() + c.size() <= s.size());
  return 0;
}
