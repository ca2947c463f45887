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

// "Use and update database" on: the dialog's seven fields of edited (and a
// MIME type that is not empty) go into the entry of path; with modifyfile,
// the fields that differ from shown (the entry as the dialog showed it) go
// into the file of format ffid too, and a field the user did not change
// stays in the file as it is. keepbackup keeps the old file.
TSaveOutcome SaveEntryEdits(const std::string &path, std::string_view ffid, std::string_view mime,
                            const tmetadata &shown, const tmetadata &edited, bool modifyfile, bool keepbackup);

// "Use and update database" off: the fields of edited that differ from shown
// (the file's own, as the dialog showed them) go into the file of format
// ffid. Once the file took them, its entry is removed, so that the file's
// own metadata shows from now on; an entry that holds a descriptive field
// the dialog cannot write into the file stays instead and takes the values
// just written, as it outranks the file in the list.
TSaveOutcome SaveFileEdits(const std::string &path, std::string_view ffid, const tmetadata &shown,
                           const tmetadata &edited, bool keepbackup);

// What the import found of one file.
struct TImported {
  bool identified = false;
  tfileinfo fileinfo;  // as identified
  tmetadata metadata;  // the entry as it stands after the import
  bool stored = false;  // the entry was written
};

// The import of one file: identified again (extract_getinfo with flags),
// then each value found, and the format identifier and MIME type, stored in
// its entry. A value identification leaves empty leaves the entry's field as
// it is. A file that cannot be identified leaves its entry unchanged. An
// entry that could not be written is told by stored, so the caller says so.
TImported ImportToEntry(const std::string &path, uint16_t flags, bool keepFileDates);

}  // namespace qiv
