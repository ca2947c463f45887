/*
 * Builds the metadata page: a section tree beside five same-sized panels stacked in one place, of
 * which the tree's current node shows and enables one. Edits and memos count their limit in UTF-8
 * bytes, checking typing through a validator or by undoing an overlong key press, and cutting
 * pastes to fit. Each of the four multilingual fields keeps eight language slots; a language combo
 * loads a slot into its control, and leaving the control or calling StoreLanguageSlots writes the
 * text back. PageValues gathers every field by metadata index, and KeepOpenedValues takes that as
 * the baseline a save compares against.
 */
#include "qiv/editor/window/metatabsheet.h"

#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QStyle>
#include <QTreeWidget>
#include <QValidator>
#include <algorithm>

#include "filelib/filebase.h"
#include "filelib/filevalidation.h"

namespace qiv {

// One entry per language check-list item, in list order; PageValues reports one tick per item, so
// this order is also the order of TPageValues::languages.
const std::array<std::string_view, MAX_GUI_LANGS_INDEX + 1> langstrings = {
    "Other",   "Arabic",    "Chinese",  "Czech",    "Danish",     "English", "Finnish",
    "French",  "German",    "Greek, Modern", "Hindi", "Hungarian", "Italian", "Japanese",
    "Korean",  "Polish",    "Portuguese", "Romanian", "Russian",  "Spanish", "Swedish",
    "Turkish", "Urdu",      "Vietnamese", "Yiddish"};

namespace {

// Accepts what the user types while its UTF-8 form fits the limit.
class TUtf8LengthValidator : public QValidator {
public:
  TUtf8LengthValidator(int maxbytes, QObject *parent) : QValidator(parent), maxbytes_(maxbytes) {}
  State validate(QString &input, int &) const override
  {
    // Only Acceptable or Invalid, never Intermediate: QLineEdit refuses any edit that would push
    // the text past the limit, so the extra character cannot be typed. Example: with a limit of 6,
    // "héllo" is 6 bytes (é takes two) and is accepted, while one more letter is refused.
    return input.toUtf8().size() <= maxbytes_ ? Acceptable : Invalid;
  }

private:
  int maxbytes_;
};

// The longest prefix of text whose UTF-8 form takes at most room bytes.
QString FitBytes(const QString &text, qsizetype room)
{
  QString fitted;
  qsizetype used = 0;
  for (qsizetype i = 0; i < text.size();) {
    // A high surrogate is taken together with the next code unit, so a character outside the BMP
    // is measured and kept whole, never split into half a pair; a high surrogate at the very end
    // is taken alone.
    const qsizetype step = (text[i].isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
    const QString piece = text.mid(i, step);
    used += piece.toUtf8().size();
    // Stops at the first piece that does not fit, even if a later, shorter one would, so the
    // result is a true prefix. Example: room 3 and "aé€" takes a (1 byte) and é (2 bytes, total
    // 3), then € brings it to 6 and stops, giving "aé". A room of zero or less gives an empty
    // string.
    if (used > room)
      break;
    fitted += piece;
    i += step;
  }
  return fitted;
}

QLabel *Label(QWidget *panel, const char *text, int x, int y)
{
  auto *label = new QLabel(QString::fromUtf8(text), panel);
  label->move(x, y);
  // Sizes the label to its text; Beside relies on this height to centre it.
  label->adjustSize();
  return label;
}

// Centres a label on the height of the control it names, whatever the font.
void Beside(QLabel *label, const QWidget *control)
{
  // Integer halving of the height difference; e.g. an edit at y 24 of height 21 and a label 15
  // high put the label at y 27. Only y changes; x stays as placed.
  label->move(label->x(), control->y() + (control->height() - label->height()) / 2);
}

// These controls keep their hint but do not pop it up.
void HintsOff(std::initializer_list<QWidget *> controls)
{
  for (QWidget *control : controls) {
    // The hint text moves into What's This help and the tooltip is emptied; a control without a
    // tooltip ends up with empty What's This text.
    control->setWhatsThis(control->toolTip());
    control->setToolTip(QString());
  }
}

TLimitedEdit *Edit(QWidget *panel, QRect at, int maxbytes, const char *hint = nullptr)
{
  auto *edit = new TLimitedEdit(panel);
  edit->setGeometry(at);
  // A limit of 0 or less installs no validator, so the edit accepts any length.
  edit->SetMaxBytes(maxbytes);
  if (hint)
    edit->setToolTip(QString::fromUtf8(hint));
  return edit;
}

TLimitedMemo *Memo(QWidget *panel, QRect at, int maxbytes)
{
  auto *memo = new TLimitedMemo(panel);
  memo->setGeometry(at);
  memo->SetMaxBytes(maxbytes);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Lines wrap at the widget's width, which is why the horizontal scroll bar is switched off.
  memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // Tab moves on to the next control as in every other field; a tab
  // character in these texts is never wanted.
  memo->setTabChangesFocus(true);
  return memo;
}

// A drop-down list of language codes: "x-default" and the supported ones.
QComboBox *LanguageCombo(QWidget *panel, QRect at)
{
  auto *combo = new QComboBox(panel);
  combo->setGeometry(at);
  // Item 0 is the default language; the combo's item index is also the index into the eight
  // language slots of each multilingual field, so the items added here must not outnumber those
  // slots.
  combo->addItem("x-default");
  for (int i = FILE_MIN_LANG_INDEX; i <= FILE_MAX_LANG_INDEX; ++i)
    combo->addItem(QString::fromUtf8(lang_supported[i].data(), qsizetype(lang_supported[i].size())));
  combo->setCurrentIndex(0);
  return combo;
}

QFrame *Panel(QWidget *page)
{
  auto *panel = new QFrame(page);
  // Every panel gets the same geometry, so the five lie on top of each other and
  // TreeViewMetaChange decides which one is seen.
  panel->setGeometry(168, 16, 465, 305);
  panel->setFrameShape(QFrame::StyledPanel);
  return panel;
}

}  // namespace

// ---- Controls with a byte limit ------------------------------------------------

TLimitedEdit::TLimitedEdit(QWidget *parent) : QLineEdit(parent) {}

void TLimitedEdit::SetMaxBytes(int bytes)
{
  maxbytes_ = bytes;
  // The previous validator is deleted first: each call creates a new one parented to this edit,
  // and without this they would pile up as children. Text set with setText is not checked by the
  // validator, so program text over the limit stays whole.
  delete validator();
  setValidator(bytes > 0 ? new TUtf8LengthValidator(bytes, this) : nullptr);
}

void TLimitedEdit::focusOutEvent(QFocusEvent *event)
{
  QLineEdit::focusOutEvent(event);
  // The base handler runs first, so whatever listens to Exited sees the final text of the edit.
  emit Exited();
}

TLimitedMemo::TLimitedMemo(QWidget *parent) : QPlainTextEdit(parent) {}

void TLimitedMemo::SetMaxBytes(int bytes) { maxbytes_ = bytes; }

void TLimitedMemo::focusOutEvent(QFocusEvent *event)
{
  QPlainTextEdit::focusOutEvent(event);
  // Emitted after the base handling; the page uses it to write the finished text into the current
  // language slot.
  emit Exited();
}

void TLimitedMemo::keyPressEvent(QKeyEvent *event)
{
  // With no limit, or with editing not allowed, the key passes through unchecked.
  if (maxbytes_ <= 0 || isReadOnly()) {
    QPlainTextEdit::keyPressEvent(event);
    return;
  }
  // Text and cursor are saved before the key is applied, because the byte count can only be judged
  // after Qt has applied it.
  const QString before = toPlainText();
  const int position = textCursor().position();
  QPlainTextEdit::keyPressEvent(event);
  const qsizetype now = toPlainText().toUtf8().size();
  // Undone only if the key made the text longer than the limit and longer than before, so keys
  // that shrink a text already over the limit (set by the program) still work. Example: limit 10
  // and 10 bytes, typing é gives 12 and is undone; at 15 bytes from the program, Backspace gives
  // 14 and is kept.
  if (now > maxbytes_ && now > before.toUtf8().size()) {
    setPlainText(before);
    QTextCursor cursor = textCursor();
    // The cursor goes back to where it stood before the key, since setPlainText moved it.
    cursor.setPosition(position);
    setTextCursor(cursor);
  }
}

void TLimitedMemo::insertFromMimeData(const QMimeData *source)
{
  // Non-text data, or no limit, goes to the default handling uncut.
  if (maxbytes_ <= 0 || !source->hasText()) {
    QPlainTextEdit::insertFromMimeData(source);
    return;
  }
  QTextCursor cursor = textCursor();
  // The selection will be replaced by the paste, so its bytes do not count against the limit.
  // Example: limit 20 and a text of 18 bytes with 4 selected leave 14 kept and room for 6 bytes of
  // pasted text.
  const qsizetype kept = toPlainText().toUtf8().size() - cursor.selectedText().toUtf8().size();
  // FitBytes returns an empty string when no room is left, so the paste then inserts nothing,
  // though it still replaces any selection.
  cursor.insertText(FitBytes(source->text(), maxbytes_ - kept));
}

void SetControlReadOnly(QWidget *control, bool readonly)
{
  // Any control that is not a QLineEdit is taken to be a QPlainTextEdit, so only those two kinds
  // may be passed; the same holds for ControlText, SetControlText and ControlReadOnly.
  if (auto *edit = qobject_cast<QLineEdit *>(control))
    edit->setReadOnly(readonly);
  else
    static_cast<QPlainTextEdit *>(control)->setReadOnly(readonly);
  QPalette palette = control->palette();
  // The Base role gets the style's standard window colour when read-only and its standard base
  // colour otherwise, so a read-only field looks like the background.
  palette.setColor(QPalette::Base, control->style()->standardPalette().color(
                                       readonly ? QPalette::Window : QPalette::Base));
  control->setPalette(palette);
}

QString ControlText(const QWidget *control)
{
  if (auto *edit = qobject_cast<const QLineEdit *>(control))
    return edit->text();
  return static_cast<const QPlainTextEdit *>(control)->toPlainText();
}

void SetControlText(QWidget *control, const QString &text)
{
  if (auto *edit = qobject_cast<QLineEdit *>(control))
    edit->setText(text);
  else
    static_cast<QPlainTextEdit *>(control)->setPlainText(text);
}

void SetControlMaxBytes(QWidget *control, int bytes)
{
  // Anything that is not a TLimitedEdit is cast to TLimitedMemo, so only these two types may be
  // passed; a plain QLineEdit or QPlainTextEdit would not do.
  if (auto *edit = qobject_cast<TLimitedEdit *>(control))
    edit->SetMaxBytes(bytes);
  else
    static_cast<TLimitedMemo *>(control)->SetMaxBytes(bytes);
}

bool ControlReadOnly(const QWidget *control)
{
  if (auto *edit = qobject_cast<const QLineEdit *>(control))
    return edit->isReadOnly();
  return static_cast<const QPlainTextEdit *>(control)->isReadOnly();
}

// ---- The page ------------------------------------------------------------------

TMetadataTabSheet::TMetadataTabSheet(QWidget *AOwner, const QString &Title) : QWidget(AOwner)
{
  setWindowTitle(Title);
  TreeViewMeta = new QTreeWidget(this);
  TreeViewMeta->setGeometry(16, 16, 137, 305);
  TreeViewMeta->setHeaderHidden(true);
  TreeViewMeta->setRootIsDecorated(false);

  // The panels must exist before the Build functions run, since each fills one of them; creation
  // order only sets the stacking, as all but one are hidden below.
  PanelDublincoreAdvanced = Panel(this);
  PanelMapping = Panel(this);
  PanelOther = Panel(this);
  PanelDublincoreBasicInternal = Panel(this);
  PanelDublincoreBasic = Panel(this);
  BuildAdvancedPanel();
  BuildMappingPanel();
  BuildOtherPanel();
  BuildInternalPanel();
  BuildBasicPanel();

  // These node texts must match the names TreeViewMetaChange looks up, or no panel would be shown
  // for a node.
  for (const char *node : {"Basic", "Extended", "Internal", "Rights", "Mapping"})
    new QTreeWidgetItem(TreeViewMeta, QStringList{node});
  // Connected before the first node is made current, so that this call fires the handler once and
  // leaves only the Basic panel visible and enabled.
  connect(TreeViewMeta, &QTreeWidget::currentItemChanged, this, &TMetadataTabSheet::TreeViewMetaChange);
  TreeViewMeta->setCurrentItem(TreeViewMeta->topLevelItem(0));
  // Runs last because PageValues reads every control; the freshly built, empty page becomes the
  // baseline a save compares against.
  KeepOpenedValues();
}

void TMetadataTabSheet::BuildBasicPanel()
{
  QFrame *p = PanelDublincoreBasic;
  // Labels are placed roughly and then recentred by Beside below; the description label stays at
  // the memo's top since the memo is far taller than one line.
  LabelTitle = Label(p, "Title:", 16, 24);
  EditTitle = Edit(p, {96, 24, 262, 21}, 255, "A name given to the resource.");
  ComboBoxTitleLang = LanguageCombo(p, {364, 24, 94, 21});
  LabelCreator = Label(p, "Creator:", 16, 64);
  EditCreator = Edit(p, {96, 56, 262, 21}, 255);
  LabelSubject = Label(p, "Subject:", 16, 96);
  EditSubject = Edit(p, {96, 88, 262, 21}, 255);
  LabelDescription = Label(p, "Description:", 16, 128);
  MemoDescription = Memo(p, {96, 128, 262, 129}, 4095);
  MemoDescription->setToolTip("An account of the content of the resource.");
  ComboBoxDescriptionLang = LanguageCombo(p, {364, 128, 94, 21});
  LabelShortDescription = Label(p, "Short Desc.:", 8, 280);
  // The short-description constant serves here as a byte limit on typing.
  EditShortDescription = Edit(p, {96, 272, 262, 21}, FILE_MAX_SHORTDESC_CHARS);
  ComboBoxShortDescriptionLang = LanguageCombo(p, {364, 272, 94, 21});
  Beside(LabelTitle, EditTitle);
  Beside(LabelCreator, EditCreator);
  Beside(LabelSubject, EditSubject);
  Beside(LabelShortDescription, EditShortDescription);
  // Only the title edit has its hint moved to What's This; the description memo's tooltip still
  // pops up.
  HintsOff({EditTitle});

  // activated fires only on a user's choice, not on setCurrentIndex, so resetting a combo in code
  // does not reload its control. The handlers only load the chosen slot; the text of the language
  // shown before is saved by the Exited handlers or StoreLanguageSlots.
  connect(ComboBoxTitleLang, &QComboBox::activated, this, &TMetadataTabSheet::ComboBoxTitleLangSelect);
  connect(ComboBoxDescriptionLang, &QComboBox::activated, this,
          &TMetadataTabSheet::ComboBoxDescriptionLangSelect);
  connect(ComboBoxShortDescriptionLang, &QComboBox::activated, this,
          &TMetadataTabSheet::ComboBoxShortDescriptionLangSelect);
  connect(EditTitle, &TLimitedEdit::Exited, this, &TMetadataTabSheet::EditTitleExit);
  connect(MemoDescription, &TLimitedMemo::Exited, this, &TMetadataTabSheet::MemoDescriptionExit);
  connect(EditShortDescription, &TLimitedEdit::Exited, this, &TMetadataTabSheet::EditShortDescriptionExit);
}

void TMetadataTabSheet::BuildAdvancedPanel()
{
  QFrame *p = PanelDublincoreAdvanced;
  LabelOrigin = Label(p, "Origin:", 16, 24);
  EditOrigin = Edit(p, {96, 16, 281, 21}, 255, "Archival location of the resource");
  LabelDate = Label(p, "Date:", 16, 56);
  EditDate = Edit(p, {96, 48, 153, 21}, 32, "A date of an event in the lifecycle of the resource");
  LabelVersion = Label(p, "Version:", 256, 56);
  EditVersion = Edit(p, {312, 48, 65, 21}, 16, "Version number of the resource.");
  LabelType = Label(p, "Type:", 16, 88);
  ComboboxType = new QComboBox(p);
  ComboboxType->setGeometry(96, 80, 276, 21);
  ComboboxType->setEditable(true);
  // Editable, so the type may be any text; its own line edit gets the same 255-byte typing limit
  // as the other fields.
  ComboboxType->lineEdit()->setValidator(new TUtf8LengthValidator(255, ComboboxType));
  ComboboxType->setToolTip("The nature or genre of the resource.");
  ComboBoxTypeSelection = new QComboBox(p);
  ComboBoxTypeSelection->setGeometry(378, 80, 80, 21);
  ComboBoxTypeSelection->addItems({"DCMI #1", "DCMI #2", "DCMI #3", "Internal"});
  LabelIdentifier = Label(p, "Identifier:", 16, 120);
  EditIdentifier = Edit(p, {96, 112, 281, 21}, 255,
                        "An unambiguous reference to the resource within a given context.");
  LabelSource = Label(p, "Source:", 16, 152);
  EditSource = Edit(p, {96, 144, 281, 21}, 255);
  LabelContributor = Label(p, "Contributor:", 16, 184);
  // A limit of 0 leaves this field without any byte limit on typing.
  EditContributor = Edit(p, {96, 176, 281, 21}, 0);
  LabelPublisher = Label(p, "Publisher:", 16, 216);
  EditPublisher = Edit(p, {96, 208, 281, 21}, 255);
  LabelRelation = Label(p, "Relation:", 16, 248);
  EditRelation = Edit(p, {96, 240, 281, 21}, 255, "A reference to a related resource.");
  LabelCoverage = Label(p, "Coverage:", 16, 272);
  EditCoverage = Edit(p, {96, 272, 281, 21}, 255, "The extent or scope of the content of the resource.");
  // Each label is recentred on its control's row; Version sits on the Date row, to its right.
  const std::pair<QLabel *, QWidget *> rows[] = {
      {LabelOrigin, EditOrigin},         {LabelDate, EditDate},         {LabelVersion, EditVersion},
      {LabelType, ComboboxType},         {LabelIdentifier, EditIdentifier}, {LabelSource, EditSource},
      {LabelContributor, EditContributor}, {LabelPublisher, EditPublisher}, {LabelRelation, EditRelation},
      {LabelCoverage, EditCoverage}};
  for (const auto &[label, control] : rows)
    Beside(label, control);
  // The hints of these controls move to What's This; the Version edit keeps a popping tooltip.
  HintsOff({EditOrigin, EditDate, ComboboxType, EditIdentifier, EditSource, EditContributor, EditPublisher,
            EditRelation, EditCoverage});
}

void TMetadataTabSheet::BuildInternalPanel()
{
  QFrame *p = PanelDublincoreBasicInternal;
  LabelLanguage = Label(p, "Language: ", 16, 16);
  CheckListBoxLanguage = new QListWidget(p);
  CheckListBoxLanguage->setGeometry(16, 40, 217, 249);
  CheckListBoxLanguage->setToolTip("Language(s), if applicable, of the content of the resource.");
  // One user-checkable, unticked item per langstrings entry, so the list's row order is
  // langstrings' order.
  for (std::string_view name : langstrings) {
    auto *item = new QListWidgetItem(QString::fromUtf8(name.data(), qsizetype(name.size())),
                                     CheckListBoxLanguage);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  LabelFormat = Label(p, "Format", 256, 16);
  ComboBoxFormat = new QComboBox(p);
  ComboBoxFormat->setGeometry(256, 40, 185, 21);
  ComboBoxFormat->setEnabled(false);
  LabelMetadataDate = Label(p, "Metadata Date", 256, 72);
  EditMetadataDate = Edit(p, {256, 88, 185, 21}, 32, "Date of last modification of this metadata.");
  // Read-only fields are painted in the window colour; the CRC edit below is also disabled, like
  // the Format combo and the OS list.
  SetControlReadOnly(EditMetadataDate, true);
  LabelCrc32 = Label(p, "Crc-32:", 256, 120);
  EditCrc32 = Edit(p, {256, 136, 185, 21}, 8, "Contains the stored value of the CRC-32 of the resource.");
  SetControlReadOnly(EditCrc32, true);
  EditCrc32->setEnabled(false);
  LabelOS = Label(p, "Operating system", 256, 168);
  CheckListBoxOS = new QListWidget(p);
  CheckListBoxOS->setGeometry(256, 184, 193, 105);
  CheckListBoxOS->setEnabled(false);
}

void TMetadataTabSheet::BuildOtherPanel()
{
  QFrame *p = PanelOther;
  LabelLicenseType = Label(p, "License type", 24, 16);
  ComboBoxLicenseType = new QComboBox(p);
  ComboBoxLicenseType->setGeometry(24, 32, 177, 21);
  // Item i - FILE_MIN_LICENSE_INDEX holds the name of licence type i; PageValues records the item
  // index, so the two differ by FILE_MIN_LICENSE_INDEX.
  for (int i = FILE_MIN_LICENSE_INDEX; i <= FILE_MAX_LICENSE_INDEX; ++i)
    ComboBoxLicenseType->addItem(QString::fromStdString(FileGetlicensetypestring(i)));
  LabelRights = Label(p, "Rights statement", 216, 16);
  LabelRights->setToolTip("This should contain the copyright statement for this resource");
  EditRights = Edit(p, {216, 32, 233, 21}, 255);
  LabelUsageTerms = Label(p, "Usage Terms", 24, 72);
  MemoUsageTerms = Memo(p, {24, 88, 334, 201}, 4095);
  ComboBoxUsageTermsLang = LanguageCombo(p, {364, 88, 94, 21});
  // The same select and exit pair as the description memo, without any copy into a short form.
  connect(ComboBoxUsageTermsLang, &QComboBox::activated, this, &TMetadataTabSheet::ComboBoxUsageTermsLangSelect);
  connect(MemoUsageTerms, &TLimitedMemo::Exited, this, &TMetadataTabSheet::MemoUsageTermsExit);
}

void TMetadataTabSheet::BuildMappingPanel()
{
  ListViewMapping = new QTreeWidget(PanelMapping);
  ListViewMapping->setGeometry(16, 24, 441, 265);
  ListViewMapping->setRootIsDecorated(false);
  // Column 0 sorts ascending, so rows are ordered by View whatever order they are added in; widths
  // of 100 leave the rest to the stretched last column.
  ListViewMapping->setHeaderLabels({"View", "Property", "File property name"});
  ListViewMapping->setColumnWidth(0, 100);
  ListViewMapping->setColumnWidth(1, 100);
  ListViewMapping->header()->setMinimumSectionSize(100);
  ListViewMapping->header()->setStretchLastSection(true);
  ListViewMapping->setSortingEnabled(true);
  ListViewMapping->sortByColumn(0, Qt::AscendingOrder);
}

void TMetadataTabSheet::TreeViewMetaChange(QTreeWidgetItem *node)
{
  // A null node (current item cleared) leaves the panels as they are.
  if (node == nullptr)
    return;
  const QString text = node->text(0);
  const std::pair<const char *, QFrame *> panels[] = {{"Basic", PanelDublincoreBasic},
                                                      {"Extended", PanelDublincoreAdvanced},
                                                      {"Internal", PanelDublincoreBasicInternal},
                                                      {"Rights", PanelOther},
                                                      {"Mapping", PanelMapping}};
  for (const auto &[name, panel] : panels) {
    const bool shown = text == QLatin1String(name);
    // Hidden panels are also disabled, so their controls cannot take focus or keyboard input; a
    // text matching no name hides all five.
    panel->setVisible(shown);
    panel->setEnabled(shown);
  }
}

// index is both the combo item and the slot index; setText bypasses the validator, so a stored
// text longer than the limit is shown whole.
void TMetadataTabSheet::ComboBoxTitleLangSelect(int index) { EditTitle->setText(TitleStrings[index]); }

void TMetadataTabSheet::ComboBoxDescriptionLangSelect(int index)
{
  MemoDescription->setPlainText(DescriptionStrings[index]);
}

void TMetadataTabSheet::ComboBoxShortDescriptionLangSelect(int index)
{
  EditShortDescription->setText(ShortDescriptionStrings[index]);
}

void TMetadataTabSheet::ComboBoxUsageTermsLangSelect(int index)
{
  MemoUsageTerms->setPlainText(UsageTermsStrings[index]);
}

// Stores under the language the combo shows now; since choosing another language loads a slot
// without storing, the text is kept only if the edit loses focus or StoreLanguageSlots runs before
// the language changes.
void TMetadataTabSheet::EditTitleExit() { TitleStrings[ComboBoxTitleLang->currentIndex()] = EditTitle->text(); }

void TMetadataTabSheet::MemoDescriptionExit()
{
  const int lang = ComboBoxDescriptionLang->currentIndex();
  const QString text = MemoDescription->toPlainText();
  DescriptionStrings[lang] = text;
  // A description short enough also serves as the short description. Its
  // UTF-8 form must fit what the short description may hold, else the copy
  // would only be refused on save, in a field the user never touched.
  const int room = EditShortDescription->MaxBytes() > 0 ? EditShortDescription->MaxBytes()
                                                         : FILE_MAX_SHORTDESC_CHARS;
  // Copied only if the text has at most FILE_MAX_SHORTDESC_CHARS characters and its UTF-8 form
  // fits both that constant and the short edit's byte limit. Example: a text of N characters each
  // taking two bytes needs 2N bytes, so it can pass the character test and still fail the byte
  // test.
  const bool fits = text.size() <= FILE_MAX_SHORTDESC_CHARS &&
                    text.toUtf8().size() <= std::min(room, FILE_MAX_SHORTDESC_CHARS);
  // An existing short description is never overwritten; copying an empty description into an empty
  // slot changes nothing.
  if (ShortDescriptionStrings[lang].isEmpty() && fits) {
    ShortDescriptionStrings[lang] = text;
    // The edit shows the copy only when its combo is on the same language; otherwise only the slot
    // changes, and it appears when that language is chosen.
    if (ComboBoxShortDescriptionLang->currentIndex() == lang)
      EditShortDescription->setText(text);
  }
}

void TMetadataTabSheet::EditShortDescriptionExit()
{
  const int lang = ComboBoxShortDescriptionLang->currentIndex();
  const QString text = EditShortDescription->text();
  ShortDescriptionStrings[lang] = text;
  // The reverse copy has no size check and likewise never overwrites a description already
  // present.
  if (DescriptionStrings[lang].isEmpty()) {
    DescriptionStrings[lang] = text;
    if (ComboBoxDescriptionLang->currentIndex() == lang)
      MemoDescription->setPlainText(text);
  }
}

void TMetadataTabSheet::MemoUsageTermsExit()
{
  // Only the slot of the current language is written; usage terms have no copy into another field.
  UsageTermsStrings[ComboBoxUsageTermsLang->currentIndex()] = MemoUsageTerms->toPlainText();
}

void TMetadataTabSheet::StoreLanguageSlots()
{
  // Each control is paired with its language combo and slot array; its text goes into the slot the
  // combo shows, as if each control had been left.
  const std::pair<QWidget *, std::pair<QComboBox *, std::array<QString, 8> *>> fields[] = {
      {MemoDescription, {ComboBoxDescriptionLang, &DescriptionStrings}},
      {EditTitle, {ComboBoxTitleLang, &TitleStrings}},
      {MemoUsageTerms, {ComboBoxUsageTermsLang, &UsageTermsStrings}},
      {EditShortDescription, {ComboBoxShortDescriptionLang, &ShortDescriptionStrings}}};
  for (const auto &[control, slot] : fields)
    (*slot.second)[slot.first->currentIndex()] = ControlText(control);
}

TPageValues TMetadataTabSheet::PageValues()
{
  // Stored first so that text still being edited, with no focus change yet, is part of the values.
  StoreLanguageSlots();
  TPageValues values;
  const std::pair<int, QWidget *> single[] = {
      {FILE_METADATA_CREATOR_INDEX, EditCreator},         {FILE_METADATA_SUBJECT_INDEX, EditSubject},
      {FILE_METADATA_SOURCE_INDEX, EditSource},           {FILE_METADATA_RIGHTS_INDEX, EditRights},
      {FILE_METADATA_IDENTIFIER_INDEX, EditIdentifier},   {FILE_METADATA_DATE_INDEX, EditDate},
      {FILE_METADATA_CONTRIBUTOR_INDEX, EditContributor}, {FILE_METADATA_PUBLISHER_INDEX, EditPublisher},
      {FILE_METADATA_RELATION_INDEX, EditRelation},       {FILE_METADATA_COVERAGE_INDEX, EditCoverage},
      {FILE_METADATA_VERSION_INDEX, EditVersion},         {FILE_METADATA_ORIGIN_INDEX, EditOrigin}};
  // Single-valued fields become one-item lists; field indexes missing from these tables stay empty
  // lists.
  for (const auto &[field, control] : single)
    values.fields[field] = QStringList{ControlText(control)};
  // The genre is the combo's current text, typed or chosen.
  values.fields[FILE_METADATA_GENRE_INDEX] = QStringList{ComboboxType->currentText()};
  // The licence is recorded as the item index in decimal, e.g. "0" for the first item, not as the
  // licence index itself.
  values.fields[FILE_METADATA_LICENSETYPE_INDEX] = QStringList{QString::number(ComboBoxLicenseType->currentIndex())};
  const std::pair<int, const std::array<QString, 8> *> multilingual[] = {
      {FILE_METADATA_TITLE_INDEX, &TitleStrings},
      {FILE_METADATA_DESCRIPTION_INDEX, &DescriptionStrings},
      {FILE_METADATA_SHORTDESCRIPTION_INDEX, &ShortDescriptionStrings},
      {FILE_METADATA_EULA_INDEX, &UsageTermsStrings}};
  // Each multilingual field becomes an eight-item list in slot order, item 0 the default language,
  // empty slots included.
  for (const auto &[field, strings] : multilingual)
    values.fields[field] = QStringList(strings->begin(), strings->end());
  // One bool per check-list item, true only for Qt::Checked.
  for (int i = 0; i < CheckListBoxLanguage->count(); ++i)
    values.languages.push_back(CheckListBoxLanguage->item(i)->checkState() == Qt::Checked);
  return values;
}

void TMetadataTabSheet::ClearTheMetadata()
{
  // Texts are emptied through SetControlText, which bypasses any validator.
  for (QWidget *control :
       std::initializer_list<QWidget *>{EditContributor, EditDate, EditIdentifier, EditSource, EditRelation,
                                        EditCoverage, EditPublisher, EditOrigin, EditVersion, MemoUsageTerms,
                                        EditRights, EditMetadataDate, EditTitle, EditCreator, EditSubject,
                                        MemoDescription, EditShortDescription, EditCrc32})
    SetControlText(control, QString());
  ComboboxType->setEditText(QString());
  ComboBoxFormat->clear();
  // setCurrentIndex does not emit activated, so no slot is loaded into the controls here; the
  // slots are emptied just after.
  for (QComboBox *combo : {ComboBoxUsageTermsLang, ComboBoxLicenseType, ComboBoxTitleLang,
                           ComboBoxDescriptionLang, ComboBoxShortDescriptionLang})
    combo->setCurrentIndex(0);
  for (int i = 0; i < CheckListBoxLanguage->count(); ++i)
    CheckListBoxLanguage->item(i)->setCheckState(Qt::Unchecked);
  for (auto *strings : {&TitleStrings, &DescriptionStrings, &UsageTermsStrings, &ShortDescriptionStrings})
    strings->fill(QString());
  // Tags and stored languages read from a store are dropped along with the values.
  SlotTags.clear();
  StoredLanguages.clear();
  // Last, so the baseline is the emptied page and a save compares against empty values.
  KeepOpenedValues();
}

}  // namespace qiv
