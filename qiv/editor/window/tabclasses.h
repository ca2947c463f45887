// The store pages of the editor: each shows one metadata store of the open
// file and writes the page back into it.
//
// A page holds no store handle between calls: each open and each save opens
// the store, works and closes it. A save writes only the fields whose values
// differ from what the store held when the file was opened (or as the page
// last saved them), into the store as it is then; a page without such a
// field writes nothing. So values that another program or another window
// stored meanwhile stay, and a store gains nothing the user did not enter.
// A save reports every value the store
// refuses (one message each) and goes on with the next; a store that cannot
// be written at all says so in one message naming the store and the file,
// and why where the store tells it, so nothing is taken for saved that was
// not. A file renamed, moved or erased since it was opened gets nothing
// written (not its description entry, sidecar, PAD file or property set):
// each store checks, under the lock of the file's folder, that a file still
// has its name (the file a save of the editor itself put in its place
// counts).
#pragma once

#include <QStringList>
#include <string>
#include <string_view>

#include "filelib/filebase.h"
#include "qiv/editor/window/metatabsheet.h"

namespace qiv {

// Makes each field's control editable up to the store's limit (in bytes), or
// read-only where the store does not write it; the licence type is enabled
// exactly when the store writes it; the type is only ever shown.
void SetUpTabSheet(TMetadataTabSheet &page, const tcapabilities &capabilities);

// Shows the records on the page (present, non-empty values only).
void FillUpTheMetadata(TMetadataTabSheet &page, const tfileinfo &fileinfo, const tmetadata &metadata,
                       bool showformat = true);

// The message shown when a whole store could not be written, ending with
// why when it is known.
QString StoreNotSavedMessage(const QString &store, const std::string &resource, const QString &why = QString());

// Tells in an error box that a whole store could not be written, and why
// when the store told it; during a TStoresSave, a store that failed because
// another program held its lock past the wait is kept for that save's one
// box instead.
void TellStoreNotSaved(QWidget *page, const QString &store, const std::string &resource, std::string_view why = {});

// One Save over the stores of the editor: the stores that could not be
// written for want of their lock are told once, in one box, when it ends,
// not one box per store; the box says which program's writing kept them
// (the description file's, a file's).
class TStoresSave {
public:
  explicit TStoresSave(QWidget *window);
  ~TStoresSave();
  TStoresSave(const TStoresSave &) = delete;
  TStoresSave &operator=(const TStoresSave &) = delete;

  // Whether the failure just told is one for want of a lock; if so it is
  // kept for the one box, with why (a file's lock when the store did not
  // tell).
  bool Keep(const QString &store, const std::string &resource, std::string_view why);

private:
  QWidget *window_;
  int waitsRunOut_;
  QStringList stores_;
  QStringList whys_;
  std::string resource_;
};

// Pages of the two stores that carry every field: the description file and
// the XMP sidecar.
class TQivMetaTabSheet : public TMetadataTabSheet {
  Q_OBJECT

public:
  using TMetadataTabSheet::TMetadataTabSheet;
  void OpenTheMetadata(const std::string &resource, bool readonly);
  void SaveTheMetadata(const std::string &resource, const std::string &ffid, const std::string &mimeformat);
};

class TSidecarXMPMetaTabSheet : public TMetadataTabSheet {
  Q_OBJECT

public:
  using TMetadataTabSheet::TMetadataTabSheet;
  void OpenTheMetadata(const std::string &resource, bool readonly);
  void SaveTheMetadata(const std::string &resource, const std::string &ffid, const std::string &mimeformat);
};

// The PAD file that describes the file. Every open reads the folder's PAD
// files anew, so the page never shows (and a save never writes back) a
// record older than the file.
class TPADMetaTabSheet : public TMetadataTabSheet {
  Q_OBJECT

public:
  TPADMetaTabSheet(QWidget *AOwner, const QString &Title);
  void OpenTheMetadata(const std::string &resource, bool readonly);
  void SaveTheMetadata(const std::string &resource, const std::string &ffid, const std::string &mimeformat);
};

// The metadata inside a JPEG or MP3 file, written through the write-back
// table. Only the fields that the write-back takes are editable; the others
// are locked rather than silently dropped. A file opened read-only is never
// written.
class TInternalMetadataTabSheet : public TMetadataTabSheet {
  Q_OBJECT

public:
  TInternalMetadataTabSheet(QWidget *AOwner, const QString &Title);
  void OpenTheMetadata(const std::string &resource, bool readonly, const tfileinfo &fileinfo,
                       const tmetadata &metadata);
  void SaveTheMetadata(const std::string &resource, const std::string &ffid, const std::string &mimeformat);

  bool SaveSupport = false;

private:
  bool readonly_ = false;
};

// The file's NTFS summary-information property set. A file opened read-only
// is never written.
class TOSMetadataTabSheet : public TMetadataTabSheet {
  Q_OBJECT

public:
  TOSMetadataTabSheet(QWidget *AOwner, const QString &Title);
  void OpenTheMetadata(const std::string &resource, bool readonly);
  void SaveTheMetadata(const std::string &resource, const std::string &ffid, const std::string &mimeformat);

  bool SaveSupport = false;

private:
  bool readonly_ = false;
};

}  // namespace qiv
