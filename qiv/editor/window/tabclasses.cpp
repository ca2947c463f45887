/*
 * Loads and saves the editor's metadata pages, one per store: the description file and the XMP
 * sidecar through a table of store functions, and the PAD, embedded and OS-property pages through
 * short lists of the fields they write. Opening a page sets which controls the store lets the user
 * edit, fills the controls and language slots, then records the shown values with
 * KeepOpenedValues. A save takes a TPageSave snapshot, compares it with those opened values,
 * writes only changed, editable fields, and adopts what the store took only after the store closes
 * without error. Failures go through the message sink; while a TStoresSave exists, failures that
 * come with a lock wait running out are gathered into one message when it is destroyed.
 */
#include "qiv/editor/window/tabclasses.h"

#include <QComboBox>
#include <QListWidget>
#include <algorithm>
#include <optional>
#include <utility>

#include "common/dos.h"
#include "common/files.h"
#include "filelib/filevalidation.h"
#include "filelib/metadata/pad.h"
#include "filelib/metadata/propsntfs.h"
#include "filelib/metadata/qiv.h"
#include "filelib/metadata/storeio.h"
#include "filelib/metadata/xmp.h"
#include "platform/folderlock.h"
#include "platform/replace.h"
#include "qiv/common/save.h"
#include "qiv/editor/config.h"
#include "qiv/editor/iso639.h"
#include "qiv/qtcommon/messagesink.h"

