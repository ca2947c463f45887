#include "filelib/files/image.h"

#include <array>

#include "filelib/files/family.h"

namespace qiv {
namespace image {

// Members in order of trial: pcx, bmp, png, ps, jpg, tiff. Each driver adds its row at its
// place; the first row turns the declaration into
//   constexpr auto identifiers = std::to_array<tfilehandlers>({
//       {pcx_init, pcx_done, pcx_open, pcx_close, pcx_getinfo,
//        pcx_getmetadata, pcx_readinfo},
//   });
constexpr std::array<tfilehandlers, 0> identifiers{};

static_assert(identifiers.size() <= IMAGE_MAX_HANDLERS + 1, "more members than the family holds");

}  // namespace image

int image_init() { return family_init(image::identifiers); }

int image_done() { return family_done(image::identifiers); }

tdhandle image_open(const std::string &fname, int fmode)
{
  return family_open(image::identifiers, fname, fmode);
}

int image_close(tdhandle fdh) { return family_close(image::identifiers, fdh); }

int image_getinfo(tdhandle fdh, tfileinfo &info)
{
  return family_getinfo(image::identifiers, fdh, info);
}

int image_getmetadata(tdhandle fdh, tmetadata &metadata)
{
  return family_getmetadata(image::identifiers, fdh, metadata);
}

int image_readinfo(tdhandle fdh) { return family_readinfo(image::identifiers, fdh); }

}  // namespace qiv
