// Shared by the fuzz targets of the drivers that read a file themselves: the
// input goes to one temporary file (removed at exit), which the driver then
// opens and reads in full; the checks every such driver must pass follow.
#pragma once

#include "fuzz/fuzzinput.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "filelib/filebase.h"
#include "filelib/files/drvtext.h"

namespace qiv::fuzzdriver {

using fuzzinput::InputPath;
using fuzzinput::Require;
using fuzzinput::WriteInput;

// Well-formed UTF-8: every sequence complete, of the shortest form, and
// neither a surrogate nor beyond U+10FFFF.
inline bool IsStrictUTF8(const std::string &s)
{
  for (std::size_t i = 0; i < s.size();) {
    const auto lead = static_cast<unsigned char>(s[i]);
    const std::size_t extra = lead < 0x80 ? 0 : lead < 0xC2 ? 9 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : lead < 0xF5 ? 3 : 9;
    if (extra == 9 || extra >= s.size() - i)
      return false;
    char32_t c = lead & (0x3F >> extra);
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80)
        return false;
      c = c << 6 | (b & 0x3F);
    }
    if ((extra == 2 && c < 0x800) || (extra == 3 && c < 0x10000) || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

// Every text a driver stored is UTF-8 and within the cap of one value.
inline void RequireSoundText(const std::string &s)
{
  Require(s.size() <= DRIVER_MAX_TEXT);
  Require(IsStrictUTF8(s));
}

inline void RequireSoundRecords(const tfilehandle &h)
{
  for (const std::string &s : h.fileinfo.data_string)
    RequireSoundText(s);
  for (const std::string &s : h.metadata.data)
    RequireSoundText(s);
  for (const auto *slots : {&h.metadata.title_extra, &h.metadata.description_extra})
    for (const std::string &s : *slots)
      RequireSoundText(s);
}

// Opens the input through the driver, reads it in full and checks the
// answer: identified or foreign (with no format description), and sound
// texts in either case; then hands the handle and the status to check.
// Answers the status.
template <class Check>
int ReadThrough(const tfilehandlers &driver, const uint8_t *data, size_t size, Check check)
{
  WriteInput(data, size);
  tdhandle h = driver.open(InputPath(), FILE_OPEN_FLAGS_READ);
  Require(h != nullptr);
  const int status = driver.readinfo(h, false);
  Require(status == FILE_STATUS_OK || status == FILE_STATUS_INCOMPLETE || status == FILE_STATUS_NOTTYPE);
  if (status == FILE_STATUS_NOTTYPE)
    Require(h->fileinfo.data_string[FILE_FILEINFO_STRING_COMMENT_INDEX].empty());
  RequireSoundRecords(*h);
  check(*h, status);
  Require(driver.close(h) == FILE_STATUS_OK);
  return status;
}

}  // namespace qiv::fuzzdriver
