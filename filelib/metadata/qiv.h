// The description-file store: the metadata of a file or folder kept in its
// entry of the description file of the folder that holds it.
//
// The entry's plain description carries the title as 8-bit text, readable by
// any program that knows description files; the extra field tagged
// DESCRIBE_QIV_TAG carries the whole record as an XMP packet of at most
// DESC_BUFFER_SIZE bytes. The entry of /data/photos is "photos" in
// /data/DESCRIPT.ION.
//
// Each readinfo and each close of a write handle opens and disposes its own
// description object; a close holds the folder's lock (shared by every
// process of the system) over its whole read-modify-write, and answers a
// failure whenever the entry was not stored as asked, the lock not had
// included (the file is then left as it was). Write
// handles of many items of one folder are closed together through a
// TQivFolderUpdate: one read and one write of the file for all of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "filelib/filebase.h"
#include "filelib/metadata/describe.h"
#include "filelib/metadata/storeio.h"

namespace qiv {

constexpr uint8_t DESCRIBE_QIV_TAG = 16;

// A description object that records its last error or warning in status
// instead of stopping the program. Problems met while reading the file are
// not reported.
class TExtDescription : public TDescription {
public:
  int32_t status = 0;

  using TDescription::TDescription;

  void Error(TDescribeError err) override { status = err; }
  void Warning(TDescribeWarning warn) override { status = warn; }
};

int qiv_init();
int qiv_done();

// Nil when fmode holds the read bit and fname is neither an existing folder
// nor an existing file.
tdhandle qiv_open(const std::string &fname, int fmode);

// A write handle stores its record in the entry (or, after
// qiv_deletemetadata, removes the entry); then the handle is released.
// FILE_STATUS_OK, FILE_STATUS_INVALIDFD, FILE_STATUS_TOOLONG when the entry
// would be longer than the file format allows, FILE_STATUS_INVALIDPARAM for
// a value that the entry's XML packet cannot carry (XMLRefusalText) or an
// entry whose packet already holds one (XMLStoredRefusalText), or
// FILE_STATUS_UPDATE_DENIED when the entry could not be stored; in every
// failure the file is unchanged.
int qiv_close(tdhandle fdh);
// qiv_close that also tells why an entry was not stored, in words for the
// user, where the status alone does not (TDescription::WriteFailureText: a
// folder that cannot be listed, another writer holding it, the system's
// refusal; ITEM_GONE_TEXT; XMLRefusalText, XMLStoredRefusalText); else why
// is empty. The text lives as long as the
// program. With TItemCheck::MustExist (a window's save) an item that is no
// longer there when the folder's lock is held gets no entry: the answer is
// then FILE_STATUS_UPDATE_DENIED and the file stays as it was.
int QivCloseTelling(tdhandle fdh, std::string_view &why, TItemCheck check = TItemCheck::None);
// QivCloseTelling that also tells, in err, the errno that made the write of
// the description file fail (TDescription::WriteErrno), or 0.
int QivCloseTelling(tdhandle fdh, int &err, std::string_view &why, TItemCheck check = TItemCheck::None);

// The entries of several items of one folder updated together. The folder's
// description file is read when the object is made and written once, by
// Commit; the folder's lock is held from the reading to the writing, so
// that no entry another writer of this process or another stores meanwhile
// is lost, and each entry merges into the entry as it then stands. Without
// the lock, Commit answers FILE_STATUS_UPDATE_DENIED. An object destroyed
// without Commit writes nothing.
class TQivFolderUpdate {
public:
  // folder: as the handles' names give it (the part before the item's name).
  explicit TQivFolderUpdate(const std::string &folder);
  TQivFolderUpdate(const TQivFolderUpdate &) = delete;
  TQivFolderUpdate &operator=(const TQivFolderUpdate &) = delete;

  // The entry of the item name (a file name of the folder) as it stands
  // now: the extra field tagged DESCRIBE_QIV_TAG and the plain description
  // (both empty without entry).
  void ReadEntry(const std::string &name, std::string &xmpdata, std::string &plain);
  // Merges a write handle's record into its item's entry (or, after
  // qiv_deletemetadata, removes the entry) as qiv_close would, and releases
  // the handle. The answers of qiv_close, FILE_STATUS_INVALIDPARAM for an
  // item of another folder, FILE_STATUS_UPDATE_DENIED after Commit, and with
  // TItemCheck::MustExist for an item no longer there (checked under the
  // folder's lock); a failed entry stays as it was.
  int Close(tdhandle fdh, TItemCheck check = TItemCheck::None);
  // Writes the file when an entry changed: FILE_STATUS_OK, or
  // FILE_STATUS_UPDATE_DENIED when it could not be written (it is then left
  // as it was). Releases the lock and ends the update.
  int Commit();
  // After a Commit that failed, why, as QivCloseTelling tells it, and the
  // errno that made the write fail (TDescription::WriteErrno).
  std::string_view WriteFailureText() const { return desc_.WriteFailureText(); }
  int WriteErrno() const { return desc_.WriteErrno; }
  // After a Close that found its item gone, ITEM_GONE_TEXT; after one that
  // refused a value XML cannot carry, or an entry holding one, why (as
  // QivCloseTelling tells it); else empty.
  std::string_view CloseFailureText() const { return closeFailure_; }

private:
  int Merge(tfilehandle &h, const std::string &name, TItemCheck check);

