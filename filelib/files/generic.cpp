/*
 * Puts the RIFF, IFF, OLE2, ASF and EBML drivers behind one set of generic_ routines by handing a
 * fixed member table and a matching table of signature tests to the family_ routines of family.h.
 * The table's order is the order of trial, and a handle's member index points into it, so every
 * routine must be given this same table.
 */
#include "filelib/files/generic.h"

#include <array>

#include "filelib/files/family.h"
#include "filelib/files/genasf.h"
#include "filelib/files/genebml.h"
#include "filelib/files/geniff.h"
#include "filelib/files/genole2.h"
#include "filelib/files/genriff.h"

namespace qiv {
namespace generic {

// Members in order of trial.
constexpr auto identifiers = std::to_array<tfilehandlers>({
    {riff_init, riff_done, riff_open, riff_close, riff_getinfo, riff_getmetadata, riff_readinfo},
    {iff_init, iff_done, iff_open, iff_close, iff_getinfo, iff_getmetadata, iff_readinfo},
    {ole2_init, ole2_done, ole2_open, ole2_close, ole2_getinfo, ole2_getmetadata, ole2_readinfo},
    {asf_init, asf_done, asf_open, asf_close, asf_getinfo, asf_getmetadata, asf_readinfo},
    {ebml_init, ebml_done, ebml_open, ebml_close, ebml_getinfo, ebml_getmetadata, ebml_readinfo},
});

// Their signature tests, in the same order.
constexpr auto signatures = std::to_array<tsignaturetest>({
    riff_signature, iff_signature, ole2_signature, asf_signature, ebml_signature,
});

// The family pairs each driver with the signature test at the same index, so a row added to one
// table and not the other would pair a driver with another format's test.
static_assert(signatures.size() == identifiers.size(), "one signature test per member");

// GENERIC_MAX_HANDLERS is the highest index, so five members need it at 4; adding a driver means
// raising it in generic.h as well.
static_assert(identifiers.size() == GENERIC_MAX_HANDLERS + 1, "the family holds every member");

}  // namespace generic

tdhandle generic_open(const std::string &fname, int fmode)
{
  return family_open(generic::identifiers, fname, fmode, generic::signatures);
}

tdhandle generic_openread(const std::string &fname, int fmode, int &status)
{
  return family_openread(generic::identifiers, fname, fmode, generic::signatures, status);
}

int generic_close(tdhandle fdh) { return family_close(generic::identifiers, fdh); }

int generic_getinfo(tdhandle fdh, tfileinfo &info)
{
  return family_getinfo(generic::identifiers, fdh, info);
}

int generic_getmetadata(tdhandle fdh, tmetadata &metadata)
{
  return family_getmetadata(generic::identifiers, fdh, metadata);
}

int generic_readinfo(tdhandle fdh) { return family_readinfo(generic::identifiers, fdh); }

}  // namespace qiv
