/*
 * Routes the video family's routines through the generic family routines over a member table that
 * holds only the SWF driver. Each public routine passes that table, and the two open routines also
 * pass the signature tests, which must sit at the same index as their member.
 */
#include "filelib/files/video.h"

#include <array>

#include "filelib/files/family.h"
#include "filelib/files/vidswf.h"

namespace qiv {
namespace video {

// Members in order of trial.
constexpr auto identifiers = std::to_array<tfilehandlers>({
    {swf_init, swf_done, swf_open, swf_close, swf_getinfo, swf_getmetadata, swf_readinfo},
});

// Their signature tests, in the same order.
constexpr auto signatures = std::to_array<tsignaturetest>({
    swf_signature,
});

static_assert(signatures.size() == identifiers.size(), "one signature test per member");

// VIDEO_MAX_HANDLERS is a highest index, not a count, so the table may hold at most that value
// plus one members; with 0, that is one member.
static_assert(identifiers.size() <= VIDEO_MAX_HANDLERS + 1, "more members than the family holds");

}  // namespace video

tdhandle video_open(const std::string &fname, int fmode)
{
  return family_open(video::identifiers, fname, fmode, video::signatures);
}

tdhandle video_openread(const std::string &fname, int fmode, int &status)
{
  return family_openread(video::identifiers, fname, fmode, video::signatures, status);
}

int video_close(tdhandle fdh) { return family_close(video::identifiers, fdh); }

int video_getinfo(tdhandle fdh, tfileinfo &info)
{
  return family_getinfo(video::identifiers, fdh, info);
}

int video_getmetadata(tdhandle fdh, tmetadata &metadata)
{
  return family_getmetadata(video::identifiers, fdh, metadata);
}

int video_readinfo(tdhandle fdh) { return family_readinfo(video::identifiers, fdh); }

}  // namespace qiv
