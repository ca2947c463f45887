// The body of the generic container drivers' fuzz targets: the input is
// written to a temporary file and identified through one driver as the
// family would (a quick pass, then full reads with and without
// FILE_PARSE_HARDER). Checks that every answer is one the driver may give,
// that a refused file leaves the records empty, that a recognised one is
// described, and that every text in the records is UTF-8 within the bound
// the drivers keep.
#pragma once

#include "fuzz/fuzzinput.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "common/unicode.h"
#include "filelib/files/genutils.h"

namespace qiv::driverfuzz {

using fuzzinput::InputPath;
using fuzzinput::Require;
using fuzzinput::WriteInput;

// A text of the records: UTF-8, and no longer than a bounded text with the
// few bytes a record adds around it ("xx=" or a description's mark).
inline void CheckText(const std::string &text)
{
  Require(text.size() <= genutils::MAX_TEXT_BYTES + 16);
  Require(utf8_islegal(text));
}

inline void CheckRecords(const tfileinfo &info, const tmetadata &md)
{
  for (const std::string &s : info.data_string)
    CheckText(s);
  for (const std::string &s : md.data)
    CheckText(s);
  for (const auto *langs : {&md.title_extra, &md.description_extra})
    for (const std::string &s : *langs)
      CheckText(s);
}

inline int Read(const tfilehandlers &driver, int mode, bool idonly)
{
  tdhandle h = driver.open(InputPath(), mode);
  Require(h != nullptr);
  const int status = driver.readinfo(h, idonly);
  tfileinfo info;
  tmetadata md;
  Require(driver.getinfo(h, info) == FILE_STATUS_OK);
  Require(driver.getmetadata(h, md) == FILE_STATUS_OK);
  Require(status == FILE_STATUS_OK || status == FILE_STATUS_NOTTYPE);
  CheckRecords(info, md);
  if (status == FILE_STATUS_NOTTYPE)
    Require(info.data_string[FILE_FILEINFO_STRING_COMMENT_INDEX].empty() && isemptymetadata(md));
  else if (!idonly)
    Require(!info.data_string[FILE_FILEINFO_STRING_COMMENT_INDEX].empty());
  Require(driver.close(h) == FILE_STATUS_OK);
  return status;
}

inline void Run(const tfilehandlers &driver, const uint8_t *data, size_t size)
{
  WriteInput(data, size);
  const int quick = Read(driver, FILE_OPEN_FLAGS_READ, true);
  Require(Read(driver, FILE_OPEN_FLAGS_READ, false) == quick);
  Require(Read(driver, FILE_OPEN_FLAGS_READ | FILE_PARSE_HARDER, false) == quick);
}

}  // namespace qiv::driverfuzz
