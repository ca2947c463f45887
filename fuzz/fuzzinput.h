// The input of a fuzz target that reads files: written to one temporary file
// for the whole run (removed at exit), and the check that stops the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "fuzz/fuzzcheck.h"

namespace qiv::fuzzinput {

using qiv::fuzzcheck::Require;

inline char g_path[] = "/tmp/qivfuzzinputXXXXXX";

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

inline void WriteInput(const uint8_t *data, std::size_t size)
{
  std::FILE *f = std::fopen(InputPath(), "wb");
  Require(f != nullptr);
  Require(size == 0 || std::fwrite(data, 1, size, f) == size);
  Require(std::fclose(f) == 0);
}

}  // namespace qiv::fuzzinput
