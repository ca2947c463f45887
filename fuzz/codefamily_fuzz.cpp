// Identifies the input as an executable through the executables' family: the
// input is written to a temporary file, opened, read in full, copied out and
// closed. Checks that every answer is one the family may give and that a
// record is filled only for an identified file.
#include <cstddef>
#include <cstdint>
#include <variant>

#include "filelib/files/code.h"
#include "fuzz/fuzzinput.h"

namespace {

using namespace qiv;
using fuzzinput::InputPath;
using fuzzinput::Require;
using fuzzinput::WriteInput;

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
