#include "filelib/files/generic.h"

#include <array>

#include "filelib/files/family.h"

namespace qiv {
namespace generic {

// Members in order of trial: riff, iff, ole2, asf, ebml. Each driver adds its row at its
// place; the first row turns the declaration into
//   constexpr auto identifiers = std::to_array<tfilehandlers>({
//       {riff_init, riff_done, riff_open, riff_close, riff_getinfo,
//        riff_getmetadata, riff_readinfo},
//   });
constexpr std::array<tfilehandlers, 0> identifiers{};

static_assert(identifiers.size() <= GENERIC_MAX_HANDLERS + 1, "more members than the family holds");

}  // namespace generic

tdhandle generic_open(const std::string &fname, int fmode)
{
  return family_open(generic::identifiers, fname, fmode);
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
