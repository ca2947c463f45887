#include "qiv/common/propsave.h"

#include <optional>

#include "common/dos.h"
#include "filelib/metadata/qiv.h"
#include "filelib/metadata/storeio.h"
#include "platform/replace.h"
#include "qiv/common/extract.h"

namespace qiv {

namespace {

const std::string &Field(const tmetadata &metadata, int index)
{
  return metadata.data[static_cast<std::size_t>(index)];
}

}  // namespace

const char *RefusedFieldText(int index)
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

namespace {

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

// The box's fixed words, and after them a refusal the words do not tell: a
// value that the store's XML cannot carry, named.
std::string ErrorText(const char *what, const std::string &path, const char *where, std::string_view refused = {})
{
  std::string text = std::string(what) + " " + path + " " + where;
  if (!refused.empty())
    text.append("\n").append(refused);
  return text;
}

// What a failed write tells beside the box's fixed words: a value refused,
// or a group the new file could not keep, which the words would otherwise
// leave the user to guess; else nothing.
std::string_view Told(int status, int err, std::string_view why)
{
  return status == FILE_STATUS_INVALIDPARAM || err == platform::GROUP_NOT_KEPT ? why : std::string_view();
}

// Sets the chosen fields of values on a write handle of the store; each
// field the store refuses gets its box.
void SetEntryFields(tdhandle fdh, tupdateterms fields, const tmetadata &values, std::vector<TSaveMessage> &messages)
{
  for (const TDialogField &f : DialogFields)
    if (fields[f.term] && SetEntryField(fdh, f.index, Field(values, f.index)) != FILE_STATUS_OK)
      messages.push_back({false, RefusedFieldText(f.index)});
}

// Stores the chosen fields of values (and a MIME type that is not empty) in
// the entry of path, over the entry as it stands when the store holds the
// folder's lock, unless the file went meanwhile; each field the store
// refuses, and a failed store, get their box.
void StoreEntryFields(const std::string &path, tupdateterms fields, const tmetadata &values, std::string_view mime,
                      std::vector<TSaveMessage> &messages)
{
  tdhandle fdh = qiv_open(path, FILE_OPEN_FLAGS_WRITE);
  if (fdh != nullptr) {
    SetEntryFields(fdh, fields, values, messages);
    if (!mime.empty())
      (void)qiv_setformat(fdh, std::string(mime));
  }
  int err = 0;
  std::string_view why;  // the box's words are fixed, but for what Told keeps
  const int status =
      fdh != nullptr ? QivCloseTelling(fdh, err, why, TItemCheck::MustExist) : FILE_STATUS_ACCESS_DENIED;
  if (status != FILE_STATUS_OK)
    messages.push_back({true, ErrorText("Error modifying", path, "metadata database", Told(status, err, why))});
}

// Writes the chosen fields of values into the file; false (after the box)
// when the file was not rewritten.
bool StoreInFile(const std::string &path, std::string_view ffid, const tmetadata &values, tupdateterms fields,
                 bool keepbackup, std::vector<TSaveMessage> &messages)
{
  int err = 0;
  std::string_view why;
  const int status = save_info(path, ffid, values, fields, keepbackup, err, why);
  if (status == FILE_STATUS_OK)
    return true;
  messages.push_back({true, ErrorText("Error modifying", path, "resource metadata", Told(status, err, why))});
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

// record with the chosen fields taken from values.
tmetadata WithFields(tmetadata record, tupdateterms fields, const tmetadata &values)
{
  for (const TDialogField &f : DialogFields)
    if (fields[f.term])
      record.data[static_cast<std::size_t>(f.index)] = Field(values, f.index);
  return record;
}

// Every value of held that is not empty, equal in file.
bool HeldIn(const tlanguagearray &held, const tlanguagearray &file)
{
  for (std::size_t i = 0; i < held.size(); ++i)
    if (!held[i].empty() && held[i] != file[i])
      return false;
  return true;
}

// True when every descriptive value of entry (its fields, language variants
// and rating) is in file as well. The format identifier and the MIME type
// are technical and do not count.
bool FileHoldsEntry(const tmetadata &entry, const tmetadata &file)
{
  for (std::size_t i = 1; i < entry.data.size(); ++i)
    if (!entry.data[i].empty() && entry.data[i] != file.data[i])
      return false;
  return HeldIn(entry.title_extra, file.title_extra) && HeldIn(entry.description_extra, file.description_extra) &&
         HeldIn(entry.shortdescription_extra, file.shortdescription_extra) &&
         HeldIn(entry.eula_extra, file.eula_extra) && (entry.rating == 0 || entry.rating == file.rating);
}

// After the file of path took the chosen fields of edited, and holds file
// now: its entry, read and updated under the folder's lock, is removed when
// the file holds all of it with those fields; else it takes them. What the
// list shows from now on goes into item.
void SettleEntry(const std::string &path, const tmetadata &file, tupdateterms fields, const tmetadata &edited,
                 tmetadata &item, std::vector<TSaveMessage> &messages)
{
  std::string folder, base, ext;
  FSplit(path, folder, base, ext);
  TQivFolderUpdate update(folder);
  std::string xmpdata, plain;
  update.ReadEntry(base + ext, xmpdata, plain);
  tfileinfo info;
  tmetadata entry;
  if (!PopulateMetadataFromDescription(xmpdata, plain, info, entry))
    return;  // no entry to hide the file's own metadata
  const tmetadata updated = WithFields(entry, fields, edited);
  const bool remove = FileHoldsEntry(updated, file);
  tdhandle fdh = qiv_open(path, FILE_OPEN_FLAGS_WRITE);
  if (fdh != nullptr && remove)
    (void)qiv_deletemetadata(fdh);
  if (fdh != nullptr && !remove)
    SetEntryFields(fdh, fields, edited, messages);
  const int merged = fdh != nullptr ? update.Close(fdh, TItemCheck::MustExist) : FILE_STATUS_ACCESS_DENIED;
  const int written = update.Commit();
  if (merged != FILE_STATUS_OK || written != FILE_STATUS_OK) {
    const std::string_view refused = merged != FILE_STATUS_OK
                                         ? Told(merged, 0, update.CloseFailureText())
                                         : Told(written, update.WriteErrno(), update.WriteFailureText());
    messages.push_back({true, remove ? ErrorText("Error deleting", path, "metadata database entry", refused)
                                     : ErrorText("Error modifying", path, "metadata database", refused)});
    return;
  }
  item = remove ? file : updated;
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

bool HasEntry(const std::string &path)
{
  tmetadata entry;
  return ReadEntry(path, entry);
}

TSaveOutcome SaveEntryEdits(const std::string &path, std::string_view ffid, std::string_view mime,
                            const tmetadata &shown, bool hadEntry, const tmetadata &edited, bool modifyfile,
                            bool keepbackup)
{
  TSaveOutcome outcome;
  outcome.item = edited;
  const tupdateterms changed = ChangedTerms(shown, edited);
  StoreEntryFields(path, hadEntry ? changed : ChangedTerms(tmetadata(), edited), edited, mime, outcome.messages);
  if (!modifyfile)
    return outcome;
  // The file takes what the dialog showed and the user confirmed, and what
  // the user cleared; an empty field left alone does not clear the file's.
  tupdateterms toFile = changed;
  for (const TDialogField &f : DialogFields)
    if (!Field(edited, f.index).empty())
      toFile.set(f.term);
  if (toFile.any())
    (void)StoreInFile(path, ffid, edited, toFile, keepbackup, outcome.messages);
  return outcome;
}

TSaveOutcome SaveFileEdits(const std::string &path, std::string_view ffid, const tmetadata &shown,
                           const tmetadata &edited, bool keepbackup, uint16_t flags, bool keepFileDates)
{
  TSaveOutcome outcome;
  outcome.item = edited;
  const tupdateterms changed = ChangedTerms(shown, edited);
  if (!StoreInFile(path, ffid, edited, changed, keepbackup, outcome.messages))
    return outcome;
  // What the file holds now, as the list reads it; a file that cannot be
  // read again holds nothing the entry could leave to it.
  tmetadata file;
  tfileinfo info;
  if (extract_getinfo(path, flags, keepFileDates, file, info) != FILE_STATUS_OK)
    initmetadata(file);
  SettleEntry(path, file, changed, edited, outcome.item, outcome.messages);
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
  // happen is the caller's to say, with why where the box's words do not
  // tell it (a value refused, a group the description file could not keep).
  int err = 0;
  std::string_view why;
  const int status = QivCloseTelling(fdh, err, why);
  found.stored = status == FILE_STATUS_OK;
  if (!found.stored)
    found.why = Told(status, err, why);
  return found;
}

}  // namespace qiv
