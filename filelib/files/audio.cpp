/*
 * Routes each audio routine to its family.h counterpart over one table of members, Ogg then FLAC,
 * with signature tests paired to members by position. Unlike the archive family, init and done
 * also forward, through the same table.
 */
#include "filelib/files/audio.h"

#include <array>

#include "filelib/files/audflac.h"
#include "filelib/files/audogg.h"
#include "filelib/files/family.h"

namespace qiv {
namespace audio {

// Members in order of trial.
constexpr auto identifiers = std::to_array<tfilehandlers>({
    {ogg_init, ogg_done, ogg_open, ogg_close, ogg_getinfo, ogg_getmetadata, ogg_readinfo},
    {flac_init, flac_done, flac_open, flac_close, flac_getinfo, flac_getmetadata, flac_readinfo},
});

// Their signature tests, in the same order.
constexpr auto signatures = std::to_array<tsignaturetest>({
    ogg_signature, flac_signature,
});

// Members and signature tests pair by index; a length mismatch fails to compile.
static_assert(signatures.size() == identifiers.size(), "one signature test per member");

// AUDIO_MAX_HANDLERS is a highest index, so 1 + 1 allows two members, which the table already
// fills; a third member needs the constant raised.
static_assert(identifiers.size() <= AUDIO_MAX_HANDLERS + 1, "more members than the family holds");

}  // namespace audio

int audio_init() { return family_init(audio::identifiers); }

int audio_done() { return family_done(audio::identifiers); }

tdhandle audio_open(const std::string &fname, int fmode)
{
  return family_open(audio::identifiers, fname, fmode, audio::signatures);
}

tdhandle audio_openread(const std::string &fname, int fmode, int &status)
{
  // The caller's status is handed on by reference to family_openread.
  return family_openread(audio::identifiers, fname, fmode, audio::signatures, status);
}

int audio_close(tdhandle fdh) { return family_close(audio::identifiers, fdh); }

int audio_getinfo(tdhandle fdh, tfileinfo &info)
{
  return family_getinfo(audio::identifiers, fdh, info);
}

int audio_getmetadata(tdhandle fdh, tmetadata &metadata)
{
  return family_getmetadata(audio::identifiers, fdh, metadata);
}

int audio_readinfo(tdhandle fdh) { return family_readinfo(audio::identifiers, fdh); }

}  // namespace qiv