  TExtDescription desc_;
  bool changed_ = false;    // an entry was stored or removed
  bool committed_ = false;  // the lock is released: nothing more may be merged
  std::string_view closeFailure_;
};

int qiv_getcapabilities(const std::string &fname, tcapabilities &capabilities);
int qiv_getinfo(tdhandle fdh, tfileinfo &info);
int qiv_getmetadata(tdhandle fdh, tmetadata &metadata);

// Reads the item's entry: FILE_STATUS_OK, FILE_STATUS_NORESOURCE for a
// missing item, FILE_STATUS_NOTTYPE when there is no entry (or an empty one).
int qiv_readinfo(tdhandle fdh);

int qiv_settitle(tdhandle fdh, const std::optional<std::string> &lang,
                 const std::optional<std::string> &title);
int qiv_setdescription(tdhandle fdh, const std::optional<std::string> &lang,
                       const std::optional<std::string> &summary);
int qiv_setcreator(tdhandle fdh, const std::optional<std::string> &value);
int qiv_setidentifier(tdhandle fdh, const std::optional<std::string> &value);
int qiv_setdate(tdhandle fdh, const std::optional<std::string> &value);
int qiv_setsubject(tdhandle fdh, const std::optional<std::string> &value);
int qiv_setorigin(tdhandle fdh, const std::optional<std::string> &value);
int qiv_settype(tdhandle fdh, const std::optional<std::string> &type);
int qiv_setformat(tdhandle fdh, const std::optional<std::string> &value);
int qiv_setffid(tdhandle fdh, const std::optional<std::string> &value);
// The setters only the editor uses (codes of the base setters; with the
// entry's limits a short description takes at most 64 bytes and the usage
// terms are never written, -8).
int qiv_setsource(tdhandle fdh, const std::optional<std::string> &value);
int qiv_setrights(tdhandle fdh, const std::optional<std::string> &value);
int qiv_setcontributor(tdhandle fdh, const std::optional<std::string> &value);
int qiv_setpublisher(tdhandle fdh, const std::optional<std::string> &value);
int qiv_setrelation(tdhandle fdh, const std::optional<std::string> &value);
int qiv_setcoverage(tdhandle fdh, const std::optional<std::string> &value);
int qiv_setversion(tdhandle fdh, const std::optional<std::string> &value);
int qiv_setshortdescription(tdhandle fdh, const std::optional<std::string> &lang,
                            const std::optional<std::string> &shortdesc);
int qiv_setlicensetype(tdhandle fdh, int licensetype);
int qiv_setusageterms(tdhandle fdh, const std::optional<std::string> &lang,
                      const std::optional<std::string> &usageterms);
// The languages of the content, a comma-separated list of language tags.
int qiv_setlanguage(tdhandle fdh, const std::optional<std::string> &value);
int qiv_deletemetadata(tdhandle fdh);

// Fills the records from an entry's packet (xmpdata) and plain description
// (_4dosdata). The plain description is the title when there is no packet,
// or when the packet's title is empty or pure ASCII; valid UTF-8 is taken as
// it is, any other text as ISO-8859-1. False when both texts are empty.
bool PopulateMetadataFromDescription(const std::string &xmpdata, const std::string &_4dosdata,
                                     tfileinfo &fileinfo, tmetadata &metadata);

// Makes the entry's new packet and plain description from the records and
// the entry's current ones: the packet updates the current packet; the plain
// description becomes the title in ASCII, or is cleared when the title was
// cleared; without a title both keep the title they hold.
// FILE_STATUS_OK; FILE_STATUS_UPDATE_DENIED when no packet could be written,
// FILE_STATUS_TOOLONG when it is longer than DESC_BUFFER_SIZE; on failure
// both texts are unchanged.
int PopulateDescriptionFromMetadata(const tfileinfo &fileinfo, const tmetadata &metadata, std::string &xmpdata,
                                    std::string &_4dosdata);

}  // namespace qiv
