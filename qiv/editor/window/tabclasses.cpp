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
#include "filelib/metadata/xmp.h"
#include "qiv/common/save.h"
#include "qiv/editor/config.h"
#include "qiv/editor/iso639.h"
#include "qiv/qtcommon/messagesink.h"

namespace qiv {

namespace {

QString FromUtf8(const std::string &s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

std::string ToUtf8(const QString &s) { return s.toUtf8().toStdString(); }

std::string Text(const QWidget *control) { return ToUtf8(ControlText(control)); }

void Tell(QWidget *page, const QString &text) { MessageSink().Information(page, QString(), text); }

// The edit controls of the fields, with the field each one shows.
std::vector<std::pair<int, QWidget *>> FieldControls(TMetadataTabSheet &page)
{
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

// A language array into the slots: each known "ll=text" entry goes to the
// slot of its language.
void FillSlots(std::array<QString, 8> &strings, const tlanguagearray &entries)
{
  for (const std::string &entry : entries) {
    const int slot = getlangindex(entry);
    if (slot != -1)
      strings[slot] = FromUtf8(entry.substr(3));
  }
}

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
  const std::vector<bool> ticks = LanguageListTicks(languages, LanguageItems(list));
  for (int i = 0; i < list.count(); ++i)
    list.item(i)->setCheckState(ticks[std::size_t(i)] ? Qt::Checked : Qt::Unchecked);
}

std::optional<std::string> NilWhenEmpty(const std::string &s)
{
  return s.empty() ? std::nullopt : std::optional<std::string>(s);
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
  TSetter setcreator, setsubject, setorigin, setdate, setidentifier, setsource, setcontributor, setpublisher,
      settype, setrelation, setcoverage, setrights, setversion, setformat, setffid, setlanguage;
  int (*setlicensetype)(tdhandle, int);
};

const TFullStore QivStore = {
    "QIV",           qiv_getcapabilities, qiv_open,           qiv_readinfo,       qiv_getmetadata,
    qiv_getinfo,     qiv_close,           qiv_settitle,       qiv_setdescription, qiv_setusageterms,
    qiv_setshortdescription, qiv_setcreator, qiv_setsubject, qiv_setorigin, qiv_setdate, qiv_setidentifier,
    qiv_setsource,   qiv_setcontributor,  qiv_setpublisher,   qiv_settype,        qiv_setrelation,
    qiv_setcoverage, qiv_setrights,       qiv_setversion,     qiv_setformat,      qiv_setffid,
    qiv_setlanguage, qiv_setlicensetype};

const TFullStore XMPStore = {
    "XMP",           xmp_getcapabilities, xmp_open,           xmp_readinfo,       xmp_getmetadata,
    xmp_getinfo,     xmp_close,           xmp_settitle,       xmp_setdescription, xmp_setusageterms,
    xmp_setshortdescription, xmp_setcreator, xmp_setsubject, xmp_setorigin, xmp_setdate, xmp_setidentifier,
    xmp_setsource,   xmp_setcontributor,  xmp_setpublisher,   xmp_settype,        xmp_setrelation,
    xmp_setcoverage, xmp_setrights,       xmp_setversion,     xmp_setformat,      xmp_setffid,
    xmp_setlanguage, xmp_setlicensetype};

void OpenFullStore(TMetadataTabSheet &page, const TFullStore &store, const std::string &resource)
{
  tcapabilities capabilities;
  store.getcapabilities(std::string(), capabilities);
  SetUpTabSheet(page, capabilities);
  tdhandle fdh = store.open(resource, FILE_OPEN_FLAGS_READ);
  if (fdh != nullptr && store.readinfo(fdh) == FILE_STATUS_OK) {
    tmetadata metadata;
    tfileinfo fileinfo;
    store.getmetadata(fdh, metadata);
    store.getinfo(fdh, fileinfo);
    FillUpTheMetadata(page, fileinfo, metadata);
  }
  store.close(fdh);
}

// Writes one field unless its control is read-only; a refusal shows the
// field's message.
void SaveField(TMetadataTabSheet &page, tdhandle fdh, TSetter setter, QWidget *control, const QString &message)
{
  if (!ControlReadOnly(control) && setter(fdh, Text(control)) != FILE_STATUS_OK)
    Tell(&page, message);
}

// The default-language slot (also when empty), then every non-empty slot of
// another language with its code.
void SaveLanguages(TMetadataTabSheet &page, tdhandle fdh, TLangSetter setter, const std::array<QString, 8> &strings,
                   const QString &message, const QString &othermessage)
{
  if (setter(fdh, std::nullopt, ToUtf8(strings[0])) != FILE_STATUS_OK)
    Tell(&page, message);
  for (int i = FILE_MIN_LANG_INDEX; i <= FILE_MAX_LANG_INDEX; ++i) {
    if (!strings[i].isEmpty() && setter(fdh, std::string(lang_supported[i]), ToUtf8(strings[i])) != FILE_STATUS_OK)
      Tell(&page, othermessage);
  }
}

void SaveFullStore(TMetadataTabSheet &page, const TFullStore &store, const std::string &resource,
                   const std::string &ffid, const std::string &mimeformat)
{
  page.StoreLanguageSlots();
  tdhandle fdh = store.open(resource, FILE_OPEN_FLAGS_WRITE);
  if (fdh == nullptr) {
    Tell(&page, StoreNotSavedMessage(store.word, resource));
    return;
  }
  const QString word = store.word;
  auto message = [&](const char *text) { return QString::fromUtf8(text).arg(word); };
  if (!ControlReadOnly(page.EditTitle)) {
    const QString m = message("Invalid %1 Title field. Field is ignored.");
    SaveLanguages(page, fdh, store.settitle, page.TitleStrings, m, m);
  }
  SaveField(page, fdh, store.setcreator, page.EditCreator, message("Invalid %1 Creator field. Field is ignored."));
  SaveField(page, fdh, store.setsubject, page.EditSubject, message("Invalid %1 Subject field. Field is ignored."));
  SaveField(page, fdh, store.setorigin, page.EditOrigin,
            message("Invalid %1 Origin field, should be a valid URI. Field is ignored."));
  SaveField(page, fdh, store.setdate, page.EditDate,
            message("Invalid %1 date field. Date should be in YYYY[-MM[-DD]] format. Field is ignored."));
  SaveField(page, fdh, store.setidentifier, page.EditIdentifier,
            message("Invalid %1 identifier field. Field is ignored."));
  SaveField(page, fdh, store.setsource, page.EditSource, message("Invalid %1 source field. Field is ignored."));
  SaveField(page, fdh, store.setcontributor, page.EditContributor,
            message("Invalid %1 contributor field. Field is ignored."));
  SaveField(page, fdh, store.setpublisher, page.EditPublisher,
            message("Invalid %1 publisher field. Field is ignored."));
  if (page.ComboboxType->isEnabled() &&
      store.settype(fdh, ToUtf8(page.ComboboxType->currentText())) != FILE_STATUS_OK)
    Tell(&page, message("Invalid %1 type field. Field is ignored."));
  SaveField(page, fdh, store.setrelation, page.EditRelation,
            message("Invalid %1 relation field. Field is ignored."));
  SaveField(page, fdh, store.setcoverage, page.EditCoverage,
            message("Invalid %1 coverage field. Field is ignored."));
  SaveField(page, fdh, store.setrights, page.EditRights, message("Invalid %1 rights field. Field is ignored."));
  if (store.setlicensetype(fdh, page.ComboBoxLicenseType->currentIndex()) != FILE_STATUS_OK)
    Tell(&page, message("Invalid %1 license type field. Field is ignored."));
  SaveField(page, fdh, store.setversion, page.EditVersion,
            message("Invalid %1 version type field. Field is ignored."));
  if (!ControlReadOnly(page.MemoDescription)) {
    const QString m = message("Invalid %1 description field. Field is ignored.");
    SaveLanguages(page, fdh, store.setdescription, page.DescriptionStrings, m, m);
  }
  if (!ControlReadOnly(page.MemoUsageTerms)) {
    const QString m = message("Invalid %1 usage terms field. Field is ignored.");
    SaveLanguages(page, fdh, store.setusageterms, page.UsageTermsStrings, m, m);
  }
  if (!ControlReadOnly(page.EditShortDescription))
    SaveLanguages(page, fdh, store.setshortdescription, page.ShortDescriptionStrings,
                  message("Invalid %1 Short Description field. Field is ignored."),
                  message("Invalid %1 Short description field. Field is ignored."));
  (void)store.setffid(fdh, NilWhenEmpty(ffid));
  (void)store.setformat(fdh, NilWhenEmpty(mimeformat));
  // Languages the check list does not offer stay in the list as they were.
  std::vector<bool> ticked;
  for (int i = 0; i < page.CheckListBoxLanguage->count(); ++i)
    ticked.push_back(page.CheckListBoxLanguage->item(i)->checkState() == Qt::Checked);
  std::string languages;
  if (LanguageListToSave(page.StoredLanguages, LanguageItems(*page.CheckListBoxLanguage), ticked, languages) &&
      store.setlanguage(fdh, languages) != FILE_STATUS_OK)
    Tell(&page, message("Invalid %1 language field. Field is ignored."));
  if (store.close(fdh) != FILE_STATUS_OK)
    Tell(&page, StoreNotSavedMessage(store.word, resource));
}

// One plain field of a store that writes only some fields.
struct TPartialField {
  QWidget *control;  // its read-only state decides whether the field is written
  TSetter setter;
  const char *message;
  const QString *slot = nullptr;  // the default-language slot, for a multilingual field
};

}  // namespace

QString StoreNotSavedMessage(const QString &store, const std::string &resource)
{
  return QString("Error writing the %1 metadata of \"%2\". Nothing was saved there.")
      .arg(store, FromUtf8(resource));
}

void SetUpTabSheet(TMetadataTabSheet &page, const tcapabilities &capabilities)
{
  for (const auto &[index, control] : FieldControls(page)) {
    const int32_t limit = capabilities.write_metadata[index];
    SetControlReadOnly(control, limit == FILE_CAPABILITIES_UNSUPPORTED);
    if (limit != FILE_CAPABILITIES_UNSUPPORTED)
      SetControlMaxBytes(control, limit);
  }
  page.ComboBoxLicenseType->setEnabled(capabilities.write_metadata[FILE_METADATA_LICENSETYPE_INDEX] !=
                                       FILE_CAPABILITIES_UNSUPPORTED);
  page.ComboboxType->setEnabled(false);
}

void FillUpTheMetadata(TMetadataTabSheet &page, const tfileinfo &fileinfo, const tmetadata &metadata,
                       bool showformat)
{
  auto value = [&](int index) { return FromUtf8(metadata.data[index]); };
  auto show = [&](int index, QWidget *control) {
    if (!metadata.data[index].empty())
      SetControlText(control, value(index));
  };
  auto multilingual = [&](int index, QWidget *control, std::array<QString, 8> &strings,
                          const tlanguagearray &entries) {
    if (!metadata.data[index].empty())
      strings[0] = value(index);
    show(index, control);
    FillSlots(strings, entries);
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
  page.StoredLanguages = fileinfo.data_string[FILE_FILEINFO_STRING_LANGUAGES_INDEX];
  TickLanguages(*page.CheckListBoxLanguage, page.StoredLanguages);
  const int licence = page.ComboBoxLicenseType->findText(value(FILE_METADATA_LICENSETYPE_INDEX), Qt::MatchExactly);
  if (!metadata.data[FILE_METADATA_LICENSETYPE_INDEX].empty() && licence >= 0)
    page.ComboBoxLicenseType->setCurrentIndex(licence);
  multilingual(FILE_METADATA_EULA_INDEX, page.MemoUsageTerms, page.UsageTermsStrings, metadata.eula_extra);
  const std::string &mime = fileinfo.data_string[FILE_FILEINFO_STRING_MIME_INDEX];
  if (showformat && !mime.empty()) {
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
  OpenFullStore(*this, QivStore, resource);
}

void TQivMetaTabSheet::SaveTheMetadata(const std::string &resource, const std::string &ffid,
                                       const std::string &mimeformat)
{
  SaveFullStore(*this, QivStore, resource, ffid, mimeformat);
}

void TSidecarXMPMetaTabSheet::OpenTheMetadata(const std::string &resource, bool)
{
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
  for (QWidget *control : std::initializer_list<QWidget *>{page.MemoUsageTerms, page.EditMetadataDate,
                                                          page.EditCrc32, page.EditShortDescription})
    SetControlReadOnly(control, true);
  for (QWidget *control : std::initializer_list<QWidget *>{page.ComboBoxLicenseType, page.CheckListBoxLanguage,
                                                          page.ComboBoxFormat, page.CheckListBoxOS})
    control->setEnabled(false);
}

void SavePartialFields(TMetadataTabSheet &page, tdhandle fdh, const std::vector<TPartialField> &fields)
{
  for (const TPartialField &field : fields) {
    if (ControlReadOnly(field.control))
      continue;
    const std::string value = field.slot ? ToUtf8(*field.slot) : Text(field.control);
    if (field.setter(fdh, value) != FILE_STATUS_OK)
      Tell(&page, QString::fromUtf8(field.message));
  }
}

// A language setter used for the default language only.
template <TLangSetter setter>
int DefaultLanguage(tdhandle fdh, const std::optional<std::string> &value)
{
  return setter(fdh, std::nullopt, value);
}

}  // namespace

TPADMetaTabSheet::TPADMetaTabSheet(QWidget *AOwner, const QString &Title) : TMetadataTabSheet(AOwner, Title)
{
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
  for (int found = FindFirstEx(dir + "*.xml", {attr_any}, search); found == 0; found = FindNextEx(search)) {
    tdhandle fdh = pad_open(dir + search.Stats.name, FILE_OPEN_FLAGS_READ);
    if (fdh != nullptr)
      pad_readinfo(fdh);
    pad_close(fdh);
  }
  FindCloseEx(search);
  tcapabilities capabilities;
  pad_getcapabilities(resource, capabilities);
  SetUpTabSheet(*this, capabilities);
  tmetadata metadata;
  tfileinfo fileinfo;
  if (pad_search(resource, editor::Configuration.KeepFileDates, metadata, fileinfo) == FILE_STATUS_OK)
    FillUpTheMetadata(*this, fileinfo, metadata, false);
}

void TPADMetaTabSheet::SaveTheMetadata(const std::string &resource, const std::string &, const std::string &)
{
  StoreLanguageSlots();
  tdhandle fdh = pad_open(resource, FILE_OPEN_FLAGS_WRITE);
  if (fdh == nullptr) {
    Tell(this, StoreNotSavedMessage("PAD", resource));
    return;
  }
  SavePartialFields(
      *this, fdh,
      {{EditTitle, DefaultLanguage<pad_settitle>, "Invalid PAD Title field. Field is ignored.", &TitleStrings[0]},
       {EditCreator, pad_setcreator, "Invalid PAD Creator field. Field is ignored."},
       {EditSubject, pad_setsubject, "Invalid PAD Subject field. Field is ignored."},
       {EditDate, pad_setdate, "Invalid PAD date field,. Field is ignored."},
       {EditVersion, pad_setversion,
        "Invalid PAD version field, can contain only alphanumeric characters and ._-. Field is ignored."},
       {EditPublisher, pad_setpublisher, "Invalid PAD publisher field. Field is ignored."},
       {EditOrigin, pad_setorigin, "Invalid PAD Origin field, should be a valid URI. Field is ignored."},
       {EditShortDescription, DefaultLanguage<pad_setshortdescription>,
        "Invalid PAD short description. Field is ignored.", &ShortDescriptionStrings[0]},
       {MemoUsageTerms, DefaultLanguage<pad_setusageterms>, "Invalid PAD EULA. Field is ignored.",
        &UsageTermsStrings[0]},
       {MemoDescription, DefaultLanguage<pad_setdescription>, "Invalid PAD Description field. Field is ignored.",
        &DescriptionStrings[0]}});
  if (pad_close(fdh) != FILE_STATUS_OK)
    Tell(this, StoreNotSavedMessage("PAD", resource));
}

TInternalMetadataTabSheet::TInternalMetadataTabSheet(QWidget *AOwner, const QString &Title)
    : TMetadataTabSheet(AOwner, Title)
{
  LockPartialPage(*this);
}

void TInternalMetadataTabSheet::OpenTheMetadata(const std::string &, bool readonly, const tfileinfo &fileinfo,
                                                const tmetadata &metadata)
{
  readonly_ = readonly;
  tcapabilities capabilities;
  SaveSupport = save_supported(fileinfo.data_string[FILE_FILEINFO_STRING_FFID_INDEX], capabilities);
  SetUpTabSheet(*this, capabilities);
  // Only these fields reach the file; any other would be dropped unseen, so
  // it is locked whatever the format could take.
  constexpr int written[] = {FILE_METADATA_TITLE_INDEX,    FILE_METADATA_CREATOR_INDEX,
                             FILE_METADATA_DATE_INDEX,     FILE_METADATA_IDENTIFIER_INDEX,
                             FILE_METADATA_ORIGIN_INDEX,   FILE_METADATA_SUBJECT_INDEX,
                             FILE_METADATA_DESCRIPTION_INDEX};
  for (const auto &[index, control] : FieldControls(*this)) {
    if (std::find(std::begin(written), std::end(written), index) == std::end(written))
      SetControlReadOnly(control, true);
  }
  ComboBoxLicenseType->setEnabled(false);
  FillUpTheMetadata(*this, fileinfo, metadata);
}

void TInternalMetadataTabSheet::SaveTheMetadata(const std::string &resource, const std::string &ffid,
                                                const std::string &)
{
  if (!SaveSupport)
    return;
  const QString failed = "Error writing internal metadata to file. Possibly in use by other process?";
  if (readonly_) {
    Tell(this, failed);
    return;
  }
  StoreLanguageSlots();
  tmetadata metadata;
  metadata.data[FILE_METADATA_TITLE_INDEX] = ToUtf8(TitleStrings[0]);
  metadata.data[FILE_METADATA_CREATOR_INDEX] = Text(EditCreator);
  metadata.data[FILE_METADATA_SUBJECT_INDEX] = Text(EditSubject);
  metadata.data[FILE_METADATA_ORIGIN_INDEX] = Text(EditOrigin);
  metadata.data[FILE_METADATA_IDENTIFIER_INDEX] = Text(EditIdentifier);
  metadata.data[FILE_METADATA_DATE_INDEX] = Text(EditDate);
  metadata.data[FILE_METADATA_DESCRIPTION_INDEX] = ToUtf8(DescriptionStrings[0]);
  tupdateterms terms;
  for (tupdateterm term : {term_title, term_creator, term_date, term_identifier, term_origin, term_subject,
                           term_description})
    terms.set(term);
  const int status = save_info(resource, ffid, metadata, terms, editor::Configuration.CreateBackups);
  if (status == FILE_STATUS_UNSUPPORTED_FORM)
    Tell(this, failed + "\nIts metadata is stored in a form this program does not rewrite.");
  else if (status != FILE_STATUS_OK)
    Tell(this, failed);
}

TOSMetadataTabSheet::TOSMetadataTabSheet(QWidget *AOwner, const QString &Title) : TMetadataTabSheet(AOwner, Title)
{
  SetControlReadOnly(MemoDescription, true);
  LockPartialPage(*this);
}

void TOSMetadataTabSheet::OpenTheMetadata(const std::string &resource, bool readonly)
{
  setEnabled(true);
  readonly_ = readonly;
  tcapabilities capabilities;
  SaveSupport = props_getcapabilities(resource, capabilities) == FILE_STATUS_OK;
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
    setEnabled(false);
  }
  props_close(fdh);
}

void TOSMetadataTabSheet::SaveTheMetadata(const std::string &resource, const std::string &, const std::string &)
{
  if (!SaveSupport)
    return;
  StoreLanguageSlots();
  tdhandle fdh = readonly_ ? nullptr : props_open(resource, FILE_OPEN_FLAGS_WRITE);
  if (fdh == nullptr) {
    Tell(this, StoreNotSavedMessage("OS", resource));
    return;
  }
  SavePartialFields(*this, fdh,
                    {{EditTitle, DefaultLanguage<props_settitle>, "Invalid OS Title field. Field is ignored.",
                      &TitleStrings[0]},
                     {EditCreator, props_setcreator, "Invalid OS Creator field. Field is ignored."},
                     {EditSubject, props_setsubject, "Invalid OS Subject field. Field is ignored."},
                     {MemoDescription, DefaultLanguage<props_setdescription>,
                      "Invalid OS description field. Field is ignored.", &DescriptionStrings[0]}});
  if (props_close(fdh) != FILE_STATUS_OK)
    Tell(this, StoreNotSavedMessage("OS", resource));
}

}  // namespace qiv
