#include "filelib/files/code.h"

#include <array>

#include "filelib/files/family.h"

namespace qiv {
namespace code {

// Members in order of trial: exene, exedos, exedjgpp, exepe. Each driver adds its row at its
// place; the first row turns the declaration into
//   constexpr auto identifiers = std::to_array<tfilehandlers>({
//       {exene_init, exene_done, exene_open, exene_close, exene_getinfo,
//        exene_getmetadata, exene_readinfo},
//   });
constexpr std::array<tfilehandlers, 0> identifiers{};

static_assert(identifiers.size() <= CODE_MAX_HANDLERS + 1, "more members than the family holds");
static_assert(family_complete(identifiers, true), "a member lacks a routine");

}  // namespace code

int code_init() { return family_init(code::identifiers); }

int code_done() { return family_done(code::identifiers); }

tdhandle code_open(const std::string &fname, int fmode)
{
  return family_open(code::identifiers, fname, fmode);
}

int code_close(tdhandle fdh) { return family_close(code::identifiers, fdh); }

int code_getinfo(tdhandle fdh, tfileinfo &info)
{
  return family_getinfo(code::identifiers, fdh, info);
}

int code_getmetadata(tdhandle fdh, tmetadata &metadata)
{
  return family_getmetadata(code::identifiers, fdh, metadata);
}

int code_readinfo(tdhandle fdh) { return family_readinfo(code::identifiers, fdh); }

}  // namespace qiv
