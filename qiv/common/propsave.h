// What the explorer's properties dialog and its import command store: the
// dialog's seven fields into a file's description-file entry and into the
// file itself, and a fresh identification into the entry. The window shows
// the dialog and the boxes; these sequences do the writing and tell which
// boxes to show, so they run (and are tested) without a display.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "filelib/filebase.h"
#include "qiv/common/save.h"

namespace qiv {

// The fields the dialog edits, with the update term that writes each into a
// file, in the order the store takes them.
struct TDialogField {
  int index;
  tupdateterm term;
};
inline constexpr std::array<TDialogField, 7> DialogFields = {{
    {FILE_METADATA_TITLE_INDEX, term_title},
    {FILE_METADATA_CREATOR_INDEX, term_creator},
    {FILE_METADATA_DATE_INDEX, term_date},
    {FILE_METADATA_IDENTIFIER_INDEX, term_identifier},
    {FILE_METADATA_ORIGIN_INDEX, term_origin},
    {FILE_METADATA_SUBJECT_INDEX, term_subject},
    {FILE_METADATA_DESCRIPTION_INDEX, term_description},
}};

// A box to show after a save: an information without caption, or an error
// with the caption "Error".
struct TSaveMessage {
  bool critical;
  std::string text;
};

// The text of the box that says the description-file store refused the
// value of field index (one of DialogFields) and kept the field as it was.
const char *RefusedFieldText(int index);

// What a save did: the boxes to show, in order, and the metadata the list
// item shows from now on.
struct TSaveOutcome {
  std::vector<TSaveMessage> messages;
  tmetadata item;
};

// The update terms of the dialog's fields whose value in edited differs from
// the one in shown.
tupdateterms ChangedTerms(const tmetadata &shown, const tmetadata &edited);

// True when the dialog lets the user write field into a file whose format
// has capabilities (as save_supported gives them): the origin never, the
// others where the format writes them.
bool FileFieldEditable(const tcapabilities &capabilities, int field);

// Whether path has a description-file entry (an empty one counts as none).
bool HasEntry(const std::string &path);

// "Use and update database" on. shown is what the dialog showed when it
// opened, hadEntry whether the file had an entry then. The entry, as it is
// now, takes each field of edited that differs from shown (from an empty
// record when there was no entry, so that the identified values shown
// arrive), and a MIME type that is not empty: a value another program stored
// meanwhile in a field the user did not change stays. A file renamed, moved
// or erased meanwhile gets no entry (checked under the folder's lock): the
// store's box says it failed. With modifyfile, the
// file of format ffid takes every field edited holds with a value and every
// field the user changed (a cleared one is cleared); a field empty and
// untouched leaves the file's own value. keepbackup keeps the old file.
TSaveOutcome SaveEntryEdits(const std::string &path, std::string_view ffid, std::string_view mime,
                            const tmetadata &shown, bool hadEntry, const tmetadata &edited, bool modifyfile,
                            bool keepbackup);

// "Use and update database" off: the fields of edited that differ from shown
// (the file's own, as the dialog showed them) go into the file of format
// ffid. The file is then read again as the list reads it (extract_getinfo
// with flags and keepFileDates): the entry is removed when every descriptive
// value it holds, with the values just written, reads back equal, so that
// the file's own metadata shows from now on. Otherwise the entry stays, as
// it outranks the file in the list, and takes the values just written. A
// file gone by then keeps its entry as it was.
TSaveOutcome SaveFileEdits(const std::string &path, std::string_view ffid, const tmetadata &shown,
                           const tmetadata &edited, bool keepbackup, uint16_t flags, bool keepFileDates);

// What the import found of one file.
struct TImported {
  bool identified = false;
  tfileinfo fileinfo;  // as identified
  tmetadata metadata;  // the entry as it stands after the import
  bool stored = false;  // the entry was written
  // Why it was not, where the box's fixed words do not tell it (a value
  // refused, typed or already stored: XMLRefusalText, XMLStoredRefusalText;
  // a group the description file could not keep); else empty. Lives as long
  // as the program.
  std::string_view why;
};

// The import of one file: identified again (extract_getinfo with flags),
// then each value found, and the format identifier and MIME type, stored in
// its entry. A value identification leaves empty leaves the entry's field as
// it is. A file that cannot be identified leaves its entry unchanged. An
// entry that could not be written is told by stored (and refused), so the
// caller says so.
TImported ImportToEntry(const std::string &path, uint16_t flags, bool keepFileDates);

}  // namespace qiv
