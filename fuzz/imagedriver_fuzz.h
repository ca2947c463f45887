// The body of the fuzz targets of the image drivers that read a file
// directly: the input is written to a temporary file and read in full by one
// driver, its records copied out and the handle closed. Checks that every
// answer is one the driver may give and that an identified file gets its
// image class block.
#pragma once

#include "fuzz/fuzzinput.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>

#include <unistd.h>

#include "filelib/filebase.h"

namespace qiv::imagedriverfuzz {

using fuzzinput::InputPath;
using fuzzinput::Require;
using fuzzinput::WriteInput;

inline void ReadWith(const tfilehandlers &driver, const uint8_t *data, size_t size)
{
  WriteInput(data, size);
  tdhandle h = driver.open(InputPath(), FILE_OPEN_FLAGS_READ);
  Require(h != nullptr);
  const int quick = driver.readinfo(h, true);
  const int full = driver.readinfo(h, false);
  Require(quick == full && (full == FILE_STATUS_OK || full == FILE_STATUS_NOTTYPE));
  tfileinfo info;
  tmetadata metadata;
  Require(driver.getinfo(h, info) == FILE_STATUS_OK);
  Require(driver.getmetadata(h, metadata) == FILE_STATUS_OK);
  Require((full == FILE_STATUS_OK) == std::holds_alternative<timageclass>(info.data));
  Require(driver.close(h) == FILE_STATUS_OK);
}

}  // namespace qiv::imagedriverfuzz
