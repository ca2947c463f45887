/*
 * Shows and edits one resource's properties. ExecuteProperties identifies the file and reads its
 * metadata on a worker, then fills the General page. It loads the stored QIV record and the file's
 * own metadata into two TMetadataEdits, and runs the dialog through the message sink. With
 * ExtractInfo set, the QIV page is editable and saved as a database entry, optionally into the
 * file too. Otherwise the QIV page is read-only, the file fields the format can write become
 * editable, and edits go into the file. TMetadataEdits ties each field to a control with a UTF-8
 * byte limit and keeps the original bytes, so unchanged fields are saved exactly as read.
 */
#include "qiv/qivscope/window/propdialog.h"

#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTextCursor>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "common/ffid.h"
#include "common/system.h"
#include "filelib/filevalidation.h"
#include "qiv/common/extract.h"
#include "qiv/common/propsave.h"
#include "qiv/common/save.h"
#include "qiv/qivscope/columns.h"
#include "qiv/qivscope/window/background.h"
#include "qiv/qivscope/window/dialogframe.h"
#include "qiv/qivscope/window/filelistmodel.h"
#include "qiv/qivscope/window/listfileinfo.h"
#include "qiv/qtcommon/messagesink.h"

namespace qiv {

namespace {

// Typing limits of the controls (UTF-8 bytes), in the order of Fields.
constexpr std::array<int, 7> EditLimits = {127, 255, 32, 127, 127, 255, 4095};

QString Text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Limits count UTF-8 bytes, not characters: "é" counts 2.
int Utf8Length(const QString &s) { return static_cast<int>(s.toUtf8().size()); }

// Read-only controls take the window's colour, writable ones the colour of
// an input field.
void SetWritableLook(QWidget *control, bool writable)
{
  // The colour comes from the style's standard palette, so the look does not depend on changes
  // made earlier to the control's own palette.
  QPalette palette = control->palette();
  palette.setColor(QPalette::Base, control->style()->standardPalette().color(writable ? QPalette::Base
                                                                                         : QPalette::Window));
  control->setPalette(palette);
}

QLineEdit *ReadOnlyEdit(QWidget *parent)
{
  auto *edit = new QLineEdit(parent);
  edit->setReadOnly(true);
  SetWritableLook(edit, false);
  return edit;
}

QLabel *ValueLabel(QWidget *parent)
{
  auto *label = new QLabel(parent);
  // Selectable so the value can be copied, while staying uneditable.
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// The hourglass while a piece of work runs.
class TWaitCursor {
public:
  TWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  // Override cursors stack and each destructor pops one, so nested waits, as in ExecuteProperties,
  // unwind in order.
  ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  TWaitCursor(const TWaitCursor &) = delete;
  TWaitCursor &operator=(const TWaitCursor &) = delete;
};

// Runs work on a worker under the hourglass; owner (when there is one) takes
// no input meanwhile, while it still paints.
void RunWaiting(QWidget *owner, const std::function<void()> &work)
{
  const TWaitCursor wait;
  // Only an owner that this call disabled is enabled again, so an owner that was already disabled
  // stays so. A null owner is left alone.
  const bool enabled = owner != nullptr && owner->isEnabled();
  if (enabled)
    owner->setEnabled(false);
  RunInBackground(work);
  if (enabled)
    owner->setEnabled(true);
}

// The boxes a save asked for, in order.
void ShowMessages(QWidget *owner, const std::vector<TSaveMessage> &messages)
{
  for (const TSaveMessage &m : messages) {
    // Critical messages get an "Error" caption and the others none. They are shown in the order
    // the save produced them.
    if (m.critical)
      MessageSink().Critical(owner, "Error", Text(m.text));
    else
      MessageSink().Information(owner, QString(), Text(m.text));
  }
}

void TakeIdentification(TResourceItem &R, const tfileinfo &I)
{
  // Called only after identification succeeded, so the item takes freshly found type, comment,
  // extensions and format identifier.
  AssignText(R.Mime, I.data_string[FILE_FILEINFO_STRING_MIME_INDEX]);
  AssignText(R.FileComment, I.data_string[FILE_FILEINFO_STRING_COMMENT_INDEX]);
  AssignText(R.FileExtensions, I.data_string[FILE_FILEINFO_STRING_FILEEXT_INDEX]);
  AssignText(R.ffid, I.data_string[FILE_FILEINFO_STRING_FFID_INDEX]);
}

void ShowGeneral(TPropertiesDialog &dialog, const TResourceItem &R)
{
  dialog.EditResourceTypeData->setText(Text(R.FileComment.view()));
  dialog.EditResourceTypeData->setCursorPosition(0);
  dialog.LabelMIMETypeData->setText(Text(R.Mime.view()));
  dialog.LabelResourceFileExtensionsData->setText(Text(R.FileExtensions.view()));
  // The category name is looked up in English from the format identifier, which may have just been
  // updated by TakeIdentification.
  dialog.LabelResourceCategoryData->setText(Text(FileGetCategory("en", R.ffid.view())));
  dialog.LabelCreationDateText->setText(Text(GetDateString(R.CreationDate, R.DatesUTC)));
  dialog.LabelModificationDateText->setText(Text(GetDateString(R.ModificationDate, R.DatesUTC)));
  dialog.LabelLastAccessText->setText(Text(GetDateString(R.LastAccessDate, R.DatesUTC)));
  dialog.LabelOwnerText->setText(Text(R.owner.view()));
  const QIcon icon = FileIcon(CategoryToImageIndex(R));
  // The icon is rendered at the label's fixed 32 by 32 size.
  dialog.ImageResourceIcon->setPixmap(icon.pixmap(dialog.ImageResourceIcon->size()));
}

}  // namespace

// ---- TUtf8LengthValidator ------------------------------------------------------

TUtf8LengthValidator::TUtf8LengthValidator(QObject *parent, int max) : QValidator(parent), max_(max) {}

QValidator::State TUtf8LengthValidator::validate(QString &input, int &pos) const
{
  Q_UNUSED(pos);
  const int length = Utf8Length(input);
  // Text may grow to max_, or to ceiling_ when that is higher. An over-long value set by the
  // program can therefore be edited but not lengthened.
  if (length > std::max(max_, ceiling_))
    return Invalid;
  // Example with max_ 32 after Allow of a 40-byte text: 41 bytes is refused, and 38 is accepted
  // and becomes the new ceiling. Then 30 resets the ceiling to 0, so max_ governs again.
  ceiling_ = length > max_ ? length : 0;
  return Acceptable;
}

// ceiling_ becomes the text's byte count until the next accepted validate, which clears it once
// the text is within max_.
void TUtf8LengthValidator::Allow(const QString &text) { ceiling_ = Utf8Length(text); }

// ---- TMetadataEdits ------------------------------------------------------------

std::size_t TMetadataEdits::Slot(int field) const
{
  // Linear search of Fields. A field not listed there stops with RunError.
  for (std::size_t i = 0; i < Fields.size(); ++i)
    if (Fields[i] == field)
      return i;
  RunError(201);
}

QLineEdit *TMetadataEdits::Edit(int field) const
{
  const std::size_t slot = Slot(field);
  // Slots past the line-edit array, and slots never attached, give nullptr. Text, Show and
  // SetWritable treat such a field as the memo's.
  return slot < edits_.size() ? edits_[slot] : nullptr;
}

void TMetadataEdits::Attach(int field, QLineEdit *edit)
{
  const std::size_t slot = Slot(field);
  // at checks the slot against the arrays. The validator is a child of edit, so Qt deletes it with
  // the control.
  edits_.at(slot) = edit;
  validators_.at(slot) = new TUtf8LengthValidator(edit, EditLimits[slot]);
  edit->setValidator(validators_[slot]);
}

void TMetadataEdits::AttachMemo(QPlainTextEdit *memo)
{
  memo_ = memo;
  // The memo has no QValidator. Its limit, starting from the table's last entry, is enforced after
  // each change by the handler below.
  memoLimit_ = EditLimits.back();
  // A change that makes the text longer than the limit is undone; a longer
  // text set by the program may shrink.
  QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [this] {
    const QString now = memo_->toPlainText();
    const int length = Utf8Length(now);
    // Both conditions are needed: a change over the limit is still kept when it is no longer than
    // the last accepted text. Example: limit 4095 and 4000 bytes accepted, so a paste reaching
    // 4100 is undone. With 5000 bytes set by Show, deleting down to 4990 is kept.
    if (length > memoLimit_ && length > Utf8Length(memoAccepted_)) {
      // Blocks textChanged so that restoring the text does not re-enter this handler.
      const QSignalBlocker blocker(memo_);
      const int position = memo_->textCursor().position();
      memo_->setPlainText(memoAccepted_);
      QTextCursor cursor = memo_->textCursor();
      // The cursor returns near where it was, clamped to the restored text. Position counts
      // QString units, not bytes.
      cursor.setPosition(std::min(position, static_cast<int>(memoAccepted_.size())));
      memo_->setTextCursor(cursor);
      return;
    }
    memoAccepted_ = now;
  });
}

QString TMetadataEdits::Text(int field) const
{
  if (QLineEdit *edit = Edit(field))
    return edit->text();
  return memo_->toPlainText();
}

void TMetadataEdits::Show(const tmetadata &metadata)
{
  for (int field : Fields) {
    TField &f = fields_[Slot(field)];
    // original keeps the exact bytes, which may not survive a round trip through QString.
    f.original = metadata.data[static_cast<std::size_t>(field)];
    if (QLineEdit *edit = Edit(field)) {
      // Allow comes before setText, so a stored value above the limit can later be shortened
      // instead of refused.
      validators_[Slot(field)]->Allow(qiv::Text(f.original));
      edit->setText(qiv::Text(f.original));
      edit->setCursorPosition(0);
    } else {
      // Signals are blocked so the length handler does not judge program-set text. memoAccepted_
      // then records that text as the baseline.
      const QSignalBlocker blocker(memo_);
      memo_->setPlainText(qiv::Text(f.original));
      memoAccepted_ = memo_->toPlainText();
    }
    // shown is read back from the control, so it holds what the control really displays, which
    // Value compares against later.
    f.shown = Text(field);
  }
}

std::string TMetadataEdits::Value(int field) const
{
  const TField &f = fields_[Slot(field)];
  const QString now = Text(field);
  // An untouched field returns its original bytes, so text the control could not hold exactly is
  // saved unchanged. An edited field is converted from the control's text to UTF-8.
  return now == f.shown ? f.original : now.toStdString();
}

bool TMetadataEdits::Equals(const tmetadata &metadata) const
{
  // Equal when every field in Fields matches its Value. Fields outside Fields are not compared.
  for (int field : Fields)
    if (Value(field) != metadata.data[static_cast<std::size_t>(field)])
      return false;
  return true;
}

tmetadata TMetadataEdits::Record() const
{
  tmetadata record;
  // Starts from initmetadata, so fields not in Fields keep whatever it sets.
  initmetadata(record);
  for (int field : Fields)
    record.data[static_cast<std::size_t>(field)] = Value(field);
  return record;
}

void TMetadataEdits::SetWritable(int field, bool writable, int limit)
{
  // limit replaces the byte limit for later typing, and a read-only control takes the window
  // colour.
  if (QLineEdit *edit = Edit(field)) {
    edit->setReadOnly(!writable);
    validators_[Slot(field)]->SetMax(limit);
    SetWritableLook(edit, writable);
  } else {
    memo_->setReadOnly(!writable);
    memoLimit_ = limit;
    SetWritableLook(memo_, writable);
  }
}

// ---- TPropertiesDialog ---------------------------------------------------------

TPropertiesDialog::TPropertiesDialog(QWidget *parent) : QDialog(parent)
{
  setWindowTitle("Resource Properties");
  PageControl = new QTabWidget(this);
  PageControl->addTab(GeneralPage(), "General");
  PageControl->addTab(QivPage(), "QIV Metadata");
  PageControl->addTab(FilePage(), "Metadata");

  const TDialogButtons buttons = FrameTabbedDialog(*this, PageControl);
  ButtonOK = buttons.OK;
  ButtonCancel = buttons.Cancel;
  ButtonHelp = buttons.Help;
  // EditDate's focus loss goes through eventFilter, so the date is checked when the user leaves
  // the field.
  EditDate->installEventFilter(this);
  resize(480, 500);
}

QWidget *TPropertiesDialog::GeneralPage()
{
  auto *page = new QWidget;
  ImageResourceIcon = new QLabel(page);
  ImageResourceIcon->setFixedSize(32, 32);
  ImageResourceIcon->setScaledContents(true);
  EditResourceNameData = ReadOnlyEdit(page);
  auto *top = new QHBoxLayout;
  top->addWidget(ImageResourceIcon);
  top->addWidget(EditResourceNameData, 1);

  auto *analysis = new QGroupBox("Analysis", page);
  auto *analysisForm = new QFormLayout(analysis);
  EditResourceTypeData = ReadOnlyEdit(analysis);
  LabelMIMETypeData = ValueLabel(analysis);
  LabelResourceFileExtensionsData = ValueLabel(analysis);
  LabelResourceCategoryData = ValueLabel(analysis);
  analysisForm->addRow("File type:", EditResourceTypeData);
  analysisForm->addRow("MIME type:", LabelMIMETypeData);
  analysisForm->addRow("Extensions:", LabelResourceFileExtensionsData);
  analysisForm->addRow("Category:", LabelResourceCategoryData);

  auto *filesystem = new QGroupBox("Filesystem information", page);
  auto *filesystemForm = new QFormLayout(filesystem);
  LabelCreationDateText = ValueLabel(filesystem);
  LabelModificationDateText = ValueLabel(filesystem);
  LabelLastAccessText = ValueLabel(filesystem);
  LabelOwnerText = ValueLabel(filesystem);
  filesystemForm->addRow("Creation Date: ", LabelCreationDateText);
  filesystemForm->addRow("Modification date:", LabelModificationDateText);
  filesystemForm->addRow("Last Access: ", LabelLastAccessText);
  filesystemForm->addRow("Owner: ", LabelOwnerText);

  auto *layout = new QVBoxLayout(page);
  layout->addLayout(top);
  layout->addWidget(analysis);
  layout->addWidget(filesystem);
  layout->addStretch();
  return page;
}

QWidget *TPropertiesDialog::QivPage()
{
  auto *page = new QWidget;
  auto *form = new QFormLayout(page);
  EditTitle = new QLineEdit(page);
  EditCreator = new QLineEdit(page);
  EditDate = new QLineEdit(page);
  EditUniqueID = new QLineEdit(page);
  EditOrigin = new QLineEdit(page);
  EditSubject = new QLineEdit(page);
  MemoDescription = new QPlainTextEdit(page);
  CheckBoxModifyFile = new QCheckBox("Also modify file", page);
  // Disabled until ExecuteProperties finds that the database is in use and the format can be
  // saved.
  CheckBoxModifyFile->setEnabled(false);
  form->addRow("Title", EditTitle);
  form->addRow("Creator", EditCreator);
  form->addRow("Date", EditDate);
  form->addRow("Unique identifier", EditUniqueID);
  form->addRow("Origin", EditOrigin);
  form->addRow("Subject/Keywords", EditSubject);
  form->addRow("Summary", MemoDescription);
  form->addRow(CheckBoxModifyFile);
  // Attach order does not matter here, because each field finds its own slot in Fields.
  QivEdits.Attach(FILE_METADATA_TITLE_INDEX, EditTitle);
  QivEdits.Attach(FILE_METADATA_CREATOR_INDEX, EditCreator);
  QivEdits.Attach(FILE_METADATA_DATE_INDEX, EditDate);
  QivEdits.Attach(FILE_METADATA_IDENTIFIER_INDEX, EditUniqueID);
  QivEdits.Attach(FILE_METADATA_ORIGIN_INDEX, EditOrigin);
  QivEdits.Attach(FILE_METADATA_SUBJECT_INDEX, EditSubject);
  QivEdits.AttachMemo(MemoDescription);
  return page;
}

QWidget *TPropertiesDialog::FilePage()
{
  auto *page = new QWidget;
  auto *form = new QFormLayout(page);
  EditFileTitle = new QLineEdit(page);
  EditFileCreator = new QLineEdit(page);
  EditFileDate = new QLineEdit(page);
  EditFileOrigin = new QLineEdit(page);
  EditFileUniqueIdentifier = new QLineEdit(page);
  EditFileSubject = new QLineEdit(page);
  MemoFileDescription = new QPlainTextEdit(page);
  form->addRow("Title", EditFileTitle);
  form->addRow("Creator", EditFileCreator);
  form->addRow("Date", EditFileDate);
  form->addRow("Origin", EditFileOrigin);
  form->addRow("Unique identifier", EditFileUniqueIdentifier);
  form->addRow("Subject/Keywords", EditFileSubject);
  form->addRow("Summary", MemoFileDescription);
  FileEdits.Attach(FILE_METADATA_TITLE_INDEX, EditFileTitle);
  FileEdits.Attach(FILE_METADATA_CREATOR_INDEX, EditFileCreator);
  FileEdits.Attach(FILE_METADATA_DATE_INDEX, EditFileDate);
  FileEdits.Attach(FILE_METADATA_IDENTIFIER_INDEX, EditFileUniqueIdentifier);
  FileEdits.Attach(FILE_METADATA_ORIGIN_INDEX, EditFileOrigin);
  FileEdits.Attach(FILE_METADATA_SUBJECT_INDEX, EditFileSubject);
  FileEdits.AttachMemo(MemoFileDescription);
  // Every file field starts read-only with the default limits. ExecuteProperties may open some of
  // them with the format's own limits.
  for (std::size_t i = 0; i < TMetadataEdits::Fields.size(); ++i)
    FileEdits.SetWritable(TMetadataEdits::Fields[i], false, EditLimits[i]);
  return page;
}

bool TPropertiesDialog::eventFilter(QObject *watched, QEvent *event)
{
  if (watched == EditDate && event->type() == QEvent::FocusOut)
    EditDateExit();
  // The event is passed on, so the line edit still handles losing focus.
  return QDialog::eventFilter(watched, event);
}

void TPropertiesDialog::EditDateExit()
{
  // An empty date passes; the date validator looks at the first 255 bytes.
  if (file_validate_metadata(EditDate->text().toStdString(), {}, FILE_METADATA_DATE_INDEX))
    return;
  MessageSink().Critical(this, "Error", "Date should be in the YYYY[-MM[-DD]] format");
  // Focus returns to the field so the user can correct the date.
  EditDate->setFocus();
}

// ---- The command -----------------------------------------------------------------

void ExecuteProperties(QWidget *owner, TResourceItem &R, const TConfiguration &config)
{
  TPropertiesDialog dialog(owner);
  // The host's file-name encoding is UTF-8: the path shown is the path used.
  const std::string path = R.PathName + R.FileName;
  // PathName is joined to FileName without a separator, and the same string is used for extraction
  // and saving.
  dialog.EditResourceNameData->setText(Text(path));
  dialog.EditResourceNameData->setCursorPosition(0);

  tmetadata M;
  tfileinfo I;
  // Stays FILE_STATUS_NOTTYPE unless extraction reports otherwise. Only FILE_STATUS_OK updates the
  // item below.
  int identified = FILE_STATUS_NOTTYPE;
  bool hadEntry = false;
  RunWaiting(owner, [&] {
    identified = extract_getinfo(path, DEFAULT_EXTRACT_OPTIONS, config.KeepFileDates, M, I);
    // hadEntry is looked up only when the database is in use, and is passed on to SaveEntryEdits.
    hadEntry = config.ExtractInfo && HasEntry(path);
  });
  // The entry takes the MIME type whole; the item's field holds its start.
  std::string mime;
  if (identified == FILE_STATUS_OK) {
    TakeIdentification(R, I);
    mime = I.data_string[FILE_FILEINFO_STRING_MIME_INDEX];
  }

  tcapabilities capabilities;
  // Runs after any TakeIdentification above, so the support check uses the identifier just found
  // rather than the one the list held.
  const bool writable = save_supported(R.ffid.view(), capabilities);
  if (config.ExtractInfo) {
    // On the database path the QIV fields stay editable. Writing into the file is offered, and
    // pre-ticked, only when the format can be saved.
    dialog.CheckBoxModifyFile->setEnabled(writable);
    dialog.CheckBoxModifyFile->setChecked(writable);
  } else {
    // Without the database the QIV fields become read-only. A file field opens only when the
    // format can be saved and the field is editable, and then takes the format's byte limit for
    // it.
    for (std::size_t i = 0; i < TMetadataEdits::Fields.size(); ++i)
      dialog.QivEdits.SetWritable(TMetadataEdits::Fields[i], false, EditLimits[i]);
    for (int field : TMetadataEdits::Fields)
      if (writable && FileFieldEditable(capabilities, field))
        dialog.FileEdits.SetWritable(field, true, capabilities.write_metadata[static_cast<std::size_t>(field)]);
  }
  // The stored record is kept both to compare against after the dialog and to pass to the save.
  const tmetadata stored = R.metadata.Record();
  dialog.QivEdits.Show(stored);
  dialog.FileEdits.Show(M);
  ShowGeneral(dialog, R);

  // The dialog runs through the message sink, so a replaced sink decides whether it counts as
  // accepted. Anything but acceptance changes nothing.
  if (MessageSink().ExecDialog(dialog) != QDialog::Accepted)
    return;
  const TWaitCursor wait;
  TSaveOutcome outcome;
  if (config.ExtractInfo) {
    // With no field changed, this returns early: no save, no messages, and the item stays as it
    // was.
    if (dialog.QivEdits.Equals(stored))
      return;
    const tmetadata edited = dialog.QivEdits.Record();
    const bool modifyfile = dialog.CheckBoxModifyFile->isChecked();
    // Saving runs under RunWaiting like the extraction. outcome receives the new item record and
    // any messages.
    RunWaiting(owner, [&] {
      outcome =
          SaveEntryEdits(path, R.ffid.view(), mime, stored, hadEntry, edited, modifyfile, config.CreateBackups);
    });
  } else {
    if (dialog.FileEdits.Equals(M))
      return;
    const tmetadata edited = dialog.FileEdits.Record();
    RunWaiting(owner, [&] {
      outcome = SaveFileEdits(path, R.ffid.view(), M, edited, config.CreateBackups, DEFAULT_EXTRACT_OPTIONS,
                              config.KeepFileDates);
    });
  }
  // The list item keeps the edits even when storing them failed.
  R.metadata = outcome.item;
  // Messages are parented to owner, since the dialog has already closed.
  ShowMessages(owner, outcome.messages);
}

}  // namespace qiv
