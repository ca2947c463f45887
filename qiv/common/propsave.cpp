#include "qiv/common/propsave.h"

#include <optional>

#include "filelib/metadata/qiv.h"
#include "qiv/common/extract.h"

namespace qiv {

namespace {

const std::string &Field(const tmetadata &metadata, int index)
{
  return metadata.data[static_cast<std::size_t>(index)];
}

// The box of each field the store refuses.
const char *RefusedText(int index)
{
  switch (index) {
  case FILE_METADATA_TITLE_INDEX:
    return "Invalid title field. Field is ignored.";
  case FILE_METADATA_CREATOR_INDEX:
    return "Invalid creator field. Field is ignored.";
  case FILE_METADATA_DATE_INDEX:
    return "Invalid date (not in ISO 8601 standard). Field is ignored.";
  case FILE_METADATA_IDENTIFIER_INDEX:
    return "Invalid identifier field. Field is ignored.";
  case FILE_METADATA_ORIGIN_INDEX:
    return "Invalid Origin field, should be a valid URI. Field is ignored.";
  case FILE_METADATA_SUBJECT_INDEX:
    return "Invalid subject field. Field is ignored.";
  default:
    return "Invalid description field. Field is ignored.";
  }
}

int SetEntryField(tdhandle fdh, int index, const std::string &value)
{
  switch (index) {
  case FILE_METADATA_TITLE_INDEX:
    return qiv_settitle(fdh, std::nullopt, value);
  case FILE_METADATA_CREATOR_INDEX:
    return qiv_setcreator(fdh, value);
  case FILE_METADATA_DATE_INDEX:
    return qiv_setdate(fdh, value);
  case FILE_METADATA_IDENTIFIER_INDEX:
    return qiv_setidentifier(fdh, value);
  case FILE_METADATA_ORIGIN_INDEX:
    return qiv_setorigin(fdh, value);
  case FILE_METADATA_SUBJECT_INDEX:
    return qiv_setsubject(fdh, value);
  default:
    return qiv_setdescription(fdh, std::nullopt, value);
  }
}

std::string ErrorText(const char *what, const std::string &path, const char *where)
{
  return std::string(what) + " " + path + " " + where;
}

// Stores the chosen fields of values (and a MIME type that is not empty) in
// the entry of path; each field the store refuses, and a failed store, get
// their box.
void StoreEntryFields(const std::string &path, tupdateterms fields, const tmetadata &values, std::string_view mime,
                      std::vector<TSaveMessage> &messages)
{
  tdhandle fdh = qiv_open(path, FILE_OPEN_FLAGS_WRITE);
  if (fdh != nullptr) {
    for (const TDialogField &f : DialogFields)
      if (fields[f.term] && SetEntryField(fdh, f.index, Field(values, f.index)) != FILE_STATUS_OK)
        messages.push_back({false, RefusedText(f.index)});
    if (!mime.empty())
      (void)qiv_setformat(fdh, std::string(mime));
  }
  const int status = fdh != nullptr ? qiv_close(fdh) : FILE_STATUS_ACCESS_DENIED;
  if (status != FILE_STATUS_OK)
    messages.push_back({true, ErrorText("Error modifying", path, "metadata database")});
}

// Writes the chosen fields of values into the file; false (after the box)
// when the file was not rewritten.
bool StoreInFile(const std::string &path, std::string_view ffid, const tmetadata &values, tupdateterms fields,
                 bool keepbackup, std::vector<TSaveMessage> &messages)
{
  if (save_info(path, ffid, values, fields, keepbackup) == FILE_STATUS_OK)
    return true;
  messages.push_back({true, ErrorText("Error modifying", path, "resource metadata")});
  return false;
}

// The entry of path; false when there is none (or an empty one).
bool ReadEntry(const std::string &path, tmetadata &entry)
{
  tdhandle fdh = qiv_open(path, FILE_OPEN_FLAGS_READ);
  if (fdh == nullptr)
    return false;
  const bool found = qiv_readinfo(fdh) == FILE_STATUS_OK && qiv_getmetadata(fdh, entry) == FILE_STATUS_OK;
  (void)qiv_close(fdh);
  return found;
}

// True when entry holds a descriptive value that the dialog cannot write
// into a file of format ffid: a field it does not show or the format does
// not take, a language variant, a rating. The format identifier and the
// MIME type are technical and do not count.
bool HoldsMoreThanTheFileTakes(const tmetadata &entry, std::string_view ffid)
{
  tcapabilities capabilities;
  (void)save_supported(ffid, capabilities);
  tmetadata rest = entry;
  for (const TDialogField &f : DialogFields)
    if (FileFieldEditable(capabilities, f.index))
      rest.data[static_cast<std::size_t>(f.index)].clear();
  return !isemptymetadata(rest);
}

void RemoveEntry(const std::string &path, std::vector<TSaveMessage> &messages)
{
  tdhandle fdh = qiv_open(path, FILE_OPEN_FLAGS_WRITE);
  if (fdh != nullptr)
    (void)qiv_deletemetadata(fdh);
  const int status = fdh != nullptr ? qiv_close(fdh) : FILE_STATUS_ACCESS_DENIED;
  if (status != FILE_STATUS_OK)
    messages.push_back({true, ErrorText("Error deleting", path, "metadata database entry")});
}

// record with the chosen fields taken from values.
tmetadata WithFields(tmetadata record, tupdateterms fields, const tmetadata &values)
{
  for (const TDialogField &f : DialogFields)
    if (fields[f.term])
      record.data[static_cast<std::size_t>(f.index)] = Field(values, f.index);
  return record;
}

}  // namespace

tupdateterms ChangedTerms(const tmetadata &shown, const tmetadata &edited)
{
  tupdateterms terms;
  for (const TDialogField &f : DialogFields)
    if (Field(shown, f.index) != Field(edited, f.index))
      terms.set(f.term);
  return terms;
}

bool FileFieldEditable(const tcapabilities &capabilities, int field)
{
  return field != FILE_METADATA_ORIGIN_INDEX &&
         capabilities.write_metadata[static_cast<std::size_t>(field)] != FILE_CAPABILITIES_UNSUPPORTED;
}

TSaveOutcome SaveEntryEdits(const std::string &path, std::string_view ffid, std::string_view mime,
                            const tmetadata &shown, const tmetadata &edited, bool modifyfile, bool keepbackup)
{
  TSaveOutcome outcome;
  outcome.item = edited;
  tupdateterms all;
  for (const TDialogField &f : DialogFields)
    all.set(f.term);
  StoreEntryFields(path, all, edited, mime, outcome.messages);
  const tupdateterms changed = ChangedTerms(shown, edited);
  if (modifyfile && changed.any())
    (void)StoreInFile(path, ffid, edited, changed, keepbackup, outcome.messages);
  return outcome;
}

TSaveOutcome SaveFileEdits(const std::string &path, std::string_view ffid, const tmetadata &shown,
                           const tmetadata &edited, bool keepbackup)
{
  TSaveOutcome outcome;
  outcome.item = edited;
  const tupdateterms changed = ChangedTerms(shown, edited);
  if (!StoreInFile(path, ffid, edited, changed, keepbackup, outcome.messages))
    return outcome;
  tmetadata entry;
  if (!ReadEntry(path, entry))
    return outcome;  // no entry to hide the file's own metadata
  if (!HoldsMoreThanTheFileTakes(entry, ffid)) {
    RemoveEntry(path, outcome.messages);
    return outcome;
  }
  StoreEntryFields(path, changed, edited, {}, outcome.messages);
  outcome.item = WithFields(entry, changed, edited);
  return outcome;
}

TImported ImportToEntry(const std::string &path, uint16_t flags, bool keepFileDates)
{
  TImported found;
  tmetadata identified;
  found.identified = extract_getinfo(path, flags, keepFileDates, identified, found.fileinfo) == FILE_STATUS_OK;
  if (!found.identified)
    return found;
  tmetadata entry;
  if (!ReadEntry(path, entry))
    initmetadata(entry);
  tupdateterms fields;
  for (const TDialogField &f : DialogFields)
    if (!Field(identified, f.index).empty())
      fields.set(f.term);
  found.metadata = WithFields(entry, fields, identified);

  tdhandle fdh = qiv_open(path, FILE_OPEN_FLAGS_WRITE);
  if (fdh == nullptr)
    return found;
  const std::string &ffid = found.fileinfo.data_string[FILE_FILEINFO_STRING_FFID_INDEX];
  const std::string &mime = found.fileinfo.data_string[FILE_FILEINFO_STRING_MIME_INDEX];
  if (!ffid.empty())
    (void)qiv_setffid(fdh, ffid);
  if (!mime.empty())
    (void)qiv_setformat(fdh, mime);
  for (const TDialogField &f : DialogFields)
    if (fields[f.term])
      (void)SetEntryField(fdh, f.index, Field(identified, f.index));
  // A refused field goes unreported, as it always did; a store that did not
  // happen is the caller's to say.
  found.stored = qiv_close(fdh) == FILE_STATUS_OK;
  return found;
}

}  // namespace qiv
