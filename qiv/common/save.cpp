/*
 * Writes chosen metadata fields into a file of a writable format. The format identifier is looked
 * up in ResourceFFID, and the hooks at the same index of ResourceHooks open a write handle and
 * take each chosen field through that format's setter. The format's close then gives the status.
 * save_supported uses the same lookup to report a format's limits. Both tables must keep the same
 * order, because one index serves both.
 */
#include "qiv/common/save.h"

#include <optional>

#include "filelib/files/audmp3.h"
#include "filelib/files/jpg.h"

namespace qiv {

const std::array<std::string_view, MAX_WRITE_SUPPORTED> ResourceFFID = {"000001305-31-000JPEG",
                                                                         "000000001-22-0011172"};

// The MP3 row has nil subject and description setters, so those terms are passed over for MP3
// files. It also has no telling close, so its why stays empty.
const std::array<TResourceWriteHooks, MAX_WRITE_SUPPORTED> ResourceHooks = {{
    {jpg_open, jpg_settitle, jpg_setcreator, jpg_setdate, jpg_setidentifier, jpg_setorigin, jpg_setsubject,
     jpg_settype, jpg_setsource, jpg_setdescription, jpg_getcapabilities, jpg_close, JpgCloseTelling},
    {mp3_open, mp3_settitle, mp3_setcreator, mp3_setdate, mp3_setidentifier, mp3_setorigin, nullptr,
     mp3_settype, mp3_setsource, nullptr, mp3_getcapabilities, mp3_close, nullptr},
}};

namespace {

// The table index of ffid; -1 when the format is not writable.
int FindFormat(std::string_view ffid)
{
  // Matching is exact: "000001305-31-000jpeg" or a trailing space gives -1.
  for (std::size_t i = 0; i < ResourceFFID.size(); ++i)
    if (ResourceFFID[i] == ffid)
      return static_cast<int>(i);
  return -1;
}

// Hands one field to its setter; the setter's answer is not needed, as a
// refused value is simply not written.
void SetField(tdhandle fdh, xxx_setcreator setter, const std::string &value)
{
  if (setter)
    (void)setter(fdh, value);
}

// The title and description setters take a language, and std::nullopt passes none.
void SetLangField(tdhandle fdh, xxx_settitle setter, const std::string &value)
{
  if (setter)
    (void)setter(fdh, std::nullopt, value);
}

}  // namespace

bool save_supported(std::string_view ffid, tcapabilities &capabilities)
{
  // The reset comes before the lookup, so an unknown format still leaves capabilities cleared
  // rather than holding an earlier format's limits.
  file_getcapabilities(std::string(), capabilities);
  const int idx = FindFormat(ffid);
  if (idx < 0)
    return false;
  ResourceHooks[static_cast<std::size_t>(idx)]._getcapabilities(std::string(), capabilities);
  return true;
}

int save_info(const std::string &fname, std::string_view ffid, const tmetadata &metadata,
              tupdateterms elementstoupdate, bool keepbackup)
{
  std::string_view why;
  return save_info(fname, ffid, metadata, elementstoupdate, keepbackup, why);
}

int save_info(const std::string &fname, std::string_view ffid, const tmetadata &metadata,
              tupdateterms elementstoupdate, bool keepbackup, std::string_view &why)
{
  // Cleared first so a reason from an earlier call never survives a successful save.
  why = {};
  const int fmode = keepbackup ? FILE_OPEN_FLAGS_WRITE_BACKUP : FILE_OPEN_FLAGS_WRITE;
  const int idx = FindFormat(ffid);
  if (idx < 0)
    return FILE_STATUS_UNSUPPORTED;
  const TResourceWriteHooks &hooks = ResourceHooks[static_cast<std::size_t>(idx)];
  tdhandle fdh = hooks._open(fname, fmode);
  // No setter runs and nothing is closed when no handle could be opened.
  if (fdh == nullptr)
    return FILE_STATUS_ACCESS_DENIED;
  auto field = [&](int index) -> const std::string & { return metadata.data[static_cast<std::size_t>(index)]; };
  if (elementstoupdate[term_title])
    SetLangField(fdh, hooks._settitle, field(FILE_METADATA_TITLE_INDEX));
  if (elementstoupdate[term_creator])
    SetField(fdh, hooks._setcreator, field(FILE_METADATA_CREATOR_INDEX));
  if (elementstoupdate[term_date])
    SetField(fdh, hooks._setdate, field(FILE_METADATA_DATE_INDEX));
  if (elementstoupdate[term_identifier])
    SetField(fdh, hooks._setidentifier, field(FILE_METADATA_IDENTIFIER_INDEX));
  if (elementstoupdate[term_origin])
    SetField(fdh, hooks._setorigin, field(FILE_METADATA_ORIGIN_INDEX));
  if (elementstoupdate[term_subject])
    SetField(fdh, hooks._setsubject, field(FILE_METADATA_SUBJECT_INDEX));
  if (elementstoupdate[term_description])
    SetLangField(fdh, hooks._setdescription, field(FILE_METADATA_DESCRIPTION_INDEX));
  // term_type is stored from the genre slot of the record.
  if (elementstoupdate[term_type])
    SetField(fdh, hooks._settype, field(FILE_METADATA_GENRE_INDEX));
  if (elementstoupdate[term_source])
    SetField(fdh, hooks._setsource, field(FILE_METADATA_SOURCE_INDEX));
  // Where the format gives a telling close, it is preferred so that why can carry the reason for a
  // failed rewrite.
  return hooks._closetelling ? hooks._closetelling(fdh, why) : hooks._close(fdh);
}

}  // namespace qiv
