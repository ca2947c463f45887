// Shared by the audio drivers' fuzz targets: the input is written to one
// temporary file per run (removed at exit) so that a driver reads it as it
// reads any file, and the records a driver filled are checked for what it
// may give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "filelib/filebase.h"

namespace qiv::audiofuzz {

inline void Require(bool cond)
{
  if (!cond)
    std::abort();
}

inline char g_path[] = "/tmp/qivaudiofuzzXXXXXX";

inline void RemoveInput() { std::remove(g_path); }

inline const char *InputPath()
{
  static const bool made = [] {
    const int fd = ::mkstemp(g_path);
    Require(fd >= 0);
    ::close(fd);
    return std::atexit(RemoveInput) == 0;
  }();
  Require(made);
  return g_path;
}

// Writes the input to the temporary file and answers its name.
inline std::string WriteInput(const uint8_t *data, size_t size)
{
  std::FILE *f = std::fopen(InputPath(), "wb");
  Require(f != nullptr);
  Require(size == 0 || std::fwrite(data, 1, size, f) == size);
  Require(std::fclose(f) == 0);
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
