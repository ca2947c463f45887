/*
 * Binds the executable drivers into one family. The handler table and its signature tests go to
 * the generic family routines, which try the members in table order. Each exported routine only
 * forwards to its family counterpart with this family's tables.
 */
#include "filelib/files/code.h"

#include <array>

#include "filelib/files/exedjgpp.h"
#include "filelib/files/exedos.h"
#include "filelib/files/exene.h"
#include "filelib/files/exepe.h"
#include "filelib/files/family.h"

namespace qiv {
namespace code {

// Members in order of trial.
constexpr auto identifiers = std::to_array<tfilehandlers>({
    {exene_init, exene_done, exene_open, exene_close, exene_getinfo, exene_getmetadata,
     exene_readinfo},
    {exedos_init, exedos_done, exedos_open, exedos_close, exedos_getinfo, exedos_getmetadata,
     exedos_readinfo},
    {exedjgpp_init, exedjgpp_done, exedjgpp_open, exedjgpp_close, exedjgpp_getinfo,
     exedjgpp_getmetadata, exedjgpp_readinfo},
    {exepe_init, exepe_done, exepe_open, exepe_close, exepe_getinfo, exepe_getmetadata,
     exepe_readinfo},
});

// Their signature tests, in the same order.
constexpr auto signatures = std::to_array<tsignaturetest>({
    exedos_signature, exedos_signature, exedos_signature, exedos_signature,
});

// The two tables are matched by index, so a member added to one must go at the same place in the
// other.
static_assert(signatures.size() == identifiers.size(), "one signature test per member");

// CODE_MAX_HANDLERS is a highest index, hence the + 1. With 3, the table may hold up to four
// members, as it does now.
static_assert(identifiers.size() <= CODE_MAX_HANDLERS + 1, "more members than the family holds");

}  // namespace code

int code_init() { return family_init(code::identifiers); }

int code_done() { return family_done(code::identifiers); }

tdhandle code_open(const std::string &fname, int fmode)
{
  // Each of the four members is given the same DOS MZ signature test.
  return family_open(code::identifiers, fname, fmode, code::signatures);
}

tdhandle code_openread(const std::string &fname, int fmode, int &status)
{
  return family_openread(code::identifiers, fname, fmode, code::signatures, status);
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