namespace qiv {

namespace {

// The explicit size converts the whole string, not just up to a first zero byte.
QString FromUtf8(const std::string &s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

std::string ToUtf8(const QString &s) { return s.toUtf8().toStdString(); }

// An information box with no title, parented to the page.
void Tell(QWidget *page, const QString &text) { MessageSink().Information(page, QString(), text); }

// The edit controls of the fields, with the field each one shows.
std::vector<std::pair<int, QWidget *>> FieldControls(TMetadataTabSheet &page)
{
  // SetUpTabSheet, FullStoreChanged and the embedded page's locking all walk this list. The
  // licence type, the type (genre) and the languages are not in it and are handled on their own.
  return {{FILE_METADATA_TITLE_INDEX, page.EditTitle},
          {FILE_METADATA_CREATOR_INDEX, page.EditCreator},
          {FILE_METADATA_DATE_INDEX, page.EditDate},
          {FILE_METADATA_DESCRIPTION_INDEX, page.MemoDescription},
          {FILE_METADATA_IDENTIFIER_INDEX, page.EditIdentifier},
          {FILE_METADATA_SUBJECT_INDEX, page.EditSubject},
          {FILE_METADATA_CONTRIBUTOR_INDEX, page.EditContributor},
          {FILE_METADATA_SOURCE_INDEX, page.EditSource},
          {FILE_METADATA_RELATION_INDEX, page.EditRelation},
          {FILE_METADATA_COVERAGE_INDEX, page.EditCoverage},
          {FILE_METADATA_PUBLISHER_INDEX, page.EditPublisher},
          {FILE_METADATA_ORIGIN_INDEX, page.EditOrigin},
          {FILE_METADATA_VERSION_INDEX, page.EditVersion},
          {FILE_METADATA_RIGHTS_INDEX, page.EditRights},
          {FILE_METADATA_SHORTDESCRIPTION_INDEX, page.EditShortDescription},
          {FILE_METADATA_EULA_INDEX, page.MemoUsageTerms}};
}

// A language array into the slots: each known "tag=text" entry goes to the
// slot of its language (the last one of a language stays), with its tag.
void FillSlots(std::array<QString, 8> &strings, std::array<std::string, 8> &tags, const tlanguagearray &entries)
{
  // Entries whose language has no slot get -1 and are skipped, so they stay only in the store. A
  // later entry of a language overwrites an earlier one: "en-US=Sunset (US)" then "en-GB=Sunset
  // (UK)" leave the slot showing "Sunset (UK)" with the tag "en-GB".
  for (const std::string &entry : entries) {
    const int slot = getlangindex(entry);
    if (slot != -1) {
      strings[slot] = FromUtf8(getlangtext(entry));
      tags[slot] = getlangtag(entry);
    }
  }
}

// The texts are in row order, so index i of the result matches row i of the list, as TickLanguages
// and LanguageListToSave need.
std::vector<std::string> LanguageItems(const QListWidget &list)
{
  std::vector<std::string> items;
  for (int i = 0; i < list.count(); ++i)
    items.push_back(ToUtf8(list.item(i)->text()));
  return items;
}

// Ticks the check-list items of the stored languages ("Other" when none of
// them is in the list).
void TickLanguages(QListWidget &list, const std::string &languages)
{
  // Each row reads ticks[i], so the result must have one flag per list item.
  const std::vector<bool> ticks = LanguageListTicks(languages, LanguageItems(list));
  for (int i = 0; i < list.count(); ++i)
    list.item(i)->setCheckState(ticks[std::size_t(i)] ? Qt::Checked : Qt::Unchecked);
}

using TSetter = int (*)(tdhandle, const std::optional<std::string> &);
using TLangSetter = int (*)(tdhandle, const std::optional<std::string> &, const std::optional<std::string> &);

// A store that carries every field, as the description-file and XMP sidecar
// pages drive it.
struct TFullStore {
  const char *word;  // the store's name in the messages
  xxx_getcapabilities getcapabilities;
  xxx_open open;
  int (*readinfo)(tdhandle);
  xxx_getmetadata getmetadata;
  xxx_getinfo getinfo;
  xxx_close close;
  TLangSetter settitle, setdescription, setusageterms, setshortdescription;
  // The single-valued setters take only the default-language text.
  TSetter setcreator, setsubject, setorigin, setdate, setidentifier, setsource, setcontributor, setpublisher,
      settype, setrelation, setcoverage, setrights, setversion, setformat, setffid, setlanguage;
  // It takes the licence combo box's index, not its text.
  int (*setlicensetype)(tdhandle, int);
  // Closes a write handle of a save, telling why the store was not written
  // where it can.
  int (*saveclose)(tdhandle, std::string_view &why);
};

// A save writes nothing for a file renamed, moved or erased since it was
// opened: each store checks it under the folder's lock.
int QivSaveClose(tdhandle fdh, std::string_view &why)
{
  // The description file closes through its own telling close; the other stores wrap theirs in
  // CloseForItem with the same existence check.
  return QivCloseTelling(fdh, why, TItemCheck::MustExist);
}

int XmpSaveClose(tdhandle fdh, std::string_view &why)
{
  return CloseForItem(fdh, TItemCheck::MustExist, XmpCloseTelling, why);
}

int PadSaveClose(tdhandle fdh, std::string_view &why)
{
  return CloseForItem(fdh, TItemCheck::MustExist, PadCloseTelling, why);
}

// The property set's store does not tell the system's error.
int PropsSaveClose(tdhandle fdh, std::string_view &why)
{
  return CloseForItem(
      fdh, TItemCheck::MustExist,
      [](tdhandle handle, int &err, std::string_view &) {
        // With err left at zero, no system error is turned into the reason.
        err = 0;
        return props_close(handle);
      },
      why);
}

// The initializers are positional, so their order must follow TFullStore's members exactly. "QIV"
// is the word that fills the messages.
const TFullStore QivStore = {"QIV",
                             qiv_getcapabilities,
                             qiv_open,
                             qiv_readinfo,
                             qiv_getmetadata,
                             qiv_getinfo,
                             qiv_close,
                             qiv_settitle,
                             qiv_setdescription,
                             qiv_setusageterms,
                             qiv_setshortdescription,
                             qiv_setcreator,
                             qiv_setsubject,
                             qiv_setorigin,
                             qiv_setdate,
                             qiv_setidentifier,
                             qiv_setsource,
                             qiv_setcontributor,
                             qiv_setpublisher,
                             qiv_settype,
                             qiv_setrelation,
                             qiv_setcoverage,
                             qiv_setrights,
                             qiv_setversion,
                             qiv_setformat,
                             qiv_setffid,
                             qiv_setlanguage,
                             qiv_setlicensetype,
                             QivSaveClose};

// Same member order as QivStore; "XMP" names this store in the messages.
const TFullStore XMPStore = {"XMP",
                             xmp_getcapabilities,
                             xmp_open,
                             xmp_readinfo,
                             xmp_getmetadata,
                             xmp_getinfo,
                             xmp_close,
                             xmp_settitle,
                             xmp_setdescription,
                             xmp_setusageterms,
                             xmp_setshortdescription,
                             xmp_setcreator,
                             xmp_setsubject,
                             xmp_setorigin,
                             xmp_setdate,
                             xmp_setidentifier,
                             xmp_setsource,
                             xmp_setcontributor,
                             xmp_setpublisher,
                             xmp_settype,
                             xmp_setrelation,
                             xmp_setcoverage,
                             xmp_setrights,
                             xmp_setversion,
                             xmp_setformat,
                             xmp_setffid,
                             xmp_setlanguage,
                             xmp_setlicensetype,
                             XmpSaveClose};

void OpenFullStore(TMetadataTabSheet &page, const TFullStore &store, const std::string &resource)
{
  tcapabilities capabilities;
  // The capabilities are asked for with an empty name, so they describe the store in general
  // rather than this resource.
  store.getcapabilities(std::string(), capabilities);
  // Editability is set before filling, so the limits and read-only states apply to the values
  // about to be shown.
  SetUpTabSheet(page, capabilities);
  tdhandle fdh = store.open(resource, FILE_OPEN_FLAGS_READ);
  // The && keeps readinfo from running on a null handle. When reading fails, the controls keep
  // what they held.
  if (fdh != nullptr && store.readinfo(fdh) == FILE_STATUS_OK) {
    tmetadata metadata;
    tfileinfo fileinfo;
    store.getmetadata(fdh, metadata);
    store.getinfo(fdh, fileinfo);
    FillUpTheMetadata(page, fileinfo, metadata);
  }
  store.close(fdh);
  // Recorded after filling, so what is shown now is the baseline a later save compares against.
  page.KeepOpenedValues();
}

// One save of a page: which fields differ from what the store held when the
// file was opened, and which of them the store took. The taken values count
// as the store's only once the store is written, so a failed save leaves
// them to be written again.
class TPageSave {
public:
  // The snapshot is taken once, here. Anything typed after construction is not part of this save.
  explicit TPageSave(TMetadataTabSheet &page) : page_(page), now_(page.PageValues()) {}

  TMetadataTabSheet &Page() const { return page_; }
  const QStringList &Now(int field) const { return now_.fields[field]; }
  // It reads the page's OpenedValues through the reference, so it sees what Keep writes there.
  const QStringList &Opened(int field) const { return page_.OpenedValues.fields[field]; }
  // The field differs in any language.
  bool Changed(int field) const { return now_.fields[field] != page_.OpenedValues.fields[field]; }
  // Its default-language value (a single-valued field's text) differs.
  bool DefaultChanged(int field) const
  {
    // value(0) gives an empty string for an empty list. An opened {} and a current {""} therefore
    // count as unchanged here, even though Changed is true for them.
    return now_.fields[field].value(0) != page_.OpenedValues.fields[field].value(0);
  }
  bool LanguagesChanged() const { return now_.languages != page_.OpenedValues.languages; }
  const std::vector<bool> &Languages() const { return now_.languages; }

  // Took adopts the whole list, every language. TookDefault adopts only the default entry.
  void Took(int field) { taken_.push_back(field); }
  void TookDefault(int field) { takendefault_.push_back(field); }
  void TookLanguages(const std::string &list)
  {
    languages_ = true;
    languagelist_ = list;
  }
  // SaveFullStore uses this to decide whether the file identification and MIME format go with the
  // save.
  bool TookAny() const { return !taken_.empty() || !takendefault_.empty() || languages_; }

  // The store has been written: what it took is now what it holds.
  void Keep() const
  {
    // Keep is const, but it writes through the page reference into the page's opened values.
    TPageValues &opened = page_.OpenedValues;
    for (int field : taken_)
      opened.fields[field] = now_.fields[field];
    for (int field : takendefault_) {
      // The check guards the [0] access, which an empty list does not have; an opened list with no
      // entries stays empty.
      if (!opened.fields[field].isEmpty())
        opened.fields[field][0] = now_.fields[field].value(0);
    }
    if (languages_) {
      // The languages string that was actually written becomes StoredLanguages, so the next
      // LanguageListToSave starts from what the store holds.
      opened.languages = now_.languages;
      page_.StoredLanguages = languagelist_;
    }
  }

private:
  TMetadataTabSheet &page_;
  // Built from PageValues() at construction and never changed afterwards.
  const TPageValues now_;
  std::vector<int> taken_, takendefault_;
  bool languages_ = false;
  // The exact string setlanguage accepted, set only by TookLanguages.
  std::string languagelist_;
};

// Whether a save of a store that carries every field has anything to write:
// a field the user can edit whose value changed, or the language list.
bool FullStoreChanged(const TPageSave &save)
{
  // Changes in read-only controls are ignored, so a locked field alone never opens the store. The
  // licence type and the language ticks count without a control check.
  for (const auto &[field, control] : FieldControls(save.Page()))
    if (save.Changed(field) && !ControlReadOnly(control))
      return true;
  return save.Changed(FILE_METADATA_LICENSETYPE_INDEX) || save.LanguagesChanged();
}

// Writes one changed field unless its control is read-only; a refusal shows
// the field's message.
void SaveField(TPageSave &save, tdhandle fdh, int field, TSetter setter, QWidget *control, const QString &message)
{
  // Only a changed field in an editable control is written.
  if (!save.Changed(field) || ControlReadOnly(control))
    return;
  // Only the first entry is written. An emptied field is sent as an empty string, not as
  // std::nullopt.
  if (setter(fdh, ToUtf8(save.Now(field).value(0))) == FILE_STATUS_OK)
    save.Took(field);
  else
    Tell(&save.Page(), message);
}

// The slots of a multilingual field the user changed, each once: the
// default language (an empty one too), another language with the tag of the
// item its slot showed (its code where it showed none), so that the store
// changes that item alone and keeps the other items of the language, and a
// slot the user emptied as an empty value of its language, which removes
// that language from the store. Slots left as they were, and languages
// without a slot on the page, stay as the store holds them.
void SaveLanguages(TPageSave &save, tdhandle fdh, int field, TLangSetter setter, QWidget *control,
                   const QString &message, const QString &othermessage)
{
  if (!save.Changed(field) || ControlReadOnly(control))
    return;
  const QStringList &strings = save.Now(field);
  const QStringList &opened = save.Opened(field);
  // These are the tags FillSlots recorded at open, one per slot of this field.
  const std::array<std::string, 8> &tags = save.Page().SlotTags[field];
  // The field is adopted only if every write succeeded. A partial failure leaves the whole field
  // to be written again on the next save.
  bool taken = true;
  // The default goes with no tag, and only when its own text changed.
  if (save.DefaultChanged(field) && setter(fdh, std::nullopt, ToUtf8(strings.value(0))) != FILE_STATUS_OK) {
    Tell(&save.Page(), message);
    taken = false;
  }
  for (int i = FILE_MIN_LANG_INDEX; i <= FILE_MAX_LANG_INDEX; ++i) {
    // Slots the user left as they were are not sent, so the store keeps its items for them.
    if (strings.value(i) == opened.value(i))
      continue;
    // A slot that was empty at open, or whose item had no tag, uses the plain code from
    // lang_supported. Otherwise the item's own tag is reused: an English slot opened with "Sunset
    // (UK)" tagged "en-GB" is sent as "en-GB", so the "en-US" item is left untouched.
    const std::string tag = opened.value(i).isEmpty() || tags[i].empty() ? std::string(lang_supported[i]) : tags[i];
    if (setter(fdh, tag, ToUtf8(strings.value(i))) != FILE_STATUS_OK) {
      Tell(&save.Page(), othermessage);
      taken = false;
    }
  }
  if (taken)
    save.Took(field);
}

void SaveFullStore(TMetadataTabSheet &page, const TFullStore &store, const std::string &resource,
                   const std::string &ffid, const std::string &mimeformat)
{
  TPageSave save(page);
  // With nothing to write, the store is not opened and its file is not touched.
  if (!FullStoreChanged(save))
    return;
  tdhandle fdh = store.open(resource, FILE_OPEN_FLAGS_WRITE);
  if (fdh == nullptr) {
    // Told without a reason, and nothing else on the page is tried.
    TellStoreNotSaved(&page, store.word, resource);
    return;
  }
  const QString word = store.word;
  // %1 becomes the store's word, e.g. "Invalid XMP Title field. Field is ignored."
  auto message = [&](const char *text) { return QString::fromUtf8(text).arg(word); };
  const QString title = message("Invalid %1 Title field. Field is ignored.");
  SaveLanguages(save, fdh, FILE_METADATA_TITLE_INDEX, store.settitle, page.EditTitle, title, title);
  SaveField(save, fdh, FILE_METADATA_CREATOR_INDEX, store.setcreator, page.EditCreator,
            message("Invalid %1 Creator field. Field is ignored."));
  SaveField(save, fdh, FILE_METADATA_SUBJECT_INDEX, store.setsubject, page.EditSubject,
            message("Invalid %1 Subject field. Field is ignored."));
  SaveField(save, fdh, FILE_METADATA_ORIGIN_INDEX, store.setorigin, page.EditOrigin,
            message("Invalid %1 Origin field, should be a valid URI. Field is ignored."));
  SaveField(save, fdh, FILE_METADATA_DATE_INDEX, store.setdate, page.EditDate,
            message("Invalid %1 date field. Date should be in YYYY[-MM[-DD]] format. Field is ignored."));
  SaveField(save, fdh, FILE_METADATA_IDENTIFIER_INDEX, store.setidentifier, page.EditIdentifier,
            message("Invalid %1 identifier field. Field is ignored."));
  SaveField(save, fdh, FILE_METADATA_SOURCE_INDEX, store.setsource, page.EditSource,
            message("Invalid %1 source field. Field is ignored."));
  SaveField(save, fdh, FILE_METADATA_CONTRIBUTOR_INDEX, store.setcontributor, page.EditContributor,
            message("Invalid %1 contributor field. Field is ignored."));
  SaveField(save, fdh, FILE_METADATA_PUBLISHER_INDEX, store.setpublisher, page.EditPublisher,
            message("Invalid %1 publisher field. Field is ignored."));
  // The type is only ever shown (its combo box is never enabled).
  if (page.ComboboxType->isEnabled() && save.Changed(FILE_METADATA_GENRE_INDEX)) {
    // The type is written from the combo box's current text.
    if (store.settype(fdh, ToUtf8(page.ComboboxType->currentText())) == FILE_STATUS_OK)
      save.Took(FILE_METADATA_GENRE_INDEX);
    else
      Tell(&page, message("Invalid %1 type field. Field is ignored."));
  }
  SaveField(save, fdh, FILE_METADATA_RELATION_INDEX, store.setrelation, page.EditRelation,
            message("Invalid %1 relation field. Field is ignored."));
  SaveField(save, fdh, FILE_METADATA_COVERAGE_INDEX, store.setcoverage, page.EditCoverage,
            message("Invalid %1 coverage field. Field is ignored."));
  SaveField(save, fdh, FILE_METADATA_RIGHTS_INDEX, store.setrights, page.EditRights,
            message("Invalid %1 rights field. Field is ignored."));
  if (save.Changed(FILE_METADATA_LICENSETYPE_INDEX)) {
    // The licence is stored by its position in the combo box.
    if (store.setlicensetype(fdh, page.ComboBoxLicenseType->currentIndex()) == FILE_STATUS_OK)
      save.Took(FILE_METADATA_LICENSETYPE_INDEX);
    else
      Tell(&page, message("Invalid %1 license type field. Field is ignored."));
  }
  SaveField(save, fdh, FILE_METADATA_VERSION_INDEX, store.setversion, page.EditVersion,
            message("Invalid %1 version type field. Field is ignored."));
  const QString description = message("Invalid %1 description field. Field is ignored.");
  SaveLanguages(save, fdh, FILE_METADATA_DESCRIPTION_INDEX, store.setdescription, page.MemoDescription, description,
                description);
  const QString usageterms = message("Invalid %1 usage terms field. Field is ignored.");
  SaveLanguages(save, fdh, FILE_METADATA_EULA_INDEX, store.setusageterms, page.MemoUsageTerms, usageterms, usageterms);
  SaveLanguages(save, fdh, FILE_METADATA_SHORTDESCRIPTION_INDEX, store.setshortdescription, page.EditShortDescription,
                message("Invalid %1 Short Description field. Field is ignored."),
                message("Invalid %1 Short description field. Field is ignored."));
  // Languages the check list does not offer stay in the list as they were.
  std::string languages;
  // Nothing is written when LanguageListToSave returns false. The list it builds starts from
  // StoredLanguages, not from the ticks alone.
  if (save.LanguagesChanged() && LanguageListToSave(page.StoredLanguages, LanguageItems(*page.CheckListBoxLanguage),
                                                    save.Languages(), languages)) {
    if (store.setlanguage(fdh, languages) == FILE_STATUS_OK)
      save.TookLanguages(languages);
    else
      Tell(&page, message("Invalid %1 language field. Field is ignored."));
  }
  // The file as identified now goes with what the user changed; an
  // identification that found nothing never clears what the store holds.
  if (save.TookAny()) {
    if (!ffid.empty())
      (void)store.setffid(fdh, ffid);
    if (!mimeformat.empty())
      (void)store.setformat(fdh, mimeformat);
  }
  std::string_view why;
  // The store fills why when it can say why the close failed.
  if (store.saveclose(fdh, why) != FILE_STATUS_OK)
    TellStoreNotSaved(&page, store.word, resource, why);
  else
    save.Keep();
}

// One plain field of a store that writes only some fields.
struct TPartialField {
  int field;         // written in the default language only
  QWidget *control;  // its read-only state decides whether the field is written
  // Takes only the default-language text (language setters go through DefaultLanguage).
  TSetter setter;
  // Shown as it is, with no store word filled in.
  const char *message;
};

}  // namespace

// For store "XMP" and resource "a.txt" with an empty why, this gives: Error writing the XMP
// metadata of "a.txt". Nothing was saved there. A why is added after one space. The destructor
// passes a joined list such as "QIV, XMP" as the store.
QString StoreNotSavedMessage(const QString &store, const std::string &resource, const QString &why)
{
  QString text =
      QString("Error writing the %1 metadata of \"%2\". Nothing was saved there.").arg(store, FromUtf8(resource));
  if (!why.isEmpty())
    text += " " + why;
  return text;
}

namespace {

// Set by TStoresSave's constructor and cleared by its destructor. While it is null, each failure
// is told at once.
TStoresSave *storesSave = nullptr;  // the Save under way on the GUI thread

// Why a store kept in its own file was not written when its lock was waited
// out.
const char FILE_HELD_TEXT[] = "Another program is writing the file.";

}  // namespace

void TellStoreNotSaved(QWidget *page, const QString &store, const std::string &resource, std::string_view why)
{
  // Keep returns false when no lock wait ran out since the last check. Such a failure is shown at
  // once as a critical message.
  if (storesSave == nullptr || !storesSave->Keep(store, resource, why))
    MessageSink().Critical(page, QString(), StoreNotSavedMessage(store, resource, FromUtf8(std::string(why))));
}

// A first reading of platform::LockWaitsRunOut(), which Keep compares later readings against.
TStoresSave::TStoresSave(QWidget *window) : window_(window), waitsRunOut_(platform::LockWaitsRunOut())
{
  storesSave = this;
}

TStoresSave::~TStoresSave()
{
  storesSave = nullptr;
  // Gathered failures make one critical message: stores joined with ", ", distinct reasons joined
  // with a space, for the last resource kept.
  if (!stores_.isEmpty())
    MessageSink().Critical(window_, QString(), StoreNotSavedMessage(stores_.join(", "), resource_, whys_.join(" ")));
}

bool TStoresSave::Keep(const QString &store, const std::string &resource, std::string_view why)
{
  // exchange stores the new reading and returns the old one, so each failure is judged against the
  // reading taken at the previous check or at construction. For example, 3 at construction and 4
  // now means the failure is kept; a second failure while the reading is still 4 is told at once.
  const int runout = std::exchange(waitsRunOut_, platform::LockWaitsRunOut());
  if (runout == waitsRunOut_)
    return false;
  stores_ << store;
  // A store that gave no reason is taken to have lost to another writer's hold.
  const QString reason = why.empty() ? QString(FILE_HELD_TEXT) : FromUtf8(std::string(why));
  // Each reason appears once, however many stores gave it.
  if (!whys_.contains(reason))
    whys_ << reason;
  // The last kept resource wins; the joined message names only that one.
  resource_ = resource;
  return true;
}

void SetUpTabSheet(TMetadataTabSheet &page, const tcapabilities &capabilities)
{
  for (const auto &[index, control] : FieldControls(page)) {
    const int32_t limit = capabilities.write_metadata[index];
    // This also clears a read-only state set earlier, such as LockPartialPage's, on any field the
    // store supports.
    SetControlReadOnly(control, limit == FILE_CAPABILITIES_UNSUPPORTED);
    if (limit != FILE_CAPABILITIES_UNSUPPORTED)
      SetControlMaxBytes(control, limit);
  }
  page.ComboBoxLicenseType->setEnabled(capabilities.write_metadata[FILE_METADATA_LICENSETYPE_INDEX] !=
                                       FILE_CAPABILITIES_UNSUPPORTED);
  // The type combo box is disabled here on every page.
  page.ComboboxType->setEnabled(false);
}

void FillUpTheMetadata(TMetadataTabSheet &page, const tfileinfo &fileinfo, const tmetadata &metadata,
                       bool showformat)
{
  auto value = [&](int index) { return FromUtf8(metadata.data[index]); };
  auto show = [&](int index, QWidget *control) {
    // Empty values leave the control as it was; they do not clear it.
    if (!metadata.data[index].empty())
      SetControlText(control, value(index));
  };
  auto multilingual = [&](int index, QWidget *control, std::array<QString, 8> &strings,
                          const tlanguagearray &entries) {
    // The default slot takes the default text only when that text is not empty.
    if (!metadata.data[index].empty())
      strings[0] = value(index);
    show(index, control);
    FillSlots(strings, page.SlotTags[index], entries);
  };
  multilingual(FILE_METADATA_TITLE_INDEX, page.EditTitle, page.TitleStrings, metadata.title_extra);
  show(FILE_METADATA_CREATOR_INDEX, page.EditCreator);
  show(FILE_METADATA_SUBJECT_INDEX, page.EditSubject);
  multilingual(FILE_METADATA_DESCRIPTION_INDEX, page.MemoDescription, page.DescriptionStrings,
               metadata.description_extra);
  multilingual(FILE_METADATA_SHORTDESCRIPTION_INDEX, page.EditShortDescription, page.ShortDescriptionStrings,
               metadata.shortdescription_extra);
  show(FILE_METADATA_PUBLISHER_INDEX, page.EditPublisher);
  show(FILE_METADATA_CONTRIBUTOR_INDEX, page.EditContributor);
  show(FILE_METADATA_DATE_INDEX, page.EditDate);
  if (!metadata.data[FILE_METADATA_GENRE_INDEX].empty())
    page.ComboboxType->setEditText(value(FILE_METADATA_GENRE_INDEX));
  show(FILE_METADATA_IDENTIFIER_INDEX, page.EditIdentifier);
  show(FILE_METADATA_SOURCE_INDEX, page.EditSource);
  show(FILE_METADATA_RELATION_INDEX, page.EditRelation);
  show(FILE_METADATA_COVERAGE_INDEX, page.EditCoverage);
  show(FILE_METADATA_RIGHTS_INDEX, page.EditRights);
  show(FILE_METADATA_ORIGIN_INDEX, page.EditOrigin);
  show(FILE_METADATA_VERSION_INDEX, page.EditVersion);
  // The raw list is kept so that a save can keep the languages the check list does not offer.
  page.StoredLanguages = fileinfo.data_string[FILE_FILEINFO_STRING_LANGUAGES_INDEX];
  TickLanguages(*page.CheckListBoxLanguage, page.StoredLanguages);
  const int licence = page.ComboBoxLicenseType->findText(value(FILE_METADATA_LICENSETYPE_INDEX), Qt::MatchExactly);
  // An empty licence, or one whose text matches no item exactly, leaves the combo box as it was.
  if (!metadata.data[FILE_METADATA_LICENSETYPE_INDEX].empty() && licence >= 0)
    page.ComboBoxLicenseType->setCurrentIndex(licence);
  multilingual(FILE_METADATA_EULA_INDEX, page.MemoUsageTerms, page.UsageTermsStrings, metadata.eula_extra);
  const std::string &mime = fileinfo.data_string[FILE_FILEINFO_STRING_MIME_INDEX];
  // Only the PAD page passes showformat false.
  if (showformat && !mime.empty()) {
    // The MIME type is appended, then the first item is selected; that is the added one when the
    // combo box held none before.
    page.ComboBoxFormat->addItem(FromUtf8(mime));
    page.ComboBoxFormat->setCurrentIndex(0);
  }
  if (fileinfo.crc_info.valid)
    page.EditCrc32->setText(QString("%1").arg(fileinfo.crc_info.crc, 8, 16, QChar('0')).toUpper());
  const std::string &metadatadate = fileinfo.data_string[FILE_FILEINFO_STRING_METADATADATE_INDEX];
  if (!metadatadate.empty())
    page.EditMetadataDate->setText(FromUtf8(metadatadate));
}

// ---- Description file and XMP sidecar ----------------------------------------

void TQivMetaTabSheet::OpenTheMetadata(const std::string &resource, bool)
{
  // The read-only flag is not used here: this store is opened for reading here and for writing
  // only when saving.
  OpenFullStore(*this, QivStore, resource);
}

void TQivMetaTabSheet::SaveTheMetadata(const std::string &resource, const std::string &ffid,
                                       const std::string &mimeformat)
{
  SaveFullStore(*this, QivStore, resource, ffid, mimeformat);
}

void TSidecarXMPMetaTabSheet::OpenTheMetadata(const std::string &resource, bool)
{
  // Same path as the description file, through the XMP store's functions.
  OpenFullStore(*this, XMPStore, resource);
}

void TSidecarXMPMetaTabSheet::SaveTheMetadata(const std::string &resource, const std::string &ffid,
                                              const std::string &mimeformat)
{
  SaveFullStore(*this, XMPStore, resource, ffid, mimeformat);
}

// ---- Stores with some of the fields -------------------------------------------

namespace {

// What every partial store's constructor locks: the technical values and the
// fields that such stores never write.
void LockPartialPage(TMetadataTabSheet &page)
{
  // Text controls are made read-only, so their text can still be selected.
  for (QWidget *control : std::initializer_list<QWidget *>{page.MemoUsageTerms, page.EditMetadataDate,
                                                          page.EditCrc32, page.EditShortDescription})
    SetControlReadOnly(control, true);
  // List and combo controls are disabled instead.
  for (QWidget *control : std::initializer_list<QWidget *>{page.ComboBoxLicenseType, page.CheckListBoxLanguage,
                                                          page.ComboBoxFormat, page.CheckListBoxOS})
    control->setEnabled(false);
}

bool Writes(const TPageSave &save, const TPartialField &field)
{
  // Only the default value is compared, so a change in another language never counts for these
  // stores.
  return !ControlReadOnly(field.control) && save.DefaultChanged(field.field);
}

// Whether any field of a store that takes only these has a value to write.
bool PartialStoreChanged(const TPageSave &save, const std::vector<TPartialField> &fields)
{
  // Used to decide whether the store is opened at all.
  return std::any_of(fields.begin(), fields.end(), [&](const TPartialField &f) { return Writes(save, f); });
}

void SavePartialFields(TPageSave &save, tdhandle fdh, const std::vector<TPartialField> &fields)
{
  for (const TPartialField &field : fields) {
    if (!Writes(save, field))
      continue;
    // The current default text is sent, even when it is empty.
    if (field.setter(fdh, ToUtf8(save.Now(field.field).value(0))) == FILE_STATUS_OK)
      save.TookDefault(field.field);
    else
      Tell(&save.Page(), QString::fromUtf8(field.message));
  }
}

// A language setter used for the default language only.
template <TLangSetter setter>
int DefaultLanguage(tdhandle fdh, const std::optional<std::string> &value)
{
  // Passes no language tag, so a language setter fits TSetter and a TPartialField.
  return setter(fdh, std::nullopt, value);
}

}  // namespace

TPADMetaTabSheet::TPADMetaTabSheet(QWidget *AOwner, const QString &Title) : TMetadataTabSheet(AOwner, Title)
{
  // Set at construction, before any open has applied the store's capabilities.
  MemoDescription->SetMaxBytes(450);
  LockPartialPage(*this);
}

void TPADMetaTabSheet::OpenTheMetadata(const std::string &resource, bool)
{
  // The records of an earlier open would be found before the PAD file as it
  // is now (a save since then included), so they are dropped and read anew.
  pad_done();
  std::string dir, name, ext;
  FSplit(resource, dir, name, ext);
  TSearchRecExt search;
  // Every .xml file in the resource's folder is read so that its records are loaded; a result of 0
  // means another file was found.
  for (int found = FindFirstEx(dir + "*.xml", {attr_any}, search); found == 0; found = FindNextEx(search)) {
    tdhandle fdh = pad_open(dir + search.Stats.name, FILE_OPEN_FLAGS_READ);
    // Only an opened handle is read.
    if (fdh != nullptr)
      pad_readinfo(fdh);
    pad_close(fdh);
  }
  // Called once the search has ended, whatever the search found.
  FindCloseEx(search);
  tcapabilities capabilities;
  // Unlike the full stores, the capabilities are asked for this resource.
  pad_getcapabilities(resource, capabilities);
  SetUpTabSheet(*this, capabilities);
  tmetadata metadata;
  tfileinfo fileinfo;
  // Looks the resource up among the records just read, honouring the keep-file-dates option.
  // Nothing is filled when it is not found.
  if (pad_search(resource, editor::Configuration.KeepFileDates, metadata, fileinfo) == FILE_STATUS_OK)
    FillUpTheMetadata(*this, fileinfo, metadata, false);
  // The baseline is recorded whether or not a record matched.
  KeepOpenedValues();
}

void TPADMetaTabSheet::SaveTheMetadata(const std::string &resource, const std::string &, const std::string &)
{
  TPageSave save(*this);
  // The multilingual fields go through DefaultLanguage, so only their default text reaches the PAD
  // record.
  const std::vector<TPartialField> fields = {
      {FILE_METADATA_TITLE_INDEX, EditTitle, DefaultLanguage<pad_settitle>,
       "Invalid PAD Title field. Field is ignored."},
      {FILE_METADATA_CREATOR_INDEX, EditCreator, pad_setcreator, "Invalid PAD Creator field. Field is ignored."},
      {FILE_METADATA_SUBJECT_INDEX, EditSubject, pad_setsubject, "Invalid PAD Subject field. Field is ignored."},
      {FILE_METADATA_DATE_INDEX, EditDate, pad_setdate, "Invalid PAD date field,. Field is ignored."},
      {FILE_METADATA_VERSION_INDEX, EditVersion, pad_setversion,
       "Invalid PAD version field, can contain only alphanumeric characters and ._-. Field is ignored."},
      {FILE_METADATA_PUBLISHER_INDEX, EditPublisher, pad_setpublisher,
       "Invalid PAD publisher field. Field is ignored."},
      {FILE_METADATA_ORIGIN_INDEX, EditOrigin, pad_setorigin,
       "Invalid PAD Origin field, should be a valid URI. Field is ignored."},
      {FILE_METADATA_SHORTDESCRIPTION_INDEX, EditShortDescription, DefaultLanguage<pad_setshortdescription>,
       "Invalid PAD short description. Field is ignored."},
      {FILE_METADATA_EULA_INDEX, MemoUsageTerms, DefaultLanguage<pad_setusageterms>,
       "Invalid PAD EULA. Field is ignored."},
      {FILE_METADATA_DESCRIPTION_INDEX, MemoDescription, DefaultLanguage<pad_setdescription>,
       "Invalid PAD Description field. Field is ignored."}};
  // With no editable default changed, the PAD file is not opened.
  if (!PartialStoreChanged(save, fields))
    return;
  tdhandle fdh = pad_open(resource, FILE_OPEN_FLAGS_WRITE);
  if (fdh == nullptr) {
    TellStoreNotSaved(this, "PAD", resource);
    return;
  }
  SavePartialFields(save, fdh, fields);
  std::string_view why;
  // The close checks that the item still exists.
  if (PadSaveClose(fdh, why) != FILE_STATUS_OK)
    TellStoreNotSaved(this, "PAD", resource, why);
  else
    save.Keep();
}

TInternalMetadataTabSheet::TInternalMetadataTabSheet(QWidget *AOwner, const QString &Title)
    : TMetadataTabSheet(AOwner, Title)
{
  LockPartialPage(*this);
}

void TInternalMetadataTabSheet::OpenTheMetadata(const std::string &, bool readonly, const tfileinfo &fileinfo,
                                                const tmetadata &metadata)
{
  // Remembered for the save, which refuses to write when it is set.
  readonly_ = readonly;
  tcapabilities capabilities;
  // Whether the format can be rewritten is decided from the file's identification; the call also
  // fills the capabilities.
  SaveSupport = save_supported(fileinfo.data_string[FILE_FILEINFO_STRING_FFID_INDEX], capabilities);
  SetUpTabSheet(*this, capabilities);
  // Only these fields reach the file; any other would be dropped unseen, so
  // it is locked whatever the format could take.
  constexpr int written[] = {FILE_METADATA_TITLE_INDEX,    FILE_METADATA_CREATOR_INDEX,
                             FILE_METADATA_DATE_INDEX,     FILE_METADATA_IDENTIFIER_INDEX,
                             FILE_METADATA_ORIGIN_INDEX,   FILE_METADATA_SUBJECT_INDEX,
                             FILE_METADATA_DESCRIPTION_INDEX};
  // Fields outside the written set are locked even when the format's capabilities allow them.
  for (const auto &[index, control] : FieldControls(*this)) {
    if (std::find(std::begin(written), std::end(written), index) == std::end(written))
      SetControlReadOnly(control, true);
  }
  // The licence type is never written to the file here, so its combo box is disabled.
  ComboBoxLicenseType->setEnabled(false);
  FillUpTheMetadata(*this, fileinfo, metadata);
  KeepOpenedValues();
}

void TInternalMetadataTabSheet::SaveTheMetadata(const std::string &resource, const std::string &ffid,
                                                const std::string &)
{
  // With no rewrite support, a save does nothing and tells nothing.
  if (!SaveSupport)
    return;
  TPageSave save(*this);
  const std::pair<int, tupdateterm> written[] = {{FILE_METADATA_TITLE_INDEX, term_title},
                                                 {FILE_METADATA_CREATOR_INDEX, term_creator},
                                                 {FILE_METADATA_SUBJECT_INDEX, term_subject},
                                                 {FILE_METADATA_ORIGIN_INDEX, term_origin},
                                                 {FILE_METADATA_IDENTIFIER_INDEX, term_identifier},
                                                 {FILE_METADATA_DATE_INDEX, term_date},
                                                 {FILE_METADATA_DESCRIPTION_INDEX, term_description}};
  tmetadata metadata;
  tupdateterms terms;
  // Only changed default values go into metadata and terms. The other fields stay empty and
  // unflagged, so save_info is told which ones to update.
  for (const auto &[field, term] : written) {
    if (save.DefaultChanged(field)) {
      metadata.data[field] = ToUtf8(save.Now(field).value(0));
      terms.set(term);
    }
  }
  // Returning here keeps a read-only file from complaining when nothing changed.
  if (terms.none())
    return;
  // Another program's hold is only a guess, said where no reason is known.
  const QString failed = "Error writing internal metadata to file.";
  const QString guessed = failed + " Possibly in use by other process?";
  if (readonly_) {
    Tell(this, failed + "\nThe file was opened read-only.");
    return;
  }
  int err = 0;
  std::string_view why;
  // save_info rewrites the file itself, making a backup when the options ask for one. err and why
  // come back for the message.
  const int status = save_info(resource, ffid, metadata, terms, editor::Configuration.CreateBackups, err, why);
  if (status != FILE_STATUS_OK) {
    // The reasons are tried in order: a form that cannot be rewritten, a parameter error with a
    // stated reason, a group not kept. Any other failure gets the guess.
    if (status == FILE_STATUS_UNSUPPORTED_FORM)
      Tell(this, failed + "\nIts metadata is stored in a form this program does not rewrite.");
    else if (status == FILE_STATUS_INVALIDPARAM && !why.empty())
      Tell(this, failed + "\n" + FromUtf8(std::string(why)));
    else if (err == platform::GROUP_NOT_KEPT)
      Tell(this, failed + "\n" + FromUtf8(std::string(why)));
    else
      Tell(this, guessed);
    // Nothing is adopted, so the changes are written again on the next save.
    return;
  }
  // Only the flagged fields, all of them written by the one call, become the opened values.
  for (const auto &[field, term] : written)
    if (terms.test(term))
      save.TookDefault(field);
  save.Keep();
}

TOSMetadataTabSheet::TOSMetadataTabSheet(QWidget *AOwner, const QString &Title) : TMetadataTabSheet(AOwner, Title)
{
  // Locked at construction; SetUpTabSheet at open unlocks it if the property store supports the
  // description.
  SetControlReadOnly(MemoDescription, true);
  LockPartialPage(*this);
}

void TOSMetadataTabSheet::OpenTheMetadata(const std::string &resource, bool readonly)
{
  // Re-enabled first, so a page disabled by an earlier file that could not be read comes back.
  setEnabled(true);
  readonly_ = readonly;
  tcapabilities capabilities;
  SaveSupport = props_getcapabilities(resource, capabilities) == FILE_STATUS_OK;
  // When the capabilities cannot be read, the controls keep their earlier editability and saving
  // is off.
  if (SaveSupport)
    SetUpTabSheet(*this, capabilities);
  tdhandle fdh = props_open(resource, FILE_OPEN_FLAGS_READ);
  if (fdh != nullptr && props_readinfo(fdh) == FILE_STATUS_OK) {
    tmetadata metadata;
    tfileinfo fileinfo;
    props_getmetadata(fdh, metadata);
    props_getinfo(fdh, fileinfo);
    FillUpTheMetadata(*this, fileinfo, metadata);
  } else {
    // The whole page is disabled when the properties cannot be read.
    setEnabled(false);
  }
  props_close(fdh);
  // The baseline is recorded whether or not reading succeeded.
  KeepOpenedValues();
}

void TOSMetadataTabSheet::SaveTheMetadata(const std::string &resource, const std::string &, const std::string &)
{
  if (!SaveSupport)
    return;
  TPageSave save(*this);
  const std::vector<TPartialField> fields = {
      {FILE_METADATA_TITLE_INDEX, EditTitle, DefaultLanguage<props_settitle>,
       "Invalid OS Title field. Field is ignored."},
      {FILE_METADATA_CREATOR_INDEX, EditCreator, props_setcreator, "Invalid OS Creator field. Field is ignored."},
      {FILE_METADATA_SUBJECT_INDEX, EditSubject, props_setsubject, "Invalid OS Subject field. Field is ignored."},
      {FILE_METADATA_DESCRIPTION_INDEX, MemoDescription, DefaultLanguage<props_setdescription>,
       "Invalid OS description field. Field is ignored."}};
  if (!PartialStoreChanged(save, fields))
    return;
  // A file opened read-only is not opened for writing and is reported as not saved, with no reason
  // given.
  tdhandle fdh = readonly_ ? nullptr : props_open(resource, FILE_OPEN_FLAGS_WRITE);
  if (fdh == nullptr) {
    TellStoreNotSaved(this, "OS", resource);
    return;
  }
  SavePartialFields(save, fdh, fields);
  std::string_view why;
  // The property store's close reports no system error, so why holds only what CloseForItem adds.
  if (PropsSaveClose(fdh, why) != FILE_STATUS_OK)
    TellStoreNotSaved(this, "OS", resource, why);
  else
    save.Keep();
}

}  // namespace qiv
