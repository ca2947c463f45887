// Identifies the input as an executable through the executables' family: the
// input is written to a temporary file, opened, read in full, copied out and
// closed. Checks that every answer is one the family may give and that a
// record is filled only for an identified file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <variant>

#include <unistd.h>

#include "filelib/files/code.h"

namespace {

using namespace qiv;

void Require(bool cond)
{
  if (!cond)
    std::abort();
}

// One temporary file for the whole run, removed at exit.
char g_path[] = "/tmp/qivcodefuzzXXXXXX";

void RemoveInput() { std::remove(g_path); }

const char *InputPath()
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

void WriteInput(const uint8_t *data, size_t size)
{
  std::FILE *f = std::fopen(InputPath(), "wb");
  Require(f != nullptr);
  Require(size == 0 || std::fwrite(data, 1, size, f) == size);
  Require(std::fclose(f) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  WriteInput(data, size);
  tdhandle h = code_open(InputPath(), FILE_OPEN_FLAGS_READ);
  if (h == nullptr)
    return 0;
  Require(h->handleridx >= 0 && h->handleridx <= CODE_MAX_HANDLERS);
  Require(code_readinfo(h) == FILE_STATUS_OK);
  tfileinfo info;
  tmetadata metadata;
  Require(code_getinfo(h, info) == FILE_STATUS_OK);
  Require(code_getmetadata(h, metadata) == FILE_STATUS_OK);
  Require(std::holds_alternative<tcodeclass>(info.data));
  Require(code_close(h) == FILE_STATUS_OK);
  return 0;
}
