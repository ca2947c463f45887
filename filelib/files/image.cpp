/*
 * Gathers the six image drivers into one family. Two constexpr tables list each member's routine
 * set and its signature test in the same order, and every public image_ routine forwards to the
 * matching family routine along with these tables. Table order is the order of trial. The tests
 * compare a handle's handleridx with this order, so moving a row changes both which member is
 * tried first and the index a caller sees.
 */
#include "filelib/files/image.h"

#include <array>

#include "filelib/files/bmp.h"
#include "filelib/files/family.h"
#include "filelib/files/jpg.h"
#include "filelib/files/pcx.h"
#include "filelib/files/png.h"
#include "filelib/files/ps.h"
#include "filelib/files/tiff.h"

namespace qiv {
namespace image {

// Members in order of trial.
constexpr auto identifiers = std::to_array<tfilehandlers>({
    {pcx_init, pcx_done, pcx_open, pcx_close, pcx_getinfo, pcx_getmetadata, pcx_readinfo},
    {bmp_init, bmp_done, bmp_open, bmp_close, bmp_getinfo, bmp_getmetadata, bmp_readinfo},
    {png_init, png_done, png_open, png_close, png_getinfo, png_getmetadata, png_readinfo},
    {ps_init, ps_done, ps_open, ps_close, ps_getinfo, ps_getmetadata, ps_readinfo},
    {jpg_init, jpg_done, jpg_open, jpg_close, jpg_getinfo, jpg_getmetadata, jpg_readinfo},
    {tiff_init, tiff_done, tiff_open, tiff_close, tiff_getinfo, tiff_getmetadata, tiff_readinfo},
});

// Their signature tests, in the same order.
constexpr auto signatures = std::to_array<tsignaturetest>({
    pcx_signature, bmp_signature, png_signature, ps_signature, jpg_signature, tiff_signature,
});

// The two tables are matched only by position, so a new driver needs a row at the same place in
// each; this check catches a row added to one table alone.
static_assert(signatures.size() == identifiers.size(), "one signature test per member");

// IMAGE_MAX_HANDLERS is the highest index, not a count: six rows need the value 5, so the header
// constant and the table must change together.
static_assert(identifiers.size() == IMAGE_MAX_HANDLERS + 1, "one member per driver of the family");

}  // namespace image

int image_init() { return family_init(image::identifiers); }

int image_done() { return family_done(image::identifiers); }

tdhandle image_open(const std::string &fname, int fmode)
{
  // Only image_open and image_openread pass the signature tests; the routines that take a handle
  // need just the routine table.
  return family_open(image::identifiers, fname, fmode, image::signatures);
}

tdhandle image_openread(const std::string &fname, int fmode, int &status)
{
  // status is an out-parameter that receives the result of the read step, while the handle is
  // returned as with image_open.
  return family_openread(image::identifiers, fname, fmode, image::signatures, status);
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
