// Shared by the audio drivers' fuzz targets: the input is written to the
// run's temporary file so that a driver reads it as it reads any file, and
// the records a driver filled are checked for what it may give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "filelib/filebase.h"
#include "fuzz/fuzzinput.h"

namespace qiv::audiofuzz {

using fuzzinput::InputPath;
using fuzzinput::Require;

// Writes the input to the temporary file and answers its name.
inline std::string WriteInput(const uint8_t *data, size_t size)
{
  fuzzinput::WriteInput(data, size);
  return InputPath();
}

// The records a driver filled hold no value longer than the input could
// give (a value is at most the whole file, decoded).
inline void RequireBounded(const tdhandle h, size_t size)
{
  for (const std::string &s : h->metadata.data)
    Require(s.size() <= 4 * size + 64);
  for (const std::string &s : h->metadata.description_extra)
    Require(s.size() <= 4 * size + 64);
}

}  // namespace qiv::audiofuzz
