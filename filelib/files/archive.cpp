/*
 * Routes each archive routine to its family.h counterpart over one table of members, here only the
 * gzip driver, with signature tests paired to members by position. No init or done routine is
 * defined for this family, so only open, openread, close, getinfo, getmetadata and readinfo
 * forward.
 */
#include "filelib/files/archive.h"

#include <array>

#include "filelib/files/arcgzip.h"
#include "filelib/files/family.h"

namespace qiv {
namespace archive {

// Members in order of trial.
constexpr auto identifiers = std::to_array<tfilehandlers>({
    {gzip_init, gzip_done, gzip_open, gzip_close, gzip_getinfo, gzip_getmetadata, gzip_readinfo},
});

// Their signature tests, in the same order.
constexpr auto signatures = std::to_array<tsignaturetest>({
    gzip_signature,
});

// Members and signature tests pair by index, so tables of unequal length fail to compile.
static_assert(signatures.size() == identifiers.size(), "one signature test per member");

// ARCHIVE_MAX_HANDLERS is a highest index, so 0 + 1 allows one member; adding a second needs the
// constant raised first.
static_assert(identifiers.size() <= ARCHIVE_MAX_HANDLERS + 1, "more members than the family holds");

}  // namespace archive

tdhandle archive_open(const std::string &fname, int fmode)
{
  return family_open(archive::identifiers, fname, fmode, archive::signatures);
}

tdhandle archive_openread(const std::string &fname, int fmode, int &status)
{
  return family_openread(archive::identifiers, fname, fmode, archive::signatures, status);
}

int archive_close(tdhandle fdh) { return family_close(archive::identifiers, fdh); }

int archive_getinfo(tdhandle fdh, tfileinfo &info)
{
  return family_getinfo(archive::identifiers, fdh, info);
}

int archive_getmetadata(tdhandle fdh, tmetadata &metadata)
{
  return family_getmetadata(archive::identifiers, fdh, metadata);
}

int archive_readinfo(tdhandle fdh) { return family_readinfo(archive::identifiers, fdh); }

}  // namespace qiv
